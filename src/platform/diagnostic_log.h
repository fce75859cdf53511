// Lines for the library's diagnostic log from the layers below the export
// layer, which owns the log: the export layer installs the sink when the
// library starts; until then the lines are dropped.
#pragma once

#include <string_view>

using TDiagnosticLineSink = void (*)(std::string_view text);

void DiagnosticLine(std::string_view text);
// Returns the previous sink; null drops the lines.
TDiagnosticLineSink SetDiagnosticLineSink(TDiagnosticLineSink sink);
