// The --json records of the ways a run ends outside a session, so that a
// parser never reads an empty stream: a usage error, a driver that does not
// load, a HEX file that cannot be used, a stop before the session, an
// internal error (the "error" record); the doctor's findings; the lists of
// drivers and chips.
#pragma once

#include <string>
#include <vector>

#include "doctor.h"
#include "json_report.h"

namespace dbghost {

// Why a run ended without a session; the record's "reason".
enum class TEndReason { Usage, Driver, Hex, Stopped, Internal, Serial };
// "usage", "driver", "hex", "stopped", "internal", "serial" (the serial numbers' state or log not usable)
const char* EndReasonName(TEndReason reason);

// {"record":"error","reason":...,"exitCode":...,"text":...}; the text without
// the "dbghost: " its human form starts with, and without trailing newlines.
TJsonRecord ErrorRecord(TEndReason reason, int exitCode, const std::string& text);

// {"record":"doctor","findings":[{"state":"ok|missing|problem","text":...}],"exitCode":...}
TJsonRecord DoctorRecord(const std::vector<TFinding>& findings, int exitCode);

// A text for a record: no trailing line ends.
std::string RecordText(const std::string& text);

}  // namespace dbghost
