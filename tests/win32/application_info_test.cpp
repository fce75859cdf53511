// The idle callback set at library start processes the calling thread's
// pending window messages for real.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/application_info.h"

namespace {

int g_delivered = 0;

LRESULT CALLBACK CountingProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 7) {
    ++g_delivered;
    return 0;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

TEST(ApplicationInfoTest, DefaultIdleCallbackDispatchesPendingMessages) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "PdIdleTestWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND wnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);

  CreateApplicationInfo();
  PostMessageA(wnd, WM_USER + 7, 0, 0);
  PostMessageA(wnd, WM_USER + 7, 0, 0);
  EXPECT_EQ(g_delivered, 0);
  ApplicationInfo().Idle();
  EXPECT_EQ(g_delivered, 2) << "every pending message is dispatched";
  ApplicationInfo().Idle();
  EXPECT_EQ(g_delivered, 2);

  FreeApplicationInfo();
  DestroyWindow(wnd);
}

// The quit message (the host's main window was closed) ends the processing:
// the messages posted before it are dispatched, the application counts as
// terminating, and the quit message is posted again with its exit code, so
// the host's own loop still ends on it.
TEST(ApplicationInfoTest, QuitMessageMarksTheApplicationTerminatingAndStaysQueued) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "PdQuitTestWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND wnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(wnd, nullptr);

  CreateApplicationInfo();
  g_delivered = 0;
  ApplicationInfo().Idle();
  EXPECT_FALSE(ApplicationInfo().Terminated());
  PostMessageA(wnd, WM_USER + 7, 0, 0);
  PostQuitMessage(42);
  ApplicationInfo().Idle();
  EXPECT_EQ(g_delivered, 1);
  EXPECT_TRUE(ApplicationInfo().Terminated());
  ApplicationInfo().Idle();
  EXPECT_TRUE(ApplicationInfo().Terminated());
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit message is queued for the host";
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "only once";

  FreeApplicationInfo();
  DestroyWindow(wnd);
}

}  // namespace
