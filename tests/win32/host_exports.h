// Every export as the host IDE declares it, written out apart from the
// drivers' own export table so the tests hold the DLLs to the host's view;
// and a driver DLL loaded by path and called the host's way against it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host_call.h"

// The kinds of an export's arguments in the host's order, one letter each:
//   x  ignored slot                     v  a value (address, count, port, mode)
//   S  short string (a path)            E  error buffer       M  its maximum length
//   T  short string written back        N  its maximum length (the target's name)
//   B  text buffer written back         Z  its size in bytes (the verification results)
//   o  pointer the export writes through
//   f  flags byte the export reads and writes
//   d  host data to write               r  target settings record
//   c  host callback kept for later     p  progress callback
// and the result: 'b' Boolean in AL, 'i' 32-bit integer in EAX, 'n' none.
struct THostExport {
  const char* args;
  char result;
  size_t ArgumentCount() const { return std::char_traits<char>::length(args); }
};

inline const std::map<std::string, THostExport> kAllExports = {
    {"DBG_ADD_LOG_MSG", {"", 'n'}},
    {"DBG_CALC_CHECKSUM", {"xxEM", 'b'}},
    {"DBG_CALIBRATE_TARGET", {"xxEMx", 'b'}},
    {"DBG_CLEAR_BREAK", {"vEM", 'b'}},
    {"DBG_CLEAR_BREAK1", {"vEMx", 'b'}},
    {"DBG_CLEAR_RAM_BREAK", {"xEMx", 'b'}},
    {"DBG_DISCONNECT", {"EM", 'b'}},
    {"DBG_DLL_VERSION", {"o", 'n'}},
    {"DBG_DOWNLOAD_TO_TARGET", {"SxpEM", 'b'}},
    {"DBG_DOWNLOAD_TO_TARGET1", {"SxpEMv", 'b'}},
    {"DBG_ERASE_CHIP", {"xEM", 'b'}},
    {"DBG_ESTABLISH_COMMUNICATION", {"SEM", 'b'}},
    {"DBG_ESTABLISH_COMMUNICATION1", {"SEM", 'b'}},
    {"DBG_FINISHLOG", {"", 'b'}},
    {"DBG_FORCE_CHIP", {"xEM", 'b'}},
    {"DBG_GANG_SET_LEDS", {"xEM", 'b'}},
    {"DBG_GET_CLOCK_SPEED", {"xxEM", 'b'}},
    {"DBG_GET_DEVICE_ID", {"xxxEM", 'b'}},
    {"DBG_GET_DEVICE_INFO", {"o", 'b'}},
    {"DBG_GET_OPTIONS", {"oo", 'b'}},
    {"DBG_GET_SUPPORTED_TARGETS", {"ooEM", 'b'}},
    {"DBG_GET_TARGET_NAME", {"TNxEM", 'b'}},
    {"DBG_GET_VERIFICATION_RESULTS", {"BZox", 'b'}},
    {"DBG_GO", {"ofoEM", 'b'}},
    {"DBG_GO1", {"ofoEMx", 'b'}},
    {"DBG_GO2", {"oxoEMx", 'b'}},
    {"DBG_HALT", {"EM", 'b'}},
    {"DBG_WREN_CHECK", {"", 'b'}},
    {"DBG_ICD_RESET", {"EM", 'b'}},
    {"DBG_IS_PORT_AVALIBLE", {"v", 'b'}},
    {"DBG_LAUNCH_CONFIGURATION", {"xxxx", 'b'}},
    {"DBG_LOCK", {"", 'b'}},
    {"DBG_RAVEN_BUTTON_CONTROL", {"xEM", 'b'}},
    {"DBG_RAVEN_BUTTON_PRESSED", {"xEM", 'b'}},
    {"DBG_RAVEN_CHECK", {"", 'b'}},
    {"DBG_RAVEN_DEACTIVATE", {"xEM", 'b'}},
    {"DBG_RAVEN_PRODUCTION", {"EM", 'b'}},
    {"DBG_RAVEN_PRODUCTION_TEST", {"EM", 'b'}},
    {"DBG_RAVEN_SET_STATUS", {"xEM", 'b'}},
    {"DBG_RAVEN_SET_TARGET", {"vvEM", 'b'}},
    {"DBG_MCLR_VDD", {"EM", 'b'}},
    {"DBG_MODIFY_EEPROM", {"vvdEM", 'b'}},
    {"DBG_MODIFY_ROM", {"vvdEM", 'b'}},
    {"DBG_NAME", {"o", 'n'}},
    {"DBG_PASSTHROUGH", {"EM", 'b'}},
    {"DBG_QUERY_TARGET_STATUS", {"", 'i'}},
    {"DBG_READ_CONFIGURATION", {"xxxxEM", 'b'}},
    {"DBG_READ_DEVICE_ID", {"xo", 'b'}},
    {"DBG_READ_EEPROM", {"xvvoEM", 'b'}},
    {"DBG_READ_HSTACK", {"xxxEM", 'b'}},
    {"DBG_READ_RAM", {"vvoEM", 'b'}},
    {"DBG_READ_RAM2", {"vvoEM", 'b'}},
    {"DBG_READ_REVISION", {"oEM", 'b'}},
    {"DBG_READ_ROM", {"xvvoEM", 'b'}},
    {"DBG_READ_STACK", {"vvEM", 'b'}},
    {"DBG_READ_VDD", {"xoEM", 'b'}},
    {"DBG_RESET", {"EM", 'b'}},
    {"DBG_RUN", {"EM", 'b'}},
    {"DBG_SEND_LL_COMMAND", {"xxxxEM", 'b'}},
    {"DBG_SEND_TARGET_INPUT", {"xEM", 'b'}},
    {"DBG_SET18FJCHIP", {"xEM", 'b'}},
    {"DBG_SET_BREAK", {"vEM", 'b'}},
    {"DBG_SET_BREAK1", {"vEMxx", 'b'}},
    {"DBG_SET_BREAK_MODE", {"xEM", 'b'}},
    {"DBG_SET_BURN_MODE", {"xEM", 'b'}},
    {"DBG_SET_DIRECTORY", {"", 'b'}},
    {"DBG_SET_ERASE_MODE", {"xxEM", 'b'}},
    {"DBG_SET_PROGRAMMING_VOLTAGE", {"xEM", 'b'}},
    {"DBG_SET_RAM_BREAK", {"xxxEMxx", 'b'}},
    {"DBG_SET_SLOT", {"xEM", 'b'}},
    {"DBG_SET_TARGET_ERROR_CALLBACK", {"cEM", 'b'}},
    {"DBG_SET_TARGET_MODE", {"rEM", 'b'}},
    {"DBG_SET_TARGET_OUTPUT", {"", 'b'}},
    {"DBG_SET_WARNING_CALLBACK", {"cEM", 'b'}},
    {"DBG_STARTLOG", {"", 'b'}},
    {"DBG_START_BOOTLOADER", {"EM", 'b'}},
    {"DBG_STEP", {"ofxEM", 'b'}},
    {"DBG_STEP2", {"oxxEM", 'b'}},
    {"DBG_STOP", {"EM", 'b'}},
    {"DBG_TEST_COMM", {"EM", 'b'}},
    {"DBG_TEST_ICD", {"EM", 'b'}},
    {"DBG_TEST_ICD1", {"xxEM", 'b'}},
    {"DBG_TEST_PRODUCTION", {"xxxxxxxEM", 'b'}},
    {"DBG_TEST_TARGET", {"xxEM", 'b'}},
    {"DBG_UPDATE_FIRMWARE", {"SxEM", 'b'}},
    {"DBG_UPLOAD_FROM_TARGET", {"SpEM", 'b'}},
    {"DBG_VALID_RAM", {"xvoEM", 'b'}},
    {"DBG_VALID_RAM2", {"xvoEM", 'b'}},
    {"DBG_VERIFY_BLANK", {"xxpEM", 'b'}},
    {"DBG_VERIFY_HEX_FILE", {"SpEM", 'b'}},
    {"DBG_WRITE_EEPROM", {"xvvdEM", 'b'}},
    {"DBG_WRITE_HSTACK", {"xxxEM", 'b'}},
    {"DBG_WRITE_RAM", {"vvdEM", 'b'}},
    {"DBG_WRITE_RAM2", {"vvdEM", 'b'}},
    {"DBG_WRITE_REVISION", {"xEM", 'b'}},
    {"DBG_WRITE_ROM", {"xvvdEM", 'b'}},
};
