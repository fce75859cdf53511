// Helpers shared by the export families that reach the tool interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/callback_handler.h"
#include "device/tool_interface.h"
#include "platform/error_buffer.h"
#include "platform/hostcall.h"

// The tool interface's last error text ("Success" already turned into "").
std::string LastErrorText();

// A progress handler for one long operation: created with the host's callback
// and a default text, installed in the tool interface, and on every way out
// removed from it and freed (which stops its thread) before the export
// returns. A null callback is never called: the operation then runs without
// a handler.
class TProgressScope {
 public:
  TProgressScope(TProgressCallback callback, const std::string& defaultText);
  ~TProgressScope();
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  std::unique_ptr<TCallbackHandler> handler_;
};

// The host's data to write. A null pointer with a count raises (the export
// then answers false with this text) before any memory or the tool is touched.
inline constexpr const char* kNoDataText = "No data to write: the data pointer is null";
const uint8_t* HostData(const void* data, uint32_t count);

// Writes a value through a host pointer; a null pointer is not written.
template <typename T>
void StoreOut(void* out, T value) {
  if (out) __builtin_memcpy(out, &value, sizeof value);
}
