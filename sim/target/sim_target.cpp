/*
 * Holds one simulated chip's memories as byte vectors sized by its table regions, all guarded by
 * mutex_. Read, Write and InRange turn device addresses into byte offsets; Locate turns hex-file
 * addresses into a space and offset, and Program, Matches, Erase and IsBlank build on it. Run
 * starts RunLoop on runThread_, which moves the PC to a breakpoint and calls back; Run and StopRun
 * serialise on runControl_ and join that thread without holding mutex_.
 */
#include "sim_target.h"

#include <algorithm>
#include <cstring>

TSimTarget::TSimTarget(const TSimChip& chip) : chip_(chip) {
  for (int i = 0; i < SimSpaceCount; ++i) memories_[i].assign(chip_.Regions[i].Size, 0xFF);
  std::fill(Memory(TSimSpace::Data).begin(), Memory(TSimSpace::Data).end(), 0);
  auto& id = Memory(TSimSpace::DeviceId);
  std::fill(id.begin(), id.end(), 0);
  // The id is stored low byte first: id 0x1234 gives 0x34 then 0x12; an area under two bytes stays
  // all zero.
  if (id.size() >= 2) {
    id[0] = static_cast<uint8_t>(chip_.DeviceId);
    id[1] = static_cast<uint8_t>(chip_.DeviceId >> 8);
  }
}

TSimTarget::~TSimTarget() { StopRun(); }

bool TSimTarget::InRange(TSimSpace space, uint32_t address, uint32_t count) const {
  const TSimRegion& r = chip_.Region(space);
  if (address < r.Start) return false;
  // Bytes from the region's start, in 64 bits so a large address cannot wrap: with address scale
  // 2, Start + 0x10 is byte 0x20. The count is in bytes, not address units.
  const uint64_t offset = uint64_t{address - r.Start} * chip_.BytesPerAddress(space);
  return offset + count <= r.Size;
}

TSimStatus TSimTarget::Read(TSimSpace space, uint32_t address, uint32_t count, uint8_t* out) const {
  std::lock_guard lock(mutex_);
  if (!InRange(space, address, count)) return TSimStatus::OutOfRange;
  // InRange already bounded this offset by the region's size, so the 32-bit product cannot wrap; a
  // count of 0 leaves out untouched.
  const uint32_t offset = (address - chip_.Region(space).Start) * chip_.BytesPerAddress(space);
  if (count) std::memcpy(out, Memory(space).data() + offset, count);
  return TSimStatus::Ok;
}

TSimStatus TSimTarget::Write(TSimSpace space, uint32_t address, const uint8_t* bytes, uint32_t count) {
  std::lock_guard lock(mutex_);
  // Reads are allowed during a run; writes need a halted target.
  if (running_) return TSimStatus::Running;
  if (!InRange(space, address, count)) return TSimStatus::OutOfRange;
  const uint32_t offset = (address - chip_.Region(space).Start) * chip_.BytesPerAddress(space);
  if (count) std::memcpy(Memory(space).data() + offset, bytes, count);
  return TSimStatus::Ok;
}

std::vector<uint8_t> TSimTarget::Contents(TSimSpace space) const {
  std::lock_guard lock(mutex_);
  return Memory(space);
}

bool TSimTarget::Locate(uint32_t hexAddress, TSimSpace& space, uint32_t& offset, bool& filler) const {
  for (int i = 0; i < SimSpaceCount; ++i) {
    const TSimSpace s = static_cast<TSimSpace>(i);
    if (s == TSimSpace::Data) continue;  // RAM has no place in a hex file
    const uint64_t start = chip_.HexStart(s), width = chip_.HexBytesPerByte(s);
    // Spaces are tried in TSimSpace order and the first whose hex range holds the address wins; a
    // word-wide EEPROM at hex start W maps W + 5 to byte 2 with filler set.
    if (hexAddress >= start && hexAddress - start < uint64_t{chip_.Regions[i].Size} * width) {
      space = s;
      offset = static_cast<uint32_t>((hexAddress - start) / width);
      filler = (hexAddress - start) % width != 0;
      return true;
    }
  }
  return false;
}

bool TSimTarget::Locate(uint32_t hexAddress, TSimSpace& space, uint32_t& offset) const {
  bool filler = false;
  return Locate(hexAddress, space, offset, filler);
}

uint32_t TSimTarget::HexAddress(TSimSpace space, uint32_t offset) const {
  return chip_.HexStart(space) + offset * chip_.HexBytesPerByte(space);
}

TSimStatus TSimTarget::Program(const TSimHexImage& image) {
  std::lock_guard lock(mutex_);
  if (running_) return TSimStatus::Running;
  TSimSpace space;
  uint32_t offset;
  bool filler;
  // A first pass checks every byte, so an image with one stray byte, or one in the device-id area,
  // writes nothing.
  for (const auto& [address, value] : image)
    if (!Locate(address, space, offset, filler) || space == TSimSpace::DeviceId) return TSimStatus::OutOfRange;
  for (const auto& [address, value] : image) {
    Locate(address, space, offset, filler);
    if (!filler) Memory(space)[offset] = value;
  }
  return TSimStatus::Ok;
}

bool TSimTarget::Matches(const TSimHexImage& image) const {
  std::lock_guard lock(mutex_);
  TSimSpace space;
  uint32_t offset;
  bool filler;
  for (const auto& [address, value] : image)
    if (!Locate(address, space, offset, filler) || (!filler && Memory(space)[offset] != value)) return false;
  return true;
}

TSimStatus TSimTarget::Erase() {
  std::lock_guard lock(mutex_);
  if (running_) return TSimStatus::Running;
  // RAM and the device-id area keep their contents.
  for (TSimSpace s : {TSimSpace::Program, TSimSpace::Eeprom, TSimSpace::Config, TSimSpace::IdLocations})
    std::fill(Memory(s).begin(), Memory(s).end(), 0xFF);
  return TSimStatus::Ok;
}

bool TSimTarget::IsBlank() const {
  std::lock_guard lock(mutex_);
  for (TSimSpace s : {TSimSpace::Program, TSimSpace::Eeprom, TSimSpace::Config, TSimSpace::IdLocations})
    if (std::any_of(Memory(s).begin(), Memory(s).end(), [](uint8_t b) { return b != 0xFF; })) return false;
  return true;
}

uint32_t TSimTarget::Pc() const {
  std::lock_guard lock(mutex_);
  return pc_;
}

TSimStatus TSimTarget::SetPc(uint32_t pc) {
  std::lock_guard lock(mutex_);
  if (running_) return TSimStatus::Running;
  pc_ = pc;
  return TSimStatus::Ok;
}

TSimStatus TSimTarget::Step() {
  std::lock_guard lock(mutex_);
  if (running_) return TSimStatus::Running;
  // A step only advances the PC; breakpoints are not consulted.
  pc_ += chip_.StepSize;
  return TSimStatus::Ok;
}

TSimStatus TSimTarget::Reset() {
  // StopRun comes before mutex_ is taken because it takes mutex_ itself and joins the run thread;
  // breakpoints are kept.
  StopRun();
  std::lock_guard lock(mutex_);
  pc_ = 0;
  return TSimStatus::Ok;
}

TSimStatus TSimTarget::SetBreakpoint(uint32_t address) {
  std::lock_guard lock(mutex_);
  // Setting an address already set is Ok and takes no further slot.
  if (breakpoints_.count(address)) return TSimStatus::Ok;
  if (breakpoints_.size() >= chip_.BreakpointCount) return TSimStatus::NoBreakpoint;
  breakpoints_.insert(address);
  wake_.notify_all();  // a run without breakpoints goes on to this one
  return TSimStatus::Ok;
}

TSimStatus TSimTarget::ClearBreakpoint(uint32_t address) {
  std::lock_guard lock(mutex_);
  breakpoints_.erase(address);
  return TSimStatus::Ok;
}

std::vector<uint32_t> TSimTarget::Breakpoints() const {
  std::lock_guard lock(mutex_);
  return {breakpoints_.begin(), breakpoints_.end()};
}

TSimStatus TSimTarget::Run() {
  // Held throughout, so a concurrent StopRun cannot flag or join a thread that is half started.
  std::lock_guard control(runControl_);
  {
    std::lock_guard lock(mutex_);
    if (running_) return TSimStatus::Running;
  }
  // A run that halted at a breakpoint leaves its thread to be joined here.
  if (runThread_.joinable()) runThread_.join();
  // The join above ran without mutex_: the finished thread may still be in the halt callback,
  // which may take the target's lock.
  std::lock_guard lock(mutex_);
  running_ = true;
  stop_ = false;
  runThread_ = std::thread(&TSimTarget::RunLoop, this);
  return TSimStatus::Ok;
}

TSimStatus TSimTarget::Halt() {
  StopRun();
  return TSimStatus::Ok;
}

void TSimTarget::StopRun() {
  std::lock_guard control(runControl_);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Joined without mutex_, which RunLoop needs in order to wake and see stop_.
  if (runThread_.joinable()) runThread_.join();
  std::lock_guard lock(mutex_);
  // Cleared here because a run ended through stop_ returns from RunLoop without clearing running_.
  running_ = false;
}

bool TSimTarget::IsRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void TSimTarget::SetHaltCallback(THaltCallback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

void TSimTarget::SetRunDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  runDelay_ = delay;
}

void TSimTarget::RunLoop() {
  std::unique_lock lock(mutex_);
  // The target executes for the run delay; then it reaches the next
  // breakpoint after the PC (wrapping round to the lowest), or, with none
  // set, runs on until halted.
  const auto until = std::chrono::steady_clock::now() + runDelay_;
  // True when stop_ was set during the delay: the run ends without moving the PC or calling back.
  if (wake_.wait_until(lock, until, [this] { return stop_; })) return;
  wake_.wait(lock, [this] { return stop_ || !breakpoints_.empty(); });
  if (stop_) return;
  // The first breakpoint strictly above the PC: with breakpoints 0x80 and 0x200, PC 0x100 goes to
  // 0x200, while PC 0x200 or 0x300 wraps to 0x80.
  auto next = breakpoints_.upper_bound(pc_);
  pc_ = next != breakpoints_.end() ? *next : *breakpoints_.begin();
  running_ = false;
  // Copied under the lock so a concurrent SetHaltCallback cannot change it mid-call; the call runs
  // unlocked so it may use the target.
  THaltCallback callback = callback_;
  lock.unlock();
  if (callback) callback(TSimHaltReason::Breakpoint);
}
