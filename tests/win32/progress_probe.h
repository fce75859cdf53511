// A progress callback written the host's way (see progress_probe.cpp) and
// what it received last.
#pragma once

#include <cstdint>

extern "C" void HostProgressProbe();
extern "C" volatile uint32_t g_probeEax, g_probeEdx, g_probeEcx;
extern "C" volatile int32_t g_probeCalls;
