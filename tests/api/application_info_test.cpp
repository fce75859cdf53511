// The idle callback is how exports run re-entrantly while a command waits: a
// test replaces it and calls exports from inside it.
#include <gtest/gtest.h>

#include <string>

#include "platform/application_info.h"
#include "api/exports.h"
#include "api_fixture.h"
#include "platform/host_fake.h"

namespace {

class ApplicationInfoTest : public ApiTest {
 protected:
  void TearDown() override {
    CreateApplicationInfo();  // the default callback, not terminating
    ApiTest::TearDown();
  }
};

TEST_F(ApplicationInfoTest, ReentrantCallsFromTheIdleCallbackMeetTheGuard) {
  TErrorBuffer haltError, stopError;
  uint8_t haltAnswer = 0xFF;
  bool lockSeen = false;
  ApplicationInfo().SetIdleCallback([&] {
    lockSeen = DBG_LOCK();
    haltAnswer = DBG_HALT(haltError.ptr(), 255);
    DBG_STOP(stopError.ptr(), 255);
  });

  // A guarded command waiting for the target runs the idle callback.
  ASSERT_TRUE(ClaimGuard("DBG_GO2"));
  ApplicationInfo().Idle();
  ReleaseGuard();

  EXPECT_TRUE(lockSeen);
  EXPECT_EQ(haltAnswer, 0);
  EXPECT_EQ(haltError.Text(), "Cannot perform command, the ICD is still executing the last command: DBG_GO2");
  // DBG_STOP takes no guard: it is not refused.
  EXPECT_EQ(stopError.Text().find("Cannot perform command"), std::string::npos);
  EXPECT_EQ(DebugLog().Buffer(), "DBG_HALT\r\nDONE->DBG_HALT\r\nDBG_STOP\r\nDONE->DBG_STOP\r\n");
  EXPECT_FALSE(DBG_LOCK());
}

TEST_F(ApplicationInfoTest, NoCallbackMeansIdleDoesNothing) {
  int calls = 0;
  ApplicationInfo().SetIdleCallback([&] { ++calls; });
  ApplicationInfo().Idle();
  EXPECT_EQ(calls, 1);
  ApplicationInfo().SetIdleCallback(nullptr);
  ApplicationInfo().Idle();
  EXPECT_EQ(calls, 1);
}

// The message processing set at library start marks the host application
// terminating when it meets the quit message, and it stays so: the host's
// own loop ends on that message.
TEST_F(ApplicationInfoTest, QuitMessageMarksTheApplicationTerminating) {
  THostFake host(Platform());
  IPlatform* previous = SetPlatform(&host);
  int rounds = 0;
  host.messages = [&] { return ++rounds == 2; };
  CreateApplicationInfo();
  EXPECT_FALSE(ApplicationInfo().Terminated());
  ApplicationInfo().Idle();
  EXPECT_FALSE(ApplicationInfo().Terminated()) << "messages without the quit message";
  ApplicationInfo().Idle();
  EXPECT_TRUE(ApplicationInfo().Terminated());
  ApplicationInfo().Idle();
  EXPECT_EQ(rounds, 3);
  EXPECT_TRUE(ApplicationInfo().Terminated()) << "stays terminating";
  CreateApplicationInfo();
  EXPECT_FALSE(ApplicationInfo().Terminated()) << "a new library load starts afresh";
  SetPlatform(previous);
}

}  // namespace
