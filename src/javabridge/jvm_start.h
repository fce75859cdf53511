// Starting the Java VM inside this process (or joining one that already runs)
// from the Java runtime library found by discovery, with the class path that
// MPLAB X declares. At most one JVM exists per process and it is never
// destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "javabridge/jni_api.h"
#include "platform/error_buffer.h"

namespace javabridge {

// JNI version requested from the runtime.
inline constexpr jint kJniVersion = JNI_VERSION_1_6;

class TJvmRuntime {
 public:
  // A start was attempted and not undone: no further attempt is made while
  // this is true (the JVM object of the attempt exists).
  bool HasJvmObject() const { return jvm_.has_value(); }
  // The environment of the started or joined JVM; null without one. It
  // belongs to the thread that started the JVM.
  JNIEnv* Env() const { return env_; }
  JavaVM* Vm() const { return jvm_ ? jvm_->vm : nullptr; }
  jint Version() const { return version_; }
  // Whether the last successful start joined a JVM that already ran.
  bool Joined() const { return joined_; }

  // Starts the JVM with the process-wide paths of discovery. True when an
  // environment is available. A runtime library that cannot be loaded is
  // reported in the error buffer (false); missing entry points and a refused
  // creation are raised as EDriverError.
  bool StartJvm(TErrorBufferRef errorBuffer);

 private:
  struct TJvmObject {
    void* module = nullptr;
    JavaVM* vm = nullptr;
  };
  std::optional<TJvmObject> jvm_;
  JNIEnv* env_ = nullptr;
  jint version_ = 0;
  bool joined_ = false;
};

// The class-path option "-Djava.class.path=..." for a class path whose
// entries are separated by ";": in the platform's own path form and with the
// platform's list separator.
std::string ClassPathOption(const std::string& classPath);

// The process-wide runtime the facade uses.
TJvmRuntime& JvmRuntime();

}  // namespace javabridge
