// Programming: download, verify, blank check, verification results, erase,
// read-back into a hex file, and patching program memory and data EEPROM.
#include <cstring>
#include <string>
#include <vector>

#include "api/command.h"
#include "api/debug_log.h"
#include "api/export_frame.h"
#include "api/export_support.h"
#include "api/exports_impl.h"
#include "device/tool_family.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/shortstring.h"

namespace {

// Verify, blank check and read-back: where the tool can, no session check;
// errors are caught and reported.
constexpr TCommandRow LongOperation(const char* guard, bool TToolCapabilities::*needs) {
  return {.guard = guard, .session = TSessionCheck::None, .needs = needs, .catchErrors = true};
}

}  // namespace

namespace impl {

bool DBG_DOWNLOAD_TO_TARGET1(void* fileName, TProgressCallback progress, void* e, uint32_t m, uint8_t option) {
  const std::string file = ReadShortString(fileName);
  return RunCommand({.entry = "DBG_DOWNLOAD_TO_TARGET1",
                     .guard = "DBG_DOWNLOAD_TO_TARGET1",
                     .exit = "DONE->DBG_DOWNLOAD_TO_TARGET"},
                    e, m, [&](TErrorBufferRef b) {
                      TProgressScope scope(progress, "Downloading");
                      return GetToolInterface().DownloadToTarget(file, option, b);
                    });
}

bool DBG_DOWNLOAD_TO_TARGET(void* fileName, TProgressCallback progress, void* e, uint32_t m) {
  return DBG_DOWNLOAD_TO_TARGET1(fileName, progress, e, m, 1);
}

// Native verify and blank check: errors are caught and reported, a mismatch
// shows only in the verification results.
bool DBG_VERIFY_HEX_FILE(void* fileName, TProgressCallback progress, void* e, uint32_t m) {
  const std::string file = ReadShortString(fileName);
  return RunCommand(LongOperation("DBG_VERIFY_HEX_FILE", &TToolCapabilities::verifiesOnRequest), e, m, [&](TErrorBufferRef) {
    TProgressScope scope(progress, "Verifying target matches " + file);
    GetToolInterface().VerifyHexFile(file, {});
    return true;
  });
}

bool DBG_VERIFY_BLANK(TProgressCallback progress, void* e, uint32_t m) {
  return RunCommand(LongOperation("DBG_VERIFY_BLANK", &TToolCapabilities::blankChecks), e, m, [&](TErrorBufferRef) {
    TProgressScope scope(progress, "Verifying Target Blank");
    GetToolInterface().VerifyBlank({});
    return true;
  });
}

bool DBG_GET_VERIFICATION_RESULTS(void* text, int32_t size, void* length) {
  std::string all;
  for (const std::string& line : GetToolInterface().GetVerificationResults()) all += line + "\r\n";
  StoreOut<int32_t>(length, static_cast<int32_t>(all.size()));
  const uint32_t n = static_cast<uint32_t>(size);
  if (n > 0 && text) std::memcpy(text, all.data(), std::min<size_t>(n, all.size()));
  return true;
}

// Unguarded.
bool DBG_ERASE_CHIP(void* e, uint32_t m) {
  return RunCommand({}, e, m, [](TErrorBufferRef b) { return GetToolInterface().EraseChip(b); });
}

// The Java-bridge builds cannot read the chip back: they say so rather than
// answer true over an empty file.
bool DBG_UPLOAD_FROM_TARGET(void* fileName, TProgressCallback progress, void* e, uint32_t m) {
  const std::string file = ReadShortString(fileName);
  return RunCommand(LongOperation("DBG_UPLOAD_FROM_TARGET", &TToolCapabilities::readsBackProgramMemory), e, m, [&](TErrorBufferRef) {
    // The image goes into a new file beside the host's, which takes the
    // host's file's place only when the whole upload succeeded: a failed
    // upload leaves the file that was there whole (and the new one is
    // removed). The file comes first: a folder that cannot take it touches
    // no tool state, not even the progress handler.
    IPlatform& p = Platform();
    TReplacingOutFile out(file);
    if (uint32_t code = out.CreateError()) throw EFileError(p.SystemErrorText(code));
    TProgressScope scope(progress, "Uploading from target");
    // A region the tool could not read fails the upload with the tool's text.
    const bool read = GetToolInterface().UploadFromTarget(out.Stream(), {});
    if (!out.Close()) throw EFileError(p.SystemErrorText(p.LastErrorCode()));
    if (!read) throw EDriverError(LastErrorText());
    if (uint32_t code = out.Commit()) throw EFileError(p.SystemErrorText(code));
    return true;
  });
}

bool DBG_MODIFY_ROM(int32_t address, int32_t count, void* data, void* e, uint32_t m) {
  return RunCommand({.guard = "DBG_MODIFY_ROM"}, e, m, [&](TErrorBufferRef b) {
    return GetToolInterface().ModifyRom(static_cast<uint32_t>(address), static_cast<uint32_t>(count),
                                        HostData(data, static_cast<uint32_t>(count)), b);
  });
}

bool DBG_MODIFY_EEPROM(uint16_t address, uint16_t count, void* data, void* e, uint32_t m) {
  return RunCommand({.guard = "DBG_MODIFY_EEPROM"}, e, m, [&](TErrorBufferRef b) {
    return GetToolInterface().ModifyEeprom(address, count, HostData(data, static_cast<uint32_t>(count)), b);
  });
}

}  // namespace impl
