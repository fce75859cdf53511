// The functions of an MPLAB 8 tool API DLL as this library calls them: C
// calling convention, 32-bit arguments, a 32-bit signed result that is
// negative on failure. All but DBTInitialize take the tool handle first.
#pragma once

#include <cstdint>

#if defined(__i386__)
#define TOOLCALL __attribute__((cdecl))
#else
#define TOOLCALL
#endif

using TToolHandle = void*;

extern "C" {
// The halt callback the device registers: (tool handle, halt code) → 0.
typedef int32_t(TOOLCALL* THaltCallbackProc)(TToolHandle handle, int32_t haltCode);

typedef int32_t(TOOLCALL* TDBTInitialize)(const char* chipName, uint32_t flags, void* reserved, TToolHandle* handle);
typedef int32_t(TOOLCALL* TDBTUninitialize)(TToolHandle handle);
typedef int32_t(TOOLCALL* TDBTLoadFile)(TToolHandle handle, uint32_t flags, const char* fileName);
typedef int32_t(TOOLCALL* TDBTRun)(TToolHandle handle, uint32_t mode);
typedef int32_t(TOOLCALL* TDBTStep)(TToolHandle handle);
typedef int32_t(TOOLCALL* TDBTHalt)(TToolHandle handle, uint32_t mode);
typedef int32_t(TOOLCALL* TDBTReset)(TToolHandle handle, uint32_t mode);
typedef int32_t(TOOLCALL* TDBTGetPC)(TToolHandle handle, uint32_t* pc);
typedef int32_t(TOOLCALL* TDBTSetPC)(TToolHandle handle, uint32_t pc);
typedef int32_t(TOOLCALL* TDBTSetBreakpoint)(TToolHandle handle, uint32_t address);
typedef int32_t(TOOLCALL* TDBTClearBreakpoint)(TToolHandle handle, uint32_t address);
typedef int32_t(TOOLCALL* TDBTReadMemory)(TToolHandle handle, uint32_t memoryCode, uint32_t start, uint32_t count,
                                          uint8_t* buffer, uint32_t* done);
typedef int32_t(TOOLCALL* TDBTWriteMemory)(TToolHandle handle, uint32_t memoryCode, uint32_t start, uint32_t count,
                                           const uint8_t* buffer, uint32_t* done);
typedef int32_t(TOOLCALL* TDBTGetMemoryParameters)(TToolHandle handle, uint32_t memoryCode, uint32_t* start,
                                                   uint32_t* size, uint8_t* byte1, uint8_t* byte2);
typedef int32_t(TOOLCALL* TDBTSetOnHaltCallback)(TToolHandle handle, THaltCallbackProc callback);
typedef int32_t(TOOLCALL* TDBTGetSymbolAddress)(TToolHandle handle, const char* symbol, uint32_t* address);
// PGMErase, PGMBlankCheck and PGMVerify: (tool handle, 0).
typedef int32_t(TOOLCALL* TPGMFunction)(TToolHandle handle, uint32_t reserved);
}
using TPGMErase = TPGMFunction;
using TPGMBlankCheck = TPGMFunction;
using TPGMVerify = TPGMFunction;

// Memory codes of the DLL; reads or this flag into the code.
constexpr uint32_t ToolMemProgram = 0x1;
constexpr uint32_t ToolMemData = 0x2;
constexpr uint32_t ToolMemEeprom = 0x8;
constexpr uint32_t ToolMemConfig = 0x20;
constexpr uint32_t ToolMemDeviceId = 0x80;
constexpr uint32_t ToolMemReadFlag = 0x10000000;

// The tool's answer to DBTInitialize while a session holds it ("No more
// communications resources are available").
constexpr int32_t ToolResultBusy = static_cast<int32_t>(0x8200002A);

// Result codes the library itself records: the DLL could not be loaded (or an
// entry point is missing), and an operation the device does not support.
constexpr int32_t ToolResultNotLoaded = -2;
constexpr int32_t ToolResultNotSupported = -1;
