/*
 * Adapts the generic tool binding to the ICD 2's DLL. Binding tolerates missing PGMErase and
 * PGMBlankCheck, and the accessors then hand out C-linkage emulations built on
 * DBTGetMemoryParameters with DBTWriteMemory or DBTReadMemory. Verify is always answered by a
 * refusal. The emulations receive only the tool handle, so they reach the bound functions through
 * a process-wide pointer to the current ICD 2 object.
 */
#include "tooldll/tool_apis.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/text.h"

namespace tooldll {

namespace {

// Set by each constructor, so the newest ICD 2 object is the one the emulations use.
std::atomic<TICD2Api*> g_currentIcd2Api{nullptr};

const char kIcd2Name[] = "ICD2";

// The tool's code for a memory parameter it could not give.
constexpr int32_t kMemoryParameterFailed = static_cast<int32_t>(0x81000002);

// The program memory range the DLL reports, and the result: the DLL's own
// failure, or the memory-parameter failure when it reports no bytes -- an
// erase or blank check over nothing would answer success for a memory it
// never touched.
int32_t ProgramRange(TDBTGetMemoryParameters parameters, TToolHandle handle, uint32_t& start, uint32_t& size) {
  // The call requires both byte outputs, but their values are ignored here.
  uint8_t byte1 = 0, byte2 = 0;
  const int32_t result = parameters(handle, ToolMemProgram, &start, &size, &byte1, &byte2);
  if (result < 0) return result;
  // For example, a result of 0 with size 0 returns kMemoryParameterFailed instead of success.
  return size == 0 ? kMemoryParameterFailed : result;
}

}  // namespace

TICD2Api* CurrentIcd2Api() { return g_currentIcd2Api.load(); }

std::unique_ptr<TMpLabToolApi> CreateToolApi(const std::string& toolDll, const std::string& toolName) {
  if (SameText(toolDll, kIcd2ToolDll)) return std::make_unique<TICD2Api>(toolDll, toolName);
  return std::make_unique<TMpLabToolApi>(toolDll, toolName);
}

TICD2Api::TICD2Api(std::string toolDll, std::string toolName)
    : TMpLabToolApi(std::move(toolDll), std::move(toolName)) {
  g_currentIcd2Api.store(this);
}

TICD2Api::~TICD2Api() {
  TICD2Api* self = this;
  // Clears the pointer only if it still names this object, so destroying an older object leaves a
  // newer one reachable.
  g_currentIcd2Api.compare_exchange_strong(self, nullptr);
}


void* TICD2Api::BindFunction(const std::string& Name) {
  try {
    return TMpLabToolApi::BindFunction(Name);
  } catch (const EMpToolFunctionMissing&) {
    // Only these two may be absent: the null entry makes the accessors below substitute
    // emulations, while any other missing name still fails the whole load.
    if (Name == "PGMErase" || Name == "PGMBlankCheck") return nullptr;
    throw;
  }
}

TPGMFunction TICD2Api::PGMErase() {
  TPGMFunction entry = TMpLabToolApi::PGMErase();
  return entry ? entry : &Icd2EraseEmulation;
}

TPGMFunction TICD2Api::PGMBlankCheck() {
  TPGMFunction entry = TMpLabToolApi::PGMBlankCheck();
  return entry ? entry : &Icd2BlankCheckEmulation;
}

// Used even when the DLL exports PGMVerify, because the bound entry is never consulted.
TPGMFunction TICD2Api::PGMVerify() { return &Icd2VerifyRefusal; }

extern "C" {

int32_t TOOLCALL Icd2EraseEmulation(TToolHandle handle, uint32_t) {
  TICD2Api* api = CurrentIcd2Api();
  if (!api) return 0;
  TDBTGetMemoryParameters parameters = api->DBTGetMemoryParameters();
  TDBTWriteMemory write = api->DBTWriteMemory();
  if (!parameters || !write) return ToolResultNotLoaded;
  uint32_t start = 0, size = 0;
  if (const int32_t range = ProgramRange(parameters, handle, start, size); range < 0) return range;
  // Erasing writes 0xFF over the whole reported program range.
  std::vector<uint8_t> erased(size, 0xFF);
  uint32_t done = 0;
  return write(handle, ToolMemProgram, start, size, erased.data(), &done);
}

int32_t TOOLCALL Icd2BlankCheckEmulation(TToolHandle handle, uint32_t) {
  TICD2Api* api = CurrentIcd2Api();
  if (!api) throw ENotSupported(kIcd2Name);
  TDBTGetMemoryParameters parameters = api->DBTGetMemoryParameters();
  TDBTReadMemory read = api->DBTReadMemory();
  if (!parameters || !read) return ToolResultNotLoaded;
  uint32_t start = 0, size = 0;
  if (const int32_t range = ProgramRange(parameters, handle, start, size); range < 0) return range;
  std::vector<uint8_t> bytes(size);
  uint32_t done = 0;
  const int32_t r = read(handle, ToolMemProgram | ToolMemReadFlag, start, size, bytes.data(), &done);
  if (r != 0) return r;
  // A short read counts as not blank (1), just like any byte other than 0xFF.
  if (done != size) return 1;
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; }) ? 0 : 1;
}

int32_t TOOLCALL Icd2VerifyRefusal(TToolHandle, uint32_t) { throw ENotSupported(kIcd2Name); }

}  // extern "C"

}  // namespace tooldll
