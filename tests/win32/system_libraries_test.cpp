// The registry, window, shell and COM libraries the drivers bind at first use
// instead of importing: each family binds completely, each host UI path shows
// its real dialog through it (answered here by pressing its buttons), and a
// host that has none of those libraries gets none of them from loading a
// driver.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "dbghost_runner.h"
#include "platform/platform.h"
#include "platform/win32/system_libraries.h"

namespace {

TEST(SystemLibrariesTest, EachFamilyBindsAllItsFunctions) {
  const TUser32* user = User32();
  const TShell32* shell = Shell32();
  const TOle32* com = Ole32();
  const TAdvapi32* reg = Advapi32();
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(user, nullptr);
  ASSERT_NE(shell, nullptr);
  ASSERT_NE(com, nullptr);
  // The same entry points the import table would have given.
  EXPECT_EQ(reinterpret_cast<void*>(user->MessageBoxA), reinterpret_cast<void*>(&::MessageBoxA));
  EXPECT_EQ(reinterpret_cast<void*>(user->SetWindowLongPtrA), reinterpret_cast<void*>(&::SetWindowLongPtrA));
  EXPECT_EQ(reinterpret_cast<void*>(shell->SHGetFolderPathA), reinterpret_cast<void*>(&::SHGetFolderPathA));
  EXPECT_EQ(reinterpret_cast<void*>(com->CoTaskMemFree), reinterpret_cast<void*>(&::CoTaskMemFree));
  EXPECT_EQ(reinterpret_cast<void*>(reg->RegQueryValueExA), reinterpret_cast<void*>(&::RegQueryValueExA));
  // Bound once: later calls answer the same family.
  EXPECT_EQ(User32(), user);
  EXPECT_EQ(Shell32(), shell);
  EXPECT_EQ(Ole32(), com);
  EXPECT_EQ(Advapi32(), reg);
}

TEST(SystemLibrariesTest, UnknownFunctionOrLibraryBindsToNull) {
  EXPECT_EQ(SystemProc("user32.dll", "NoSuchFunctionAnywhere"), nullptr);
  EXPECT_EQ(SystemProc("no_such_library_here.dll", "MessageBoxA"), nullptr);
  EXPECT_NE(SystemProc("user32.dll", "MessageBoxA"), nullptr);
}

// Stops at the first visible dialog window.
BOOL CALLBACK FindDialog(HWND w, LPARAM found) {
  char cls[32] = {0};
  GetClassNameA(w, cls, sizeof cls);
  if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  *reinterpret_cast<HWND*>(found) = w;
  return FALSE;
}

// Runs `show` on a thread of its own (the dialog's owner thread) and, once a
// dialog of that thread is visible, hands it to `answer` on this thread.
void ShowAndAnswer(const std::function<void()>& show, const std::function<void(HWND)>& answer) {
  std::atomic<DWORD> threadId{0};
  std::atomic<bool> done{false};
  std::thread t([&] {
    threadId = GetCurrentThreadId();
    show();
    done = true;
  });
  HWND dialog = nullptr;
  // A generous limit: wine creates its first window slowly.
  for (int i = 0; i < 3000 && !dialog && !done; ++i) {
    if (threadId) EnumThreadWindows(threadId, FindDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) Sleep(10);
  }
  EXPECT_NE(dialog, nullptr) << "no dialog appeared";
  if (dialog) answer(dialog);
  t.join();
}

std::string WindowText(HWND w) {
  char text[512] = {0};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

std::string ItemText(HWND dialog, int id) {
  char text[512] = {0};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

TEST(SystemLibrariesTest, MessageBoxShowsTextAndAnswersTheButtonPressed) {
  struct Case {
    TMsgButtons buttons;
    int press;
  } cases[] = {
      {TMsgButtons::Ok, IDOK},         {TMsgButtons::OkCancel, IDCANCEL},     {TMsgButtons::YesNo, IDNO},
      {TMsgButtons::YesNoCancel, IDYES}, {TMsgButtons::RetryCancel, IDRETRY}, {TMsgButtons::AbortRetryIgnore, IDIGNORE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    int answer = -1;
    std::string caption, text;
    ShowAndAnswer(
        [&] { answer = NativePlatform().ShowMessageBox("Faild to connect", "Programmer", c.buttons, TMsgIcon::Error); },
        [&](HWND box) {
          caption = WindowText(box);
          text = ItemText(box, 0xFFFF);  // the box's text control
          EXPECT_NE(GetDlgItem(box, c.press), nullptr) << "the box has the button";
          PostMessageA(box, WM_COMMAND, c.press, 0);
        });
    EXPECT_EQ(answer, c.press);
    EXPECT_EQ(caption, "Programmer");
    EXPECT_EQ(text, "Faild to connect");
  }
}

TEST(SystemLibrariesTest, InputDialogShowsPromptAndValueAndAnswersWhatWasTyped) {
  constexpr int kEdit = 100, kPrompt = 101;
  std::string value = "COM1";
  bool ok = false;
  std::string caption, prompt, shown;
  ShowAndAnswer([&] { ok = NativePlatform().InputQuery("Serial port", "Port name:", value); },
                [&](HWND dialog) {
                  caption = WindowText(dialog);
                  prompt = ItemText(dialog, kPrompt);
                  shown = ItemText(dialog, kEdit);
                  SetDlgItemTextA(dialog, kEdit, "COM7");
                  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                });
  EXPECT_TRUE(ok);
  EXPECT_EQ(value, "COM7");
  EXPECT_EQ(caption, "Serial port");
  EXPECT_EQ(prompt, "Port name:");
  EXPECT_EQ(shown, "COM1");

  ShowAndAnswer([&] { ok = NativePlatform().InputQuery("Serial port", "Port name:", value); },
                [&](HWND dialog) {
                  SetDlgItemTextA(dialog, kEdit, "COM9");
                  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                });
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, "COM7") << "a cancelled dialog leaves the value";
}

TEST(SystemLibrariesTest, FolderDialogAnswersThePreselectedFolder) {
  char windows[MAX_PATH] = {0};
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
  const std::string preselect = std::string(windows) + "\\system32";
  std::string folder = preselect;
  bool ok = false;
  ShowAndAnswer(
      [&] {
        CoInitialize(nullptr);
        ok = NativePlatform().SelectFolder("Pick the MPLAB folder", windows, false, folder);
        CoUninitialize();
      },
      [&](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDOK, 0); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, folder.c_str(), -1, preselect.c_str(), -1),
            CSTR_EQUAL)
      << folder;
}

TEST(SystemLibrariesTest, AppDataFolderWithoutTheVariableComesFromTheShell) {
  char kept[MAX_PATH * 2] = {0};
  ASSERT_GT(GetEnvironmentVariableA("APPDATA", kept, sizeof kept), 0u);
  char shell[MAX_PATH] = {0};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell), S_OK);
  SetEnvironmentVariableA("APPDATA", nullptr);
  const std::string folder = NativePlatform().AppDataFolder();
  SetEnvironmentVariableA("APPDATA", kept);
  EXPECT_EQ(folder, shell);
  EXPECT_FALSE(folder.empty());
}

TEST(SystemLibrariesTest, FreeUnusedComLibrariesRunsWithAndWithoutCom) {
  // Without COM on the thread, then inside an apartment.
  NativePlatform().FreeUnusedComLibraries();
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  NativePlatform().FreeUnusedComLibraries();
  CoUninitialize();
  EXPECT_NE(GetModuleHandleA("ole32.dll"), nullptr);
}

// Runs a probe program (its paths are ASCII) for at most a minute.
dbghost_test::TRun RunProbe(const std::string& command) {
  return dbghost_test::RunCommandLine(std::wstring(command.begin(), command.end()), nullptr, 60000);
}

// A driver neither imports the three libraries nor loads them while it loads,
// answers DBG_NAME or unloads, in a process that has none of them.
TEST(SystemLibrariesTest, DriversLoadIntoABareHostWithoutThem) {
  std::string command = "\"" PD_BARE_LOAD_PROBE "\"";
  for (const char* dll : {"jbr_t0", "jbr_t1", "jbr_t2", "jbr_t3", "jbr_t4", "jbr_t5", "jbr_t6", "ntb_t1", "ntb_t2",
                          "ntb_t3"})
    command += std::string(" \"") + PD_DIST_DIR + "\\" + dll + ".dll\"";
  const dbghost_test::TRun r = RunProbe(command);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.code, 0) << "1: a driver loaded one of those libraries\n" << r.out << r.err;
}

// A thread the library starts (the progress thread) serves its messages with
// user32 bound before it started, so it never waits for the loader lock that
// an unloading host holds while it waits for the thread to end.
TEST(SystemLibrariesTest, AThreadOfTheLibraryServesItsMessagesWhileTheHostHoldsTheLoaderLock) {
  const dbghost_test::TRun r = RunProbe("\"" PD_THREAD_LOCK_PROBE "\"");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.code, 0) << "1: the thread waited for the loader lock; 3: freeing unused COM libraries loaded ole32\n"
                       << r.out << r.err;
}

}  // namespace
