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

thread_local uint32_t g_lastError = 0;

class TPosixOutFile : public IOutFile {
 public:
  explicit TPosixOutFile(FILE* f) : f_(f) {}
  ~TPosixOutFile() override {
    if (f_) fclose(f_);
  }
  bool Write(const void* data, size_t size) override {
    return size == 0 || (f_ && fwrite(data, 1, size, f_) == size);
  }
  bool Close() override {
    if (!f_) return false;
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
    if (!h) g_lastError = ENOENT;
    return h;
  }
  void* BindSymbol(void* module, const std::string& name) override { return dlsym(module, name.c_str()); }
  void ReleaseModule(void* module) override {
    if (module) dlclose(module);
  }
  std::string ThisModulePath() override {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ToUnix), &info) && info.dli_fname) return ToWindows(info.dli_fname);
    return HostExePath();
  }
  std::string HostExePath() override {
    char buf[PATH_MAX];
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
    return DirExists(path);
  }
  bool RemoveFile(const std::string& path) override {
    if (unlink(ToUnix(path).c_str()) == 0) return true;
    g_lastError = static_cast<uint32_t>(errno);
    return false;
  }
  bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) override {
    std::error_code ec;
    auto opt = failIfExists ? std::filesystem::copy_options::none : std::filesystem::copy_options::overwrite_existing;
    bool ok = std::filesystem::copy_file(ToUnix(from), ToUnix(to), opt, ec);
    if (ec) g_lastError = static_cast<uint32_t>(ec.value());
    return ok && !ec;
  }
  std::vector<std::string> ListDir(const std::string& dir) override {
    std::vector<std::string> names;
    DIR* d = opendir(ToUnix(dir).c_str());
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
        r += text.substr(i, close - i);
        i = close;
        continue;
      }
      r += text[i++];
    }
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
    return sizeof(void*) == 8;
  }
  bool EnumerateSessions(std::vector<TSessionInfo>& sessions) override {
    sessions.clear();
    return false;
  }
  bool SessionUserName(uint32_t, std::string&) override { return false; }
  TUserPage EnumerateLocalUsers(uint32_t&) override { return TUserPage{50, {}}; }
  std::string AppDataFolder() override {
    std::string v;
    return GetEnv("APPDATA", v) ? v : std::string();
  }
  bool TryOpenExclusive(const std::string& devicePath) override {
    std::string p = devicePath;
    // "\\.\COMn" names the n-th serial device.
    if (p.rfind("\\\\.\\COM", 0) == 0) {
      int n = atoi(p.c_str() + 7);
      if (n <= 0) return false;
      p = "/dev/ttyS" + std::to_string(n - 1);
    } else {
      p = ToUnix(p);
    }
    int fd = open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  uint32_t TickCount() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  }
  void SleepMs(uint32_t ms) override {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  void DebugOutput(const std::string&) override {}
  void FreeUnusedComLibraries() override {}
  void ProcessMessages() override {}
  std::string NativePath(const std::string& path) override { return ToUnix(path); }
  char PathListSeparator() override { return ':'; }
  char DecimalSeparator() override {
    // The user's numeric locale from the environment, as a Windows process
    // takes it from the user's regional settings.
    char sep = '.';
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
      const char* radix = nl_langinfo_l(RADIXCHAR, loc);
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
  static THostFake withHostFake(posix);
  return withHostFake;
}
