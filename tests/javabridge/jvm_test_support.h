// Support for the tests that run a real JVM: where the runtime and the fake
// MPLAB X tree are, and the test's own line to the HostGate simulator
// (pdsim.SimControl) through JNI on the library's environment.
#pragma once

#include <string>
#include <vector>

#include "javabridge/jni_api.h"

namespace jbtest {

std::string LibJvmPath();      // OpenJDK's libjvm.so, in the layers' path form
std::string FakeMplabxDir();   // the generated tree, in the layers' path form
std::string FakeLibFolder();   // its MPLAB X library folder ("...\mplab_platform")
std::string FakeHostExe();     // a host executable whose "DLL\MPLABX" holds MDBCore.jar

// Resident memory of this process in bytes.
long long ResidentBytes();
// Bytes of the C heap in use (allocated and not freed).
long long MallocInUseBytes();

class TSim {
 public:
  explicit TSim(JNIEnv* env) : env_(env) {}
  void Reset();
  std::vector<std::string> TakeRecorded();  // every command received since the last call
  void ScriptReply(const std::string& prefix, const std::string& reply);
  void ScriptNullReply(const std::string& prefix);
  void ScriptNonTextReply(const std::string& prefix);  // an Integer
  void ScriptThrow(const std::string& prefix, const std::string& message);
  // The next command beginning with `prefix` is answered once `path` (a
  // native path) exists.
  void HoldUntilFile(const std::string& prefix, const std::string& path);
  void SetBreakpointCapacity(int capacity);
  void SetRunPolls(int polls);
  std::string SystemProperty(const std::string& name);
  // Bytes of live Java objects, after garbage collection.
  long long JavaLiveBytes();
  // How many HostGate objects are still reachable after garbage collection
  // (the driver's global reference keeps its one gate reachable).
  int ReachableGates();

 private:
  jobject CallStatic(const char* cls, const char* name, const char* signature, const jvalue* args);
  jstring Str(const std::string& s);
  void CallTwoStrings(const char* method, const std::string& a, const std::string& b);
  std::string Text(jobject s);
  JNIEnv* env_;
};

}  // namespace jbtest
