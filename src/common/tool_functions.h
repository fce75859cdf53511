// The functions of an MPLAB 8 tool API DLL as this library calls them: C
// calling convention, 32-bit arguments, a 32-bit signed result that is
// negative on failure. All but DBTInitialize take the tool handle first. The
// native device calls them through INativeToolApi; src/tooldll binds them.
#pragma once

#include <cstdint>

#if defined(__i386__)
#define TOOLCALL __attribute__((cdecl))
#else
#define TOOLCALL
#endif

using TToolHandle = void*;

// The 19 functions, in the order the binding resolves them:
// X(name, parameters, arguments). Every other list of them in this library
// (entry-point types, the native device's calls, the bound entry points,
// binding, accessors) is made from this one.
#define PD_TOOL_FUNCTIONS(X)                                                                                       \
  X(DBTInitialize, (const char* chipName, uint32_t flags, void* reserved, TToolHandle* handle),                   \
    (chipName, flags, reserved, handle))                                                                          \
  X(DBTUninitialize, (TToolHandle handle), (handle))                                                              \
  X(DBTLoadFile, (TToolHandle handle, uint32_t flags, const char* fileName), (handle, flags, fileName))           \
  X(DBTRun, (TToolHandle handle, uint32_t mode), (handle, mode))                                                  \
  X(DBTStep, (TToolHandle handle), (handle))                                                                      \
  X(DBTHalt, (TToolHandle handle, uint32_t mode), (handle, mode))                                                 \
  X(DBTReset, (TToolHandle handle, uint32_t mode), (handle, mode))                                                \
  X(DBTGetPC, (TToolHandle handle, uint32_t* pc), (handle, pc))                                                   \
  X(DBTSetPC, (TToolHandle handle, uint32_t pc), (handle, pc))                                                    \
  X(DBTSetBreakpoint, (TToolHandle handle, uint32_t address), (handle, address))                                  \
  X(DBTClearBreakpoint, (TToolHandle handle, uint32_t address), (handle, address))                                \
  X(DBTReadMemory,                                                                                                \
    (TToolHandle handle, uint32_t memoryCode, uint32_t start, uint32_t count, uint8_t* buffer, uint32_t* done),  \
    (handle, memoryCode, start, count, buffer, done))                                                             \
  X(DBTWriteMemory,                                                                                               \
    (TToolHandle handle, uint32_t memoryCode, uint32_t start, uint32_t count, const uint8_t* buffer,             \
     uint32_t* done),                                                                                             \
    (handle, memoryCode, start, count, buffer, done))                                                             \
  X(DBTGetMemoryParameters,                                                                                       \
    (TToolHandle handle, uint32_t memoryCode, uint32_t* start, uint32_t* size, uint8_t* byte1, uint8_t* byte2),  \
    (handle, memoryCode, start, size, byte1, byte2))                                                              \
  X(DBTSetOnHaltCallback, (TToolHandle handle, THaltCallbackProc callback), (handle, callback))                   \
  X(DBTGetSymbolAddress, (TToolHandle handle, const char* symbol, uint32_t* address), (handle, symbol, address))  \
  X(PGMErase, (TToolHandle handle, uint32_t reserved), (handle, reserved))                                        \
  X(PGMBlankCheck, (TToolHandle handle, uint32_t reserved), (handle, reserved))                                   \
  X(PGMVerify, (TToolHandle handle, uint32_t reserved), (handle, reserved))

extern "C" {
// The halt callback the device registers: (tool handle, halt code) -> 0.
typedef int32_t(TOOLCALL* THaltCallbackProc)(TToolHandle handle, int32_t haltCode);

// T<name>: the entry-point type of each function.
#define PD_TOOL_ENTRY_TYPE(name, parameters, arguments) typedef int32_t(TOOLCALL* T##name) parameters;
PD_TOOL_FUNCTIONS(PD_TOOL_ENTRY_TYPE)
#undef PD_TOOL_ENTRY_TYPE
// PGMErase, PGMBlankCheck and PGMVerify share one type: (tool handle, 0).
typedef int32_t(TOOLCALL* TPGMFunction)(TToolHandle handle, uint32_t reserved);
}

// The names, in binding order.
#define PD_TOOL_FUNCTION_NAME(name, parameters, arguments) #name,
inline constexpr const char* kToolFunctionNames[] = {PD_TOOL_FUNCTIONS(PD_TOOL_FUNCTION_NAME)};
#undef PD_TOOL_FUNCTION_NAME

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
