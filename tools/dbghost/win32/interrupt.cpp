// Ctrl-C and Ctrl-Break for dbghost.exe.
#include "win32/interrupt.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "exit_codes.h"

namespace dbghost {

const char* const kInterruptPipeVariable = "DBGHOST_INTERRUPT_PIPE";

namespace {

TUserStop* g_stop = nullptr;
// A copy reads its interrupts from its pipe only: the console's go to the
// process that runs it, which passes them on.
std::atomic<bool> g_fromPipe{false};
// Set while this process runs a copy: where its interrupts go.
std::atomic<HANDLE> g_forward{nullptr};
std::atomic<HANDLE> g_child{nullptr};
std::atomic<int> g_forwarded{0};

// Written straight to the handle: the handler may run while the main thread
// is inside a stream.
void Say(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::char_traits<char>::length(text)), &written,
            nullptr);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (!g_fromPipe) OnInterrupt();
  return TRUE;
}

DWORD WINAPI ReadInterrupts(void* pipe) {
  char byte = 0;
  DWORD read = 0;
  while (ReadFile(static_cast<HANDLE>(pipe), &byte, 1, &read, nullptr) && read == 1) OnInterrupt();
  return 0;
}

}  // namespace

void OnInterrupt() {
  if (HANDLE pipe = g_forward.load()) {
    const char byte = 1;
    DWORD written = 0;
    WriteFile(pipe, &byte, 1, &written, nullptr);
    // The copy ends itself on the second; ending it from here as well makes
    // sure of it. This process removes the copy's temporary tree.
    if (++g_forwarded >= 2)
      if (HANDLE child = g_child.load()) TerminateProcess(child, kExitStopped);
    return;
  }
  if (!g_stop) return;
  if (g_stop->Raise() == 1) {
    Say("dbghost: stopping after the driver's current call (Ctrl-C again ends dbghost at once)\n");
    return;
  }
  for (const std::string& file : g_stop->Tracked()) DeleteFileA(file.c_str());
  Say("dbghost: ended at once by the user\n");
  TerminateProcess(GetCurrentProcess(), kExitStopped);
}

void InstallInterruptHandling(TUserStop& stop) {
  g_stop = &stop;
  char value[32] = {};
  const DWORD n = GetEnvironmentVariableA(kInterruptPipeVariable, value, sizeof value);
  if (n > 0 && n < sizeof value) {
    // Not passed on to what this process starts.
    SetEnvironmentVariableA(kInterruptPipeVariable, nullptr);
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoul(value, nullptr, 10)));
    if (pipe && SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0)) {
      g_fromPipe = true;
      if (HANDLE thread = CreateThread(nullptr, 0, &ReadInterrupts, pipe, 0, nullptr)) CloseHandle(thread);
    }
  }
  // A process started in a group of its own has Ctrl-C switched off.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

TInterruptForwarding::TInterruptForwarding() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read_, &write_, &inherit, 0)) {
    read_ = write_ = nullptr;
    return;
  }
  SetHandleInformation(write_, HANDLE_FLAG_INHERIT, 0);
  SetEnvironmentVariableA(kInterruptPipeVariable,
                          std::to_string(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(read_))).c_str());
  g_forwarded = 0;
  g_forward = write_;
}

void TInterruptForwarding::Started(HANDLE child) {
  g_child = child;
  if (read_) CloseHandle(read_);
  read_ = nullptr;
}

TInterruptForwarding::~TInterruptForwarding() {
  g_forward = nullptr;
  g_child = nullptr;
  SetEnvironmentVariableA(kInterruptPipeVariable, nullptr);
  if (read_) CloseHandle(read_);
  if (write_) CloseHandle(write_);
}

}  // namespace dbghost
