// The 19 functions of an MPLAB 8 tool API DLL as the simulated DLLs export
// them (C calling convention, 32-bit arguments, negative results on failure),
// and four functions of the simulator's own through which tests see the
// simulated target's memories and whether it runs.
#pragma once

#include <cstdint>

#if defined(__i386__)
#define SIM_CDECL __attribute__((cdecl))
#else
#define SIM_CDECL
#endif

extern "C" {
typedef int32_t(SIM_CDECL* SimHaltCallback)(void* handle, int32_t haltCode);

int32_t SIM_CDECL DBTInitialize(const char* chipName, uint32_t flags, void* reserved, void** handle);
int32_t SIM_CDECL DBTUninitialize(void* handle);
int32_t SIM_CDECL DBTLoadFile(void* handle, uint32_t flags, const char* path);
int32_t SIM_CDECL DBTRun(void* handle, uint32_t mode);
int32_t SIM_CDECL DBTStep(void* handle);
int32_t SIM_CDECL DBTHalt(void* handle, uint32_t mode);
int32_t SIM_CDECL DBTReset(void* handle, uint32_t mode);
int32_t SIM_CDECL DBTGetPC(void* handle, uint32_t* pc);
int32_t SIM_CDECL DBTSetPC(void* handle, uint32_t pc);
int32_t SIM_CDECL DBTSetBreakpoint(void* handle, uint32_t address);
int32_t SIM_CDECL DBTClearBreakpoint(void* handle, uint32_t address);
int32_t SIM_CDECL DBTReadMemory(void* handle, uint32_t code, uint32_t start, uint32_t count, uint8_t* buffer,
                                uint32_t* done);
int32_t SIM_CDECL DBTWriteMemory(void* handle, uint32_t code, uint32_t start, uint32_t count, const uint8_t* buffer,
                                 uint32_t* done);
int32_t SIM_CDECL DBTGetMemoryParameters(void* handle, uint32_t code, uint32_t* start, uint32_t* size,
                                         uint8_t* wordBytes, uint8_t* erased);
int32_t SIM_CDECL DBTSetOnHaltCallback(void* handle, SimHaltCallback callback);
int32_t SIM_CDECL DBTGetSymbolAddress(void* handle, const char* symbol, uint32_t* address);
int32_t SIM_CDECL PGMErase(void* handle, uint32_t reserved);
int32_t SIM_CDECL PGMBlankCheck(void* handle, uint32_t reserved);
int32_t SIM_CDECL PGMVerify(void* handle, uint32_t reserved);

// The simulator's own: a space's bytes by byte offset from the space's start
// (the hex-file offset, but for an EEPROM whose bytes are words in a file;
// spaces numbered as TSimSpace: 0 program, 1 RAM, 2 EEPROM, 3 configuration,
// 4 device id); 0 on success, -1 without a target or out of range.
int32_t SIM_CDECL SimToolReadSpace(int32_t space, uint32_t offset, uint32_t count, uint8_t* out);
int32_t SIM_CDECL SimToolWriteSpace(int32_t space, uint32_t offset, uint32_t count, const uint8_t* bytes);
uint32_t SIM_CDECL SimToolSpaceSize(int32_t space);
// 1 while the target runs (its run thread has not reached a breakpoint and
// nobody halted it), 0 otherwise.
int32_t SIM_CDECL SimToolRunning(void);
}
