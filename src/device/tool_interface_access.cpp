// The library-wide tool interface and the registered family that makes it.
#include "device/tool_interface.h"

#include "device/tool_family.h"
#include "platform/errors.h"

// {FD60B4DA-05D0-4D92-9FE7-652697DF39DF}
const TGUID IID_IIcd = {0xFD60B4DA, 0x05D0, 0x4D92, {0x9F, 0xE7, 0x65, 0x26, 0x97, 0xDF, 0x39, 0xDF}};

namespace {
TToolFamily g_family{TIcdRevision::JavaBridge, kJavaBridgeCapabilities, nullptr, nullptr};
// A plain pointer, not an owning global: at process exit the C++ runtime
// destroys globals, and the tool interface's teardown (disconnect, settle
// wait, Java calls) must then not run. FreeToolInterface frees it when the
// library is unloaded.
IIcd* g_toolInterface = nullptr;
// Set for good when the library is unloaded.
bool g_closed = false;
}  // namespace

void SetToolFamily(const TToolFamily& family) { g_family = family; }

const TToolFamily& ToolFamily() { return g_family; }

IIcd& GetToolInterface() {
  if (!g_toolInterface) {
    // An export reached while (or after) the library unloads must not build a
    // tool interface that nothing would free.
    if (g_closed) throw EDriverError("The library is being unloaded");
    if (!g_family.createToolInterface) throw EDriverError("No tool interface for this build");
    g_toolInterface = g_family.createToolInterface().release();
  }
  return *g_toolInterface;
}

bool ToolInterfaceExists() { return g_toolInterface != nullptr; }

void SetToolInterface(std::unique_ptr<IIcd> icd) {
  FreeToolInterface();
  g_toolInterface = icd.release();
}

void FreeToolInterface() {
  IIcd* icd = g_toolInterface;
  g_toolInterface = nullptr;
  delete icd;
}

void CloseToolInterface() {
  g_closed = true;
  FreeToolInterface();
}
