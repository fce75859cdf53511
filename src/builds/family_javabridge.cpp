// The Java-bridge family: the device of the running build over the Java
// back-end's facade, and the MPLAB X and Java runtime discovery as the
// session's preparation.
#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "device/tool_interface_impl.h"
#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "javabridge/mplab_tool_api.h"

namespace {

// The Java back-end's facade behind the device's view of it.
class TJavaBridgeToolApi : public IMpToolApi {
 public:
  explicit TJavaBridgeToolApi(javabridge::TToolIdentity identity) : api_(std::move(identity)) {}
  // The facade goes with the device when the library is unloaded: the JVM
  // stays in the process, but the library's references into it go.
  ~TJavaBridgeToolApi() override { javabridge::MdbBridge().ReleaseHostGate(); }
  bool RuntimeExists() override { return javabridge::JvmRuntime().HasJvmObject(); }
  void EnsurePrepared() override { api_.EnsurePrepared(); }
  bool Prepared() override { return api_.Prepared(); }
  bool Connect(const std::string& chipName, uint8_t options, TErrorBufferRef e) override {
    return api_.Connect(chipName, options, e);
  }
  void Disconnect() override { api_.Disconnect(); }
  bool ProgramHexFile(const std::string& fileName, TErrorBufferRef e) override {
    return api_.ProgramHexFile(fileName, e);
  }
  bool Halt() override { return api_.Halt(); }
  bool Run() override { return api_.Run(); }
  bool StepInstruction() override { return api_.StepInstruction(); }
  bool ResetTarget() override { return api_.ResetTarget(); }
  bool EraseChip() override { return api_.EraseChip(); }
  int32_t ReadPC() override { return api_.ReadPC(); }
  bool SetBreakpoint(uint32_t address, TErrorBufferRef e) override { return api_.SetBreakpoint(address, e); }
  bool ClearBreakpoint(uint32_t address, TErrorBufferRef e) override {
    return api_.ClearBreakpoint(address, e);
  }
  std::string ReadMemory(uint32_t address, uint32_t count, int memoryCode) override {
    return api_.ReadMemory(address, count, memoryCode);
  }
  bool WriteMemory(uint32_t address, uint32_t count, const std::string& value, const std::string& flag) override {
    return api_.WriteMemory(address, count, value, flag);
  }
  std::string GetErrorText(int32_t code) override { return api_.GetErrorText(code); }
  std::string GetToolName() override { return api_.GetToolName(); }
  bool SetTargetVoltage(int32_t hundredths) override { return api_.SetTargetVoltage(hundredths); }
  bool VoltageChangePending() override { return api_.VoltageChangePending(); }

 private:
  javabridge::TMpLabToolApi api_;
};

TMpToolApiClass JavaBridgeToolApiClass() {
  return {[] {
            const TBuildIdentity& b = ThisBuild();
            return std::unique_ptr<IMpToolApi>(
                new TJavaBridgeToolApi(javabridge::TToolIdentity{b.displayName, b.hwtoolName}));
          },
          [] { return javabridge::JvmRuntime().HasJvmObject(); }};
}

std::unique_ptr<IIcd> CreateJavaBridgeToolInterface() {
  return std::make_unique<TmpToolInterface>(CreateJavaBridgeDevice(), TIcdRevision::JavaBridge);
}

bool PrepareJavaBridgeSession(const std::string& settingsFile, TErrorBufferRef e) {
  return javabridge::TMplabxDiscovery(ThisBuild().olderBuild).Discover(settingsFile, e);
}

// Constant-initialized: a DLL registers it while it is being loaded.
constinit const TToolFamily kFamily{
    .revision = TIcdRevision::JavaBridge,
    .createToolInterface = &CreateJavaBridgeToolInterface,
    .prepareSession = &PrepareJavaBridgeSession,
};

}  // namespace

std::unique_ptr<TgenericMpDevice> CreateJavaBridgeDevice() {
  return std::make_unique<TgenericMpDevice>(JavaBridgeToolApiClass());
}

const TToolFamily& JavaBridgeToolFamily() { return kFamily; }
