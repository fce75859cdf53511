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

}  // namespace
