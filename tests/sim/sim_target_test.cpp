// The simulated target: chip table, Intel HEX reading, memories, programming,
// and runs that halt at breakpoints on their own thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "sim_target.h"

namespace {

// Throws with the name as its message when the table has no such chip, so a misspelt name fails
// the test instead of dereferencing null.
const TSimChip& Chip(const char* name) {
  const TSimChip* chip = FindSimChip(name);
  if (!chip) throw std::runtime_error(name);
  return *chip;
}

// Letter case is ignored, but the whole name must match: "PIC18F45" is a prefix of a real name and
// still finds nothing.
TEST(SimChips, FoundByNameInAnyCase) {
  for (const char* name : {"PIC18F452", "pic18f452", "dsPIC30F4011", "DSPIC30F4011", "PIC16F877A"}) {
    const TSimChip* chip = FindSimChip(name);
    ASSERT_NE(chip, nullptr) << name;
    EXPECT_EQ(chip->Region(TSimSpace::Program).Start, 0u) << name;
  }
  EXPECT_EQ(FindSimChip("PIC18F45"), nullptr);
  EXPECT_EQ(FindSimChip(""), nullptr);
  // Region sizes are in bytes of the hex-file view: 32 KiB of program memory here. The dsPIC's
  // AddressScale of 2 means each device address covers two of those bytes.
  EXPECT_EQ(Chip("PIC18F452").Region(TSimSpace::Program).Size, 32u * 1024);
  EXPECT_EQ(Chip("dsPIC30F4011").AddressScale, 2u);
}

// Records apply in file order, so each data record is placed by the latest extended linear (type
// 04) or segment (type 02) base; the segment base 0x1000 shifted left by four gives 0x10000, plus
// offset 2 gives 0x10002.
TEST(SimHex, ReadsDataAndAddressRecords) {
  TSimHexImage image;
  const char* text =
      ":020000040030CA\r\n"
      ":0200000001FFFE\r\n"     // 0x300000: 01 FF
      ":020000040000FA\r\n"
      ":03001000AABBCCBC\n"      // 0x0010: AA BB CC
      ":020000021000EC\n"        // segment base 0x10000
      ":010002007786\n"          // 0x10002: 77
      ":04000003000000FFFA\n"    // start segment address: ignored
      ":00000001FF\n";
  THexLoadResult r = ParseIntelHex(text, image);
  ASSERT_EQ(r.Error, THexLoadError::None) << r.Line;
  // The image maps full 32-bit hex-file addresses to single bytes, one entry per data byte; the
  // start address record adds no entry.
  TSimHexImage expected{{0x300000, 0x01}, {0x300001, 0xFF}, {0x10, 0xAA},
                        {0x11, 0xBB},     {0x12, 0xCC},     {0x10002, 0x77}};
  EXPECT_EQ(image, expected);
}

// Line numbers count from 1 and name the record that failed; a text that stops without an
// end-of-file record reports the last line read, so the empty text reports 0.
TEST(SimHex, RejectsFaultyFilesWithTheLine) {
  struct Case {
    const char* text;
    THexLoadError error;
    int line;
  } cases[] = {
      {":0100000055AA\n:00000001FF\n", THexLoadError::None, 0},
      {":0100000055AB\n:00000001FF\n", THexLoadError::Checksum, 1},
      {":0100000055AA\n:020000005566\n:00000001FF\n", THexLoadError::Format, 2},  // count 2, one byte
      {"0100000055AA\n", THexLoadError::Format, 1},                               // no colon
      {":01000000G5AA\n", THexLoadError::Format, 1},                              // bad digit
      {":0100000055A\n", THexLoadError::Format, 1},                               // odd digits
      {":0100000655A4\n:00000001FF\n", THexLoadError::Format, 1},                // unknown type
      {":0100000055AA\n", THexLoadError::UnexpectedEnd, 1},
      {"", THexLoadError::UnexpectedEnd, 0},
  };
  for (const Case& c : cases) {
    TSimHexImage image;
    THexLoadResult r = ParseIntelHex(c.text, image);
    EXPECT_EQ(r.Error, c.error) << c.text;
    // Only failures are checked for their line.
    if (c.error != THexLoadError::None) {
      EXPECT_EQ(r.Line, c.line) << c.text;
    }
  }
}

// The image held one byte before the call and is empty after it, so a failed open leaves no stale
// contents behind.
TEST(SimHex, MissingFileCannotBeOpened) {
  TSimHexImage image{{1, 2}};
  EXPECT_EQ(LoadIntelHexFile("/nonexistent/dir/x.hex", image).Error, THexLoadError::Open);
  EXPECT_TRUE(image.empty());
}

// Programmable memory starts at 0xFF and RAM at 0, yet IsBlank holds although the device id bytes
// are already present, so the device id does not count against blankness.
TEST(SimTarget, StartsErasedWithTheDeviceId) {
  TSimTarget target(Chip("PIC18F452"));
  EXPECT_TRUE(target.IsBlank());
  EXPECT_EQ(target.Contents(TSimSpace::Program), std::vector<uint8_t>(32 * 1024, 0xFF));
  EXPECT_EQ(target.Contents(TSimSpace::Data), std::vector<uint8_t>(1536, 0));
  uint8_t id[2] = {};
  ASSERT_EQ(target.Read(TSimSpace::DeviceId, 0x3FFFFE, 2, id), TSimStatus::Ok);
  EXPECT_EQ(id[0], 0x24);
  EXPECT_EQ(id[1], 0x04);
  EXPECT_EQ(target.Pc(), 0u);
}

// Write and Read take device addresses; with AddressScale 2, device address 0x100 covers hex-file
// bytes 0x200 and 0x201, and the four bytes fill 0x200 to 0x203.
TEST(SimTarget, MemoryAccessRespectsEachSpaceAndTheAddressScale) {
  TSimTarget target(Chip("dsPIC30F4011"));
  const uint8_t bytes[] = {1, 2, 3, 4};
  // Device word address 0x100 is hex-file byte 0x200.
  ASSERT_EQ(target.Write(TSimSpace::Program, 0x100, bytes, 4), TSimStatus::Ok);
  EXPECT_EQ(target.Contents(TSimSpace::Program)[0x200], 1);
  EXPECT_EQ(target.Contents(TSimSpace::Program)[0x203], 4);
  // EEPROM device address 0x7FFC00 times 2 is hex-file 0xFFF800, so hex 0xFFF801 locates to EEPROM
  // offset 1, and HexAddress maps that offset back to the same hex address.
  ASSERT_EQ(target.Write(TSimSpace::Eeprom, 0x7FFC00, bytes, 2), TSimStatus::Ok);
  TSimSpace space;
  uint32_t offset;
  ASSERT_TRUE(target.Locate(0xFFF801, space, offset));
  EXPECT_EQ(space, TSimSpace::Eeprom);
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(target.HexAddress(TSimSpace::Eeprom, 1), 0xFFF801u);

  // Addresses are device addresses, counts are bytes. Program 0x7FFF scales to byte 0xFFFE, so 2
  // bytes end at the last of 64 KiB and 3 overrun; DeviceId 0xFF0002 is byte 4 of a 4-byte space;
  // Data starts at 0x800, so 0x7FF fails even for one byte.
  struct Case {
    TSimSpace space;
    uint32_t address, count;
    TSimStatus status;
  } cases[] = {
      {TSimSpace::Program, 0, 64 * 1024, TSimStatus::Ok},
      {TSimSpace::Program, 0, 64 * 1024 + 1, TSimStatus::OutOfRange},
      {TSimSpace::Program, 0x7FFF, 2, TSimStatus::Ok},
      {TSimSpace::Program, 0x7FFF, 3, TSimStatus::OutOfRange},
      {TSimSpace::Data, 0x800, 2048, TSimStatus::Ok},
      {TSimSpace::Data, 0x7FF, 1, TSimStatus::OutOfRange},
      {TSimSpace::Eeprom, 0x7FFC00, 2048, TSimStatus::Ok},
      {TSimSpace::Eeprom, 0x7FFC00, 2049, TSimStatus::OutOfRange},
      {TSimSpace::Config, 0xF80000, 24, TSimStatus::Ok},
      {TSimSpace::DeviceId, 0xFF0000, 4, TSimStatus::Ok},
      {TSimSpace::DeviceId, 0xFF0002, 4, TSimStatus::OutOfRange},
  };
  // Larger than any count in the table, so each OutOfRange comes from the target's range check and
  // never from the buffer.
  std::vector<uint8_t> buffer(70 * 1024);
  for (const Case& c : cases)
    EXPECT_EQ(target.Read(c.space, c.address, c.count, buffer.data()), c.status)
        << int(c.space) << " " << c.address << " " << c.count;
}

// Program places each hex byte by its address: 0xF00000 is EEPROM offset 0, 0x300001 config byte
// 1, 0x200007 the last of the eight id locations.
TEST(SimTarget, ProgramsVerifiesAndErases) {
  TSimTarget target(Chip("PIC18F452"));
  TSimHexImage image{{0x0000, 0x12}, {0x7FFF, 0x34}, {0xF00000, 0x56}, {0x300001, 0x22}, {0x200007, 0x78}};
  ASSERT_EQ(target.Program(image), TSimStatus::Ok);
  EXPECT_FALSE(target.IsBlank());
  EXPECT_TRUE(target.Matches(image));
  EXPECT_EQ(target.Contents(TSimSpace::Program)[0x7FFF], 0x34);
  EXPECT_EQ(target.Contents(TSimSpace::Eeprom)[0], 0x56);
  EXPECT_EQ(target.Contents(TSimSpace::Config)[1], 0x22);
  EXPECT_EQ(target.Contents(TSimSpace::IdLocations), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x78}));
  uint8_t id = 0;
  ASSERT_EQ(target.Read(TSimSpace::IdLocations, 0x200007, 1, &id), TSimStatus::Ok);
  EXPECT_EQ(id, 0x78);
  // An image that differs only in one id location fails, so the id locations take part in Matches.
  EXPECT_FALSE(target.Matches({{0x200007, 0x79}})) << "the id locations are verified";

  const uint8_t changed = 0x13;
  ASSERT_EQ(target.Write(TSimSpace::Program, 0, &changed, 1), TSimStatus::Ok);
  EXPECT_FALSE(target.Matches(image));

  // Erase sets every programmable space back to 0xFF, id locations included, so the earlier image
  // no longer matches.
  ASSERT_EQ(target.Erase(), TSimStatus::Ok);
  EXPECT_TRUE(target.IsBlank());
  EXPECT_FALSE(target.Matches(image));
  EXPECT_EQ(target.Contents(TSimSpace::IdLocations), std::vector<uint8_t>(8, 0xFF));
  // Only an id location programmed: the chip is not blank.
  ASSERT_EQ(target.Program({{0x200000, 0x00}}), TSimStatus::Ok);
  EXPECT_FALSE(target.IsBlank());
  ASSERT_EQ(target.Erase(), TSimStatus::Ok);

  // A byte outside every programmable space: nothing is written.
  for (uint32_t outside : {0x8000u, 0x3FFFFEu, 0x200008u}) {
    TSimHexImage bad{{0x0000, 0x00}, {outside, 0x00}};
    EXPECT_EQ(target.Program(bad), TSimStatus::OutOfRange) << outside;
    EXPECT_TRUE(target.IsBlank());
  }
}

// The mid-range chip: program memory in words at twice their address in the
// file; the data EEPROM a byte per address, each byte a word of the file at
// 0x4200 whose second byte is a filler the chip does not hold.
TEST(SimTarget, MidRangeEepromBytesAreWordsOfTheFile) {
  const TSimChip& chip = Chip("PIC16F877A");
  // The family number is the one this test expects for the mid-range chip.
  EXPECT_EQ(chip.Family, 1);
  TSimTarget target(chip);
  uint8_t id[2] = {};
  ASSERT_EQ(target.Read(TSimSpace::DeviceId, 0x2006, 2, id), TSimStatus::Ok);
  EXPECT_EQ(id[0] | id[1] << 8, 0x0E24);

  // EEPROM bytes sit at even hex addresses from 0x4200 with a filler at each odd one, so 0x4204 is
  // offset (0x4204 - 0x4200) / 2 = 2 and 0x43FF is the filler after offset 0xFF.
  struct Place {
    uint32_t hex;
    TSimSpace space;
    uint32_t offset;
    bool filler;
  } places[] = {{0x0000, TSimSpace::Program, 0, false},  {0x3FFF, TSimSpace::Program, 0x3FFF, false},
                {0x4000, TSimSpace::IdLocations, 0, false}, {0x4007, TSimSpace::IdLocations, 7, false},
                {0x400C, TSimSpace::DeviceId, 0, false}, {0x400F, TSimSpace::Config, 1, false},
                {0x4200, TSimSpace::Eeprom, 0, false},   {0x4201, TSimSpace::Eeprom, 0, true},
                {0x4204, TSimSpace::Eeprom, 2, false},   {0x43FF, TSimSpace::Eeprom, 0xFF, true}};
  for (const Place& p : places) {
    SCOPED_TRACE(p.hex);
    TSimSpace space;
    uint32_t offset;
    // Seeded with the opposite of the expected value, so a Locate that never set the flag would
    // fail the check.
    bool filler = !p.filler;
    ASSERT_TRUE(target.Locate(p.hex, space, offset, filler));
    EXPECT_EQ(space, p.space);
    EXPECT_EQ(offset, p.offset);
    EXPECT_EQ(filler, p.filler);
    // Only real bytes round-trip through HexAddress; a filler shares the offset of the byte before
    // it.
    if (!p.filler) {
      EXPECT_EQ(target.HexAddress(space, offset), p.hex);
    }
  }
  TSimSpace space;
  uint32_t offset;
  // The gaps: 0x4008 to 0x400B between the id locations and the device id, 0x4010 to 0x41FF before
  // the EEPROM, and 0x4400 just past its 256 words.
  for (uint32_t outside : {0x4008u, 0x400Bu, 0x4010u, 0x41FFu, 0x4400u}) EXPECT_FALSE(target.Locate(outside, space, offset)) << outside;

  // The EEPROM is addressed a byte per address, program memory a word.
  const uint8_t bytes[] = {0xA1, 0xA2};
  // 256 EEPROM bytes at one per address: starting at 0xFE two bytes end at 0xFF, starting at 0xFF
  // they overrun.
  ASSERT_EQ(target.Write(TSimSpace::Eeprom, 0xFE, bytes, 2), TSimStatus::Ok);
  EXPECT_EQ(target.Write(TSimSpace::Eeprom, 0xFF, bytes, 2), TSimStatus::OutOfRange);
  EXPECT_EQ(target.Contents(TSimSpace::Eeprom)[0xFF], 0xA2);
  // Program word address 0x1FFF is hex-file byte 2 * 0x1FFF = 0x3FFE, the last word of 16 KiB, so
  // word 0x2000 is out of range even for one byte.
  ASSERT_EQ(target.Write(TSimSpace::Program, 0x1FFF, bytes, 2), TSimStatus::Ok);
  EXPECT_EQ(target.Contents(TSimSpace::Program)[0x3FFE], 0xA1);
  EXPECT_EQ(target.Write(TSimSpace::Program, 0x2000, bytes, 1), TSimStatus::OutOfRange);

  // Programming stores the bytes, not the fillers, whatever they hold; verify
  // compares the bytes only.
  ASSERT_EQ(target.Erase(), TSimStatus::Ok);
  // Fillers 0x00 and 0xFF are both dropped; 0x400E is config byte 0.
  const TSimHexImage image{{0x0002, 0x8C}, {0x4200, 0x11}, {0x4201, 0x00}, {0x4202, 0x22}, {0x4203, 0xFF}, {0x400E, 0x72}};
  ASSERT_EQ(target.Program(image), TSimStatus::Ok);
  std::vector<uint8_t> eeprom(256, 0xFF);
  eeprom[0] = 0x11, eeprom[1] = 0x22;
  EXPECT_EQ(target.Contents(TSimSpace::Eeprom), eeprom);
  EXPECT_EQ(target.Contents(TSimSpace::Program)[2], 0x8C);
  EXPECT_EQ(target.Contents(TSimSpace::Config)[0], 0x72);
  EXPECT_TRUE(target.Matches(image));
  // The same bytes not spread over words: the second lands in a filler, the
  // third where the second is.
  const TSimHexImage unwidened{{0x4200, 0x11}, {0x4201, 0x22}, {0x4202, 0x33}};
  EXPECT_FALSE(target.Matches(unwidened));
}

// One hardware breakpoint: setting the same address again reuses it, and a second address is
// refused until the first is cleared.
TEST(SimTarget, BreakpointsAreLimitedByTheChip) {
  TSimTarget target(Chip("PIC18F452"));  // one hardware breakpoint
  EXPECT_EQ(target.SetBreakpoint(0x100), TSimStatus::Ok);
  EXPECT_EQ(target.SetBreakpoint(0x100), TSimStatus::Ok);
  EXPECT_EQ(target.SetBreakpoint(0x200), TSimStatus::NoBreakpoint);
  EXPECT_EQ(target.ClearBreakpoint(0x100), TSimStatus::Ok);
  EXPECT_EQ(target.SetBreakpoint(0x200), TSimStatus::Ok);
  EXPECT_EQ(target.Breakpoints(), std::vector<uint32_t>{0x200});
}

// Collects halt callbacks and the threads they came from.
struct THaltRecorder {
  // Guards both vectors, which the target's run thread writes while the test thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TSimHaltReason> reasons;
  std::vector<std::thread::id> threads;

  // The lambda captures this, so the recorder must outlive every target that holds its callback.
  TSimTarget::THaltCallback Callback() {
    return [this](TSimHaltReason reason) {
      std::lock_guard lock(mutex);
      reasons.push_back(reason);
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    };
  }
  // Counts are cumulative since the recorder was made; the 10-second limit makes WaitFor return
  // false instead of hanging, so the ASSERT fails the test.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return reasons.size() >= count; });
  }
};

// The run delay slows each run enough that halts arrive asynchronously rather than before Run
// returns.
TEST(SimTarget, RunHaltsAtTheNextBreakpointOnItsOwnThread) {
  TSimTarget target(Chip("dsPIC30F4011"));
  THaltRecorder recorder;
  target.SetHaltCallback(recorder.Callback());
  target.SetRunDelay(std::chrono::milliseconds(5));
  ASSERT_EQ(target.SetBreakpoint(0x40), TSimStatus::Ok);
  ASSERT_EQ(target.SetBreakpoint(0x10), TSimStatus::Ok);
  ASSERT_EQ(target.SetPc(0x20), TSimStatus::Ok);

  // From 0x20 the next breakpoint is 0x40; from 0x40 it wraps round to 0x10.
  for (uint32_t expected : {0x40u, 0x10u}) {
    // Run returns at once; the halt arrives on the run thread, so the second pass waits for a
    // total of two callbacks.
    ASSERT_EQ(target.Run(), TSimStatus::Ok);
    ASSERT_TRUE(recorder.WaitFor(expected == 0x40 ? 1 : 2));
    EXPECT_FALSE(target.IsRunning());
    EXPECT_EQ(target.Pc(), expected);
  }
  EXPECT_EQ(recorder.reasons, (std::vector<TSimHaltReason>{TSimHaltReason::Breakpoint, TSimHaltReason::Breakpoint}));
  // Every callback came from a thread other than the test's.
  for (std::thread::id id : recorder.threads) EXPECT_NE(id, std::this_thread::get_id());
}

// While a run is active, Step, SetPc, Write and Erase are refused with Running; only Halt stops
// it.
TEST(SimTarget, RunWithoutBreakpointsGoesOnUntilHalted) {
  TSimTarget target(Chip("PIC18F452"));
  THaltRecorder recorder;
  target.SetHaltCallback(recorder.Callback());
  target.SetRunDelay(std::chrono::milliseconds(1));
  ASSERT_EQ(target.Run(), TSimStatus::Ok);
  EXPECT_EQ(target.Run(), TSimStatus::Running);
  const uint8_t byte = 0;
  EXPECT_EQ(target.Step(), TSimStatus::Running);
  EXPECT_EQ(target.SetPc(4), TSimStatus::Running);
  EXPECT_EQ(target.Write(TSimSpace::Data, 0, &byte, 1), TSimStatus::Running);
  EXPECT_EQ(target.Erase(), TSimStatus::Running);
  EXPECT_TRUE(target.IsRunning());
  ASSERT_EQ(target.Halt(), TSimStatus::Ok);
  EXPECT_FALSE(target.IsRunning());
  EXPECT_TRUE(recorder.reasons.empty());  // a requested halt is not reported back
  // One step from 0 on this chip moves the PC to 2.
  EXPECT_EQ(target.Step(), TSimStatus::Ok);
  EXPECT_EQ(target.Pc(), 2u);

  // A breakpoint set while running stops the run there.
  ASSERT_EQ(target.Run(), TSimStatus::Ok);
  // A breakpoint set mid-run is seen by the running loop, which stops there and reports through
  // the callback.
  ASSERT_EQ(target.SetBreakpoint(0x100), TSimStatus::Ok);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(target.Pc(), 0x100u);

  ASSERT_EQ(target.Run(), TSimStatus::Ok);  // halts at 0x100 again, after the wrap
  ASSERT_TRUE(recorder.WaitFor(2));
  ASSERT_EQ(target.Reset(), TSimStatus::Ok);
  EXPECT_EQ(target.Pc(), 0u);
}

// The recorder is declared outside the block so it outlives the target, whose destructor ends the
// run without any halt callback.
TEST(SimTarget, DestroyingARunningTargetEndsTheRun) {
  THaltRecorder recorder;
  {
    TSimTarget target(Chip("PIC18F452"));
    target.SetHaltCallback(recorder.Callback());
    ASSERT_EQ(target.Run(), TSimStatus::Ok);
  }
  EXPECT_TRUE(recorder.reasons.empty());
}

}  // namespace
