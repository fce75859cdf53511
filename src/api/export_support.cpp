/*
 * Supplies what exports use around tool calls: the tool interface's error text, a scoped progress
 * handler and the null-data check.
 */
#include "api/export_support.h"

#include "device/tool_family.h"
#include "platform/errors.h"
#include "platform/shortstring.h"

std::string LastErrorText() { return GetToolInterface().GetLastErrorText(); }

TProgressScope::TProgressScope(TProgressCallback callback, const std::string& defaultText) {
  if (!callback) return;
  handler_ = std::make_unique<TCallbackHandler>(callback, defaultText);
  handler_->Start();
  GetToolInterface().SetProgressHandler(handler_.get());
}

TProgressScope::~TProgressScope() {
  if (!handler_) return;
  // The handler is uninstalled before it is freed, so the tool interface never holds a pointer to
  // a destroyed handler.
  GetToolInterface().ClearProgressHandler();
  handler_.reset();
}

const uint8_t* HostData(const void* data, uint32_t count) {
  if (!data && count != 0) throw EDriverError(kNoDataText);
  return static_cast<const uint8_t*>(data);
}
