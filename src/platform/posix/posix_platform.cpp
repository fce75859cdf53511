// POSIX implementation: real files, modules, environment and time; registry,
// dialogs and message boxes come from the scriptable host fake.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "../host_fake.h"
#include "../platform.h"

namespace {

std::string ToUnix(const std::string& path) {
  std::string r = path;
  for (char& c : r)
    if (c == '\\') c = '/';
  // Doubled separators are harmless on Windows and on POSIX alike.
  return r;
}

std::string ToWindows(const std::string& path) {
  std::string r = path;
  for (char& c : r)
    if (c == '/') c = '\\';
  return r;
}

// thread_local, so each thread has its own last error. Only failing paths store a code, and
// success does not clear it.
thread_local uint32_t g_lastError = 0;

// UTF-8 is the narrow encoding of POSIX systems; malformed bytes and lone
// surrogates become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string r;
  r.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp;
    size_t len;
    // The lead byte gives the sequence length and its payload bits. For "é" (C3 A9): 0xC3 & 0x1F =
    // 3, then (3 << 6) | (0xA9 & 0x3F) = 0xE9.
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { r += u'\uFFFD'; ++i; continue; }
    // A sequence cut off by the end of the text fails here.
    bool ok = i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (d & 0x3F);
    }
    // kMin, indexed by length, rejects overlong forms (C0 80 gives 0 < 0x80). On failure only the
    // lead byte is consumed, so each stray continuation byte then becomes its own U+FFFD.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      r += u'\uFFFD';
      ++i;
      continue;
    }
    // Example: U+1F600 less 0x10000 is 0xF600. 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF
    // = 0x200 gives DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r += static_cast<char16_t>(0xD800 + (cp >> 10));
      r += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      r += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return r;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // Only a high surrogate directly followed by a low one is combined. Any other surrogate
    // becomes U+FFFD, written as EF BF BD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      r += static_cast<char>(cp);
    } else if (cp < 0x800) {
      r += static_cast<char>(0xC0 | (cp >> 6));
      r += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      r += static_cast<char>(0xE0 | (cp >> 12));
      r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      r += static_cast<char>(0xF0 | (cp >> 18));
      r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return r;
}

// Owns the FILE*. Close nulls it, so the destructor closes only a file that is still open.
class TPosixOutFile : public IOutFile {
 public:
  explicit TPosixOutFile(FILE* f) : f_(f) {}
  ~TPosixOutFile() override {
    if (f_) fclose(f_);
  }
  bool Write(const void* data, size_t size) override {
    // A zero-length write succeeds even after Close.
    return size == 0 || (f_ && fwrite(data, 1, size, f_) == size);
  }
  bool Close() override {
    if (!f_) return false;
    // fclose flushes the buffered bytes, so write errors held back by buffering show up here.
    bool ok = fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  FILE* f_;
};

class TPosixPlatform : public IPlatform {
 public:
  void* LoadModule(const std::string& path) override {
    void* h = dlopen(ToUnix(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    // Every dlopen failure is reported as ENOENT, whatever the reason.
    if (!h) g_lastError = ENOENT;
    return h;
  }
  void* BindSymbol(void* module, const std::string& name) override { return dlsym(module, name.c_str()); }
  void ReleaseModule(void* module) override {
    if (module) dlclose(module);
  }
  void* LoadedModule(const std::string& path) override {
    // RTLD_NOLOAD takes a reference of its own when the library is loaded:
    // it goes back at once (the library stays, held by its loader).
    void* h = dlopen(ToUnix(path).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // The handle stays usable for comparison, since the library remains loaded by its earlier
    // reference.
    if (h) dlclose(h);
    return h;
  }
  std::string ThisModulePath() override {
    Dl_info info{};
    // The address of ToUnix, a function in this library, lets dladdr find the file that holds this
    // code. If that fails, the executable's path is used.
    if (dladdr(reinterpret_cast<void*>(&ToUnix), &info) && info.dli_fname) return ToWindows(info.dli_fname);
    return HostExePath();
  }
  std::string HostExePath() override {
    char buf[PATH_MAX];
    // readlink does not terminate the buffer, so the returned length builds the string. Any
    // failure gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return ToWindows(std::string(buf, static_cast<size_t>(n)));
  }
  uint32_t LastErrorCode() override { return g_lastError; }
  std::string SystemErrorText(uint32_t code) override { return std::strerror(static_cast<int>(code)); }

  bool FileExists(const std::string& path) override {
    struct stat st{};
    return stat(ToUnix(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  bool DirExists(const std::string& path) override {
    struct stat st{};
    return stat(ToUnix(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool CreateDirs(const std::string& path) override {
    std::error_code ec;
    std::filesystem::create_directories(ToUnix(path), ec);
    if (ec) g_lastError = static_cast<uint32_t>(ec.value());
    // Success is judged by DirExists, so a folder that already existed counts as created.
    return DirExists(path);
  }
  bool RemoveFile(const std::string& path) override {
    if (unlink(ToUnix(path).c_str()) == 0) return true;
    g_lastError = static_cast<uint32_t>(errno);
    return false;
  }
  bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) override {
    std::error_code ec;
    // With copy_options::none, copy_file reports an error when the target exists.
    auto opt = failIfExists ? std::filesystem::copy_options::none : std::filesystem::copy_options::overwrite_existing;
    bool ok = std::filesystem::copy_file(ToUnix(from), ToUnix(to), opt, ec);
    if (ec) g_lastError = static_cast<uint32_t>(ec.value());
    return ok && !ec;
  }
  std::vector<std::string> ListDir(const std::string& dir) override {
    std::vector<std::string> names;
    DIR* d = opendir(ToUnix(dir).c_str());
    // An unopenable folder yields an empty list and sets no error code.
    if (!d) return names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
  }
  bool ModificationTime(const std::string& path, int64_t& time) override {
    struct stat st{};
    if (stat(ToUnix(path).c_str(), &st) != 0) return false;
    // Nanoseconds since the epoch.
    time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
  }
  std::string LongPathName(const std::string& path) override {
    // POSIX has no short names: the long form is the absolute, normalised path.
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(ToUnix(path), ec);
    if (ec) return path;
    std::string r = ToWindows(p.lexically_normal().string());
    while (r.size() > 1 && r.back() == '\\') r.pop_back();
    return r;
  }
  bool ReadWholeFile(const std::string& path, std::string& data) override {
    FILE* f = fopen(ToUnix(path).c_str(), "rb");
    if (!f) {
      g_lastError = static_cast<uint32_t>(errno);
      return false;
    }
    // The caller's buffer is cleared only once the file has opened.
    data.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
  }
  std::unique_ptr<IOutFile> CreateOutFile(const std::string& path) override {
    FILE* f = fopen(ToUnix(path).c_str(), "wb");
    if (!f) {
      g_lastError = static_cast<uint32_t>(errno);
      return nullptr;
    }
    return std::make_unique<TPosixOutFile>(f);
  }
  bool AppendToFile(const std::string& path, const std::string& data) override {
    // O_APPEND places each write at the current end, even while other writers append too.
    int fd = open(ToUnix(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      g_lastError = static_cast<uint32_t>(errno);
      return false;
    }
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(fd, data.data() + done, data.size() - done);
      // An interrupted write is retried. A zero or failed write ends the loop, and the short count
      // fails the call.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bool ok = close(fd) == 0 && done == data.size();
    if (!ok) g_lastError = static_cast<uint32_t>(errno);
    return ok;
  }
  bool ReplaceFileWith(const std::string& from, const std::string& to) override {
    // rename replaces the target in one step within one file system. It fails when the target is a
    // folder, which ReplaceFileWithRetry checks with DirExists.
    if (std::rename(ToUnix(from).c_str(), ToUnix(to).c_str()) == 0) return true;
    g_lastError = static_cast<uint32_t>(errno);
    return false;
  }
  bool IsLink(const std::string& path) override {
    std::string p = ToUnix(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st{};
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  bool GetEnv(const std::string& name, std::string& value) override {
    const char* v = getenv(name.c_str());
    if (!v) return false;
    value = v;
    return true;
  }
  bool SetEnv(const std::string& name, const std::string& value) override {
    return setenv(name.c_str(), value.c_str(), 1) == 0;
  }
  bool ExpandEnvironment(const std::string& text, size_t capacity, std::string& result) override {
    // As on Windows: %NAME% is replaced when NAME is set, kept as written otherwise.
    std::string r;
    size_t i = 0;
    while (i < text.size()) {
      size_t close;
      if (text[i] == '%' && (close = text.find('%', i + 1)) != std::string::npos) {
        std::string v;
        if (GetEnv(text.substr(i + 1, close - i - 1), v)) {
          r += v;
          i = close + 1;
          continue;
        }
        // An unset name is copied with its opening "%", and the closing "%" is rescanned as a
        // possible opener. With HOME=/h, "%NO%HOME%" becomes "%NO/h", while "%NO%x" stays "%NO%x".
        r += text.substr(i, close - i);
        i = close;
        continue;
      }
      r += text[i++];
    }
    // The capacity counts a terminating character, so a 5-character result needs a capacity of 6.
    if (r.size() + 1 > capacity) return false;
    result = r;
    return true;
  }

  bool OsVersion(uint32_t& major, uint32_t& minor) override {
    major = 10;
    minor = 0;
    return true;
  }
  bool IsWow64(bool& known) override {
    known = true;
    // A 64-bit build reports true.
    return sizeof(void*) == 8;
  }
  bool EnumerateSessions(std::vector<TSessionInfo>& sessions) override {
    sessions.clear();
    return false;
  }
  bool SessionUserName(uint32_t, std::string&) override { return false; }
  // The status is neither 0 nor 234, so callers see an error and no users.
  TUserPage EnumerateLocalUsers(uint32_t&) override { return TUserPage{50, {}}; }
  std::string AppDataFolder() override {
    std::string v;
    return GetEnv("APPDATA", v) ? v : std::string();
  }
  bool TryOpenExclusive(const std::string& devicePath) override {
    std::string p = devicePath;
    // "\\.\COMn" names the n-th serial device.
    if (p.rfind("\\\\.\\COM", 0) == 0) {
      // The "\\.\COM" prefix is 7 characters long, so COM1 maps to /dev/ttyS0. COM0 and
      // non-numeric suffixes fail.
      int n = atoi(p.c_str() + 7);
      if (n <= 0) return false;
      p = "/dev/ttyS" + std::to_string(n - 1);
    } else {
      p = ToUnix(p);
    }
    // O_NONBLOCK keeps the open of a serial line from waiting, and O_NOCTTY keeps it from becoming
    // the controlling terminal.
    int fd = open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  // Files here take no sharing modes: no open is refused for another's.
  bool FileBusy(uint32_t) override { return false; }
  uint32_t ProcessId() override { return static_cast<uint32_t>(getpid()); }
  uint32_t TickCount() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds of the monotonic clock, truncated to 32 bits. The value wraps, and callers
    // subtract ticks unsigned.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  }
  void SleepMs(uint32_t ms) override {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the remaining time back into ts, so an interrupted sleep resumes for the
    // rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  void DebugOutput(const std::string&) override {}
  void FreeUnusedComLibraries() override {}
  bool ProcessMessages() override { return false; }  // no window messages here
  void JoinServingSentMessages(std::thread& thread) override {
    // An empty or already joined thread is skipped.
    if (thread.joinable()) thread.join();
  }
  std::thread StartThread(std::function<void()> body) override { return std::thread(std::move(body)); }
  std::u16string AnsiToUtf16(const std::string& text) override { return Utf8ToUtf16(text); }
  std::string Utf16ToAnsi(const std::u16string& text) override { return Utf16ToUtf8(text); }
  std::string NativePath(const std::string& path) override { return ToUnix(path); }
  char PathListSeparator() override { return ':'; }
  char DecimalSeparator() override {
    // The user's numeric locale from the environment, as a Windows process
    // takes it from the user's regional settings.
    char sep = '.';
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
      const char* radix = nl_langinfo_l(RADIXCHAR, loc);
      // Only a one-character radix is used; a multi-byte radix keeps '.'.
      if (radix && radix[0] && !radix[1]) sep = radix[0];
      freelocale(loc);
    }
    return sep;
  }

  // Never reached: the host fake in front of this object answers these.
  bool RegReadString(const std::string&, const std::string&, std::string&) override { return false; }
  bool RegCanOpenFullAccess(const std::string&) override { return false; }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  bool SelectFolder(const std::string&, const std::string&, bool, std::string&) override { return false; }
  int ShowMessageBox(const std::string&, const std::string&, TMsgButtons, TMsgIcon) override { return mrCancel; }
};

}  // namespace

IPlatform& NativePlatform() {
  static TPosixPlatform posix;
  // Both objects are built on the first call. THostFake wraps the POSIX object and is what every
  // caller gets, so registry and UI calls go to the fake.
  static THostFake withHostFake(posix);
  return withHostFake;
}
