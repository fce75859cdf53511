// Programming: download, verify, blank check, verification results, erase,
// read-back into a hex file, and patching program memory and data EEPROM.
#include <cstring>
#include <string>
#include <vector>

#include "api/debug_log.h"
#include "api/export_frame.h"
#include "api/export_support.h"
#include "api/exports_impl.h"
#include "device/tool_family.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/shortstring.h"

namespace {

// Native verify and blank check: errors are caught and reported, a mismatch
// shows only in the verification results.
template <typename F>
bool NativeCheck(std::string_view guard, TProgressCallback progress, const std::string& text, void* e, uint32_t m,
                 F check) {
  TGuardClaim claim(guard, e, m);
  if (!claim) return false;
  if (IsJavaBridgeRevision()) {
    ReportText(kNotSupported, e, m);
    return false;
  }
  return RunExport<bool>(e, m, [&] {
    TProgressScope scope(progress, text);
    check();
    return true;
  });
}

template <typename F>
bool ModifyCommand(std::string_view guard, void* e, uint32_t m, F modify) {
  TGuardClaim claim(guard, e, m);
  if (!claim || !CommunicationUp()) return false;
  TErrorBufferRef b = ToolBuffer(e, m);
  bool answer = modify(b);
  ReportLastErrorIfNative(e, m);
  return answer;
}

}  // namespace

namespace impl {

bool DBG_DOWNLOAD_TO_TARGET1(void* fileName, TProgressCallback progress, void* e, uint32_t m, uint8_t option) {
  const std::string file = ReadShortString(fileName);
  TDebugLog::LogLine("DBG_DOWNLOAD_TO_TARGET1");
  bool answer = false;
  {
    TGuardClaim claim("DBG_DOWNLOAD_TO_TARGET1", e, m);
    if (claim && CommunicationUp()) {
      {
        TProgressScope scope(progress, "Downloading");
        TErrorBufferRef b = ToolBuffer(e, m);
        answer = GetToolInterface().DownloadToTarget(file, option, b);
      }
      ReportLastErrorIfNative(e, m);
    }
  }
  TDebugLog::LogLine("DONE->DBG_DOWNLOAD_TO_TARGET");
  return answer;
}

bool DBG_DOWNLOAD_TO_TARGET(void* fileName, TProgressCallback progress, void* e, uint32_t m) {
  return DBG_DOWNLOAD_TO_TARGET1(fileName, progress, e, m, 1);
}

bool DBG_VERIFY_HEX_FILE(void* fileName, TProgressCallback progress, void* e, uint32_t m) {
  const std::string file = ReadShortString(fileName);
  return NativeCheck("DBG_VERIFY_HEX_FILE", progress, "Verifying target matches " + file, e, m,
                     [&] { GetToolInterface().VerifyHexFile(file, {}); });
}

bool DBG_VERIFY_BLANK(TProgressCallback progress, void* e, uint32_t m) {
  return NativeCheck("DBG_VERIFY_BLANK", progress, "Verifying Target Blank", e, m,
                     [] { GetToolInterface().VerifyBlank({}); });
}

bool DBG_GET_VERIFICATION_RESULTS(void* text, int32_t size, void* length) {
  std::string all;
  for (const std::string& line : GetToolInterface().GetVerificationResults()) all += line + "\r\n";
  StoreOut<int32_t>(length, static_cast<int32_t>(all.size()));
  const uint32_t n = static_cast<uint32_t>(size);
  if (n > 0 && text) std::memcpy(text, all.data(), std::min<size_t>(n, all.size()));
  return true;
}

bool DBG_ERASE_CHIP(void* e, uint32_t m) {
  if (!CommunicationUp()) return false;
  TErrorBufferRef b = ToolBuffer(e, m);
  bool answer = GetToolInterface().EraseChip(b);
  ReportLastErrorIfNative(e, m);
  return answer;
}

bool DBG_UPLOAD_FROM_TARGET(void* fileName, TProgressCallback progress, void* e, uint32_t m) {
  const std::string file = ReadShortString(fileName);
  TGuardClaim claim("DBG_UPLOAD_FROM_TARGET", e, m);
  if (!claim) return false;
  if (IsJavaBridgeRevision()) {
    // These builds cannot read the chip back: say so rather than answer
    // true over an empty file.
    ReportText(kNotSupported, e, m);
    return false;
  }
  return RunExport<bool>(e, m, [&] {
    TProgressScope scope(progress, "Uploading from target");
    IPlatform& p = Platform();
    std::unique_ptr<IOutFile> out = p.CreateOutFile(file);
    if (!out) throw EFileError(p.SystemErrorText(p.LastErrorCode()));
    GetToolInterface().UploadFromTarget(*out, {});
    if (!out->Close()) throw EFileError(p.SystemErrorText(p.LastErrorCode()));
    return true;
  });
}

bool DBG_MODIFY_ROM(int32_t address, int32_t count, void* data, void* e, uint32_t m) {
  return ModifyCommand("DBG_MODIFY_ROM", e, m, [&](TErrorBufferRef b) {
    return GetToolInterface().ModifyRom(static_cast<uint32_t>(address), static_cast<uint32_t>(count),
                                        static_cast<const uint8_t*>(data), b);
  });
}

bool DBG_MODIFY_EEPROM(uint16_t address, uint16_t count, void* data, void* e, uint32_t m) {
  return ModifyCommand("DBG_MODIFY_EEPROM", e, m, [&](TErrorBufferRef b) {
    return GetToolInterface().ModifyEeprom(address, count, static_cast<const uint8_t*>(data), b);
  });
}

}  // namespace impl
