// A progress callback written the host's way (see progress_probe.cpp), what
// it received in its first call (the status text copied) and its call count.
#pragma once

#include <cstdint>

extern "C" void HostProgressProbe();
extern "C" volatile uint32_t g_probeEax, g_probeEdx, g_probeEcx;
extern "C" volatile int32_t g_probeCalls;
extern "C" volatile unsigned char g_probeText[256];
