// The --json records checked by an independent validator (linux only, where
// Debian's python3-jsonschema runs): the exit status of validate_records.py
// for `lines` against dbghost.schema.json, -1 when it did not run.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "scratch_folder.h"

namespace dbghost {

inline int ValidateRecords(const std::string& lines) {
  TScratchFolder folder;
  const std::string file = folder.Write("records.jsonl", lines);
  const std::string command = std::string(PD_PYTHON) + " " + PD_TEST_DIR + "/validate_records.py " +
                              PD_DBGHOST_DIR + "/dbghost.schema.json " + file + " >&2";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace dbghost
#endif
