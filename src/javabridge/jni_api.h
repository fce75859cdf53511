// The Java Native Interface as this library uses it: the JDK's jni.h with
// the machine-dependent part of the target (the JDK's own on linux, ours for
// 32-bit Windows). The invocation functions are never linked: they are bound
// by name from the Java runtime library loaded at run time.
#pragma once

#include <jni.h>

namespace javabridge {

using TJniCreateJavaVM = jint(JNICALL*)(JavaVM** vm, void** env, void* args);
using TJniGetDefaultJavaVMInitArgs = jint(JNICALL*)(void* args);
using TJniGetCreatedJavaVMs = jint(JNICALL*)(JavaVM** vms, jsize bufLen, jsize* count);

}  // namespace javabridge
