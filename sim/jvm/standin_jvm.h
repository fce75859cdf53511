// The stand-in jvm.dll's own control functions (cdecl, for tests and dbghost):
// what it does when the bridge calls it, and what it saw.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// One setting a call, a text each:
//   "refuse <code>"           JNI_CreateJavaVM answers <code> (negative)
//   "accept"                  creation works again
//   "no-hostgate"             FindClass of HostGate fails (NoClassDefFoundError)
//   "no-callcommand"          HostGate has no CallCommand (NoSuchMethodError)
//   "throw <prefix> <text>"   MDB commands starting with <prefix> raise
//                             java.lang.IllegalStateException(<text>)
//   "reply <prefix> <text>"   ... answer <text>
//                             (a prefix of several words goes in double
//                             quotes: throw "Reset false" Cable pulled)
//   "unscript"                every throw and reply undone; the chip, its
//                             memories and what was recorded stay
//   "run-polls <n>"           program-counter reads that see a running target before it stops at a breakpoint
//   "reset"                   all of the above undone, a fresh target, nothing recorded; the VM is forgotten
// Answers 1 when the text was understood.
__declspec(dllexport) int StandinControl(const char* setting);

// The MDB commands received since the last call, one a line ("\n"), taken and copied
// into `buffer` (at most size-1 characters, 0-terminated); answers the
// full length.
__declspec(dllexport) int StandinRecorded(char* buffer, int size);

// The JVM options the VM was created with, "\n"-separated, and the number of
// references that are still alive (local and global).
__declspec(dllexport) int StandinOptions(char* buffer, int size);
__declspec(dllexport) int StandinLiveReferences(void);

#ifdef __cplusplus
}
#endif
