// The progress thread: the texts the host sees, the status stack, the thread
// the callback runs on, and how promptly it stops -- all asserted by the order
// of events, the waits and sleeps under the test's control.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/callback_handler.h"
#include "platform/platform.h"
#include "platform/shortstring.h"

namespace {

struct TEvent {
  std::string kind;  // "callback", "messages", "sleep", "stop"
  std::thread::id thread;
  uint32_t progress = 0;
  uint32_t zero = 0;
  std::string text;
  bool afterStop = false;  // the handler had been asked to stop
};

// Reads the stop request of a handler from outside its thread.
struct TStopProbe : TCallbackHandler {
  static bool Requested(const TCallbackHandler* h) { return h && (h->*(&TStopProbe::Terminated))(); }
};

// Everything the handler did, in order; also the gate its sleeps wait on.
struct TRecorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<TEvent> events;
  int permits = 0;     // sleeps allowed to return while gated
  bool gated = false;  // sleeps wait for permits
  bool open = false;   // sleeps return at once from now on
  // The handler under test, once built: a gated sleep also ends when it has
  // been asked to stop.
  std::atomic<const TCallbackHandler*> handler{nullptr};

  void Add(TEvent e) {
    std::lock_guard<std::mutex> g(m);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  std::vector<TEvent> Callbacks() {
    std::lock_guard<std::mutex> g(m);
    std::vector<TEvent> r;
    for (const auto& e : events)
      if (e.kind == "callback") r.push_back(e);
    return r;
  }
  // Waits (without a deadline of its own: ctest's timeout guards a hang)
  // until at least `n` events of the kind happened.
  void WaitFor(const std::string& kind, size_t n) {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] {
      size_t c = 0;
      for (const auto& e : events) c += e.kind == kind;
      return c >= n;
    });
  }
  void WaitForCallbacks(size_t n) { WaitFor("callback", n); }
  void Release(int n) {
    std::lock_guard<std::mutex> g(m);
    permits += n;
    cv.notify_all();
  }
  void Open() {
    std::lock_guard<std::mutex> g(m);
    open = true;
    cv.notify_all();
  }
};

TRecorder* g_recorder = nullptr;

void HOSTCALL RecordProgress(uint32_t progress, uint32_t zero, const void* statusText) {
  g_recorder->Add({"callback", std::this_thread::get_id(), progress, zero, ReadShortString(statusText),
                   TStopProbe::Requested(g_recorder->handler)});
}

class TRecordingPlatform : public TPlatformForwarder {
 public:
  explicit TRecordingPlatform(TRecorder& r) : TPlatformForwarder(NativePlatform()), r_(r) {}
  bool ProcessMessages() override {
    r_.Add({"messages", std::this_thread::get_id(), 0, 0, ""});
    return false;
  }
  void SleepMs(uint32_t ms) override {
    r_.Add({"sleep", std::this_thread::get_id(), ms, 0, "", TStopProbe::Requested(r_.handler)});
    // The stop request sets a flag and notifies nobody: look at it often.
    std::unique_lock<std::mutex> g(r_.m);
    while (!(r_.open || !r_.gated || r_.permits > 0)) {
      if (TStopProbe::Requested(r_.handler)) return;
      r_.cv.wait_for(g, std::chrono::milliseconds(1));
    }
    if (!r_.open && r_.gated) --r_.permits;
  }

 private:
  TRecorder& r_;
};

class CallbackHandler : public ::testing::Test {
 protected:
  void Use() {
    platform_ = std::make_unique<TRecordingPlatform>(recorder);
    previous_ = SetPlatform(platform_.get());
    g_recorder = &recorder;
  }
  void TearDown() override {
    if (platform_) SetPlatform(previous_);
    g_recorder = nullptr;
  }
  TRecorder recorder;
  std::unique_ptr<TRecordingPlatform> platform_;
  IPlatform* previous_ = nullptr;
};

}  // namespace

TEST_F(CallbackHandler, DotsGrowFromOneToTwentySixThenStartAgain) {
  Use();
  {
    TCallbackHandler handler(RecordProgress, "Downloading");
    handler.Start();
    recorder.WaitForCallbacks(29);
  }
  std::vector<TEvent> calls = recorder.Callbacks();
  for (size_t i = 0; i < 26; ++i) EXPECT_EQ(calls[i].text, "Downloading" + std::string(i + 1, '.')) << i;
  EXPECT_EQ(calls[26].text, "Downloading");
  EXPECT_EQ(calls[27].text, "Downloading.");
  EXPECT_EQ(calls[28].text, "Downloading..");
  for (const auto& c : calls) {
    EXPECT_EQ(c.progress, 255u);
    EXPECT_EQ(c.zero, 0u);
    EXPECT_NE(c.thread, std::this_thread::get_id());
  }
}

TEST_F(CallbackHandler, EachRoundIsCallbackMessagesThenTenSleepsOfATenthSecond) {
  Use();
  recorder.gated = true;
  {
    TCallbackHandler handler(RecordProgress, "Uploading from target");
    handler.Start();
    recorder.WaitForCallbacks(1);
    recorder.Release(10);
    recorder.WaitForCallbacks(2);
    recorder.Open();
  }
  std::lock_guard<std::mutex> g(recorder.m);
  std::vector<std::string> kinds;
  for (size_t i = 0; i < 13 && i < recorder.events.size(); ++i) {
    kinds.push_back(recorder.events[i].kind);
    EXPECT_EQ(recorder.events[i].thread, recorder.events[0].thread);
    if (recorder.events[i].kind == "sleep") {
      EXPECT_EQ(recorder.events[i].progress, 100u);  // the ms asked for
    }
  }
  std::vector<std::string> expected = {"callback", "messages"};
  expected.insert(expected.end(), 10, "sleep");
  expected.push_back("callback");
  EXPECT_EQ(kinds, expected);
}

TEST_F(CallbackHandler, PushedStatusShowsOverTheDefaultUntilPopped) {
  Use();
  recorder.gated = true;
  {
    TCallbackHandler handler(RecordProgress, "Downloading");
    handler.Start();
    recorder.WaitForCallbacks(1);
    handler.PushStatus("Connecting");
    handler.SetProgress(40);
    recorder.Release(10);
    recorder.WaitForCallbacks(2);
    handler.PushStatus("Erasing");
    handler.PopStatus();
    handler.PopStatus();
    handler.PopStatus();  // popping an empty stack changes nothing
    recorder.Release(10);
    recorder.WaitForCallbacks(3);
    recorder.Open();
  }
  std::vector<TEvent> calls = recorder.Callbacks();
  EXPECT_EQ(calls[0].text, "Downloading.");
  EXPECT_EQ(calls[0].progress, 255u);
  EXPECT_EQ(calls[1].text, "Connecting..");
  EXPECT_EQ(calls[1].progress, 40u);
  EXPECT_EQ(calls[2].text, "Downloading...");
}

TEST_F(CallbackHandler, LongStatusIsCutTo255Characters) {
  Use();
  recorder.gated = true;
  {
    TCallbackHandler handler(RecordProgress, std::string(300, 'x'));
    handler.Start();
    recorder.WaitForCallbacks(1);
    recorder.Open();
  }
  EXPECT_EQ(recorder.Callbacks()[0].text, std::string(255, 'x'));
}

// Destroying the handler ends its thread within the tenth of a second that is
// being slept: the thread is held in its first sleep slice (no sleep may
// return but for the stop request), and after the stop request no further
// sleep begins and no callback follows.
TEST_F(CallbackHandler, DestructionStopsWithinOneSleepSlice) {
  Use();
  recorder.gated = true;
  {
    TCallbackHandler handler(RecordProgress, "Downloading");
    recorder.handler = &handler;
    handler.Start();
    recorder.WaitFor("sleep", 1);
  }
  recorder.handler = nullptr;
  std::lock_guard<std::mutex> g(recorder.m);
  std::vector<std::string> kinds;
  for (const TEvent& e : recorder.events) {
    kinds.push_back(e.kind);
    EXPECT_FALSE(e.afterStop) << e.kind << " after the stop request";
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"callback", "messages", "sleep"}));
}

// The thread starts only when asked: a handler under construction (or a
// derived one whose own members are not built yet) is never run.
TEST_F(CallbackHandler, NothingRunsBeforeStart) {
  Use();
  {
    TCallbackHandler handler(RecordProgress, "Downloading");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.Callbacks().empty());
    handler.Start();
    recorder.WaitForCallbacks(1);
    recorder.Open();
  }
  EXPECT_EQ(recorder.Callbacks()[0].text, "Downloading.");
}
