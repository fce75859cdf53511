// Serial numbers on the production line: each encoding's bytes, the line's
// ini file, the places a number is refused, the state and log rules (real
// files and real file locks), and whole runs with a scripted driver: the
// number taken before the board is written, laid over the firmware, read
// back, logged; a failed board keeps its number; a killed holder's number
// is logged lost by the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "exit_codes.h"
#include "hex_records.h"
#include "schema_check.h"
#include "scratch_folder.h"
#include "scripted_driver.h"
#include "serial_number.h"
#include "serial_plan.h"
#include "serial_store.h"
#include "session.h"

namespace dbghost {
namespace {

using B = std::vector<uint8_t>;
using V = std::vector<std::string>;

// Reads a whole file as raw bytes, keeping CRLF line ends; a file that cannot be opened reads as
// empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits on newlines and drops one trailing carriage return per line, so the CRLF state and log
// files compare as plain lines; a final newline adds no empty line.
V Lines(const std::string& text) {
  V lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// Parses a serial value and fails the test on refused text, returning a default value in that
// case.
TSerialValue Value(const std::string& text) {
  TSerialValue v;
  EXPECT_TRUE(TSerialValue::Parse(text, v)) << text;
  return v;
}

// Each row encodes one value in count bytes. For example, 1000 is 0x3E8, so binary-le in 3 bytes
// is E8 03 00. Bcd packs two decimal digits per byte, left-padded, so 905 is 00 09 05. Ascii and
// ascii-hex pad with leading '0' characters and write hex in upper case.
TEST(SerialNumber, EncodingTable) {
  using E = TSerialEncoding;
  struct TCase {
    const char* value;
    E encoding;
    int count;
    int family;
    B bytes;
  };
  // For retlw, count is the bytes of the number and each becomes a two-byte word whose high byte
  // depends on family (0x0C for 3, 0x34 for 1), so 2 bytes give 4. The largest 128-bit value would
  // need 39 ascii digits, so that row fails.
  const TCase cases[] = {
      {"0x12345678", E::BinaryLe, 4, 3, {0x78, 0x56, 0x34, 0x12}},
      {"0x12345678", E::BinaryBe, 4, 3, {0x12, 0x34, 0x56, 0x78}},
      {"1000", E::BinaryLe, 3, 3, {0xE8, 0x03, 0x00}},
      {"1000", E::BinaryBe, 3, 3, {0x00, 0x03, 0xE8}},
      {"255", E::BinaryLe, 1, 3, {0xFF}},
      {"12345678", E::Bcd, 4, 3, {0x12, 0x34, 0x56, 0x78}},
      {"905", E::Bcd, 3, 3, {0x00, 0x09, 0x05}},
      {"0", E::Bcd, 1, 3, {0x00}},
      {"4711", E::Ascii, 6, 3, {'0', '0', '4', '7', '1', '1'}},
      {"0xBEEF", E::AsciiHex, 6, 3, {'0', '0', 'B', 'E', 'E', 'F'}},
      {"0xabc", E::AsciiHex, 3, 3, {'A', 'B', 'C'}},
      // RETLW k, least significant byte first, each word low byte first.
      {"0x1234", E::Retlw, 2, 3, {0x34, 0x0C, 0x12, 0x0C}},
      {"0x1234", E::Retlw, 3, 3, {0x34, 0x0C, 0x12, 0x0C, 0x00, 0x0C}},
      {"0xA5", E::Retlw, 1, 1, {0xA5, 0x34}},
      {"00:11:22:AA:BB:CC", E::BinaryBe, 6, 3, {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}},
      {"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", E::BinaryBe, 16, 3, B(16, 0xFF)},
      {"18446744073709551615", E::AsciiHex, 16, 3, B(16, 'F')},
      {"340282366920938463463374607431768211455", E::Ascii, 16, 3, {}},
  };
  for (const TCase& c : cases) {
    B bytes;
    std::string error;
    // An empty row: a number that does not fit.
    EXPECT_EQ(EncodeSerial(Value(c.value), c.encoding, c.count, c.family, bytes, error), !c.bytes.empty())
        << c.value << error;
    // A refusal also leaves bytes empty, so the empty rows check that nothing partial is written.
    EXPECT_EQ(bytes, c.bytes) << c.value << " " << SerialEncodingName(c.encoding);
  }
}

// The message states the value in decimal (0x1000 becomes 4096) and the limit in the encoding's
// own unit; retlw is refused outright for family 6.
TEST(SerialNumber, NumbersThatDoNotFitAreRefused) {
  using E = TSerialEncoding;
  struct TCase {
    const char* value;
    E encoding;
    int count;
    int family;
    const char* error;
  };
  const TCase cases[] = {
      {"256", E::BinaryLe, 1, 3, "the number 256 does not fit in 1 bytes as binary-le (at most 1 bytes of binary)"},
      {"65536", E::BinaryBe, 2, 3, "the number 65536 does not fit in 2 bytes as binary-be (at most 2 bytes of binary)"},
      {"10000", E::Bcd, 2, 3, "the number 10000 does not fit in 2 bytes as bcd (at most 4 decimal digits)"},
      {"1000", E::Ascii, 3, 3, "the number 1000 does not fit in 3 bytes as ascii (at most 3 digits)"},
      {"0x1000", E::AsciiHex, 3, 3, "the number 4096 does not fit in 3 bytes as ascii-hex (at most 3 hex digits)"},
      {"256", E::Retlw, 1, 3, "the number 256 does not fit in 1 bytes as retlw (at most 1 bytes of binary)"},
      {"1", E::Retlw, 1, 6,
       "retlw is an instruction of the PIC18 and mid-range cores; this chip's core has no such word"},
  };
  for (const TCase& c : cases) {
    B bytes;
    std::string error;
    EXPECT_FALSE(EncodeSerial(Value(c.value), c.encoding, c.count, c.family, bytes, error)) << c.value;
    EXPECT_EQ(error, c.error);
  }
}

// Capacity is the largest value count bytes hold. Bcd holds two digits a byte (2 gives 9999),
// ascii one digit (3 gives 999), ascii-hex one hex digit (3 gives 0xFFF). It saturates at
// UINT64_MAX once the bytes could hold more, as 8 binary bytes or 16 bcd bytes (32 digits) do,
// while 16 ascii digits still fit.
TEST(SerialNumber, CapacityOfEachEncoding) {
  using E = TSerialEncoding;
  EXPECT_EQ(SerialCapacity(E::BinaryLe, 1), 255u);
  EXPECT_EQ(SerialCapacity(E::Retlw, 2), 65535u);
  EXPECT_EQ(SerialCapacity(E::Bcd, 2), 9999u);
  EXPECT_EQ(SerialCapacity(E::Ascii, 3), 999u);
  EXPECT_EQ(SerialCapacity(E::AsciiHex, 3), 0xFFFu);
  EXPECT_EQ(SerialCapacity(E::BinaryBe, 8), UINT64_MAX);
  EXPECT_EQ(SerialCapacity(E::Ascii, 16), 9999999999999999u);
  EXPECT_EQ(SerialCapacity(E::Bcd, 16), UINT64_MAX);
}

// Plain digits are decimal and 0x marks hex. Any hex letter makes the whole text hex, so 12AB is
// 4779. Bytes joined by dashes read big-endian, so 00-00-00-00-01-00 is 256. Values up to 2^128 -
// 1 are accepted, with a width of 16 bytes.
TEST(SerialNumber, ValuesAreReadAsTheListWritesThem) {
  EXPECT_EQ(Value("1234").Decimal(), "1234");
  EXPECT_EQ(Value("0x1234").Decimal(), "4660");
  EXPECT_EQ(Value("12AB").Decimal(), "4779");  // a hex letter makes it a hex string
  EXPECT_EQ(Value("00-00-00-00-01-00").Decimal(), "256");
  EXPECT_EQ(Value("340282366920938463463374607431768211455").Width(), 16);
  TSerialValue v;
  // Refused: empty text, a bare 0x, an inner space, one past 2^128 - 1, and a non-hex letter.
  for (const char* bad : {"", "0x", "12 34", "340282366920938463463374607431768211456", "1g"})
    EXPECT_FALSE(TSerialValue::Parse(bad, v)) << bad;
}

// Only [serial] is read: the nonsense memory in [other] and the ; comment line are passed over.
const char* const kIni =
    "; the line\n[other]\nmemory = nonsense\n[serial]\nmemory = eeprom\naddress = 0x10\nbytes = 4\n"
    "encoding = binary-le\nfirst = 1000\nstep = 2\nlast = 1010\nstate = line.state\nlog = logs/line.csv\n";

// Relative state and log paths resolve against the ini's folder. The sequence 1000 to 1010 by 2
// has 6 numbers, with At(5) = 1000 + 5 × 2 = 1010. Without an overlay key the overlay is refused.
TEST(SerialConfig, KeysAndPathsBesideTheIni) {
  TSerialConfig c;
  TSerialConfigRead r = ParseSerialConfig("/plant/line.ini", kIni, c);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(c.memory, TSerialMemory::Eeprom);
  EXPECT_EQ(c.address, 0x10u);
  EXPECT_EQ(c.bytes, 4);
  EXPECT_EQ(c.state, "/plant/line.state");
  EXPECT_EQ(c.log, "/plant/logs/line.csv");
  EXPECT_EQ(c.Count(), 6u);
  EXPECT_EQ(c.At(5).Decimal(), "1010");
  EXPECT_FALSE(c.overlayAllowed);
}

TEST(SerialConfig, Refusals) {
  const std::string base = "[serial]\nmemory = eeprom\naddress = 0\nbytes = 2\nencoding = bcd\nstate = s\nlog = l\n";
  const std::pair<std::string, std::string> cases[] = {
      {base, "x.ini: [serial] takes either first (with step, last) or list"},
      {base + "first = 1\nlist = l.txt\n", "x.ini: [serial] takes either first (with step, last) or list"},
      {base + "first = 5\nlast = 4\n", "x.ini: last is below first: the sequence is empty"},
      {base + "first = 1\nstep = 0\n", "x.ini: line 9: step is at least 1"},
      {base + "first = 1\nbytes = 17\n", "x.ini: line 9: bytes is 1 to 16, not '17'"},
      {base + "first = 1\nencoding = bcd8\n",
       "x.ini: line 9: encoding is binary-le, binary-be, bcd, ascii, ascii-hex or retlw, not 'bcd8'"},
      {base + "first = 1\nmemory = ram\n", "x.ini: line 9: memory is eeprom, program or id, not 'ram'"},
      {base + "first = 1\ncolour = red\n", "x.ini: line 9: unknown key 'colour'"},
      {base + "first = 1\noverlay = maybe\n", "x.ini: line 9: overlay is allow or refuse, not 'maybe'"},
      {"[serial]\nmemory = eeprom\n", "x.ini: [serial] needs address"},
      {"[line]\n", "x.ini: no [serial] section"},
      {base + "first = 1\nlog = s\n", "x.ini: state and log must be two files"},
  };
  for (const auto& [text, error] : cases) {
    TSerialConfig c;
    TSerialConfigRead r = ParseSerialConfig("x.ini", text, c);
    EXPECT_FALSE(r.ok) << text;
    EXPECT_EQ(r.error, error) << text;
  }
}

// Wraps the given keys in a [serial] section that already has first, state and log, read as if
// from /l/x.ini.
TSerialConfig Config(const std::string& lines) {
  TSerialConfig c;
  TSerialConfigRead r = ParseSerialConfig("/l/x.ini", "[serial]\nfirst = 1\nstate = s\nlog = l\n" + lines, c);
  EXPECT_TRUE(r.ok) << r.error;
  return c;
}

// start and end are HEX file addresses, with end one past the last byte. PIC18 EEPROM byte 0x10
// lands at 0xF00010. On the mid-range chip, EEPROM address 2 lands at 0x4204 and each byte takes
// two file bytes, so 2 bytes end at 0x4208. Mid-range program addresses are words: 0x100 is file
// 0x200, and two retlw words take 4 bytes.
TEST(SerialPlan, PlacesInTheFilesAddressing) {
  struct TCase {
    const char* chip;
    std::string lines;
    uint32_t start;
    uint64_t end;
  };
  const TCase cases[] = {
      {"PIC18F4550", "memory = eeprom\naddress = 0x10\nbytes = 4\nencoding = binary-le\n", 0xF00010, 0xF00014},
      // A mid-range EEPROM byte is a word of the file.
      {"PIC16F877A", "memory = eeprom\naddress = 2\nbytes = 2\nencoding = bcd\n", 0x4204, 0x4208},
      {"PIC18F4550", "memory = program\naddress = 0x7F00\nbytes = 3\nencoding = retlw\n", 0x7F00, 0x7F06},
      {"PIC16F877A", "memory = program\naddress = 0x100\nbytes = 2\nencoding = retlw\n", 0x200, 0x204},
      {"PIC18F4550", "memory = id\naddress = 0x200000\nbytes = 8\nencoding = ascii\n", 0x200000, 0x200008},
  };
  for (const TCase& c : cases) {
    const TSerialPlace p = PlaceSerial(Config(c.lines), c.chip, {});
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.hex.start, c.start) << c.lines;
    EXPECT_EQ(p.hex.end, c.end) << c.lines;
  }
}

// The firmware has a byte at 0xF00012, inside the first case's 0xF00010-0xF00013, so that case
// overlaps; error ranges include their last byte. The range cases each run past the end: 0xFE + 4
// passes 0xFF, and two retlw words at 0x7FFE take 4 bytes, past 0x7FFF.
TEST(SerialPlan, Refusals) {
  const THexImage firmware = {{0xF00012, 0x55}, {0x0100, 0x01}};
  struct TCase {
    const char* chip;
    std::string lines;
    std::string error;
  };
  const TCase cases[] = {
      {"PIC18F4550", "memory = eeprom\naddress = 0x10\nbytes = 4\nencoding = binary-le\n",
       "the serial number's range 0xF00010-0xF00013 overlaps data of the HEX file (at 0xF00012); put it elsewhere, "
       "or write overlay = allow to let the number replace that data"},
      {"PIC18F4550", "memory = eeprom\naddress = 0xFE\nbytes = 4\nencoding = binary-le\n",
       "4 bytes of binary-le at 0x00FE do not lie inside PIC18F4550's EEPROM addresses 0 to 0x00FF"},
      {"PIC18F4550", "memory = program\naddress = 0x7FFE\nbytes = 2\nencoding = retlw\n",
       "4 bytes of retlw at 0x7FFE do not lie inside PIC18F4550's program memory addresses 0 to 0x7FFF"},
      {"PIC18F4550", "memory = id\naddress = 0x200006\nbytes = 4\nencoding = ascii\n",
       "4 bytes of ascii at 0x200006 do not lie inside PIC18F4550's id locations 0x200000 to 0x200007"},
      {"PIC18F4550", "memory = eeprom\naddress = 0\nbytes = 2\nencoding = retlw\n",
       "retlw words are instructions: they go into program memory (memory = program)"},
      {"PIC18F4550", "memory = program\naddress = 0x101\nbytes = 2\nencoding = retlw\n",
       "retlw words start at an even file address; 0x0101 is not one"},
      {"PIC16F877A", "memory = program\naddress = 0x100\nbytes = 2\nencoding = binary-le\n",
       "program memory of a mid-range chip holds 14-bit words: a serial number there is encoding = retlw"},
      {"dsPIC30F4011", "memory = program\naddress = 0x100\nbytes = 2\nencoding = binary-le\n",
       "program memory of a 16-bit core holds 24-bit words: put the serial number in eeprom"},
      {"PIC18F24J10", "memory = eeprom\naddress = 0\nbytes = 2\nencoding = binary-le\n",
       "PIC18F24J10 has no data EEPROM"},
      {"PIC18F24J10", "memory = id\naddress = 0x200000\nbytes = 2\nencoding = binary-le\n",
       "PIC18F24J10 has no user id locations"},
      {"PIC18F99", "memory = eeprom\naddress = 0\nbytes = 2\nencoding = binary-le\n",
       "the memories of PIC18F99 are not known to dbghost: a serial number's place cannot be checked"},
  };
  for (const TCase& c : cases) {
    const TSerialPlace p = PlaceSerial(Config(c.lines), c.chip, firmware);
    EXPECT_FALSE(p.ok) << c.lines;
    EXPECT_EQ(p.error, c.error);
  }
  // overlay = allow lets the number replace the file's bytes there.
  const TSerialConfig allowed =
      Config("memory = eeprom\naddress = 0x10\nbytes = 4\nencoding = binary-le\noverlay = allow\n");
  const TSerialPlace p = PlaceSerial(allowed, "PIC18F4550", firmware);
  ASSERT_TRUE(p.ok) << p.error;
  // With overlay allowed, the number's four bytes replace 0x55 at 0xF00012 and the rest of the
  // firmware stays.
  const THexImage over = OverlaySerial(firmware, p, {1, 2, 3, 4});
  EXPECT_EQ(over, (THexImage{{0x0100, 0x01}, {0xF00010, 1}, {0xF00011, 2}, {0xF00012, 3}, {0xF00013, 4}}));
}

// EEPROM address 1 lands at 0x4202, with each number byte followed by a 0 filler. The firmware
// bytes at 0xFFFF and 0x10000 straddle a 64 KiB boundary, so the written HEX text must carry an
// upper-address change for the read-back to match.
TEST(SerialPlan, OverlayAndHexTextReadBackAsTheImage) {
  // A mid-range EEPROM byte is a word: its filler byte is 0.
  const TSerialPlace p = PlaceSerial(Config("memory = eeprom\naddress = 1\nbytes = 2\nencoding = bcd\n"),
                                     "PIC16F877A", {});
  ASSERT_TRUE(p.ok) << p.error;
  const THexImage firmware = {{0, 0x8A}, {1, 0x15}, {0xFFFF, 7}, {0x10000, 8}};
  const THexImage over = OverlaySerial(firmware, p, {0x12, 0x34});
  THexImage expected = firmware;
  expected.insert({{0x4202, 0x12}, {0x4203, 0}, {0x4204, 0x34}, {0x4205, 0}});
  EXPECT_EQ(over, expected);
  THexImage back;
  ASSERT_TRUE(ParseHex(HexFileText(over), back).ok);
  EXPECT_EQ(back, over);
}

// --- the state file and the log, with real files and locks ---------------

struct TLine {
  // A real folder per line, so the state, the log and their locks are real files, removed with the
  // test.
  TScratchFolder folder;
  TSerialConfig config;
  // The ini path is inside the folder, so line.state and line.csv land beside it; the default
  // extra gives the numbers 100 to 104.
  explicit TLine(const std::string& extra = "first = 100\nlast = 104\n") {
    TSerialConfigRead r = ParseSerialConfig(folder.Path() + "line.ini",
                                            "[serial]\nmemory = eeprom\naddress = 0\nbytes = 2\nencoding = binary-le\n"
                                            "state = line.state\nlog = line.csv\n" + extra,
                                            config);
    EXPECT_TRUE(r.ok) << r.error;
  }
  // Each call opens a new store on the same files, as another station would. The fixed clock makes
  // rows comparable, and lost, when given, counts each number reported lost.
  std::unique_ptr<TSerialStore> Open(const std::string& station, int* lost = nullptr) {
    auto s = std::make_unique<TSerialStore>();
    s->utcNow = [] { return std::string("2026-01-02T03:04:05Z"); };
    if (lost) s->onLost = [lost](uint64_t) { ++*lost; };
    std::string error;
    int code = 0;
    EXPECT_TRUE(s->Open(config, station, error, code)) << error;
    return s;
  }
  // A full row as a station would log it; the fields it leaves unset are logged empty.
  TSerialRow Row(const std::string& serial, const char* result) {
    TSerialRow r;
    r.utc = "2026-01-02T03:04:05Z";
    r.station = "A";
    r.run = "1";
    r.serial = serial;
    r.result = result;
    r.exitCode = "0";
    return r;
  }
  std::string State() const { return ReadAll(config.state); }
  V Log() const { return Lines(ReadAll(config.log)); }
};

// Reserve gives the index in the sequence, not the number: index 0 is 100. The state, written with
// CRLF, records the position and the next number.
TEST(SerialStore, TakesInOrderAndTheStateIsOnTheDiskFirst) {
  TLine line;
  auto s = line.Open("A");
  EXPECT_NE(line.State().find("position=0\r\nnext=100\r\n"), std::string::npos) << line.State();
  uint64_t k = 99;
  std::string error;
  int code = 0;
  ASSERT_TRUE(s->Reserve(k, error, code)) << error;
  EXPECT_EQ(k, 0u);
  // Taken and written down before the board is touched.
  EXPECT_NE(line.State().find("position=1\r\nnext=101\r\ntaken=0 "), std::string::npos) << line.State();
  // Recording any result, here fail, ends the hold: the taken entry leaves the state.
  ASSERT_TRUE(s->Record(k, line.Row("100", "fail"), error)) << error;
  EXPECT_EQ(line.State().find("taken="), std::string::npos) << line.State();
  // A failed board keeps its number: the next is 101.
  ASSERT_TRUE(s->Reserve(k, error, code));
  EXPECT_EQ(k, 1u);
  // The row keeps the unset fields empty, giving ten comma-separated fields after the header.
  EXPECT_EQ(line.Log(), (V{kSerialLogHeader, "2026-01-02T03:04:05Z,A,1,100,,,,fail,0,"}));
}

// first 7 and last 8 allow two numbers. The third Reserve fails with the usage code and leaves the
// state byte for byte as it was.
TEST(SerialStore, PastLastIsAUsageErrorAndTakesNothing) {
  TLine line("first = 7\nlast = 8\n");
  auto s = line.Open("A");
  uint64_t k = 0;
  std::string error;
  int code = 0;
  ASSERT_TRUE(s->Reserve(k, error, code));
  ASSERT_TRUE(s->Reserve(k, error, code));
  const std::string before = line.State();
  EXPECT_FALSE(s->Reserve(k, error, code));
  EXPECT_EQ(code, kExitUsage);
  EXPECT_EQ(error, "the serial numbers are used up: the next would pass last (8)");
  EXPECT_EQ(line.State(), before);
}

// The dead store's scope ends with 101 taken and no row. The next Open, finding no live holder,
// logs 101 lost once under the dead station's name with empty run and exit fields, and clears the
// taken entry. The lost number is not handed out again: B's first Reserve is index 2.
TEST(SerialStore, ANumberWhoseHolderDiedIsLoggedLostOnce) {
  TLine line;
  std::string error;
  int code = 0;
  uint64_t k = 0;
  {
    // A station takes 100 and 101, logs 100, and dies (its lock goes with it).
    auto dead = line.Open("A");
    ASSERT_TRUE(dead->Reserve(k, error, code));
    ASSERT_TRUE(dead->Record(k, line.Row("100", "pass"), error));
    ASSERT_TRUE(dead->Reserve(k, error, code));
  }
  int lost = 0;
  auto next = line.Open("B", &lost);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(next->LostWritten(), 1);
  EXPECT_EQ(line.Log().back(), "2026-01-02T03:04:05Z,A,,101,,,,lost,,");
  EXPECT_EQ(line.State().find("taken="), std::string::npos) << line.State();
  ASSERT_TRUE(next->Reserve(k, error, code));
  EXPECT_EQ(k, 2u);
  // A third start finds nothing more to account for.
  int again = 0;
  auto third = line.Open("C", &again);
  EXPECT_EQ(again, 0);
}

TEST(SerialStore, ANumberLoggedBeforeItsHolderDiedIsNotLost) {
  TLine line;
  std::string error;
  int code = 0;
  uint64_t k = 0;
  {
    auto dead = line.Open("A");
    ASSERT_TRUE(dead->Reserve(k, error, code));
  }
  // The row reached the log; the holder died before the state let go of it.
  ASSERT_TRUE(TSerialStore().CsvFields("a,b").size() == 2);
  // A row for 100 is written straight to the log, as if the dead run logged it and died before
  // Record changed the state; Open finds the row and reports nothing lost.
  std::ofstream(line.config.log, std::ios::app | std::ios::binary)
      << kSerialLogHeader << "\r\n" << "t,A,1,100,6400,,,pass,0,5\r\n";
  int lost = 0;
  auto next = line.Open("B", &lost);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(line.State().find("taken="), std::string::npos) << line.State();
  // A row cut short by a kill (no line end) is no row.
  {
    // This second dead run takes index 1 (101). Its row below has no line end, so it counts as
    // missing and 101 is lost, moving the shared counter from 0 to 1.
    auto dead = line.Open("A");
    ASSERT_TRUE(dead->Reserve(k, error, code));
    EXPECT_EQ(k, 1u);
  }
  std::ofstream(line.config.log, std::ios::app | std::ios::binary) << "t,A,1,101,6500,,,pa";
  auto after = line.Open("B", &lost);
  EXPECT_EQ(lost, 1);
}

// A stays open and holds its lock, so B's Open leaves A's taken 0 alone; B takes index 1, and the
// state still shows A's hold.
TEST(SerialStore, ALiveStationsNumberIsNotLost) {
  TLine line;
  std::string error;
  int code = 0;
  uint64_t k = 0;
  auto a = line.Open("A");
  ASSERT_TRUE(a->Reserve(k, error, code));
  int lost = 0;
  auto b = line.Open("B", &lost);
  uint64_t kb = 0;
  ASSERT_TRUE(b->Reserve(kb, error, code));
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(kb, 1u);
  EXPECT_NE(line.State().find("taken=0 "), std::string::npos) << line.State();
}

// With rows in the log and no state file, Open refuses with the usage code instead of starting a
// fresh state.
TEST(SerialStore, AMissingStateWithALogIsRefused) {
  TLine line;
  std::ofstream(line.config.log, std::ios::binary) << kSerialLogHeader << "\r\nt,A,1,100,,,,pass,0,1\r\n";
  TSerialStore s;
  std::string error;
  int code = 0;
  EXPECT_FALSE(s.Open(line.config, "A", error, code));
  EXPECT_EQ(code, kExitUsage);
  EXPECT_EQ(error, "the serial state " + line.config.state + " is missing but the log " + line.config.log +
                       " has rows: restore the state file (a new state would give numbers again)");
}

// Open deletes a temporary file named after the state, as a killed writer would leave it.
TEST(SerialStore, ALeftoverOfAKilledWriterIsRemoved) {
  TLine line;
  const std::string leftover = line.config.state + ".4242-7.tmp";
  std::ofstream(leftover) << "half";
  auto s = line.Open("A");
  EXPECT_FALSE(std::ifstream(leftover).good());
}

// Two threads, each with its own store on the same files, take and record 20 numbers apiece. With
// no last the sequence has room. Forty distinct indices whose largest is 39 must be exactly 0 to
// 39, and the log holds the header plus 40 rows.
TEST(SerialStore, TwoStationsSharingTheStateNeverTakeOneNumberTwice) {
  TLine line("first = 1\n");
  std::vector<uint64_t> taken[2];
  // ok is atomic because both threads may clear it.
  std::atomic<bool> ok{true};
  auto station = [&](int i) {
    auto s = line.Open(i ? "B" : "A");
    for (int n = 0; n < 20; ++n) {
      uint64_t k = 0;
      std::string error;
      int code = 0;
      if (!s->Reserve(k, error, code)) ok = false;
      taken[i].push_back(k);
      TSerialRow row;
      row.serial = std::to_string(k + 1);
      row.result = "pass";
      if (!s->Record(k, row, error)) ok = false;
    }
  };
  std::thread a(station, 0), b(station, 1);
  a.join();
  b.join();
  EXPECT_TRUE(ok);
  std::set<uint64_t> all(taken[0].begin(), taken[0].end());
  all.insert(taken[1].begin(), taken[1].end());
  EXPECT_EQ(all.size(), 40u);
  EXPECT_EQ(*all.rbegin(), 39u);
  EXPECT_EQ(line.Log().size(), 41u);
}

TEST(SerialStore, CsvQuotesWhatNeedsIt) {
  // A field with a comma or a quote is wrapped in quotes with its inner quotes doubled, and a line
  // ends in CRLF. CsvFields undoes this and drops the trailing carriage return.
  EXPECT_EQ(TSerialStore::CsvLine({"a", "b,c", "say \"x\""}), "a,\"b,c\",\"say \"\"x\"\"\"\r\n");
  EXPECT_EQ(TSerialStore::CsvFields("a,\"b,c\",\"say \"\"x\"\"\"\r"), (V{"a", "b,c", "say \"x\""}));
}

// --- whole runs with the scripted driver -----------------------------------

struct TSerialRun {
  // Each TSerialRun has its own driver, folder and streams. Run may be called more than once, and
  // the driver's calls, the output and the JSON build up across calls.
  TScriptedDriver driver;
  TScratchFolder folder;
  std::ostringstream out, err, bar, json;
  uint32_t now = 0;
  TJsonReport report{json};
  TProgressView progress{bar, TProgressMode::Quiet, [this] { return now; }};
  TSessionSetup setup;
  TUserStop stop;
  V answers;  // --line: the user's answers to the prompt
  // Firmware: two program bytes at 0.
  std::string hex = folder.Write("fw.hex", HexRecord(0, 0, {0x12, 0x34}) + HexRecord(1, 0, {}));
  // The scripted driver reads back byte a+i at address a+i: EEPROM 0x10 reads
  // 10 11, which is 0x1110 as binary-le, the first number; 0x1111 reads wrong.
  std::string ini = folder.Write("line.ini",
                                 "[serial]\nmemory = eeprom\naddress = 0x10\nbytes = 2\nencoding = binary-le\n"
                                 "first = 0x1110\nlast = 0x1112\nstate = line.state\nlog = line.csv\n");

  // The clock moves 5 ms on every read. readLine hands out the answers in order and returns false
  // once they run out.
  TSerialRun() {
    setup.settingsFile = "C:\\dbghost\\dbghost.ini";
    setup.driverPath = "C:\\dist\\ntb_t3.dll";
    setup.scratchFolder = folder.Path();
    setup.json = &report;
    setup.clockMs = [this] { return now += 5; };
    setup.stop = &stop;
    setup.readLine = [this](std::string& l) {
      if (answers.empty()) return false;
      l = answers.front();
      answers.erase(answers.begin());
      return true;
    };
  }
  // Each call builds the options from the command words, with chip PIC18F4550 and station bench 1,
  // and runs a new session against the same driver and streams.
  int Run(V words, int repeat = 1, bool line = false) {
    TOptions o;
    TCommandParse p = ParseCommand(words);
    EXPECT_TRUE(p.ok) << p.error;
    o.command = p.command;
    o.chip = "PIC18F4550";
    o.repeat = repeat;
    o.line = line;
    o.station = "bench 1";
    TSession session(driver, out, err, progress);
    return session.Run(o, setup);
  }
  // Reads line.csv, the log that the ini names, from the folder.
  V Log() const { return Lines(ReadAll(folder.Path() + "line.csv")); }
  // Picks the JSON lines whose record field equals kind.
  V Records(const char* kind) const {
    V found;
    for (const std::string& l : Lines(json.str()))
      if (l.find(std::string("\"record\":\"") + kind + "\"") != std::string::npos) found.push_back(l);
    return found;
  }
};

// Two boards. 4368 is bytes 10 11, which read back as written and pass. 4369 is 11 11 but reads
// back as 10 11, so the second board fails and the run ends with the verify code.
TEST(SerialRun, TakesProgramsVerifiesReadsBackAndLogs) {
  TSerialRun r;
  EXPECT_EQ(r.Run({"program", r.hex, "--serial", r.ini}, 2), kExitVerify) << r.err.str();
  // Board 1: the number's image downloaded and verified, the number read back.
  ASSERT_EQ(r.driver.downloaded.size(), 2u);
  THexImage first;
  ASSERT_TRUE(ParseHex(r.driver.downloaded[0], first).ok);
  EXPECT_EQ(first, (THexImage{{0, 0x12}, {1, 0x34}, {0xF00010, 0x10}, {0xF00011, 0x11}}));
  THexImage second;
  ASSERT_TRUE(ParseHex(r.driver.downloaded[1], second).ok);
  EXPECT_EQ(second.at(0xF00010), 0x11);
  // Among the first board's seven calls, the third downloads a scratch image in the folder and the
  // fourth verifies that same path; substr(9) drops "Download ".
  V board1(r.driver.calls.begin(), r.driver.calls.begin() + 7);
  ASSERT_EQ(board1.size(), 7u);
  EXPECT_EQ(board1[2].rfind("Download " + r.folder.Path() + "dbghost-serial-", 0), 0u) << board1[2];
  EXPECT_EQ(board1[3], "Verify " + board1[2].substr(9));
  EXPECT_EQ(board1[5], "Read eeprom 16 2");
  // The scratch images are gone.
  for (const auto& e : std::filesystem::directory_iterator(r.folder.Path()))
    EXPECT_EQ(e.path().filename().string().find("dbghost-serial-"), std::string::npos) << e.path();
  EXPECT_NE(r.out.str().find("serial 4368: eeprom 0x0010 <- 10 11\n"), std::string::npos) << r.out.str();
  EXPECT_NE(r.err.str().find("the serial number read back differs: 11 11 written, 10 11 read at eeprom 0x0010"),
            std::string::npos)
      << r.err.str();
  const V log = r.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], kSerialLogHeader);
  // 4368 is logged with its bytes as hex text, 1011, and board 2's row carries exit code 4.
  EXPECT_NE(log[1].find(",bench 1,1,4368,1011,,0x"), std::string::npos) << log[1];
  EXPECT_NE(log[1].find(",pass,0,"), std::string::npos) << log[1];
  EXPECT_NE(log[2].find(",bench 1,2,4369,1111,"), std::string::npos) << log[2];
  EXPECT_NE(log[2].find(",fail,4,"), std::string::npos) << log[2];
  // The JSON records give the bytes in decimal, 16 and 17, and the address as 16.
  EXPECT_EQ(r.Records("serial"),
            (V{"{\"schema\":2,\"record\":\"serial\",\"run\":1,\"serial\":4368,\"bytes\":[16,17],\"memory\":\"eeprom\","
               "\"address\":16,\"result\":\"pass\"}",
               "{\"schema\":2,\"record\":\"serial\",\"run\":2,\"serial\":4369,\"bytes\":[17,17],\"memory\":\"eeprom\","
               "\"address\":16,\"result\":\"fail\"}"}));
  EXPECT_NE(r.err.str().find("serial numbers: pass 1, fail 1, lost 0"), std::string::npos);
  // The third run takes the last number; a fourth is refused before anything is written.
  TSerialRun again;
  again.folder.Write("line.state", ReadAll(r.folder.Path() + "line.state"));
  again.folder.Write("line.csv", ReadAll(r.folder.Path() + "line.csv"));
  EXPECT_EQ(again.Run({"program", again.hex, "--serial", again.ini}), kExitVerify);
  EXPECT_NE(again.out.str().find("serial 4370: "), std::string::npos) << again.out.str();
  again.driver.calls.clear();
  EXPECT_EQ(again.Run({"program", again.hex, "--serial", again.ini}), kExitUsage);
  EXPECT_TRUE(again.driver.calls.empty());
  EXPECT_NE(again.err.str().find("the serial numbers are used up; nothing was written"),
            std::string::npos)
      << again.err.str();
}

// One byte of binary-le holds at most 255, so without last the sequence is 254 and 255. Both read
// back as 0x10 and fail, the third board is refused, and the log holds the header and two rows.
TEST(SerialRun, WithoutLastTheSequenceEndsWhereTheEncodingDoes) {
  TSerialRun r;
  const std::string ini = r.folder.Write("byte.ini",
                                        "[serial]\nmemory = eeprom\naddress = 0x10\nbytes = 1\nencoding = binary-le\n"
                                        "first = 0xFE\nstate = line.state\nlog = line.csv\n");
  EXPECT_EQ(r.Run({"program", r.hex, "--serial", ini}, 3), kExitVerify);
  EXPECT_NE(r.out.str().find("  numbers  from 254 by 1 to 255 (the most the encoding holds)"), std::string::npos)
      << r.out.str();
  // 254 and 255 are given (they read back wrong); the third board takes nothing.
  EXPECT_EQ(r.driver.downloaded.size(), 2u);
  EXPECT_NE(r.err.str().find("the serial numbers are used up: the next would pass last (255)"), std::string::npos)
      << r.err.str();
  EXPECT_EQ(r.Log().size(), 3u);
}

// Ascii in 8 bytes writes 42 as the characters 00000042, so 0x200000 holds '0' and 0x200007 holds
// '2'; the log gives those bytes as hex text.
TEST(SerialRun, IdLocationsAreComparedByTheToolsVerify) {
  TSerialRun r;
  const std::string ini = r.folder.Write("id.ini",
                                        "[serial]\nmemory = id\naddress = 0x200000\nbytes = 8\nencoding = ascii\n"
                                        "first = 42\nstate = line.state\nlog = line.csv\n");
  EXPECT_EQ(r.Run({"program", r.hex, "--serial", ini}), kExitOk) << r.err.str();
  THexImage image;
  ASSERT_EQ(r.driver.downloaded.size(), 1u);
  ASSERT_TRUE(ParseHex(r.driver.downloaded[0], image).ok);
  EXPECT_EQ(image.at(0x200000), '0');
  EXPECT_EQ(image.at(0x200007), '2');
  // No memory read: nothing reads the id locations but the tool's verify.
  for (const std::string& call : r.driver.calls) EXPECT_NE(call.rfind("Read ", 0), 0u) << call;
  EXPECT_NE(r.out.str().find("serial 42 in the id locations: no driver export reads them back; the tool's verify "
                             "compared them\n"),
            std::string::npos)
      << r.out.str();
  EXPECT_NE(r.Log().back().find(",42,3030303030303432,"), std::string::npos) << r.Log().back();
}

// The ICD 2 has no verify: the read-back is the check of the number, and a
// place nothing reads back (the id locations) is refused before a number is
// taken.
TEST(SerialRun, OnTheIcd2TheReadBackIsTheCheck) {
  // The name MPLAB ICD2 alone changes the flow: there is no Verify call, and the EEPROM read-back
  // of 10 11 matches 4368, so the board passes.
  TSerialRun r;
  r.driver.name = "MPLAB ICD2";
  EXPECT_EQ(r.Run({"program", r.hex, "--serial", r.ini}), kExitOk) << r.err.str();
  for (const std::string& call : r.driver.calls) EXPECT_NE(call.rfind("Verify ", 0), 0u) << call;
  EXPECT_NE(std::find(r.driver.calls.begin(), r.driver.calls.end(), "Read eeprom 16 2"), r.driver.calls.end());
  EXPECT_NE(r.Log().back().find(",pass,0,"), std::string::npos) << r.Log().back();

  // The id place is refused before any driver call and before the state file exists. A single
  // error record gives the usage reason and exit code 2.
  TSerialRun id;
  id.driver.name = "MPLAB ICD2";
  const std::string ini = id.folder.Write("id.ini",
                                         "[serial]\nmemory = id\naddress = 0x200000\nbytes = 8\nencoding = ascii\n"
                                         "first = 42\nstate = line.state\nlog = line.csv\n");
  EXPECT_EQ(id.Run({"program", id.hex, "--serial", ini}), kExitUsage);
  EXPECT_TRUE(id.driver.calls.empty());
  EXPECT_NE(id.err.str().find("the ICD 2 can neither verify nor read back the id locations"), std::string::npos)
      << id.err.str();
  EXPECT_FALSE(std::ifstream(id.folder.Path() + "line.state").good());
  ASSERT_EQ(id.Records("error").size(), 1u);
  EXPECT_NE(id.Records("error")[0].find("\"reason\":\"usage\",\"exitCode\":2"), std::string::npos)
      << id.Records("error")[0];
}

// --plan prints the place, the file range with its last byte included, and the first value with
// its bytes. No driver call and no state file follow.
TEST(SerialRun, ThePlanShowsTheValueAndTakesNothing) {
  TSerialRun r;
  EXPECT_EQ(r.Run({"program", "--plan", r.hex, "--serial", r.ini}), kExitOk) << r.err.str();
  EXPECT_NE(r.out.str().find("  serial   eeprom 0x0010, 2 bytes binary-le (file 0xF00010-0xF00011)\n"),
            std::string::npos)
      << r.out.str();
  EXPECT_NE(r.out.str().find("  value    4368 (10 11)\n"), std::string::npos) << r.out.str();
  EXPECT_TRUE(r.driver.calls.empty());
  EXPECT_FALSE(std::ifstream(r.folder.Path() + "line.state").good());
}

// Record type 4 sets the upper address to 0x00F0, so the data byte at 0x11 lies at 0xF00011,
// inside the number's 0xF00010-0xF00011. The place is refused before any driver call or state
// file.
TEST(SerialRun, ARefusedPlaceWritesNothing) {
  TSerialRun r;
  const std::string hex = r.folder.Write("ee.hex", HexRecord(4, 0, {0x00, 0xF0}) + HexRecord(0, 0x11, {0x5A}) +
                                                       HexRecord(1, 0, {}));
  EXPECT_EQ(r.Run({"program", hex, "--serial", r.ini}), kExitUsage);
  EXPECT_NE(r.err.str().find("overlaps data of the HEX file (at 0xF00011)"), std::string::npos) << r.err.str();
  EXPECT_TRUE(r.driver.calls.empty());
  EXPECT_FALSE(std::ifstream(r.folder.Path() + "line.state").good());
}

// The stop is raised during the first board's Download, after 4368 was taken. That board's row
// says stopped with exit 8, and boards 2 and 3 never start.
TEST(SerialRun, AStopAfterTheNumberWasTakenLogsItStopped) {
  TSerialRun r;
  r.driver.stop = &r.stop;
  r.driver.stopDuring = "Download";
  EXPECT_EQ(r.Run({"program", r.hex, "--serial", r.ini}, 3), kExitStopped);
  const V log = r.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].find(",4368,1011,"), std::string::npos) << log[1];
  EXPECT_NE(log[1].find(",stopped,8,"), std::string::npos) << log[1];
  EXPECT_EQ(r.driver.downloaded.size(), 1u);
}

// In line mode an empty answer runs the next board and q ends the line, with the serial summary
// printed before each prompt. The second board fails its read-back, so the run ends with the
// verify code.
TEST(SerialRun, TheLineRunsBoardsUntilQ) {
  TSerialRun r;
  r.answers = {"", "q"};
  EXPECT_EQ(r.Run({"program", r.hex, "--serial", r.ini}, 1, true), kExitVerify);
  EXPECT_EQ(r.driver.downloaded.size(), 2u);
  const std::string err = r.err.str();
  EXPECT_NE(err.find("serial numbers: pass 1, fail 0, lost 0\nconnect the next board and press Enter (q to quit)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("serial numbers: pass 1, fail 1, lost 0\nconnect the next board"), std::string::npos) << err;
  EXPECT_NE(r.out.str().find("runs: 2, passed: 1, failed: 1\n"), std::string::npos) << r.out.str();
  // Ctrl-C at the prompt ends the line with the stopped code.
  TSerialRun s;
  // Here readLine raises the stop and reports no input, as Ctrl-C at the prompt would, so only the
  // first board is written.
  s.setup.readLine = [&s](std::string&) {
    s.stop.Raise();
    return false;
  };
  EXPECT_EQ(s.Run({"program", s.hex, "--serial", s.ini}, 1, true), kExitStopped);
  EXPECT_EQ(s.driver.downloaded.size(), 1u);
}

// A store opened directly on the same ini as bench 2 takes index 0, 4368, and goes out of scope
// without a row. The run's Open logs that number lost, and the run then takes 4369.
TEST(SerialRun, AKilledRunsNumberIsLoggedLostByTheNextStart) {
  TSerialRun r;
  {
    // A run that took 0x1110 and died before its row.
    TSerialConfig c;
    ASSERT_TRUE(ReadSerialConfig(r.ini, c).ok);
    TSerialStore dead;
    std::string error;
    int code = 0;
    uint64_t k = 0;
    ASSERT_TRUE(dead.Open(c, "bench 2", error, code)) << error;
    ASSERT_TRUE(dead.Reserve(k, error, code)) << error;
  }
  // 0x1111 reads back wrong, as the scripted driver answers 10 11.
  EXPECT_EQ(r.Run({"program", r.hex, "--serial", r.ini}), kExitVerify);
  const V log = r.Log();
  ASSERT_EQ(log.size(), 3u);
  // The lost row leaves the run, the number's bytes and the exit code empty; its JSON record gives
  // run as null and bytes as an empty list.
  EXPECT_NE(log[1].find(",bench 2,,4368,,,,lost,,"), std::string::npos) << log[1];
  EXPECT_NE(log[2].find(",4369,1111,"), std::string::npos) << log[2];
  EXPECT_EQ(r.Records("serial").front(),
            "{\"schema\":2,\"record\":\"serial\",\"run\":null,\"serial\":4368,\"bytes\":[],\"memory\":\"eeprom\","
            "\"address\":16,\"result\":\"lost\"}");
  EXPECT_NE(r.err.str().find("serial 4368 was taken by a run that ended without its row: logged lost"),
            std::string::npos);
}

#ifndef _WIN32
// Every record of serial runs (pass, fail, stopped, lost) follows the schema,
// as an independent validator reads it; a serial record with a result the
// schema lacks does not.
TEST(SerialRun, EveryRecordFollowsTheSchema) {
  // Two boards give a pass record and a fail record; the stopped fixture adds a stopped one.
  TSerialRun r;
  EXPECT_EQ(r.Run({"program", r.hex, "--serial", r.ini}, 2), kExitVerify);
  TSerialRun stopped;
  stopped.driver.stop = &stopped.stop;
  stopped.driver.stopDuring = "Download";
  EXPECT_EQ(stopped.Run({"program", stopped.hex, "--serial", stopped.ini}), kExitStopped);
  // The stopped run's number is lost to a third run that finds its state
  // without the row (the row was cut off).
  TSerialRun lost;
  // A hand-written state holding index 0, with no log rows, makes this run's Open write a lost
  // record before its own board.
  lost.folder.Write("line.state", "position=1\r\ntaken=0 9 1 bench 9\r\n");
  EXPECT_EQ(lost.Run({"program", lost.hex, "--serial", lost.ini}), kExitVerify);
  const std::string all = r.json.str() + stopped.json.str() + lost.json.str();
  for (const char* result : {"pass", "fail", "stopped", "lost"})
    EXPECT_NE(all.find(std::string("\"result\":\"") + result + "\""), std::string::npos) << result;
  // ValidateRecords returns the validator's exit status: 0 when every line conforms, while the
  // result skipped, which the schema lacks, must give 1.
  EXPECT_EQ(ValidateRecords(all), 0) << all;
  EXPECT_EQ(ValidateRecords("{\"schema\":2,\"record\":\"serial\",\"run\":1,\"serial\":5,\"bytes\":[5],"
                     "\"memory\":\"eeprom\",\"address\":0,\"result\":\"skipped\"}\n"),
            1);
}
#endif

}  // namespace
}  // namespace dbghost
