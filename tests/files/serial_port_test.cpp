// Serial port availability under wine. The test run maps COM79 of the wine
// prefix to a plain file, on which wine enforces exclusive opens.
#include <windows.h>

#include <gtest/gtest.h>

#include "files/serial_port.h"

namespace {

TEST(SerialPortTest, Availability) {
  EXPECT_FALSE(IsPortAvailable(0)) << "no device is named COM0";
  EXPECT_FALSE(IsPortAvailable(250)) << "a port that does not exist";
  // The handle is closed before returning, so asking twice answers true twice.
  EXPECT_TRUE(IsPortAvailable(79));
  EXPECT_TRUE(IsPortAvailable(79));
  // A port that someone else holds open is not available.
  HANDLE held = CreateFileA("\\\\.\\COM79", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(IsPortAvailable(79));
  CloseHandle(held);
  EXPECT_TRUE(IsPortAvailable(79));
}

}  // namespace
