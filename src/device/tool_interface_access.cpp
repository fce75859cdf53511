// The library-wide tool interface and the factory that makes it.
#include "device/tool_interface.h"

#include "platform/errors.h"

// {FD60B4DA-05D0-4D92-9FE7-652697DF39DF}
const TGUID IID_IIcd = {0xFD60B4DA, 0x05D0, 0x4D92, {0x9F, 0xE7, 0x65, 0x26, 0x97, 0xDF, 0x39, 0xDF}};

namespace {
TToolInterfaceFactory g_factory = nullptr;
std::unique_ptr<IIcd> g_toolInterface;
}  // namespace

void SetToolInterfaceFactory(TToolInterfaceFactory factory) { g_factory = factory; }

IIcd& GetToolInterface() {
  if (!g_toolInterface) {
    if (!g_factory) throw EDriverError("No tool interface for this build");
    g_toolInterface = g_factory();
  }
  return *g_toolInterface;
}

bool ToolInterfaceExists() { return g_toolInterface != nullptr; }

void SetToolInterface(std::unique_ptr<IIcd> icd) { g_toolInterface = std::move(icd); }

void FreeToolInterface() { g_toolInterface.reset(); }
