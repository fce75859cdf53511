// The progress thread calls the host's callback in the host's register
// convention: progress byte in EAX, 0 in EDX, the status text (a short
// string) in ECX, nothing on the stack. A callback that sends a message to a
// window of the host's thread does not deadlock the end of the operation.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "progress_probe.h"
#include "device/callback_handler.h"

namespace {

TEST(ProgressCallbackTest, CalledWithTheHostsConvention) {
  g_probeCalls = 0;
  {
    TCallbackHandler handler(reinterpret_cast<TProgressCallback>(&HostProgressProbe), "Downloading");
    handler.Start();
    // The first call comes as soon as the thread runs.
    for (int i = 0; i < 2000 && g_probeCalls == 0; ++i) Sleep(10);
    ASSERT_GT(g_probeCalls, 0);
    EXPECT_EQ(g_probeEax & 0xFF, 255u) << "no percentage known";
    EXPECT_EQ(g_probeEdx, 0u);
    EXPECT_NE(g_probeEcx, 0u);
    // The probe copied the text during the call: the thread's buffer changes
    // with every call and is gone once the thread ends.
    std::string text;
    for (unsigned i = 1; i <= g_probeText[0]; ++i) text += static_cast<char>(g_probeText[i]);
    EXPECT_EQ(text, "Downloading.");
  }
}

constexpr UINT kSentByCallback = WM_APP + 1;
constexpr UINT kPostedByHost = WM_APP + 2;
std::atomic<int> g_sentServed{0}, g_postedDispatched{0};
HWND g_hostWindow = nullptr;
HANDLE g_callbackEntered = nullptr;

LRESULT CALLBACK HostWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kSentByCallback) {
    ++g_sentServed;
    return 1;
  }
  if (msg == kPostedByHost) {
    ++g_postedDispatched;
    return 0;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

// Updates the host's window the common way: SendMessage from the callback's
// thread, which blocks until the window's thread serves it.
void HOSTCALL SendingCallback(uint32_t, uint32_t, const void*) {
  SetEvent(g_callbackEntered);
  SendMessageA(g_hostWindow, kSentByCallback, 0, 0);
}

TEST(ProgressCallbackTest, CallbackSendingToTheHostsWindowDoesNotDeadlockTheEnd) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = HostWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ProgressHostWindow";
  RegisterClassA(&wc);
  g_hostWindow = CreateWindowA("ProgressHostWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(g_hostWindow, nullptr);
  g_callbackEntered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // A hang fails the program quickly instead of waiting for ctest's timeout.
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !ended; ++i) Sleep(100);
    if (!ended) {
      std::fprintf(stderr, "ending the progress operation hung\n");
      std::fflush(stderr);
      ExitProcess(3);
    }
  });
  ASSERT_TRUE(PostMessageA(g_hostWindow, kPostedByHost, 0, 0));
  {
    TCallbackHandler handler(SendingCallback, "Downloading");
    handler.Start();
    // The operation itself keeps the host's thread busy (no message loop)
    // while the callback waits in SendMessage.
    ASSERT_EQ(WaitForSingleObject(g_callbackEntered, 10000), WAIT_OBJECT_0);
    Sleep(200);
    EXPECT_EQ(g_sentServed, 0);
  }
  ended = true;
  watchdog.join();
  EXPECT_EQ(g_sentServed, 1) << "the sent message is served while the thread is awaited";
  EXPECT_EQ(g_postedDispatched, 0) << "posted messages stay queued";
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, g_hostWindow, kPostedByHost, kPostedByHost, PM_REMOVE));
  DestroyWindow(g_hostWindow);
  CloseHandle(g_callbackEntered);
}

}  // namespace
