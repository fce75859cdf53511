/*
 * Holds the single sink pointer in an atomic, so installing it and using it need no lock.
 */
#include "platform/diagnostic_log.h"

#include <atomic>

namespace {
std::atomic<TDiagnosticLineSink> g_sink{nullptr};
}

void DiagnosticLine(std::string_view text) {
  if (TDiagnosticLineSink sink = g_sink.load()) sink(text);
}

TDiagnosticLineSink SetDiagnosticLineSink(TDiagnosticLineSink sink) { return g_sink.exchange(sink); }
