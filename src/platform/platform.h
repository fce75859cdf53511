// The one interface through which the layers reach the operating system.
//
// Paths handed to it are Windows paths with "\" separators. The POSIX
// implementation maps "\" to "/" where it touches the file system, so the path
// logic of the layers runs on linux too. Registry, dialogs and message boxes go
// through a replaceable host UI / registry object (see host_fake.h) so tests on
// both platforms can script answers and read back what was shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Buttons and icons of a message box; answers use the Windows numbering.
enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class TMsgIcon { None, Error, Warning, Information, Question };
enum TMsgAnswer : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// One terminal-services session of the local server.
struct TSessionInfo {
  uint32_t id = 0;
  bool active = false;
};

// One local user account as the user-enumeration service reports it.
struct TLocalUser {
  std::string name;
  uint32_t privilege = 0;  // 0 guest, 1 user, 2 administrator
};

// A page of the local user enumeration. `status` is the service's own result:
// 0 success (last page), 234 more data follows, anything else an error.
struct TUserPage {
  uint32_t status = 0;
  std::vector<TLocalUser> users;
};

// A file opened for sequential writing; Close() reports whether every byte
// reached the file.
class IOutFile {
 public:
  virtual ~IOutFile() = default;
  virtual bool Write(const void* data, size_t size) = 0;
  virtual bool Close() = 0;
};

// A sequential byte sink in memory (the hex writer's tests, benchmarks and
// fuzzing). It can be told to fail its writes.
class TMemoryOutFile : public IOutFile {
 public:
  bool Write(const void* data, size_t size) override {
    if (fail) return false;
    text.append(static_cast<const char*>(data), size);
    return true;
  }
  bool Close() override { return true; }
  std::string text;
  bool fail = false;
};

class IPlatform {
 public:
  virtual ~IPlatform() = default;

  // --- modules -----------------------------------------------------------
  virtual void* LoadModule(const std::string& path) = 0;  // null on failure
  virtual void* BindSymbol(void* module, const std::string& name) = 0;
  virtual void ReleaseModule(void* module) = 0;
  // The module that loading `path` would hand back without loading anything
  // (one of that name already loaded in this process); null when there is
  // none. Takes no reference: the answer is only compared, never released.
  virtual void* LoadedModule(const std::string& path) = 0;
  virtual std::string ThisModulePath() = 0;  // the library that holds this code
  virtual std::string HostExePath() = 0;     // the host executable
  virtual uint32_t LastErrorCode() = 0;
  virtual std::string SystemErrorText(uint32_t code) = 0;

  // --- files and folders ---------------------------------------------------
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirExists(const std::string& path) = 0;
  virtual bool CreateDirs(const std::string& path) = 0;  // with all missing parents
  virtual bool RemoveFile(const std::string& path) = 0;
  virtual bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) = 0;
  // Names of the entries of a folder (files and folders, without "." and
  // ".."), in the order the file system lists them.
  virtual std::vector<std::string> ListDir(const std::string& dir) = 0;
  // Last modification time as a monotone 64-bit count; false when unknown.
  virtual bool ModificationTime(const std::string& path, int64_t& time) = 0;
  // Full path with every component in its long spelling; on failure the
  // path is returned unchanged.
  virtual std::string LongPathName(const std::string& path) = 0;
  virtual bool ReadWholeFile(const std::string& path, std::string& data) = 0;
  // Creates (replacing) a file for writing; null with LastErrorCode() set on failure.
  virtual std::unique_ptr<IOutFile> CreateOutFile(const std::string& path) = 0;
  // Adds the bytes at the end of the file (created when missing) while other
  // programs may hold it open for reading and writing.
  virtual bool AppendToFile(const std::string& path, const std::string& data) = 0;
  // Puts `from` in the place of `to` in one step (both in the same folder):
  // a reader sees either the old or the new file, never a partial one.
  virtual bool ReplaceFileWith(const std::string& from, const std::string& to) = 0;
  // Whether the entry is a symbolic link, junction or other reparse point.
  virtual bool IsLink(const std::string& path) = 0;

  // --- environment ---------------------------------------------------------
  virtual bool GetEnv(const std::string& name, std::string& value) = 0;
  virtual bool SetEnv(const std::string& name, const std::string& value) = 0;
  // Expands %NAME% references into a buffer of `capacity` characters; false
  // when the expansion fails or does not fit.
  virtual bool ExpandEnvironment(const std::string& text, size_t capacity, std::string& result) = 0;

  // --- operating system ----------------------------------------------------
  virtual bool OsVersion(uint32_t& major, uint32_t& minor) = 0;
  // Whether this 32-bit process runs on 64-bit Windows. `known` is false
  // when the service is not there (looked up at run time).
  virtual bool IsWow64(bool& known) = 0;
  virtual bool EnumerateSessions(std::vector<TSessionInfo>& sessions) = 0;
  virtual bool SessionUserName(uint32_t sessionId, std::string& user) = 0;
  // One call of the local-user enumeration (level 1, all accounts).
  virtual TUserPage EnumerateLocalUsers(uint32_t& resumeHandle) = 0;
  virtual std::string AppDataFolder() = 0;  // roaming, per user; empty when unknown
  // Opens a device or file exclusively (read/write, no sharing, open existing)
  // and closes it again at once; true when the open succeeded.
  virtual bool TryOpenExclusive(const std::string& devicePath) = 0;
  // Whether an error code says another program holds the file (a sharing
  // or lock violation): worth trying again shortly.
  virtual bool FileBusy(uint32_t code) = 0;
  // This process's id (names of temporary files that no other program
  // writing into the same folder chooses).
  virtual uint32_t ProcessId() = 0;
  virtual uint32_t TickCount() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  virtual void DebugOutput(const std::string& text) = 0;
  virtual void FreeUnusedComLibraries() = 0;
  // Processes all pending window messages of this thread. Meeting the quit
  // message ends the processing: it is posted again (with its exit code) for
  // the host's own loop, and the answer is true.
  virtual bool ProcessMessages() = 0;
  // Waits for the thread to end. Meanwhile messages that other threads send
  // to this thread's windows are served (a thread that sends to the host's
  // window can finish) while posted messages stay queued.
  virtual void JoinServingSentMessages(std::thread& thread) = 0;
  // Starts a thread of this library. The platform calls such a thread makes
  // (serving its messages) never load a system library: the host may hold the
  // loader lock while it waits for the thread to end, when it unloads this
  // library. What they need is bound here, on the starting thread, first.
  virtual std::thread StartThread(std::function<void()> body) = 0;
  // Text between the system's 8-bit code page (Windows: the ANSI code page;
  // POSIX: UTF-8) and UTF-16. Undecodable input becomes U+FFFD / "?".
  virtual std::u16string AnsiToUtf16(const std::string& text) = 0;
  virtual std::string Utf16ToAnsi(const std::u16string& text) = 0;
  // A path in the form the operating system's own programs expect (handed to
  // a program that opens files itself, such as a Java VM); Windows keeps it
  // as it is, POSIX turns "\" into "/".
  virtual std::string NativePath(const std::string& path) { return path; }
  // The separator between the entries of a search-path list (";" on Windows).
  virtual char PathListSeparator() { return ';'; }
  // The decimal separator of the user's locale.
  virtual char DecimalSeparator() { return '.'; }

  // --- registry (read only; local machine, 32-bit view) -----------------------
  virtual bool RegReadString(const std::string& key, const std::string& value, std::string& data) = 0;
  virtual bool RegCanOpenFullAccess(const std::string& key) = 0;

  // --- host UI -------------------------------------------------------------
  // Text-input dialog; true when the user confirmed, `value` holds the text.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  // Folder-selection dialog in the new style; true when a folder was chosen.
  // A non-empty `root` is the top of the folder tree the user can browse
  // (nothing above it is shown); a non-empty `folder` is preselected and
  // receives the choice. `newFolderButton` offers the button that makes a
  // new folder.
  virtual bool SelectFolder(const std::string& caption, const std::string& root, bool newFolderButton,
                            std::string& folder) = 0;
  virtual int ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                         TMsgIcon icon) = 0;
};

// How long a file that another program holds is tried again before the
// operation fails, and the pause between two tries.
constexpr uint32_t kBusyFileWaitMs = 1500;
constexpr uint32_t kBusyFileRetryMs = 20;

// A name for a new file beside `path` that no other writer of that folder
// chooses: the path, this process's id, a count of this process's names.
std::string TemporarySiblingName(const std::string& path);

// Reads the whole file (ReadWholeFile); while another program holds it
// locked (FileBusy) it is tried again, for at most kBusyFileWaitMs by the
// platform's clock. On failure LastErrorCode() holds the last error.
bool ReadSharedFile(const std::string& path, std::string& data);

// Puts `from` in the place of `to` (ReplaceFileWith); another program that
// has `to` open can keep it from being replaced for a moment, so a failure is
// tried again for at most kBusyFileWaitMs. 0 on success, else the system's
// error code (`from` stays then).
uint32_t ReplaceFileWithRetry(const std::string& from, const std::string& to);

// A file written in one step: the bytes go to a new file beside `path`
// (TemporarySiblingName), which takes the place of `path` only at Commit. Left
// without a commit it is removed, and whatever file was at `path` stays whole.
class TReplacingOutFile {
 public:
  explicit TReplacingOutFile(std::string path);
  ~TReplacingOutFile();
  TReplacingOutFile(const TReplacingOutFile&) = delete;
  TReplacingOutFile& operator=(const TReplacingOutFile&) = delete;

  // 0 when the new file was created, else the system's error code.
  uint32_t CreateError() const { return createError_; }
  // Where the bytes go (only when CreateError() is 0).
  IOutFile& Stream() { return *file_; }
  // Closes the new file; false when not every byte reached it
  // (LastErrorCode() tells why). Later calls answer true.
  bool Close();
  // Closes the new file and puts it in the place of `path` (trying again
  // while another program holds that file, ReplaceFileWithRetry). 0 on
  // success, else the system's error code.
  uint32_t Commit();

 private:
  std::string path_, temp_;
  std::unique_ptr<IOutFile> file_;
  uint32_t createError_ = 0;
  bool committed_ = false;
};

// Gives the file the new contents in one step: the bytes go to a temporary
// file in the same folder, which then takes the file's place. An interruption
// leaves the old file whole. 0 on success, else the system's error code (the
// temporary file is removed then).
uint32_t ReplaceFileContents(const std::string& path, const std::string& data);

// The process-wide platform object (the real one for this system unless a test
// replaced it).
IPlatform& Platform();
// Replaces the platform object; returns the previous one. Null restores the real one.
IPlatform* SetPlatform(IPlatform* platform);
// The real platform object of this system.
IPlatform& NativePlatform();

// A platform that forwards every call to another one; tests derive from it
// and override only what they script.
class TPlatformForwarder : public IPlatform {
 public:
  explicit TPlatformForwarder(IPlatform& inner) : inner_(inner) {}
  void* LoadModule(const std::string& p) override { return inner_.LoadModule(p); }
  void* BindSymbol(void* m, const std::string& n) override { return inner_.BindSymbol(m, n); }
  void ReleaseModule(void* m) override { inner_.ReleaseModule(m); }
  void* LoadedModule(const std::string& p) override { return inner_.LoadedModule(p); }
  std::string ThisModulePath() override { return inner_.ThisModulePath(); }
  std::string HostExePath() override { return inner_.HostExePath(); }
  uint32_t LastErrorCode() override { return inner_.LastErrorCode(); }
  std::string SystemErrorText(uint32_t c) override { return inner_.SystemErrorText(c); }
  bool FileExists(const std::string& p) override { return inner_.FileExists(p); }
  bool DirExists(const std::string& p) override { return inner_.DirExists(p); }
  bool CreateDirs(const std::string& p) override { return inner_.CreateDirs(p); }
  bool RemoveFile(const std::string& p) override { return inner_.RemoveFile(p); }
  bool CopyFileTo(const std::string& f, const std::string& t, bool e) override { return inner_.CopyFileTo(f, t, e); }
  std::vector<std::string> ListDir(const std::string& d) override { return inner_.ListDir(d); }
  bool ModificationTime(const std::string& p, int64_t& t) override { return inner_.ModificationTime(p, t); }
  std::string LongPathName(const std::string& p) override { return inner_.LongPathName(p); }
  bool ReadWholeFile(const std::string& p, std::string& d) override { return inner_.ReadWholeFile(p, d); }
  std::unique_ptr<IOutFile> CreateOutFile(const std::string& p) override { return inner_.CreateOutFile(p); }
  bool AppendToFile(const std::string& p, const std::string& d) override { return inner_.AppendToFile(p, d); }
  bool ReplaceFileWith(const std::string& f, const std::string& t) override { return inner_.ReplaceFileWith(f, t); }
  bool IsLink(const std::string& p) override { return inner_.IsLink(p); }
  bool GetEnv(const std::string& n, std::string& v) override { return inner_.GetEnv(n, v); }
  bool SetEnv(const std::string& n, const std::string& v) override { return inner_.SetEnv(n, v); }
  bool ExpandEnvironment(const std::string& t, size_t c, std::string& r) override {
    return inner_.ExpandEnvironment(t, c, r);
  }
  bool OsVersion(uint32_t& a, uint32_t& b) override { return inner_.OsVersion(a, b); }
  bool IsWow64(bool& k) override { return inner_.IsWow64(k); }
  bool EnumerateSessions(std::vector<TSessionInfo>& s) override { return inner_.EnumerateSessions(s); }
  bool SessionUserName(uint32_t id, std::string& u) override { return inner_.SessionUserName(id, u); }
  TUserPage EnumerateLocalUsers(uint32_t& r) override { return inner_.EnumerateLocalUsers(r); }
  std::string AppDataFolder() override { return inner_.AppDataFolder(); }
  bool TryOpenExclusive(const std::string& p) override { return inner_.TryOpenExclusive(p); }
  bool FileBusy(uint32_t c) override { return inner_.FileBusy(c); }
  uint32_t ProcessId() override { return inner_.ProcessId(); }
  uint32_t TickCount() override { return inner_.TickCount(); }
  void SleepMs(uint32_t ms) override { inner_.SleepMs(ms); }
  void DebugOutput(const std::string& t) override { inner_.DebugOutput(t); }
  void FreeUnusedComLibraries() override { inner_.FreeUnusedComLibraries(); }
  bool ProcessMessages() override { return inner_.ProcessMessages(); }
  void JoinServingSentMessages(std::thread& t) override { inner_.JoinServingSentMessages(t); }
  std::thread StartThread(std::function<void()> b) override { return inner_.StartThread(std::move(b)); }
  std::u16string AnsiToUtf16(const std::string& t) override { return inner_.AnsiToUtf16(t); }
  std::string Utf16ToAnsi(const std::u16string& t) override { return inner_.Utf16ToAnsi(t); }
  std::string NativePath(const std::string& p) override { return inner_.NativePath(p); }
  char PathListSeparator() override { return inner_.PathListSeparator(); }
  char DecimalSeparator() override { return inner_.DecimalSeparator(); }
  bool RegReadString(const std::string& k, const std::string& v, std::string& d) override {
    return inner_.RegReadString(k, v, d);
  }
  bool RegCanOpenFullAccess(const std::string& k) override { return inner_.RegCanOpenFullAccess(k); }
  bool InputQuery(const std::string& c, const std::string& p, std::string& v) override {
    return inner_.InputQuery(c, p, v);
  }
  bool SelectFolder(const std::string& c, const std::string& r, bool n, std::string& f) override {
    return inner_.SelectFolder(c, r, n, f);
  }
  int ShowMessageBox(const std::string& t, const std::string& c, TMsgButtons b, TMsgIcon i) override {
    return inner_.ShowMessageBox(t, c, b, i);
  }

 protected:
  IPlatform& inner_;
};
