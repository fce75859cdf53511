/*
 * Runs a polling thread that keeps sending the host callback the top status text, read under
 * lock_, plus a row of dots, together with the last value given to SetProgress, until Stop sets
 * the terminated flag.
 */
#include "device/callback_handler.h"

#include "platform/platform.h"
#include "platform/shortstring.h"

TCallbackHandler::TCallbackHandler(TProgressCallback callback, std::string defaultText)
    : callback_(callback), defaultText_(std::move(defaultText)) {}

TCallbackHandler::~TCallbackHandler() { Stop(); }

void TCallbackHandler::Start() {
  // A stopped handler is never restarted, because Terminated() stays true.
  if (!thread_.joinable() && !Terminated()) thread_ = Platform().StartThread([this] { Execute(); });
}

void TCallbackHandler::Stop() {
  terminated_.store(true);
  Platform().JoinServingSentMessages(thread_);
}

void TCallbackHandler::PushStatus(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  statusStack_.push_back(text);
}

void TCallbackHandler::PopStatus() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!statusStack_.empty()) statusStack_.pop_back();
}

void TCallbackHandler::SetProgress(uint8_t progress) { progress_.store(progress); }

void TCallbackHandler::Execute() {
  std::string dots;
  progress_.store(255);
  while (!Terminated()) {
    std::string status;
    {
      std::lock_guard<std::mutex> guard(lock_);
      status = statusStack_.empty() ? defaultText_ : statusStack_.back();
    }
    // The row grows by one dot each round up to 26 dots, then starts empty again.
    if (dots.size() > 25)
      dots.clear();
    else
      dots += '.';
    unsigned char text[256];
    WriteShortString(text, (status + dots).substr(0, 255));
    if (callback_) callback_(progress_.load(), 0, text);
    Platform().ProcessMessages();
    // Sleeping in 100 ms steps lets Stop end the wait within about one step.
    for (int i = 0; i < 10 && !Terminated(); ++i) Platform().SleepMs(100);
  }
}
