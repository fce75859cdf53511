// A stand-in for a 32-bit Java runtime's jvm.dll: the three invocation
// functions and exactly the JavaVM and JNIEnv functions the Java-bridge
// drivers call, laid out in the JNI function tables of jni.h. Its one Java
// class, HostGate, carries each MDB command to the MDB gate over the
// simulated target. Any other JNI function it is asked for aborts the
// process with its name, so a bridge that strays is seen at once.
#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mdb_gate.h"
#include "standin_jvm.h"

namespace {

// FindClass and GetMethodID compare against this slash-separated spelling, and FindClass and
// GetObjectClass store it as the class object's text; getClass on a HostGate instead answers the
// dotted spelling.
const char* const kHostGate = "com/microchip/mplab/mdb/debugcommands/HostGate";
// CallCommand takes one String and returns an Object; GetMethodID grants it only for this exact
// signature.
const char* const kCallCommandSignature = "(Ljava/lang/String;)Ljava/lang/Object;";

// --- objects and references ----------------------------------------------------

enum class TKind { Class, String, HostGate, Throwable };

struct TObject {
  TKind kind;
  std::string text;       // class: its name; string: its bytes; throwable: its message
  std::string className;  // throwable: its class
};

// A reference (local or global) owns a share of its object.
struct TRef {
  // Each jobject is a heap TRef, and several TRefs may share one TObject, so a global reference
  // made from a local one keeps the object alive after the local one is deleted.
  std::shared_ptr<TObject> object;
};

std::recursive_mutex g_lock;
// Counts TRef handles created and not yet deleted; StandinLiveReferences reports it so tests can
// see references the bridge never deleted.
int g_liveRefs = 0;

// Every call makes a new handle, even for an object already referenced, so deleting one handle
// never invalidates another.
jobject NewRef(std::shared_ptr<TObject> o) {
  ++g_liveRefs;
  return reinterpret_cast<jobject>(new TRef{std::move(o)});
}
// A null handle maps to a null object; CallCommand relies on this to notice a null String
// argument.
TObject* Obj(jobject ref) { return ref ? reinterpret_cast<TRef*>(ref)->object.get() : nullptr; }
std::shared_ptr<TObject> Share(jobject ref) { return reinterpret_cast<TRef*>(ref)->object; }
// Null is ignored and not counted, for local and global deletes alike.
void DeleteRef(jobject ref) {
  if (!ref) return;
  --g_liveRefs;
  delete reinterpret_cast<TRef*>(ref);
}

jobject NewString(const std::string& s) { return NewRef(std::make_shared<TObject>(TObject{TKind::String, s, ""})); }
jobject NewClass(const std::string& name) { return NewRef(std::make_shared<TObject>(TObject{TKind::Class, name, ""})); }

// --- the state of the stand-in ---------------------------------------------------

struct TSettings {
  // When negative, JNI_CreateJavaVM returns it as its error code; zero or positive lets creation
  // go ahead.
  jint refuse = 0;
  bool noHostGate = false;
  bool noCallCommand = false;
};
TSettings g_settings;
// While set, a second JNI_CreateJavaVM answers JNI_EEXIST; only "reset" clears it.
bool g_created = false;
// The thread that created the VM: the only one GetEnv hands the environment to and the only one
// CheckThread accepts.
DWORD g_envThread = 0;
std::vector<std::string> g_options;
std::shared_ptr<TObject> g_pending;  // the pending Java exception

// Replaces any exception already pending; the bridge sees it through ExceptionCheck and
// ExceptionOccurred until ExceptionClear.
void Throw(const std::string& className, const std::string& message) {
  g_pending = std::make_shared<TObject>(TObject{TKind::Throwable, message, className});
}

// The methods there are, by their ids.
enum TMethod : intptr_t {
  // Method ids are these small integers cast to jmethodID; kNoMethod is 0, so a failed lookup
  // yields a null id alongside a pending NoSuchMethodError.
  kNoMethod = 0, kHostGateInit, kCallCommand, kGetClass, kGetName, kGetMessage
};

// The message is flushed before abort so it is not lost with the process.
[[noreturn]] void Unexpected(const char* name) {
  std::fprintf(stderr, "stand-in jvm.dll: unexpected JNI call %s\n", name);
  std::fflush(stderr);
  std::abort();
}

// The environment is this thread's only (as in a real VM).
void CheckThread(const char* name) {
  // Only the functions that look up classes or methods or create objects call this; the exception,
  // reference-deletion and string-reading functions accept any thread.
  if (GetCurrentThreadId() != g_envThread) {
    std::fprintf(stderr, "stand-in jvm.dll: %s called on a thread the environment does not belong to\n", name);
    std::fflush(stderr);
    std::abort();
  }
}

// --- JNIEnv functions ---------------------------------------------------------------

jint JNICALL GetVersion(JNIEnv*) { return JNI_VERSION_1_6; }

jclass JNICALL FindClass(JNIEnv*, const char* name) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  CheckThread("FindClass");
  // HostGate keeps its slash spelling, String is stored dotted so IsInstanceOf can match it; any
  // other name, or HostGate under "no-hostgate", leaves NoClassDefFoundError pending and returns
  // null.
  if (std::strcmp(name, kHostGate) == 0 && !g_settings.noHostGate) return static_cast<jclass>(NewClass(name));
  if (std::strcmp(name, "java/lang/String") == 0) return static_cast<jclass>(NewClass("java.lang.String"));
  Throw("java.lang.NoClassDefFoundError", name);
  return nullptr;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv*) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  // Each call returns a new local reference sharing the pending throwable, which the caller must
  // delete; the exception stays pending.
  return g_pending ? static_cast<jthrowable>(NewRef(g_pending)) : nullptr;
}
jboolean JNICALL ExceptionCheck(JNIEnv*) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  return g_pending ? JNI_TRUE : JNI_FALSE;
}
void JNICALL ExceptionClear(JNIEnv*) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  g_pending.reset();
}

jobject JNICALL NewGlobalRef(JNIEnv*, jobject ref) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  // Global and local references are the same kind of handle; the new one shares the object.
  return ref ? NewRef(Share(ref)) : nullptr;
}
// Serves both DeleteGlobalRef and DeleteLocalRef, since both kinds of reference are alike.
void JNICALL DeleteRefFn(JNIEnv*, jobject ref) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  DeleteRef(ref);
}

// A new class object on every call; for a throwable it carries the dotted name given to Throw,
// such as "java.lang.IllegalStateException".
jclass JNICALL GetObjectClass(JNIEnv*, jobject ref) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  CheckThread("GetObjectClass");
  TObject* o = Obj(ref);
  switch (o->kind) {
    case TKind::Class: return static_cast<jclass>(NewClass("java.lang.Class"));
    case TKind::String: return static_cast<jclass>(NewClass("java.lang.String"));
    case TKind::HostGate: return static_cast<jclass>(NewClass(kHostGate));
    case TKind::Throwable: return static_cast<jclass>(NewClass(o->className));
  }
  return nullptr;
}

jmethodID JNICALL GetMethodID(JNIEnv*, jclass cls, const char* name, const char* sig) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  CheckThread("GetMethodID");
  const std::string c = Obj(cls)->text, n = name, s = sig;
  TMethod m = kNoMethod;
  // getClass is granted on any class; getMessage only on a class whose name contains "Exception"
  // or "Error", so "java.lang.IllegalStateException" gets kGetMessage while "java.lang.String"
  // gets NoSuchMethodError.
  if (n == "getClass" && s == "()Ljava/lang/Class;") m = kGetClass;
  else if (c == kHostGate && n == "<init>" && s == "()V") m = kHostGateInit;
  else if (c == kHostGate && n == "CallCommand" && s == kCallCommandSignature && !g_settings.noCallCommand) m = kCallCommand;
  else if (c == "java.lang.Class" && n == "getName" && s == "()Ljava/lang/String;") m = kGetName;
  else if (c.find("Exception") != std::string::npos || c.find("Error") != std::string::npos)
    if (n == "getMessage" && s == "()Ljava/lang/String;") m = kGetMessage;
  if (m == kNoMethod) Throw("java.lang.NoSuchMethodError", n);
  return reinterpret_cast<jmethodID>(m);
}

jobject JNICALL NewObjectA(JNIEnv*, jclass cls, jmethodID method, const jvalue*) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  CheckThread("NewObjectA");
  // Only HostGate's no-argument constructor, on the class FindClass returned for it, is supported;
  // the arguments are never read.
  if (reinterpret_cast<intptr_t>(method) != kHostGateInit || Obj(cls)->text != kHostGate) Unexpected("NewObjectA");
  return NewRef(std::make_shared<TObject>(TObject{TKind::HostGate, "", ""}));
}

jobject JNICALL CallObjectMethodA(JNIEnv*, jobject target, jmethodID method, const jvalue* args) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  CheckThread("CallObjectMethodA");
  TObject* o = Obj(target);
  // The id alone decides what happens, whichever class it was looked up on; getName and getMessage
  // both answer the object's text, a class's name or a throwable's message.
  switch (reinterpret_cast<intptr_t>(method)) {
    case kGetClass: {
      std::string name = o->kind == TKind::Throwable ? o->className
                         : o->kind == TKind::HostGate ? std::string("com.microchip.mplab.mdb.debugcommands.HostGate")
                         : o->kind == TKind::String   ? std::string("java.lang.String")
                                                      : std::string("java.lang.Class");
      return NewClass(name);
    }
    case kGetName:
      return NewString(o->text);
    case kGetMessage:
      return NewString(o->text);
    // The gate runs with g_lock held; a thrown answer becomes the pending exception with the
    // gate's class and message and null is returned, otherwise the reply becomes a new local
    // String.
    case kCallCommand: {
      if (o->kind != TKind::HostGate) Unexpected("CallObjectMethodA on a non-HostGate");
      TObject* command = Obj(args[0].l);
      // A null command raises NullPointerException with an empty message, and the gate is never
      // called.
      if (!command) {
        Throw("java.lang.NullPointerException", "");
        return nullptr;
      }
      pdsim::TMdbAnswer a = pdsim::MdbGate().Call(command->text);
      if (a.thrown) {
        Throw(a.exceptionClass, a.text);
        return nullptr;
      }
      return NewString(a.text);
    }
  }
  Unexpected("CallObjectMethodA with an unknown method");
}

// The bytes are stored as given, with no check that they are valid UTF-8.
jstring JNICALL NewStringUTF(JNIEnv*, const char* s) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  CheckThread("NewStringUTF");
  return static_cast<jstring>(NewString(s));
}
jsize JNICALL GetStringUTFLength(JNIEnv*, jstring s) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  // The length in bytes of the stored UTF-8.
  return static_cast<jsize>(Obj(s)->text.size());
}
// Always a malloc'd copy, so isCopy is true; ReleaseStringUTFChars frees it and needs no lock
// because it touches no shared state.
const char* JNICALL GetStringUTFChars(JNIEnv*, jstring s, jboolean* isCopy) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  if (isCopy) *isCopy = JNI_TRUE;
  const std::string& t = Obj(s)->text;
  char* copy = static_cast<char*>(std::malloc(t.size() + 1));
  std::memcpy(copy, t.c_str(), t.size() + 1);
  return copy;
}
void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring, const char* chars) { std::free(const_cast<char*>(chars)); }

// Strings hold UTF-8 (what the MDB gate and the recorded commands show); the
// UTF-16 functions convert.
std::wstring Wide(const std::string& utf8) {
  // Empty or unconvertible input gives a count of zero or less, and so an empty wide string.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}
// Converts UTF-16 to the stored UTF-8, e.g. the single unit 0x00E9 becomes the two bytes C3 A9;
// CheckThread reports it under its JNI name NewString.
jstring JNICALL NewStringW(JNIEnv*, const jchar* chars, jsize length) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  CheckThread("NewString");
  const auto* w = reinterpret_cast<const wchar_t*>(chars);
  int n = WideCharToMultiByte(CP_UTF8, 0, w, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, length, utf8.data(), n, nullptr, nullptr);
  return static_cast<jstring>(NewString(utf8));
}
jsize JNICALL GetStringLength(JNIEnv*, jstring s) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  // Counts UTF-16 units after converting back, so "é", stored as two bytes, has length 1; wchar_t
  // is 16 bits on Windows, which the jchar casts rely on.
  return static_cast<jsize>(Wide(Obj(s)->text).size());
}
const jchar* JNICALL GetStringChars(JNIEnv*, jstring s, jboolean* isCopy) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  if (isCopy) *isCopy = JNI_TRUE;
  const std::wstring w = Wide(Obj(s)->text);
  auto* copy = static_cast<jchar*>(std::malloc((w.size() + 1) * sizeof(jchar)));
  // The copy includes the terminating zero unit.
  std::memcpy(copy, w.c_str(), (w.size() + 1) * sizeof(jchar));
  return copy;
}
void JNICALL ReleaseStringChars(JNIEnv*, jstring, const jchar* chars) { std::free(const_cast<jchar*>(chars)); }
jboolean JNICALL IsInstanceOf(JNIEnv*, jobject ref, jclass cls) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  CheckThread("IsInstanceOf");
  // A null reference counts as an instance, as JNI has it; only the String class is supported, any
  // other aborts.
  if (!ref) return JNI_TRUE;
  if (Obj(cls)->text != "java.lang.String") Unexpected("IsInstanceOf of a class other than String");
  return Obj(ref)->kind == TKind::String ? JNI_TRUE : JNI_FALSE;
}

// --- the tables ----------------------------------------------------------------------

// Every slot not filled below names itself when called.
template <int N>
void JNICALL Unfilled() {
  // One distinct function per slot index, so an abort names the slot, e.g. "function table slot
  // 17".
  char name[48];
  std::snprintf(name, sizeof name, "function table slot %d", N);
  Unexpected(name);
}

template <int... I>
void FillUnfilled(void** slots, std::integer_sequence<int, I...>) {
  ((slots[I] = reinterpret_cast<void*>(&Unfilled<I>)), ...);
}

JNINativeInterface_ MakeEnvTable() {
  JNINativeInterface_ t;
  // The table is treated as an array of pointer-sized slots, reserved ones included; the functions
  // assigned below overwrite their slots afterwards.
  constexpr int kSlots = sizeof(JNINativeInterface_) / sizeof(void*);
  FillUnfilled(reinterpret_cast<void**>(&t), std::make_integer_sequence<int, kSlots>());
  t.GetVersion = GetVersion;
  t.FindClass = FindClass;
  t.ExceptionOccurred = ExceptionOccurred;
  t.ExceptionCheck = ExceptionCheck;
  t.ExceptionClear = ExceptionClear;
  t.NewGlobalRef = NewGlobalRef;
  t.DeleteGlobalRef = DeleteRefFn;
  t.DeleteLocalRef = DeleteRefFn;
  t.GetObjectClass = GetObjectClass;
  t.GetMethodID = GetMethodID;
  t.NewObjectA = NewObjectA;
  t.CallObjectMethodA = CallObjectMethodA;
  t.NewStringUTF = NewStringUTF;
  t.GetStringUTFLength = GetStringUTFLength;
  t.GetStringUTFChars = GetStringUTFChars;
  t.ReleaseStringUTFChars = ReleaseStringUTFChars;
  t.NewString = NewStringW;
  t.GetStringLength = GetStringLength;
  t.GetStringChars = GetStringChars;
  t.ReleaseStringChars = ReleaseStringChars;
  t.IsInstanceOf = IsInstanceOf;
  return t;
}

JNINativeInterface_ g_envTable = MakeEnvTable();
// A JNIEnv is a pointer to the table, so &g_env is the JNIEnv* handed out.
const JNINativeInterface_* g_env = &g_envTable;

jint JNICALL GetEnv(JavaVM*, void** env, jint version) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  // Other threads get JNI_EDETACHED and a null environment; AttachCurrentThread is an unfilled
  // slot, so they cannot obtain one.
  if (GetCurrentThreadId() != g_envThread) {
    *env = nullptr;
    return JNI_EDETACHED;
  }
  // Versions above 1.6 answer JNI_EVERSION without setting env.
  if (version > JNI_VERSION_1_6) return JNI_EVERSION;
  *env = &g_env;
  return JNI_OK;
}

JNIInvokeInterface_ MakeVmTable() {
  JNIInvokeInterface_ t;
  constexpr int kSlots = sizeof(JNIInvokeInterface_) / sizeof(void*);
  // GetEnv is the only filled slot; DestroyJavaVM and the attach functions abort.
  FillUnfilled(reinterpret_cast<void**>(&t), std::make_integer_sequence<int, kSlots>());
  t.GetEnv = GetEnv;
  return t;
}
JNIInvokeInterface_ g_vmTable = MakeVmTable();
const JNIInvokeInterface_* g_vm = &g_vmTable;

// Answers the full length so a caller can see truncation (result >= size) and retry; a null buffer
// or size 0 only measures. Example: "abc" into size 2 leaves "a" and answers 3.
int CopyOut(const std::string& text, char* buffer, int size) {
  if (buffer && size > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return static_cast<int>(text.size());
}

}  // namespace

// --- exports (names in standin_jvm.def, undecorated) ----------------------------------

extern "C" {

jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
  // Takes no lock: it touches no shared state; it reports no default options.
  if (!args) return JNI_ERR;
  JavaVMInitArgs* a = static_cast<JavaVMInitArgs*>(args);
  if (a->version > JNI_VERSION_1_6) return JNI_EVERSION;
  a->nOptions = 0;
  a->options = nullptr;
  a->ignoreUnrecognized = JNI_FALSE;
  return JNI_OK;
}

jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  // Checks run in this order: an existing VM wins over the refuse setting, and a null args pointer
  // or a version above 1.6 answers JNI_EVERSION.
  if (g_created) return JNI_EEXIST;
  if (g_settings.refuse < 0) return g_settings.refuse;
  const JavaVMInitArgs* a = static_cast<const JavaVMInitArgs*>(args);
  if (!a || a->version > JNI_VERSION_1_6) return JNI_EVERSION;
  g_options.clear();
  // The option strings are copied, so the caller's array need not outlive the call.
  for (jint i = 0; i < a->nOptions; ++i) g_options.push_back(a->options[i].optionString);
  g_created = true;
  // The creating thread becomes the environment's only thread.
  g_envThread = GetCurrentThreadId();
  *vm = reinterpret_cast<JavaVM*>(&g_vm);
  *env = &g_env;
  return JNI_OK;
}

jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** vms, jsize bufLen, jsize* count) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  *count = g_created ? 1 : 0;
  if (g_created && bufLen >= 1) vms[0] = reinterpret_cast<JavaVM*>(&g_vm);
  return JNI_OK;
}

int StandinControl(const char* setting) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  const std::string s = setting;
  // The code is stored even when zero or positive (creation then goes ahead) but the answer is 1
  // only for a negative one; atoi reads a non-number as 0.
  if (s.rfind("refuse ", 0) == 0) {
    g_settings.refuse = std::atoi(s.c_str() + 7);
    return g_settings.refuse < 0;
  }
  // A setting not named here goes to the MDB gate's Control, whose answer is returned.
  if (s == "accept") g_settings.refuse = 0;
  else if (s == "no-hostgate") g_settings.noHostGate = true;
  else if (s == "no-callcommand") g_settings.noCallCommand = true;
  else if (s == "reset") {
    // Forgets the VM so it can be created again; the live-reference count and the environment
    // thread stay until the next creation.
    g_settings = TSettings{};
    g_created = false;
    g_pending.reset();
    g_options.clear();
    pdsim::MdbGate().Reset();
  } else {
    return pdsim::MdbGate().Control(s) ? 1 : 0;
  }
  return 1;
}

int StandinRecorded(char* buffer, int size) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  // The recorded commands are taken even when the buffer is too small, so a truncated read loses
  // the rest.
  return CopyOut(pdsim::MdbGate().TakeRecorded(), buffer, size);
}

int StandinOptions(char* buffer, int size) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  std::string all;
  // Joined with "\n" and no trailing newline; the options stay, so calling again answers the same.
  for (const std::string& o : g_options) all += (all.empty() ? "" : "\n") + o;
  return CopyOut(all, buffer, size);
}

int StandinLiveReferences(void) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  return g_liveRefs;
}

}  // extern "C"
