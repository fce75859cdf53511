#include "progress_probe.h"

// A progress callback as the host writes it: it takes its three arguments
// from EAX, EDX and ECX and returns with a plain ret (no stack arguments),
// keeping EBX, ESI, EDI and EBP. Of its first call it keeps the registers and
// a copy of the status text (the short string ECX points to lives only while
// the call lasts); it counts all its calls.
asm(R"(
    .text
    .globl _HostProgressProbe
_HostProgressProbe:
    cmpl  $0, _g_probeCalls
    jne   1f
    movl  %eax, _g_probeEax
    movl  %edx, _g_probeEdx
    movl  %ecx, _g_probeEcx
    pushl %esi
    pushl %edi
    pushl %ecx
    movl  %ecx, %esi
    movl  $_g_probeText, %edi
    movzbl (%esi), %ecx
    incl  %ecx
    cld
    rep movsb
    popl  %ecx
    popl  %edi
    popl  %esi
1:
    lock incl _g_probeCalls
    ret
)");

extern "C" {
volatile uint32_t g_probeEax = 0, g_probeEdx = 0, g_probeEcx = 0;
volatile int32_t g_probeCalls = 0;
volatile unsigned char g_probeText[256] = {0};
}
