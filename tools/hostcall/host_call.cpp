#include "host_call.h"

// uint32_t HostCallRaw(const void* fn, const uint32_t* args, uint32_t count,
//                      int32_t* imbalance)   -- cdecl
// EBX keeps the stack pointer from before the pushes (the callee must
// preserve EBX, ESI, EDI and EBP); after the call ESP must be back there.
asm(R"(
    .text
    .globl _HostCallRaw
_HostCallRaw:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    movl  %esp, %ebx
    movl  $3, %edi
1:
    cmpl  %ecx, %edi
    jae   2f
    pushl (%esi,%edi,4)
    incl  %edi
    jmp   1b
2:
    movl  8(%ebp), %edi
    movl  0(%esi), %eax
    movl  4(%esi), %edx
    movl  8(%esi), %ecx
    call  *%edi
    movl  %ebx, %ecx
    subl  %esp, %ecx
    movl  20(%ebp), %edx
    movl  %ecx, (%edx)
    movl  %ebx, %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");

extern "C" uint32_t HostCallRaw(const void* fn, const uint32_t* args, uint32_t count, int32_t* imbalance);

THostCallResult HostCall(const void* function, const std::vector<uint32_t>& args) {
  std::vector<uint32_t> slots = args;
  uint32_t count = static_cast<uint32_t>(slots.size());
  while (slots.size() < 3) slots.push_back(0xCCCCCCCC);  // unused registers
  THostCallResult r{};
  r.eax = HostCallRaw(function, slots.data(), count, &r.stackImbalance);
  return r;
}
