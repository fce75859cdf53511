/*
 * Loads the Java runtime library chosen by discovery and binds its three JNI invocation entry
 * points by name. It then joins a JVM already running in the process, or creates one with the
 * MPLAB X class path as its only option. The result lives in the process-wide TJvmRuntime: the
 * module and VM in jvm_, the calling thread's environment in env_.
 */
#include "javabridge/jvm_start.h"

#include <algorithm>

#include "javabridge/class_path.h"
#include "javabridge/discovery.h"
#include "javabridge/mdb_log.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/shortstring.h"

namespace javabridge {

std::string ClassPathOption(const std::string& classPath) {
  std::string native = Platform().NativePath(classPath);
  // E.g. the class path "a.jar;b.jar" becomes "a.jar:b.jar" on a platform whose list separator is
  // ':'.
  std::replace(native.begin(), native.end(), ';', Platform().PathListSeparator());
  return "-Djava.class.path=" + native;
}

bool TJvmRuntime::StartJvm(TErrorBufferRef errorBuffer) {
  IPlatform& p = Platform();
  const TMplabxPaths& paths = MplabxPaths();
  // Cleared first, so a failed start leaves Env() null rather than an earlier environment.
  env_ = nullptr;
  MdbLog().Empty();

  TClassPathResult cp = BuildClassPath(paths.jarDir);
  if (!cp.ok) {
    // The library folder changed after discovery validated it.
    errorBuffer.Report(cp.text);
    return false;
  }
  // `option` must outlive the creation call below, because optionString points into its buffer.
  std::string option = ClassPathOption(ReplaceAll(cp.text, kVexDirMask, paths.hostMplabxDir));
  JavaVMOption options[1];
  options[0].optionString = option.data();
  options[0].extraInfo = nullptr;
  JavaVMInitArgs args;
  args.version = kJniVersion;
  args.nOptions = 1;
  args.options = options;
  args.ignoreUnrecognized = JNI_FALSE;
  MdbLog().Append(option + " ");

  // jvm_ exists from here on, also when loading the module fails below, so HasJvmObject is true
  // after that failure; only a missing entry point resets it.
  jvm_.reset();
  jvm_.emplace(TJvmObject{nullptr, nullptr});
  jvm_->module = p.LoadModule(paths.jvmPath);
  if (!jvm_->module) {
    std::string text =
        "Faild to load jvm.dll, please contact VEX for support: " + p.SystemErrorText(p.LastErrorCode());
    errorBuffer.Report(text.substr(0, 255));
    return false;
  }

  void* entries[3];
  const char* const names[3] = {"JNI_CreateJavaVM", "JNI_GetDefaultJavaVMInitArgs", "JNI_GetCreatedJavaVMs"};
  for (int i = 0; i < 3; ++i) {
    entries[i] = p.BindSymbol(jvm_->module, names[i]);
    if (!entries[i]) {
      p.ReleaseModule(jvm_->module);
      jvm_.reset();
      throw EDriverError(std::string("GetProcAddress failed to locate ") + names[i] + " in library " +
                         paths.jvmPath);
    }
  }
  auto createJavaVM = reinterpret_cast<TJniCreateJavaVM>(entries[0]);
  auto getCreatedJavaVMs = reinterpret_cast<TJniGetCreatedJavaVMs>(entries[2]);

  JavaVM* vm = nullptr;
  void* env = nullptr;
  jsize count = 0;
  jint rc;
  // An existing VM is joined instead of created, since a process holds at most one; the init
  // arguments are then unused. GetEnv answers a negative code such as JNI_EDETACHED when this
  // thread is not attached to that VM.
  if (getCreatedJavaVMs(&vm, 1, &count) == 0 && count >= 1 && vm) {
    joined_ = true;
    rc = vm->GetEnv(&env, kJniVersion);
  } else {
    joined_ = false;
    vm = nullptr;
    rc = createJavaVM(&vm, &env, &args);
  }
  if (rc < 0) {
    if (rc == JNI_EEXIST) throw EDriverError("Java VM has already been loaded. Only one JVM can be loaded.");
    throw EDriverError("Error creating JavaVM, code = " + std::to_string(static_cast<long>(rc)));
  }
  jvm_->vm = vm;
  env_ = static_cast<JNIEnv*>(env);
  version_ = env_->GetVersion();
  return true;
}

TJvmRuntime& JvmRuntime() {
  // Never destroyed: the JVM outlives every static object of the process.
  static TJvmRuntime* runtime = new TJvmRuntime;
  return *runtime;
}

}  // namespace javabridge
