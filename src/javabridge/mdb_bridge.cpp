/*
 * Carries every tool operation to MDB as a command text through one HostGate Java object and turns
 * the reply text back into results. BindHostGate must run after the JVM has started. It keeps
 * global references to the class and to a new object, and SendCommand uses them for each call to
 * CallCommand. Replies start with "true " or "false "; ParseReply strips that prefix, and
 * TakeFirstWord, ReplyNumber and ReplyBytes read the values after it. CheckJavaException logs and
 * clears Java exceptions after JNI steps, so the next JNI call does not run with one pending.
 */
#include "javabridge/mdb_bridge.h"

#include <cstdio>

#include "javabridge/jvm_start.h"
#include "javabridge/mdb_log.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/shortstring.h"
#include "platform/text.h"

namespace javabridge {

namespace {

// The text of a Java string in the system's 8-bit code page; empty for null.
std::string JavaText(JNIEnv* env, jstring s) {
  if (!s) return {};
  // The length is in UTF-16 code units, the same units GetStringChars hands back, so the copy
  // holds the whole string before the characters are released.
  jsize length = env->GetStringLength(s);
  const jchar* chars = env->GetStringChars(s, nullptr);
  if (!chars) return {};
  std::u16string text(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
  env->ReleaseStringChars(s, chars);
  return Platform().Utf16ToAnsi(text);
}

// A Java string holding the 8-bit text (system code page): paths with
// characters beyond ASCII reach Java as the user sees them.
jstring NewJavaText(JNIEnv* env, const std::string& text) {
  std::u16string wide = Platform().AnsiToUtf16(text);
  return env->NewString(reinterpret_cast<const jchar*>(wide.data()), static_cast<jsize>(wide.size()));
}

// Whether the object is a java.lang.String (null counts as one: no text).
bool IsJavaString(JNIEnv* env, jobject object) {
  if (!object) return true;
  jclass stringClass = env->FindClass("java/lang/String");
  if (!stringClass) {
    // A failed FindClass leaves an exception pending; it is cleared so later JNI calls can run.
    env->ExceptionClear();
    return false;
  }
  bool is = env->IsInstanceOf(object, stringClass);
  env->DeleteLocalRef(stringClass);
  return is;
}

// Calls a no-argument method answering an object; null when the method is
// missing or threw (the exception is cleared: this runs while a Java
// exception is being reported).
jobject CallNoArgs(JNIEnv* env, jobject target, const char* name, const char* signature) {
  jclass cls = env->GetObjectClass(target);
  // A missing method makes GetMethodID return null and leaves NoSuchMethodError pending, which the
  // check below also clears.
  jmethodID mid = env->GetMethodID(cls, name, signature);
  jobject result = nullptr;
  if (mid) result = env->CallObjectMethodA(target, mid, nullptr);
  if (env->ExceptionCheck()) env->ExceptionClear();
  env->DeleteLocalRef(cls);
  return result;
}

std::string Decimal(uint32_t v) { return std::to_string(v); }

}  // namespace

bool ParseReply(std::string& text) {
  std::string lower = LowerCase(text);
  bool result;
  // Example: "TRUE  12 34" matches in lower case and leaves the text "12 34" with the result true.
  // "false" without a blank does not match and is answered false with the text unchanged.
  if (lower.rfind("true ", 0) == 0)
    result = true;
  else if (lower.rfind("false ", 0) == 0)
    result = false;
  else
    return false;
  text = Trim(text.substr(text.find(' ') + 1));
  return result;
}

std::string TakeFirstWord(std::string& text) {
  size_t blank = text.find(' ');
  // Example: "12 34" gives "12" and leaves "34"; a second call on "34" gives "34" and leaves "34".
  if (blank == std::string::npos) return text;
  std::string word = Trim(text.substr(0, blank));
  text = Trim(text.substr(blank + 1));
  return word;
}

std::string ReplyBytes(const std::string& values) {
  std::string bytes;
  bytes.reserve(values.size() / 2);
  size_t i = 0;
  while (i < values.size()) {
    size_t end = values.find(' ', i);
    if (end == std::string::npos) end = values.size();
    // Repeated blanks give empty words, which are skipped. Example: "1 255 -1 x 7" gives the bytes
    // 0x01, 0xFF, 0xFF and stops at "x".
    if (end > i) {
      int32_t v;
      if (!TryStrToInt(std::string_view(values).substr(i, end - i), v)) break;
      bytes += static_cast<char>(v & 0xFF);
    }
    i = end + 1;
  }
  return bytes;
}

int32_t ReplyNumber(const std::string& word) {
  int32_t v;
  if (TryStrToInt(word, v)) return v;
  // Example: "12abc" is not an integer, so its leading digits give 12; "abc" gives 0.
  uint32_t digits = 0;
  for (char c : word) {
    if (c < '0' || c > '9') break;
    digits = digits * 10u + static_cast<uint32_t>(c - '0');
  }
  return static_cast<int32_t>(digits);
}

std::string FormatVolts(int32_t hundredths) {
  char buf[32];
  // %.3G keeps three significant digits: 500 gives "5", 325 gives "3.25", 1234 gives "12.3".
  std::snprintf(buf, sizeof buf, "%.3G", hundredths / 100.0);
  std::string text = buf;
  // MDB reads the value as a Java number, which has a '.' whatever the
  // user's locale: a locale's decimal comma would make it refuse the value.
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

// --- binding ----------------------------------------------------------------

bool TMdbBridge::BindHostGate() {
  JNIEnv* env = jvm_.Env();
  if (!env) return false;
  try {
    // A missing class leaves a pending exception; it is logged first, then the error below ends
    // binding with a message box.
    jclass cls = env->FindClass(kHostGateClass);
    CheckJavaException();
    if (!cls) throw EDriverError(std::string("Can't find class: ") + "HostGate, please contact VEX for support.");
    // A repeated bind replaces the earlier global reference instead of keeping both.
    if (class_) env->DeleteGlobalRef(class_);
    // The global reference stays valid across calls; the local one is dropped right away.
    class_ = static_cast<jclass>(env->NewGlobalRef(cls));
    env->DeleteLocalRef(cls);
    CheckJavaException();

    jobject object = nullptr;
    cls = env->FindClass(kHostGateClass);
    if (!cls) {
      CheckJavaException();
      std::printf("Cannot find class for object\n");
    } else {
      jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
      if (!ctor) {
        CheckJavaException();
        std::printf("Cannot find method %s %s for object\n", "<init>", "()V");
      } else {
        object = env->NewObjectA(cls, ctor, nullptr);
      }
      CheckJavaException();
      env->DeleteLocalRef(cls);
    }
    std::fflush(stdout);
    // When the constructor is missing or the object cannot be made, the failure goes only to
    // stdout and the method still answers true; HasBridgeObject then tells whether commands can be
    // sent.
    if (object) {
      if (object_) env->DeleteGlobalRef(object_);
      object_ = env->NewGlobalRef(object);
      env->DeleteLocalRef(object);
    }
    CheckJavaException();
    return true;
  } catch (const EDriverError& e) {
    Platform().ShowMessageBox(std::string("Error: ") + e.what(), "Error", TMsgButtons::Ok, TMsgIcon::Error);
    return false;
  }
}

void TMdbBridge::ReleaseHostGate() {
  JNIEnv* env = jvm_.Env();
  // Without an environment the references cannot be deleted through JNI; the fields are cleared
  // either way so no stale reference is used later.
  if (env) {
    if (object_) env->DeleteGlobalRef(object_);
    if (class_) env->DeleteGlobalRef(class_);
  }
  object_ = nullptr;
  class_ = nullptr;
}

void TMdbBridge::CheckJavaException() {
  JNIEnv* env = jvm_.Env();
  if (!env) return;
  jthrowable thrown = env->ExceptionOccurred();
  if (!thrown) return;
  // Cleared before the calls below run Java code for the exception's class name and message; JNI
  // allows only a few calls while an exception is pending.
  env->ExceptionClear();
  std::string name, message;
  if (jobject cls = CallNoArgs(env, thrown, "getClass", "()Ljava/lang/Class;")) {
    jobject n = CallNoArgs(env, cls, "getName", "()Ljava/lang/String;");
    name = JavaText(env, static_cast<jstring>(n));
    if (n) env->DeleteLocalRef(n);
    env->DeleteLocalRef(cls);
  }
  jobject m = CallNoArgs(env, thrown, "getMessage", "()Ljava/lang/String;");
  message = JavaText(env, static_cast<jstring>(m));
  if (m) env->DeleteLocalRef(m);
  // The class name and the message are joined by CR LF; either part is empty when its call failed.
  lastException_ = name + "\r\n" + message;
  log_.Append("JNI exception: " + lastException_);
  env->DeleteLocalRef(thrown);
}

std::string TMdbBridge::SendCommand(const std::string& command) {
  // Preset to a failing reply, so a missing bridge object or environment reads as false in
  // ParseReply.
  std::string reply = "false ";
  JNIEnv* env = jvm_.Env();
  if (!object_ || !env) return reply;
  jclass cls = env->GetObjectClass(object_);
  jmethodID mid = env->GetMethodID(cls, "CallCommand", kCallCommandSignature);
  if (!mid) {
    // The failed lookup leaves a NoSuchMethodError pending. It is cleared
    // without a "JNI exception:" line: the error raised here says what is
    // wrong.
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    throw EDriverError(std::string("Cannot find method ") + "CallCommand" + " " + kCallCommandSignature +
                       " for object");
  }
  // If the argument string cannot be made, no call happens; the null result then becomes an empty
  // reply, which ParseReply answers false.
  jstring argument = NewJavaText(env, command);
  jobject result = nullptr;
  if (argument) {
    jvalue args[1];
    args[0].l = argument;
    result = env->CallObjectMethodA(object_, mid, args);
  }
  CheckJavaException();
  Platform().SleepMs(10);
  // A null result counts as a string and yields the empty reply. Any other object gets a failing
  // reply that names the command's first word, e.g. "false The reply to "Read" is not a text" for
  // "Read 0 4 1".
  if (IsJavaString(env, result)) {
    reply = JavaText(env, static_cast<jstring>(result));
  } else {
    // Not a reply this library understands: the command failed.
    std::string rest = command;
    reply = "false The reply to \"" + TakeFirstWord(rest) + "\" is not a text";
    log_.Append("MDB reply is not a text: " + command);
  }
  CheckJavaException();
  // The host thread never returns to Java, so local references would pile
  // up for the life of the process: release them after every command.
  if (result) env->DeleteLocalRef(result);
  if (argument) env->DeleteLocalRef(argument);
  env->DeleteLocalRef(cls);
  return reply;
}

// --- commands ---------------------------------------------------------------

bool TMdbBridge::Simple(const std::string& command) {
  std::string reply = SendCommand(command);
  // The reply's values are ignored; only its true/false prefix counts.
  return ParseReply(reply);
}

int32_t TMdbBridge::FirstNumber(const std::string& command) {
  std::string reply = SendCommand(command);
  // Example: "true 8 more" gives 8; a failing reply or one with no value gives -1.
  if (!ParseReply(reply)) return -1;
  std::string word = TakeFirstWord(reply);
  return word.empty() ? -1 : ReplyNumber(word);
}

bool TMdbBridge::LogCommand() {
  if (!log_.FolderExists()) return false;
  return Simple("log \"" + log_.MainPath() + "\"");
}

bool TMdbBridge::SelectDevice(const std::string& chipName) { return Simple("Device " + chipName); }

bool TMdbBridge::SelectTool(const std::string& toolName, uint8_t options) {
  bool powered;
  // A nonzero voltage enables tool power and then sets the value, e.g. 330 sends "set voltagevalue
  // 3.3"; 0 only disables power. A failing power command stops before "Hwtool" is sent.
  if (voltage_ != 0) {
    powered = Simple("set poweroptions.powerenable true");
    if (powered) powered = Simple("set voltagevalue " + FormatVolts(voltage_));
  } else {
    powered = Simple("set poweroptions.powerenable false");
  }
  if (!powered) return false;
  // Bit 0 of options adds " -p" to the Hwtool command.
  bool ok = Simple("Hwtool " + toolName + ((options & 1) ? " -p" : ""));
  if (ok) pending_ = false;
  return ok;
}

bool TMdbBridge::Program(const std::string& fileName, TErrorBufferRef errorBuffer) {
  // The file's extension is replaced by ".hex" whatever it was, e.g. "app.cof" becomes "app.hex".
  std::string reply = SendCommand("Program \"" + ChangeFileExt(fileName, ".hex") + "\"");
  if (ParseReply(reply)) return true;
  std::string text = "Error Occured while Programming";
  // The reply's remaining text is appended as the reason, and the whole message is cut to 255
  // characters.
  if (!reply.empty()) text += " : " + reply;
  errorBuffer.Report(text.substr(0, 255));
  return false;
}

bool TMdbBridge::Erase() { return Simple("Erase"); }

std::string TMdbBridge::ReadMemory(uint32_t address, uint32_t count, int memoryCode) {
  // The address and count are sent as decimal numbers, and the memory code as given.
  std::string reply = SendCommand("Read " + Decimal(address) + " " + Decimal(count) + " " + std::to_string(memoryCode));
  // Empty both for a failing reply and for a successful one without values.
  if (!ParseReply(reply)) return {};
  return ReplyBytes(reply);
}

bool TMdbBridge::WriteMemory(const std::string& memoryFlag, uint32_t address, const std::string& value) {
  return Simple("Write " + memoryFlag + " " + Decimal(address) + " " + value);
}

bool TMdbBridge::SetBreakpoint(uint32_t address, TErrorBufferRef errorBuffer) {
  std::string reply = SendCommand("Break *" + Decimal(address));
  if (!ParseReply(reply)) {
    errorBuffer.Report("Failed to set ROM breakpoint at " + Hex8(address) + ". Please contact VEX, Inc. for support.");
    return false;
  }
  // The value after the prefix tells how the breakpoint went. -2 means the chip's limit was
  // reached and is reported with the capacity from a separate "SBP" command; -1, or no value at
  // all, means failure. When the first word is not an integer, the number is read from the word
  // after it.
  std::string word = TakeFirstWord(reply);
  int32_t number = -1;
  if (!word.empty() && !TryStrToInt(word, number)) number = ReplyNumber(TakeFirstWord(reply));
  if (number == -2) {
    errorBuffer.Report("The target chip does not support more than " + std::to_string(BreakpointCapacity()) +
                   " breakpoints");
    return false;
  }
  if (number == -1) {
    errorBuffer.Report("Failed to set ROM breakpoint at " + Hex8(address));
    return false;
  }
  return true;
}

bool TMdbBridge::RemoveBreakpoint(uint32_t address, TErrorBufferRef errorBuffer) {
  // The address goes as a decimal number, without the "*" that "Break" uses.
  if (Simple("DeleteA " + Decimal(address))) return true;
  errorBuffer.Report("Failed to remove ROM breakpoint at " + Hex8(address));
  return false;
}

int32_t TMdbBridge::BreakpointCapacity() { return FirstNumber("SBP"); }
bool TMdbBridge::Run() { return Simple("Run"); }
bool TMdbBridge::Halt() { return Simple("Halt"); }
bool TMdbBridge::Step() { return Simple("stepi"); }
bool TMdbBridge::Reset() { return Simple("Reset true"); }
bool TMdbBridge::ResetBeforeDisconnect() { return Simple("Reset false"); }
int32_t TMdbBridge::ProgramCounter() { return FirstNumber("GetPC"); }
bool TMdbBridge::Disconnect() { return Simple("Disconnect"); }

bool TMdbBridge::SetTargetVoltage(int32_t hundredths) {
  // Setting the same value again leaves the pending mark as it was; the method always answers
  // true.
  if (hundredths != voltage_) pending_ = true;
  voltage_ = hundredths;
  return true;
}

TMdbBridge& MdbBridge() {
  // Never destroyed at exit: the global references are released by
  // ReleaseHostGate when the library is unloaded, not while the process ends.
  static TMdbBridge* bridge = new TMdbBridge(JvmRuntime(), MdbLog());
  return *bridge;
}

}  // namespace javabridge
