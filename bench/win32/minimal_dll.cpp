// The smallest DLL with the driver's calling convention and two of its
// exports, for comparison in the Windows export benchmark: DBG_NAME writes a
// fixed short string, DBG_TEST_COMM does nothing and answers false.
#include <cstdint>
#include <cstring>

#include "platform/hostcall.h"

extern "C" {

void HOSTCALL DBG_NAME(void* out) __asm__("_DBG_NAME");
void HOSTCALL DBG_NAME(void* out) {
  static const char name[] = "\x07Minimal";
  std::memcpy(out, name, sizeof name - 1);
}

bool HOSTCALL DBG_TEST_COMM(void* error, uint32_t maxLength) __asm__("_DBG_TEST_COMM");
bool HOSTCALL DBG_TEST_COMM(void*, uint32_t) { return false; }
}
