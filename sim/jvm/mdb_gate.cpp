// The MDB command gate of the stand-in jvm.dll.
#include "mdb_gate.h"

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <filesystem>
#include <fstream>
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
  static TMdbGate gate;
  return gate;
}

void TMdbGate::Reset() {
  memories_[0].assign(128 * 1024, 0xFF);
  memories_[1].assign(16, 0xFF);
  memories_[2].assign(8, 0x00);
  memories_[3].assign(1024, 0xFF);
  memories_[4].assign(4096, 0x00);
  breakpoints_.clear();
  recorded_.clear();
  scripts_.clear();
  holds_.clear();
  capacity_ = 3;
  runPolls_ = 2;
  running_ = false;
  pc_ = 0;
  device_.clear();
  tool_.clear();
  powerEnabled_ = false;
  voltage_.clear();
  logPath_.clear();
}

bool TMdbGate::Control(const std::string& setting) {
  std::vector<std::string> w = Words(setting);
  if (w.size() >= 2 && (w[0] == "throw" || w[0] == "reply")) {
    // The text is everything after the prefix word.
    size_t at = setting.find(w[1], setting.find(w[0]) + w[0].size()) + w[1].size();
    std::string text = at < setting.size() ? setting.substr(at + 1) : "";
    scripts_.push_back({w[1], w[0] == "throw", text});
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

std::string TMdbGate::Execute(const std::string& command) {
  std::vector<std::string> w = Words(command);
  if (w.empty()) return "false Unknown command: " + command;
  try {
    const std::string& c = w[0];
    if (c == "log") {
      logPath_ = Unquote(Trim(command.substr(4)));
      return "true ";
    }
    if (c == "Device") {
      device_ = command.substr(7);
      return "true ";
    }
    if (c == "Hwtool") {
      if (device_.empty()) return "false No device selected";
      tool_ = w.at(1);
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
        voltage_ = w[2];
        return "true ";
      }
      return "false Unknown option " + command.substr(4);
    }
    if (c == "Program") return Program(Unquote(Trim(command.substr(8))));
    if (c == "Erase") {
      std::fill(memories_[0].begin(), memories_[0].end(), 0xFF);
      std::fill(memories_[1].begin(), memories_[1].end(), 0xFF);
      std::fill(memories_[3].begin(), memories_[3].end(), 0xFF);
      return "true ";
    }
    if (c == "Read") {
      const int64_t code = Number(w.at(3));
      if (code < 0 || code > 4) throw TBadCommand{};
      return Read(Number(w.at(1)), Number(w.at(2)), static_cast<int>(code));
    }
    if (c == "Write") return Write(w.at(1), Number(w.at(2)), Number(w.at(3)));
    if (c == "Break") return SetBreakpoint(Number(w.at(1).substr(1)));
    if (c == "DeleteA") {
      const int64_t address = Number(w.at(1));
      return breakpoints_.erase(address) ? "true " : "false No breakpoint at " + std::to_string(address);
    }
    if (c == "SBP") return "true " + std::to_string(capacity_);
    if (c == "Run") {
      running_ = true;
      pollsLeft_ = runPolls_;
      return "true ";
    }
    if (c == "Halt") {
      running_ = false;
      return "true ";
    }
    if (c == "stepi") {
      if (running_) return "false Target is running";
      pc_ += 2;
      return "true ";
    }
    if (c == "Reset") {
      running_ = false;
      pc_ = 0;
      return "true ";
    }
    if (c == "GetPC") return "true " + std::to_string(ProgramCounter());
    if (c == "Disconnect") {
      running_ = false;
      tool_.clear();
      return "true ";
    }
    return "false Unknown command: " + command;
  } catch (const TBadCommand&) {
  } catch (const std::logic_error&) {  // a missing word or a malformed number
  }
  return "false Bad command: " + command;
}

int64_t TMdbGate::ProgramCounter() {
  if (!running_) return pc_;
  if (breakpoints_.empty() || pollsLeft_-- > 0) return kRunningPc;
  auto next = breakpoints_.upper_bound(pc_);
  pc_ = next != breakpoints_.end() ? next->first : breakpoints_.begin()->first;
  running_ = false;
  return pc_;
}

std::string TMdbGate::SetBreakpoint(int64_t address) {
  auto existing = breakpoints_.find(address);
  int number;
  if (existing == breakpoints_.end()) {
    if (static_cast<int>(breakpoints_.size()) >= capacity_) return "true -2";
    // The lowest number not in use.
    auto used = [&](int n) {
      for (const auto& b : breakpoints_)
        if (b.second == n) return true;
      return false;
    };
    number = 1;
    while (used(number)) ++number;
    breakpoints_[address] = number;
  } else {
    number = existing->second;
  }
  return "true Breakpoint " + std::to_string(number) + " at 0x" + Hex(address);
}

std::string TMdbGate::Read(int64_t address, int64_t count, int code) {
  const std::vector<uint8_t>& m = memories_[code];
  if (address < 0 || count < 0 || address + count > static_cast<int64_t>(m.size())) return "false Address out of range";
  std::string s = "true";
  for (int64_t i = 0; i < count; ++i) s += " " + std::to_string(m[static_cast<size_t>(address + i)]);
  return s;
}

std::string TMdbGate::Write(const std::string& flag, int64_t address, int64_t value) {
  int code;
  if (flag == "/p") code = 0;
  else if (flag == "/e") code = 3;
  else if (flag == "/r") code = 4;
  else return "false Unknown memory " + flag;
  // The value's bytes, most significant first, as few as it needs.
  const uint64_t v = static_cast<uint64_t>(value) & 0xFFFFFFFFu;
  const int n = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
  std::vector<uint8_t>& m = memories_[code];
  if (address < 0 || address + n > static_cast<int64_t>(m.size())) return "false Address out of range";
  for (int i = 0; i < n; ++i) m[static_cast<size_t>(address + i)] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  return "true ";
}

// Loads an Intel HEX file into program memory.
std::string TMdbGate::Program(const std::string& fileName) {
  if (tool_.empty()) return "false No tool selected";
  std::ifstream in(LocalPath(fileName), std::ios::binary);
  if (!in) return "false Cannot open " + fileName;
  int64_t base = 0;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty()) continue;
    if (line[0] != ':' || line.size() < 11) return "false Bad record: " + line;
    auto hex = [&](size_t at, size_t n) { return static_cast<int>(std::stoul(line.substr(at, n), nullptr, 16)); };
    const int count = hex(1, 2), offset = hex(3, 4), type = hex(7, 2);
    std::vector<uint8_t> data;
    for (int i = 0; i < count; ++i) data.push_back(static_cast<uint8_t>(hex(9 + 2 * i, 2)));
    if (type == 1) break;
    if (type == 4) base = static_cast<int64_t>((data.at(0) << 8) | data.at(1)) << 16;
    if (type == 2) base = static_cast<int64_t>((data.at(0) << 8) | data.at(1)) << 4;
    if (type != 0) continue;
    for (int i = 0; i < count; ++i) {
      const int64_t address = base + offset + i;
      if (address < static_cast<int64_t>(memories_[0].size())) memories_[0][static_cast<size_t>(address)] = data[i];
    }
  }
  return "true ";
}

void TMdbGate::Log(const std::string& line) {
  if (logPath_.empty()) return;
  std::ofstream out(LocalPath(logPath_), std::ios::binary | std::ios::app);
  out << line << "\r\n";  // best effort, as MPLAB X's own log
}

}  // namespace pdsim
