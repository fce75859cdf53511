#include "api/export_support.h"

#include "device/tool_family.h"
#include "platform/shortstring.h"

TErrorBufferRef ToolBuffer(void* e, uint32_t m) {
  if (IsJavaBridgeRevision()) return {e, m};
  return {};
}

std::string LastErrorText() { return GetToolInterface().GetLastErrorText(); }

void ReportLastErrorIfNative(void* e, uint32_t m) {
  if (IsNativeRevision()) ReportText(LastErrorText(), e, m);
}

TProgressScope::TProgressScope(TProgressCallback callback, const std::string& defaultText) {
  if (!callback) return;
  handler_ = std::make_unique<TCallbackHandler>(callback, defaultText);
  handler_->Start();
  GetToolInterface().SetProgressHandler(handler_.get());
}

TProgressScope::~TProgressScope() {
  if (!handler_) return;
  GetToolInterface().ClearProgressHandler();
  handler_.reset();
}
