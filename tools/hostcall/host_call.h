// Calls an export exactly as the host IDE does: arguments 1-3 in EAX, EDX,
// ECX, the rest pushed in declaration order, the callee removes them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

struct THostCallResult {
  uint32_t eax;
  // Bytes left on (positive) or taken from (negative) the stack by the
  // callee beyond its own stack arguments: 0 when it removed exactly them.
  int32_t stackImbalance;
  bool Bool() const { return (eax & 0xFF) != 0; }
  uint8_t Al() const { return static_cast<uint8_t>(eax & 0xFF); }
};

THostCallResult HostCall(const void* function, const std::vector<uint32_t>& args);
