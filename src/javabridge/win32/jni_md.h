// Machine-dependent JNI types and linkage for 32-bit Windows (i686): the
// calling convention of every JNI function is stdcall, and the types are
// those of a 32-bit Windows Java runtime.
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif  // _JAVASOFT_JNI_MD_H_
