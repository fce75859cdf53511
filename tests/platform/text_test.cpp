// The text helpers every layer shares: file extensions and hexadecimal codes.
#include <gtest/gtest.h>

#include "platform/text.h"

// Only a dot after the last backslash starts an extension: "work.d" is a folder, so "blink" there
// gains ".hex", and "blink.x.hex" has only its final ".hex" replaced.
TEST(ChangeFileExt, Cases) {
  EXPECT_EQ(ChangeFileExt("C:\\work\\blink.cof", ".hex"), "C:\\work\\blink.hex");
  EXPECT_EQ(ChangeFileExt("C:\\work.d\\blink", ".hex"), "C:\\work.d\\blink.hex");
  EXPECT_EQ(ChangeFileExt("blink.x.hex", ".hex"), "blink.x.hex");
  EXPECT_EQ(ChangeFileExt("ICD2", ".ini"), "ICD2.ini");
  EXPECT_EQ(ChangeFileExt("C:blink", ".hex"), "C:blink.hex");
}

// Eight upper-case digits, zero-padded on the left; -3 cast to uint32_t wraps to 0xFFFFFFFD.
TEST(Hex8, Cases) {
  EXPECT_EQ(Hex8(5), "00000005");
  EXPECT_EQ(Hex8(0x2000003), "02000003");
  EXPECT_EQ(Hex8(static_cast<uint32_t>(-3)), "FFFFFFFD");
  EXPECT_EQ(Hex8(0xABCDEF01u), "ABCDEF01");
}
