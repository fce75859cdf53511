// Called by the DLL entry point (win32/dll_entry.cpp). The export layer
// implements them.
#pragma once

void OnLibraryLoad();
// Only when the library is unloaded with FreeLibrary; at process exit the
// library runs no clean-up.
void OnLibraryUnload();
