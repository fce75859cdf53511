/* Stand-ins for a Java runtime library that the real one cannot play: one
 * that lacks invocation functions, one that refuses to create a JVM, one whose
 * running JVM does not give this thread an environment. Built several times,
 * FAKE_KIND choosing which:
 *   1 nothing exported   2 JNI_CreateJavaVM only   3 without JNI_GetCreatedJavaVMs
 *   4 creation answers -5   5 creation answers -4   6 a running JVM whose GetEnv answers -2 */
#include <jni.h>
#include <string.h>

#if FAKE_KIND >= 2
JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
  (void)vm;
  (void)env;
  (void)args;
#if FAKE_KIND == 4
  return JNI_EEXIST;
#else
  return JNI_ENOMEM;
#endif
}
#endif

#if FAKE_KIND >= 3
JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
  (void)args;
  return JNI_ERR;
}
#endif

#if FAKE_KIND >= 4
static jint JNICALL FakeGetEnv(JavaVM* vm, void** env, jint version) {
  (void)vm;
  (void)version;
  *env = 0;
  return JNI_EDETACHED;
}
static struct JNIInvokeInterface_ g_functions;
static const struct JNIInvokeInterface_* g_vm = &g_functions;

JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** vms, jsize bufLen, jsize* count) {
#if FAKE_KIND == 6
  g_functions.GetEnv = FakeGetEnv;
  if (bufLen >= 1) vms[0] = (JavaVM*)&g_vm;
  *count = 1;
#else
  (void)vms;
  (void)bufLen;
  (void)FakeGetEnv;
  (void)g_vm;
  *count = 0;
#endif
  return JNI_OK;
}
#endif

/* Something to export in every variant. */
JNIEXPORT int JNICALL FakeJvmKind(void) { return FAKE_KIND; }
