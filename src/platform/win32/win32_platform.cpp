// Windows implementation over the Win32 API.
#include <windows.h>
#include <lm.h>
#include <wtsapi32.h>

#include <pthread.h>

#include <cstring>
#include <vector>

#include "../platform.h"
#include "folder_browse.h"
#include "system_libraries.h"

namespace {

using TWtsEnumerateSessions = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOA*, DWORD*);
using TWtsQuerySession = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPSTR*, DWORD*);
using TWtsFreeMemory = void(WINAPI*)(PVOID);
using TNetUserEnum = NET_API_STATUS(WINAPI*)(LPCWSTR, DWORD, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD, PDWORD);
using TNetApiBufferFree = NET_API_STATUS(WINAPI*)(LPVOID);

// An output file over a Win32 handle that the object owns. Close releases the handle and marks it
// invalid, so the destructor does not close it a second time.
class TWin32OutFile : public IOutFile {
 public:
  explicit TWin32OutFile(HANDLE h) : h_(h) {}
  ~TWin32OutFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  bool Write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB; any
      // short write ends the loop with false.
      DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size), done = 0;
      if (!WriteFile(h_, p, chunk, &done, nullptr) || done != chunk) return false;
      p += done;
      size -= done;
    }
    return true;
  }
  bool Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return false;
    bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// --- text-input dialog, built from an in-memory template --------------------

struct TInputDialogData {
  // Carries the texts into the dialog and the edited value back out: value is the initial text
  // and, after OK, the entry.
  std::string caption, prompt, value;
};

// Control identifiers of the edit box and the prompt; the buttons use the standard IDOK and
// IDCANCEL.
constexpr int kIdEdit = 100;
constexpr int kIdPrompt = 101;

// Runs only inside the dialog that RunInputDialog showed: user32 is bound.
INT_PTR CALLBACK InputDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  const TUser32& u = *User32();
  switch (msg) {
    case WM_INITDIALOG: {
      // lp is the TInputDialogData that RunInputDialog passed. It is kept in the window's
      // DWLP_USER slot so that WM_COMMAND can find it again.
      auto* d = reinterpret_cast<TInputDialogData*>(lp);
      u.SetWindowLongPtrA(dlg, DWLP_USER, lp);
      u.SetWindowTextA(dlg, d->caption.c_str());
      u.SetDlgItemTextA(dlg, kIdPrompt, d->prompt.c_str());
      u.SetDlgItemTextA(dlg, kIdEdit, d->value.c_str());
      u.SetDlgItemTextA(dlg, IDOK, "OK");
      u.SetDlgItemTextA(dlg, IDCANCEL, "Cancel");
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        auto* d = reinterpret_cast<TInputDialogData*>(u.GetWindowLongPtrA(dlg, DWLP_USER));
        // This buffer cuts the entry to 1023 characters.
        char buf[1024] = {0};
        u.GetDlgItemTextA(dlg, kIdEdit, buf, sizeof buf);
        d->value = buf;
        u.EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        u.EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

void AlignDword(std::vector<WORD>& t) {
  // Each DLGITEMTEMPLATE must start on a DWORD boundary. The vector holds WORDs, so an odd count
  // gets one padding WORD.
  if (t.size() % 2) t.push_back(0);
}

void AddItem(std::vector<WORD>& t, DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls) {
  AlignDword(t);
  // Coordinates and sizes are in dialog units, and every control gets WS_CHILD and WS_VISIBLE.
  DLGITEMTEMPLATE item{style | WS_CHILD | WS_VISIBLE, 0, x, y, cx, cy, id};
  const WORD* w = reinterpret_cast<const WORD*>(&item);
  t.insert(t.end(), w, w + sizeof item / sizeof(WORD));
  // 0xFFFF followed by an atom names a predefined class. Here 0x0080, 0x0081 and 0x0082 are
  // button, edit and static, matching the BS_, ES_ and SS_ styles passed with them.
  t.push_back(0xFFFF);
  t.push_back(cls);  // predefined class atom
  t.push_back(0);    // no text
  t.push_back(0);    // no creation data
}

// IDOK, IDCANCEL, or -1 when the dialog could not be shown.
int RunInputDialog(TInputDialogData& data) {
  const TUser32* u = User32();
  if (!u) return -1;
  std::vector<WORD> t;
  // The fourth field is the control count. It must match the four AddItem calls below, because the
  // dialog manager reads exactly that many item templates.
  DLGTEMPLATE dlg{DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 4, 0, 0, 220, 70};
  const WORD* w = reinterpret_cast<const WORD*>(&dlg);
  t.insert(t.end(), w, w + sizeof dlg / sizeof(WORD));
  t.push_back(0);  // no menu
  t.push_back(0);  // default class
  t.push_back(0);  // no title (set at init)
  t.push_back(8);  // font size
  // DS_SETFONT needs the face name after the size, as a null-terminated UTF-16 string; each ASCII
  // character widens to one WORD.
  for (const char* f = "MS Shell Dlg"; *f; ++f) t.push_back(static_cast<WORD>(*f));
  t.push_back(0);
  AddItem(t, SS_LEFT, 7, 7, 206, 10, kIdPrompt, 0x0082);
  AddItem(t, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 20, 206, 13, kIdEdit, 0x0081);
  AddItem(t, BS_DEFPUSHBUTTON | WS_TABSTOP, 106, 48, 50, 14, IDOK, 0x0080);
  AddItem(t, BS_PUSHBUTTON | WS_TABSTOP, 163, 48, 50, 14, IDCANCEL, 0x0080);
  // Blocks until EndDialog, with the active window as owner. The result is IDOK or IDCANCEL from
  // the procedure, or -1 on failure.
  INT_PTR r = u->DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()),
                                         u->GetActiveWindow(), InputDialogProc, reinterpret_cast<LPARAM>(&data));
  return static_cast<int>(r);
}

// Implements IPlatform over the ANSI Win32 calls. user32, shell32, ole32 and advapi32 go through
// the families bound at first use; the wtsapi32 and netapi32 functions are looked up on each call.
class TWin32Platform : public IPlatform {
 public:
  // Module handles travel as void*; null means the load or the lookup failed.
  void* LoadModule(const std::string& path) override { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
  void* BindSymbol(void* module, const std::string& name) override {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name.c_str()));
  }
  void ReleaseModule(void* module) override {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
  }
  void* LoadedModule(const std::string& path) override {
    // Finds only a module the process already has: nothing is loaded and the reference count is
    // left unchanged.
    return reinterpret_cast<void*>(GetModuleHandleA(path.c_str()));
  }
  std::string ThisModulePath() override {
    HMODULE self = nullptr;
    // Looks up the module that contains NativePlatform, which is this code's own library rather
    // than the host. The reference count is left alone, so no FreeLibrary is needed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&NativePlatform), &self);
    return ModuleFileName(self);
  }
  std::string HostExePath() override { return ModuleFileName(nullptr); }
  uint32_t LastErrorCode() override { return GetLastError(); }
  std::string SystemErrorText(uint32_t code) override {
    char* buf = nullptr;
    // The system allocates the message buffer and LocalFree releases it; inserts are ignored
    // because no arguments are supplied.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
    // An unknown code gives "System error code " followed by the number. Trailing line breaks and
    // spaces of the system text are stripped afterwards.
    std::string text = n && buf ? std::string(buf, n) : "System error code " + std::to_string(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
  }

  bool FileExists(const std::string& path) override {
    DWORD a = GetFileAttributesA(path.c_str());
    // A failed attribute query, such as for a missing path, counts as not existing; a folder is
    // never reported as a file.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool DirExists(const std::string& path) override {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool CreateDirs(const std::string& path) override {
    // Trailing separators are dropped, but a root such as "C:\" keeps its own.
    std::string p = path;
    while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    // An empty path fails; an existing folder succeeds without anything being created.
    if (p.empty() || DirExists(p)) return DirExists(p);
    size_t cut = p.find_last_of("\\/");
    // Parents are created first, recursively, and a bare drive such as "C:" is never passed on.
    // Example: "C:\a\b\" becomes "C:\a\b", which first creates "C:\a" and then "C:\a\b".
    if (cut != std::string::npos && cut > 0) {
      std::string parent = p.substr(0, cut);
      if (parent.size() > 2 || (parent.size() == 2 && parent[1] != ':')) CreateDirs(parent);
    }
    // A folder that another process made in the meantime still counts as success.
    return CreateDirectoryA(p.c_str(), nullptr) || DirExists(p);
  }
  bool RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }
  bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) override {
    return CopyFileA(from.c_str(), to.c_str(), failIfExists) != 0;
  }
  std::vector<std::string> ListDir(const std::string& dir) override {
    std::vector<std::string> names;
    std::string pattern = dir;
    // Both files and folders are listed, except "." and "..", in the order the system finds them.
    // An unreadable or missing folder gives an empty list.
    if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
    pattern += "*";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      std::string n = fd.cFileName;
      if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
  }
  bool ModificationTime(const std::string& path, int64_t& time) override {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return false;
    // The raw FILETIME in UTC, joined from its two 32-bit halves.
    time = (static_cast<int64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
    return true;
  }
  std::string LongPathName(const std::string& path) override {
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // A failed or too long full-path result returns the input unchanged.
    if (n == 0 || n >= sizeof full) return path;
    char longer[MAX_PATH * 2];
    DWORD m = GetLongPathNameA(full, longer, sizeof longer);
    // Short 8.3 names are expanded when the path exists; otherwise the full path stands. Trailing
    // backslashes are then dropped, except in a root such as "C:\".
    std::string r = (m == 0 || m >= sizeof longer) ? std::string(full, n) : std::string(longer, m);
    while (r.size() > 3 && r.back() == '\\') r.pop_back();
    return r;
  }
  bool ReadWholeFile(const std::string& path, std::string& data) override {
    // Other programs (another host driving the same tool) may read, write or
    // replace the file meanwhile.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // data is cleared only once the file has opened, so a failed open leaves it untouched.
    data.clear();
    char buf[65536];
    DWORD n = 0;
    // Reads 64 KiB at a time until a read returns no bytes. A read error returns false with the
    // bytes read so far left in data.
    bool ok = true;
    while ((ok = ReadFile(h, buf, sizeof buf, &n, nullptr) != 0) && n > 0) data.append(buf, n);
    CloseHandle(h);
    return ok;
  }
  std::unique_ptr<IOutFile> CreateOutFile(const std::string& path) override {
    // With no sharing, no one else can open the file while it is being written; CREATE_ALWAYS
    // empties an existing file.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<TWin32OutFile>(h);
  }
  bool AppendToFile(const std::string& path, const std::string& data) override {
    // Others (MPLAB X keeps its log open) may read and write the file meanwhile.
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // FILE_APPEND_DATA makes each write land at the current end of the file, even when others
    // append too.
    TWin32OutFile f(h);
    bool ok = f.Write(data.data(), data.size());
    // Both the write and the close must succeed, and the close runs even after a failed write.
    return f.Close() && ok;
  }
  bool ReplaceFileWith(const std::string& from, const std::string& to) override {
    // Replaces an existing target; with write-through the call returns only after the move is on
    // disk.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  bool IsLink(const std::string& path) override {
    // Reparse points cover symbolic links and junctions. A trailing backslash is dropped before
    // the query, except in a root.
    std::string p = path;
    while (p.size() > 3 && p.back() == '\\') p.pop_back();
    DWORD a = GetFileAttributesA(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  bool GetEnv(const std::string& name, std::string& value) override {
    // Asked with no buffer, the call returns the size needed including the terminator; 0 means the
    // variable is not set.
    DWORD n = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (n == 0) return false;
    std::string buf(n, '\0');
    n = GetEnvironmentVariableA(name.c_str(), buf.data(), n);
    // The second call returns the length without the terminator, and resizing to it trims the
    // buffer.
    buf.resize(n);
    value = buf;
    return true;
  }
  bool SetEnv(const std::string& name, const std::string& value) override {
    return SetEnvironmentVariableA(name.c_str(), value.c_str()) != 0;
  }
  bool ExpandEnvironment(const std::string& text, size_t capacity, std::string& result) override {
    std::vector<char> buf(capacity + 1, '\0');
    // At most capacity characters may be written. The returned count includes the terminator, so a
    // capacity of 10 holds up to 9 characters, and a larger need returns false.
    DWORD n = ExpandEnvironmentStringsA(text.c_str(), buf.data(), static_cast<DWORD>(capacity));
    if (n == 0 || n > capacity) return false;
    result = buf.data();
    return true;
  }

  bool OsVersion(uint32_t& major, uint32_t& minor) override {
    OSVERSIONINFOA vi;
    std::memset(&vi, 0, sizeof vi);
    vi.dwOSVersionInfoSize = sizeof vi;
    if (!GetVersionExA(&vi)) return false;
    major = vi.dwMajorVersion;
    minor = vi.dwMinorVersion;
    return true;
  }
  bool IsWow64(bool& known) override {
    using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up at run time. known is false when the system lacks the function or the call fails,
    // and the result is true only when it is known.
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    known = fn != nullptr;
    BOOL wow = FALSE;
    if (fn && !fn(GetCurrentProcess(), &wow)) known = false;
    return known && wow;
  }
  bool EnumerateSessions(std::vector<TSessionInfo>& sessions) override {
    // The list is cleared before the lookups, so any failure returns false with the list empty.
    sessions.clear();
    auto enumerate = SystemFunction<TWtsEnumerateSessions>("wtsapi32.dll", "WTSEnumerateSessionsA");
    auto release = SystemFunction<TWtsFreeMemory>("wtsapi32.dll", "WTSFreeMemory");
    if (!enumerate || !release) return false;
    WTS_SESSION_INFOA* info = nullptr;
    DWORD count = 0;
    if (!enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count)) return false;
    // A session is marked active only in the WTSActive state; the system's buffer is released
    // after the copy.
    for (DWORD i = 0; i < count; ++i) sessions.push_back({info[i].SessionId, info[i].State == WTSActive});
    release(info);
    return true;
  }
  bool SessionUserName(uint32_t sessionId, std::string& user) override {
    auto query = SystemFunction<TWtsQuerySession>("wtsapi32.dll", "WTSQuerySessionInformationA");
    auto release = SystemFunction<TWtsFreeMemory>("wtsapi32.dll", "WTSFreeMemory");
    if (!query || !release) return false;
    LPSTR buf = nullptr;
    DWORD bytes = 0;
    if (!query(WTS_CURRENT_SERVER_HANDLE, sessionId, WTSUserName, &buf, &bytes)) return false;
    user = buf ? buf : "";
    release(buf);
    return true;
  }
  TUserPage EnumerateLocalUsers(uint32_t& resumeHandle) override {
    TUserPage page;
    auto enumerate = SystemFunction<TNetUserEnum>("netapi32.dll", "NetUserEnum");
    auto release = SystemFunction<TNetApiBufferFree>("netapi32.dll", "NetApiBufferFree");
    if (!enumerate || !release) {
      // A missing netapi32 or function is reported only through the status.
      page.status = ERROR_PROC_NOT_FOUND;
      return page;
    }
    LPBYTE buf = nullptr;
    DWORD read = 0, total = 0, resume = resumeHandle;
    // Level 1 gives USER_INFO_1 records. The resume handle carries the position from one call to
    // the next, so a caller repeats while the status is ERROR_MORE_DATA.
    page.status = enumerate(nullptr, 1, 0, &buf, 0, &read, &total, &resume);
    resumeHandle = resume;
    if ((page.status == NERR_Success || page.status == ERROR_MORE_DATA) && buf) {
      auto* users = reinterpret_cast<USER_INFO_1*>(buf);
      for (DWORD i = 0; i < read; ++i) {
        char name[256] = {0};
        // Each name is converted from UTF-16 to the ANSI code page into a 256-byte buffer.
        WideCharToMultiByte(CP_ACP, 0, users[i].usri1_name, -1, name, sizeof name, nullptr, nullptr);
        page.users.push_back({name, users[i].usri1_priv});
      }
    }
    if (buf) release(buf);
    return page;
  }
  // %APPDATA% as the process has it, the variable the settings folder is
  // expanded from, so both folders follow one setting (a host that points the
  // variable elsewhere gets its device settings there too); the user's shell
  // folder when the variable is not set.
  std::string AppDataFolder() override {
    std::string fromEnvironment;
    // A variable that is set but empty falls through to the shell folder; the result is empty when
    // neither source answers.
    if (GetEnv("APPDATA", fromEnvironment) && !fromEnvironment.empty()) return fromEnvironment;
    const TShell32* shell = Shell32();
    char path[MAX_PATH] = {0};
    if (!shell || shell->SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
    return path;
  }
  bool TryOpenExclusive(const std::string& devicePath) override {
    // Share mode 0 fails while anyone else holds the device open. The handle is closed at once, so
    // true only means the device was free at that moment.
    HANDLE h = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  }
  // These are the two codes that another handle's sharing mode or byte lock produces.
  bool FileBusy(uint32_t code) override { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }
  uint32_t ProcessId() override { return GetCurrentProcessId(); }
  // Milliseconds since boot in 32 bits, wrapping after about 49.7 days.
  uint32_t TickCount() override { return GetTickCount(); }
  void SleepMs(uint32_t ms) override { Sleep(ms); }
  void DebugOutput(const std::string& text) override { OutputDebugStringA(text.c_str()); }
  void FreeUnusedComLibraries() override {
    // A process without COM has no COM library to free: ole32 is not loaded
    // for this.
    if (!GetModuleHandleA("ole32.dll")) return;
    if (const TOle32* com = Ole32()) com->CoFreeUnusedLibraries();
  }
  bool ProcessMessages() override {
    const TUser32* u = User32();
    if (!u) return false;
    MSG msg;
    // Drains every waiting message. Returns false when the queue is empty or user32 is
    // unavailable, and true when WM_QUIT came.
    while (u->PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The host's own loop must see it to end.
        u->PostQuitMessage(static_cast<int>(msg.wParam));
        return true;
      }
      u->TranslateMessage(&msg);
      u->DispatchMessageA(&msg);
    }
    return false;
  }

  std::thread StartThread(std::function<void()> body) override {
    // The thread serves its messages (ProcessMessages) with user32.
    User32();
    // The family's binding is settled here, before the new thread runs.
    return std::thread(std::move(body));
  }

  void JoinServingSentMessages(std::thread& thread) override {
    if (!thread.joinable()) return;
    // Without user32 (while unloading, in a process that never loaded it)
    // this thread has no message queue to serve.
    const TUser32* u = User32();
    // The Win32 handle of the thread behind its pthread, which the wait below needs.
    HANDLE h = static_cast<HANDLE>(pthread_gethandle(thread.native_handle()));
    if (h && u) {
      for (;;) {
        // Wakes when the thread ends or a message is sent to this thread. Without this, a thread
        // blocked in SendMessage to a window of this thread would never return, and the join would
        // never end.
        DWORD r = u->MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r != WAIT_OBJECT_0 + 1) break;  // ended (or the wait failed: join below)
        // Peeking delivers the messages sent to this thread; the filter
        // leaves every posted message in the queue.
        MSG msg;
        u->PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      }
    }
    thread.join();
  }
  std::u16string AnsiToUtf16(const std::string& text) override {
    if (text.empty()) return {};
    // Two passes: the first call measures the UTF-16 length and the second fills it in; a
    // conversion error gives an empty result. wchar_t is 16 bits on Windows, like char16_t.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string r(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0)
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(r.data()), n);
    return r;
  }
  std::string Utf16ToAnsi(const std::u16string& text) override {
    if (text.empty()) return {};
    const auto* w = reinterpret_cast<const wchar_t*>(text.data());
    // The same two passes toward the ANSI code page; characters the code page cannot represent get
    // the system's default character.
    int n = WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string r(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(text.size()), r.data(), n, nullptr, nullptr);
    return r;
  }

  bool RegReadString(const std::string& key, const std::string& value, std::string& data) override {
    const TAdvapi32* reg = Advapi32();
    HKEY h;
    // KEY_WOW64_32KEY reads the 32-bit registry view, also from a 64-bit process.
    if (!reg || reg->RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &h) != ERROR_SUCCESS)
      return false;
    char buf[2048];
    // One byte is held back so the value can always be terminated below, even when it was stored
    // without its terminator.
    DWORD size = sizeof buf - 1, type = 0;
    LONG r = reg->RegQueryValueExA(h, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    reg->RegCloseKey(h);
    // Only string values count, and REG_EXPAND_SZ comes back unexpanded.
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    buf[size] = 0;
    data = buf;
    return true;
  }
  bool RegCanOpenFullAccess(const std::string& key) override {
    const TAdvapi32* reg = Advapi32();
    HKEY h;
    // Tells whether this process may open the key with full rights; the key is closed again at
    // once.
    if (!reg || reg->RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS)
      return false;
    reg->RegCloseKey(h);
    return true;
  }

  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    TInputDialogData d{caption, prompt, value};
    // Cancel, closing the dialog, or a failure to show it leaves value unchanged.
    if (RunInputDialog(d) != IDOK) return false;
    value = d.value;
    return true;
  }
  char DecimalSeparator() override {
    char buf[8] = {0};
    // The count includes the terminator, so a count above 1 with buf[1] zero means a one-character
    // separator; anything else falls back to '.'.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf) > 1 && buf[0] && !buf[1]) return buf[0];
    return '.';
  }
  bool SelectFolder(const std::string& caption, const std::string& root, bool newFolderButton,
                    std::string& folder) override {
    const TUser32* u = User32();
    if (!u || !Shell32() || !Ole32()) return false;
    // folder is both the folder preselected when the dialog opens and the result; the dialog is
    // owned by the active window.
    return TFolderBrowse(u->GetActiveWindow(), caption, root, newFolderButton, folder).Run(folder);
  }
  int ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons, TMsgIcon icon) override {
    UINT type = 0;
    switch (buttons) {
      case TMsgButtons::Ok: type = MB_OK; break;
      case TMsgButtons::OkCancel: type = MB_OKCANCEL; break;
      case TMsgButtons::YesNo: type = MB_YESNO; break;
      case TMsgButtons::YesNoCancel: type = MB_YESNOCANCEL; break;
      case TMsgButtons::RetryCancel: type = MB_RETRYCANCEL; break;
      case TMsgButtons::AbortRetryIgnore: type = MB_ABORTRETRYIGNORE; break;
    }
    switch (icon) {
      case TMsgIcon::Error: type |= MB_ICONERROR; break;
      case TMsgIcon::Warning: type |= MB_ICONWARNING; break;
      case TMsgIcon::Information: type |= MB_ICONINFORMATION; break;
      case TMsgIcon::Question: type |= MB_ICONQUESTION; break;
      case TMsgIcon::None: break;
    }
    // Returns the MessageBoxA result, such as IDOK or IDYES, or 0 when user32 is unavailable.
    const TUser32* u = User32();
    if (!u) return 0;
    return u->MessageBoxA(u->GetActiveWindow(), text.c_str(), caption.c_str(), type | MB_TASKMODAL);
  }

 private:
  static std::string ModuleFileName(HMODULE m) {
    char buf[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(m, buf, sizeof buf);
    // n is the number of characters copied, without the terminator.
    return std::string(buf, n);
  }
};

}  // namespace

IPlatform& NativePlatform() {
  // One instance, created on the first call; C++ makes that first creation thread-safe.
  static TWin32Platform win32;
  return win32;
}
