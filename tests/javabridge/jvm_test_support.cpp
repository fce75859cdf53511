/*
 * Gives the JVM-backed tests their file locations in backslash form, two memory gauges for this
 * process, and TSim, which drives the Java class pdsim/SimControl through the JNIEnv it was built
 * with. Every TSim request goes through CallStatic. CallStatic looks up the class each time, picks
 * a void or object call from the signature's last character, and turns any Java exception into a
 * test failure so none is left pending. Text turns a returned Java string into std::string and
 * deletes that local reference, so callers hand it CallStatic's result directly. Arguments made
 * with Str are deleted by the caller after the call.
 */
#include "jvm_test_support.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_files.h"

namespace jbtest {

std::string LibJvmPath() { return WinForm(PD_LIBJVM); }
std::string FakeMplabxDir() { return WinForm(PD_FAKE_MPLABX_DIR); }
// Built by plain concatenation onto the backslash-form tree path, so the suffix spells its
// separators as backslashes too.
std::string FakeLibFolder() { return FakeMplabxDir() + "\\ProgramFiles\\Microchip\\MPLABX\\v6.00\\mplab_platform"; }
std::string FakeHostExe() { return FakeMplabxDir() + "\\host\\bench.exe"; }

long long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  // The second field of statm is resident pages, so 3000 pages of 4096 bytes give 12288000. If the
  // file cannot be read, both values stay 0 and the result is 0.
  return resident * sysconf(_SC_PAGESIZE);
}

// uordblks counts the bytes in chunks malloc has handed out and not got back; mallinfo2 is glibc's
// form with size_t fields.
long long MallocInUseBytes() { return static_cast<long long>(mallinfo2().uordblks); }

jstring TSim::Str(const std::string& s) { return env_->NewStringUTF(s.c_str()); }

std::string TSim::Text(jobject s) {
  // A null object gives empty text. Otherwise the characters are copied before release and the
  // local reference is deleted, so the caller must not use s afterwards.
  if (!s) return {};
  const char* chars = env_->GetStringUTFChars(static_cast<jstring>(s), nullptr);
  std::string text = chars ? chars : "";
  if (chars) env_->ReleaseStringUTFChars(static_cast<jstring>(s), chars);
  env_->DeleteLocalRef(s);
  return text;
}

// Calls a static method (answering an object, or void when the signature
// ends in "V"); a Java exception fails the test.
jobject TSim::CallStatic(const char* clsName, const char* name, const char* signature, const jvalue* args) {
  // FindClass runs on every call and its local reference is deleted at the end, so repeated calls
  // do not add up local references.
  jclass cls = env_->FindClass(clsName);
  if (!cls) {
    // A failed FindClass leaves an exception pending; it is printed and cleared so that later JNI
    // calls on this env remain allowed.
    env_->ExceptionDescribe();
    env_->ExceptionClear();
    ADD_FAILURE() << "no class " << clsName;
    return nullptr;
  }
  jmethodID mid = env_->GetStaticMethodID(cls, name, signature);
  jobject result = nullptr;
  if (mid) {
    std::string sig = signature;
    // Only the return type's last character is tested. "()V" takes the void form, and any other
    // signature is called as returning an object, so this helper serves void and
    // reference-returning methods.
    if (sig.back() == 'V')
      env_->CallStaticVoidMethodA(cls, mid, args);
    else
      result = env_->CallStaticObjectMethodA(cls, mid, args);
  }
  // This also reports a failed GetStaticMethodID, which leaves an exception pending and the result
  // null.
  if (env_->ExceptionCheck()) {
    env_->ExceptionDescribe();
    env_->ExceptionClear();
    ADD_FAILURE() << "Java exception in " << name;
  }
  env_->DeleteLocalRef(cls);
  return result;
}

void TSim::Reset() { CallStatic("pdsim/SimControl", "reset", "()V", nullptr); }

int TSim::ReachableGates() {
  // The count arrives as a Java string; atoi gives 0 for a null reply (empty text) or non-numeric
  // text.
  return std::atoi(Text(CallStatic("pdsim/SimControl", "reachableGates", "()Ljava/lang/String;", nullptr)).c_str());
}

std::vector<std::string> TSim::TakeRecorded() {
  std::string all = Text(CallStatic("pdsim/SimControl", "takeRecorded", "()Ljava/lang/String;", nullptr));
  std::vector<std::string> lines;
  // Empty text, including a null reply, gives no lines rather than one empty line.
  if (all.empty()) return lines;
  std::stringstream ss(all);
  // getline splits on '\n' and yields no empty piece after a final break, so "a\nb\n" gives two
  // lines.
  for (std::string line; std::getline(ss, line, '\n');) lines.push_back(line);
  return lines;
}

void TSim::ScriptReply(const std::string& prefix, const std::string& reply) {
  CallTwoStrings("scriptReply", prefix, reply);
}

void TSim::ScriptNullReply(const std::string& prefix) {
  jvalue args[2];
  args[0].l = Str(prefix);
  // A null jvalue passes Java null as the reply, which CallTwoStrings cannot express because it
  // builds both arguments through Str.
  args[1].l = nullptr;
  CallStatic("pdsim/SimControl", "scriptReply", "(Ljava/lang/String;Ljava/lang/String;)V", args);
  env_->DeleteLocalRef(args[0].l);
}

void TSim::ScriptNonTextReply(const std::string& prefix) {
  jvalue args[1];
  args[0].l = Str(prefix);
  CallStatic("pdsim/SimControl", "scriptNonTextReply", "(Ljava/lang/String;)V", args);
  env_->DeleteLocalRef(args[0].l);
}

void TSim::ScriptThrow(const std::string& prefix, const std::string& message) { CallTwoStrings("scriptThrow", prefix, message); }

void TSim::HoldUntilFile(const std::string& prefix, const std::string& path) {
  CallTwoStrings("holdUntilFile", prefix, path);
}

// Both argument references are deleted after the call whatever Java did, since CallStatic clears
// any exception first.
void TSim::CallTwoStrings(const char* method, const std::string& a, const std::string& b) {
  jvalue args[2];
  args[0].l = Str(a);
  args[1].l = Str(b);
  CallStatic("pdsim/SimControl", method, "(Ljava/lang/String;Ljava/lang/String;)V", args);
  env_->DeleteLocalRef(args[0].l);
  env_->DeleteLocalRef(args[1].l);
}

void TSim::SetBreakpointCapacity(int capacity) {
  jvalue args[1];
  // Int arguments hold no local references, so nothing is deleted afterwards.
  args[0].i = capacity;
  CallStatic("pdsim/SimControl", "setBreakpointCapacity", "(I)V", args);
}

void TSim::SetRunPolls(int polls) {
  jvalue args[1];
  args[0].i = polls;
  CallStatic("pdsim/SimControl", "setRunPolls", "(I)V", args);
}

std::string TSim::SystemProperty(const std::string& name) {
  jvalue args[1];
  args[0].l = Str(name);
  std::string value =
      Text(CallStatic("java/lang/System", "getProperty", "(Ljava/lang/String;)Ljava/lang/String;", args));
  env_->DeleteLocalRef(args[0].l);
  return value;
}

}  // namespace jbtest

namespace jbtest {

long long TSim::JavaLiveBytes() {
  // System.gc is only a request to the JVM, so two are made before measuring.
  for (int i = 0; i < 2; ++i) CallStatic("java/lang/System", "gc", "()V", nullptr);
  jobject runtime = CallStatic("java/lang/Runtime", "getRuntime", "()Ljava/lang/Runtime;", nullptr);
  jclass cls = env_->GetObjectClass(runtime);
  jmethodID total = env_->GetMethodID(cls, "totalMemory", "()J");
  jmethodID free = env_->GetMethodID(cls, "freeMemory", "()J");
  // Used heap is total minus free: 64 MiB total with 40 MiB free gives 24 MiB. An exception from
  // either call is noted and reported once after both.
  long long used = static_cast<long long>(env_->CallLongMethodA(runtime, total, nullptr));
  bool thrown = env_->ExceptionCheck();
  used -= static_cast<long long>(env_->CallLongMethodA(runtime, free, nullptr));
  thrown = env_->ExceptionCheck() || thrown;
  if (thrown) {
    env_->ExceptionClear();
    ADD_FAILURE() << "Java exception while measuring the heap";
  }
  env_->DeleteLocalRef(cls);
  env_->DeleteLocalRef(runtime);
  return used;
}

}  // namespace jbtest
