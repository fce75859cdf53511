#include "api/export_support.h"

#include "builds/build_identity.h"
#include "platform/shortstring.h"

TToolBuffer ToolBuffer(void* e, uint32_t m) {
  if (ThisBuild().IsJavaBridge()) return {e, m};
  return {nullptr, 0};
}

std::string LastErrorText() { return GetToolInterface().GetLastErrorText(); }

void ReportLastErrorIfNative(void* e, uint32_t m) {
  if (ThisBuild().IsNative()) ReportText(LastErrorText(), e, m);
}

TProgressScope::TProgressScope(TProgressCallback callback, const std::string& defaultText) {
  if (!callback) return;
  handler_ = std::make_unique<TCallbackHandler>(callback, defaultText);
  GetToolInterface().SetProgressHandler(handler_.get());
}

TProgressScope::~TProgressScope() {
  if (!handler_) return;
  GetToolInterface().ClearProgressHandler();
  handler_.reset();
}
