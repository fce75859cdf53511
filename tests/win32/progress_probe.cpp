#include "progress_probe.h"

// A progress callback as the host writes it: it takes its three arguments
// from EAX, EDX and ECX and returns with a plain ret (no stack arguments).
// It records them and counts its calls.
asm(R"(
    .text
    .globl _HostProgressProbe
_HostProgressProbe:
    movl  %eax, _g_probeEax
    movl  %edx, _g_probeEdx
    movl  %ecx, _g_probeEcx
    lock incl _g_probeCalls
    ret
)");

extern "C" {
volatile uint32_t g_probeEax = 0, g_probeEdx = 0, g_probeEcx = 0;
volatile int32_t g_probeCalls = 0;
}
