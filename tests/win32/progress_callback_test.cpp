// The progress thread calls the host's callback in the host's register
// convention: progress byte in EAX, 0 in EDX, the status text (a short
// string) in ECX, nothing on the stack.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "progress_probe.h"
#include "device/callback_handler.h"

namespace {

TEST(ProgressCallbackTest, CalledWithTheHostsConvention) {
  g_probeCalls = 0;
  {
    TCallbackHandler handler(reinterpret_cast<TProgressCallback>(&HostProgressProbe), "Downloading");
    // The first call comes as soon as the thread runs.
    for (int i = 0; i < 2000 && g_probeCalls == 0; ++i) Sleep(10);
    ASSERT_GT(g_probeCalls, 0);
    EXPECT_EQ(g_probeEax & 0xFF, 255u) << "no percentage known";
    EXPECT_EQ(g_probeEdx, 0u);
    const auto* text = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(g_probeEcx));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "Downloading.");
  }
}

}  // namespace
