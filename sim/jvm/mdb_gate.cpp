// The MDB command gate of the stand-in jvm.dll.
#include "mdb_gate.h"

#include "sim_chip_image.h"

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace pdsim {
namespace {

constexpr int64_t kRunningPc = 16777215;

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  std::string word;
  while (in >> word) w.push_back(word);
  return w;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string Unquote(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// The library sends Windows paths; elsewhere they name the same files with "/".
std::string LocalPath(std::string path) {
#ifndef _WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

// Whole decimal numbers only, as Java's Long.parseLong.
bool ParseLong(const std::string& s, int64_t& v) {
  size_t i = s.size() > 0 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return false;
  try {
    v = std::stoll(s);
  } catch (...) {
    return false;
  }
  return true;
}

struct TBadCommand {};

int64_t Number(const std::string& s) {
  int64_t v;
  if (!ParseLong(s, v)) throw TBadCommand{};
  return v;
}

std::string Hex(int64_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

}  // namespace

TMdbGate& MdbGate() {
  static TMdbGate* gate = new TMdbGate;
  return *gate;
}

void TMdbGate::StartToolThread() {
  if (toolThread_.joinable()) return;
  toolStop_ = false;
  toolThread_ = std::thread([this] {
    std::unique_lock lock(toolLock_);
    toolWake_.wait(lock, [this] { return toolStop_; });
  });
}

void TMdbGate::EndToolThread() {
  if (!toolThread_.joinable()) return;
  {
    std::lock_guard lock(toolLock_);
    toolStop_ = true;
  }
  toolWake_.notify_all();
  toolThread_.join();
}

void TMdbGate::Reset() {
  EndToolThread();
  target_.reset();
  breakpointNumbers_.clear();
  recorded_.clear();
  scripts_.clear();
  holds_.clear();
  capacity_ = -1;
  runPolls_ = 2;
  running_ = false;
  device_.clear();
  tool_.clear();
  powerEnabled_ = false;
  voltage_.clear();
  logPath_.clear();
}

bool TMdbGate::Control(const std::string& setting) {
  std::vector<std::string> w = Words(setting);
  if (w.size() >= 2 && (w[0] == "throw" || w[0] == "reply")) {
    // The prefix is one word, or words in double quotes ("Reset false");
    // the text is everything after it.
    const size_t start = setting.find(w[1], setting.find(w[0]) + w[0].size());
    std::string prefix;
    size_t at;
    if (setting[start] == '"') {
      const size_t close = setting.find('"', start + 1);
      if (close == std::string::npos || close == start + 1) return false;
      prefix = setting.substr(start + 1, close - start - 1);
      at = close + 1;
    } else {
      prefix = w[1];
      at = start + w[1].size();
    }
    std::string text = at < setting.size() ? setting.substr(at + 1) : "";
    scripts_.push_back({prefix, w[0] == "throw", text});
    return true;
  }
  if (setting == "unscript") {
    scripts_.clear();
    return true;
  }
  int64_t n;
  if (w.size() == 2 && w[0] == "run-polls" && ParseLong(w[1], n)) {
    runPolls_ = static_cast<int>(n);
    return true;
  }
  if (w.size() == 2 && w[0] == "breakpoints" && ParseLong(w[1], n)) {
    capacity_ = static_cast<int>(n);
    return true;
  }
  if (w.size() >= 3 && w[0] == "hold") {
    holds_.push_back({w[1], Trim(setting.substr(setting.find(w[1], 5) + w[1].size()))});
    return true;
  }
  return false;
}

std::string TMdbGate::TakeRecorded() {
  std::string all;
  for (const std::string& c : recorded_) all += (all.empty() ? "" : "\n") + c;
  recorded_.clear();
  return all;
}

void TMdbGate::AwaitRelease(const std::string& command) {
  for (size_t i = 0; i < holds_.size(); ++i) {
    if (command.rfind(holds_[i].first, 0) != 0) continue;
    const std::string file = LocalPath(holds_[i].second);
    holds_.erase(holds_.begin() + static_cast<long>(i));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return;
  }
}

TMdbAnswer TMdbGate::Call(const std::string& command) {
  recorded_.push_back(command);
  AwaitRelease(command);
  for (auto s = scripts_.rbegin(); s != scripts_.rend(); ++s) {
    if (command.rfind(s->prefix, 0) != 0) continue;
    if (s->thrown) {
      Log("MDB> " + command + " -> exception " + s->text);
      return {true, "java.lang.IllegalStateException", s->text};
    }
    Log("MDB> " + command + " -> " + s->text);
    return {false, "", s->text};
  }
  std::string reply = Execute(command);
  Log("MDB> " + command + " -> " + reply);
  return {false, "", reply};
}

// A voltage as MDB's option parser reads it (Double.parseDouble): optional
// sign, digits, at most one '.', at least one digit.
static bool VoltageNumber(const std::string& text) {
  size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) digit = true;
    else if (text[i] == '.' && !point) point = true;
    else return false;
  }
  return digit;
}

std::string TMdbGate::Execute(const std::string& command) {
  std::vector<std::string> w = Words(command);
  if (w.empty()) return "false Unknown command: " + command;
  try {
    const std::string& c = w[0];
    if (c == "log") {
      logPath_ = Unquote(Trim(command.substr(4)));
      return "true ";
    }
    if (c == "Device") return SelectDevice(command.substr(7));
    if (c == "Hwtool") {
      if (device_.empty()) return "false No device selected";
      tool_ = w.at(1);
      StartToolThread();
      return "true ";
    }
    if (c == "set") {
      if (w.size() == 3 && w[1] == "poweroptions.powerenable") {
        std::string v = w[2];
        for (char& ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        powerEnabled_ = v == "true";
        return "true ";
      }
      if (w.size() == 3 && w[1] == "voltagevalue") {
        if (!powerEnabled_) return "false Power is not enabled";
        // Read as Java reads a number: digits with at most one '.', whatever
        // the locale; "3,3" is no number.
        if (!VoltageNumber(w[2])) return "false Invalid voltage value: " + w[2];
        voltage_ = w[2];
        return "true ";
      }
      return "false Unknown option " + command.substr(4);
    }
    if (c == "Program") return Program(Unquote(Trim(command.substr(8))));
    static const std::set<std::string> kOnTarget = {"Erase", "Read",  "Write", "Break", "DeleteA",
                                                    "SBP",   "Run",   "Halt",  "stepi", "Reset",
                                                    "GetPC", "Disconnect"};
    if (!kOnTarget.count(c)) return "false Unknown command: " + command;
    // Every command below works on the selected chip through the selected
    // tool: none before "Hwtool", and none after "Disconnect" released it.
    if (!target_) return "false No device selected";
    if (tool_.empty()) return "false No tool selected";
    if (c == "Erase") {
      if (running_) return "false Target is running";
      target_->Erase();
      return SaveSimChip(*target_) ? "true " : "false Cannot keep the chip's memories";
    }
    if (c == "Read") {
      const int64_t code = Number(w.at(3));
      if (code < 0 || code > 4) throw TBadCommand{};
      return Read(Number(w.at(1)), Number(w.at(2)), static_cast<int>(code));
    }
    if (c == "Write") return Write(w.at(1), Number(w.at(2)), Number(w.at(3)));
    if (c == "Break") return SetBreakpoint(Number(w.at(1).substr(1)));
    if (c == "DeleteA") return DeleteBreakpoint(Number(w.at(1)));
    if (c == "SBP") return "true " + std::to_string(Capacity());
    if (c == "Run") {
      running_ = true;
      pollsLeft_ = runPolls_;
      return "true ";
    }
    if (c == "Halt") {
      running_ = false;
      target_->Halt();
      return "true ";
    }
    if (c == "stepi") {
      if (running_) return "false Target is running";
      target_->Step();
      return "true ";
    }
    if (c == "Reset") {
      running_ = false;
      target_->Reset();
      return "true ";
    }
    if (c == "GetPC") return "true " + std::to_string(ProgramCounter());
    // Disconnect: the tool is released, its thread ended.
    running_ = false;
    target_->Halt();
    tool_.clear();
    EndToolThread();
    return "true ";
  } catch (const TBadCommand&) {
  } catch (const std::logic_error&) {  // a missing word or a malformed number
  }
  return "false Bad command: " + command;
}

std::string TMdbGate::SelectDevice(const std::string& name) {
  // A chip the table does not know, or a name not spelt as MPLAB X's device
  // list spells it ("dsPIC30F4011"), is refused, as the tool refuses a name
  // its device database lacks; the selection stays as it was.
  const std::string wanted = Trim(name);
  const TSimChip* chip = FindSimChip(wanted);
  if (!chip || chip->Name != wanted) return "false Unknown device " + wanted;
  device_ = name;
  running_ = false;
  breakpointNumbers_.clear();
  target_ = std::make_unique<TSimTarget>(*chip);
  // The chip's non-volatile memories as a session left them, when they persist.
  LoadSimChip(*target_);
  // A run reaches its breakpoint as soon as the polls say it may.
  target_->SetRunDelay(std::chrono::milliseconds(0));
  return "true ";
}

int TMdbGate::Capacity() const {
  return capacity_ >= 0 ? capacity_ : static_cast<int>(target_->Chip().BreakpointCount);
}

// The run is seen through GetPC: the target stays halted while the set number
// of polls still answer "running"; then it runs to its next breakpoint. With
// no breakpoint a run never ends by itself.
int64_t TMdbGate::ProgramCounter() {
  if (!running_) return target_->Pc();
  if (target_->Breakpoints().empty() || pollsLeft_-- > 0) return kRunningPc;
  if (target_->Run() == TSimStatus::Ok) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (target_->IsRunning() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    target_->Halt();
  }
  running_ = false;
  return target_->Pc();
}

std::string TMdbGate::SetBreakpoint(int64_t address) {
  auto existing = breakpointNumbers_.find(address);
  if (existing != breakpointNumbers_.end())
    return "true Breakpoint " + std::to_string(existing->second) + " at 0x" + Hex(address);
  if (address < 0 || address > 0xFFFFFFFF) throw TBadCommand{};
  if (static_cast<int>(breakpointNumbers_.size()) >= Capacity() ||
      target_->SetBreakpoint(static_cast<uint32_t>(address)) != TSimStatus::Ok)
    return "true -2";
  // The lowest number not in use.
  auto used = [&](int n) {
    for (const auto& b : breakpointNumbers_)
      if (b.second == n) return true;
    return false;
  };
  int number = 1;
  while (used(number)) ++number;
  breakpointNumbers_[address] = number;
  return "true Breakpoint " + std::to_string(number) + " at 0x" + Hex(address);
}

std::string TMdbGate::DeleteBreakpoint(int64_t address) {
  if (!breakpointNumbers_.erase(address)) return "false No breakpoint at " + std::to_string(address);
  target_->ClearBreakpoint(static_cast<uint32_t>(address));
  return "true ";
}

// MDB addresses are the chip's device addresses of the space; one below the
// space's start counts from the start, as the library addresses EEPROM and
// the configuration and the id locations from zero.
bool TMdbGate::SpaceAddress(TSimSpace space, int64_t address, int64_t count, uint32_t& deviceAddress) const {
  const TSimRegion& r = target_->Chip().Region(space);
  if (address < 0 || count < 0 || address > 0xFFFFFFFF || count > r.Size) return false;
  deviceAddress = static_cast<uint32_t>(address < r.Start ? r.Start + address : address);
  return true;
}

// Memory codes of the Read command: 0 program, 1 configuration, 2 id
// locations, 3 data EEPROM, 4 RAM (the device-identification area has none:
// the library takes the device id from the host's target descriptor).
std::string TMdbGate::Read(int64_t address, int64_t count, int code) {
  static const TSimSpace kSpaces[] = {TSimSpace::Program, TSimSpace::Config, TSimSpace::IdLocations,
                                      TSimSpace::Eeprom, TSimSpace::Data};
  const TSimSpace space = kSpaces[code];
  uint32_t at;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(count, 0)));
  if (!SpaceAddress(space, address, count, at) ||
      target_->Read(space, at, static_cast<uint32_t>(count), bytes.data()) != TSimStatus::Ok)
    return "false Address out of range";
  std::string s = "true";
  for (uint8_t b : bytes) s += " " + std::to_string(b);
  return s;
}

std::string TMdbGate::Write(const std::string& flag, int64_t address, int64_t value) {
  TSimSpace space;
  if (flag == "/p") space = TSimSpace::Program;
  else if (flag == "/e") space = TSimSpace::Eeprom;
  else if (flag == "/r") space = TSimSpace::Data;
  else return "false Unknown memory " + flag;
  if (running_) return "false Target is running";
  // The value's bytes, most significant first, as few as it needs.
  const uint64_t v = static_cast<uint64_t>(value) & 0xFFFFFFFFu;
  const int n = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
  uint8_t bytes[4];
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  uint32_t at;
  if (!SpaceAddress(space, address, n, at) || target_->Write(space, at, bytes, static_cast<uint32_t>(n)) != TSimStatus::Ok)
    return "false Address out of range";
  if (space != TSimSpace::Data && !SaveSimChip(*target_)) return "false Cannot keep the chip's memories";
  return "true ";
}

// Erases the chip and programs it from an Intel HEX file, as the tool does.
std::string TMdbGate::Program(const std::string& fileName) {
  if (tool_.empty()) return "false No tool selected";
  if (running_) return "false Target is running";
  TSimHexImage image;
  const THexLoadResult loaded = LoadIntelHexFile(LocalPath(fileName), image);
  switch (loaded.Error) {
    case THexLoadError::None: break;
    case THexLoadError::Open: return "false Cannot open " + fileName;
    case THexLoadError::Checksum: return "false Bad checksum in line " + std::to_string(loaded.Line);
    case THexLoadError::UnexpectedEnd: return "false No end record";
    case THexLoadError::Format: return "false Bad record in line " + std::to_string(loaded.Line);
  }
  target_->Erase();
  const bool placed = target_->Program(image) == TSimStatus::Ok;
  if (!SaveSimChip(*target_)) return "false Cannot keep the chip's memories";
  return placed ? "true " : "false Address out of range";
}

void TMdbGate::Log(const std::string& line) {
  if (logPath_.empty()) return;
  std::ofstream out(LocalPath(logPath_), std::ios::binary | std::ios::app);
  out << line << "\r\n";  // best effort, as MPLAB X's own log
}

}  // namespace pdsim
