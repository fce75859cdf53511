// The Java-bridge family: the device of the running build over the Java
// back-end's facade, and the MPLAB X and Java runtime discovery as the
// session's preparation.
#include "builds/build_capabilities.h"
#include "builds/build_identity.h"
#include "builds/tool_families.h"
#include "device/tool_interface_impl.h"
#include "javabridge/discovery.h"
#include "javabridge/jvm_start.h"
#include "javabridge/mdb_bridge.h"
#include "javabridge/mplab_tool_api.h"
#include "platform/library_events.h"

namespace {

// The facade goes with the device, and with it the library's references into
// the JVM -- except while the library unloads: under the loader lock no JNI
// call is made (the JVM may wait there for a thread of its own), and the two
// references stay, with the JVM, until the process ends.
class TJavaBridgeToolApi final : public javabridge::TMpLabToolApi {
 public:
  using TMpLabToolApi::TMpLabToolApi;
  ~TJavaBridgeToolApi() override {
    if (!LibraryUnloading()) javabridge::MdbBridge().ReleaseHostGate();
  }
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
  return std::make_unique<TmpToolInterface>(CreateJavaBridgeDevice(), BuildCapabilities(ThisBuild()));
}

bool PrepareJavaBridgeSession(const std::string& settingsFile, TErrorBufferRef e) {
  return javabridge::TMplabxDiscovery(ThisBuild().olderBuild).Discover(settingsFile, e);
}

// Constant-initialized: a DLL registers it while it is being loaded.
constinit const TToolFamily kFamily{
    .revision = TIcdRevision::JavaBridge,
    .capabilities = kJavaBridgeCapabilities,
    .createToolInterface = &CreateJavaBridgeToolInterface,
    .prepareSession = &PrepareJavaBridgeSession,
};

}  // namespace

std::unique_ptr<TgenericMpDevice> CreateJavaBridgeDevice() {
  const TBuildIdentity& b = ThisBuild();
  const TToolProfile profile{.toolName = b.deviceToolName, .displayName = b.displayName, .olderBuild = b.olderBuild};
  return std::make_unique<TgenericMpDevice>(profile, JavaBridgeToolApiClass());
}

const TToolFamily& JavaBridgeToolFamily() { return kFamily; }
