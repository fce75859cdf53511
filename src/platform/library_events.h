// Called by the DLL entry point (win32/dll_entry.cpp). The export layer
// implements them.
#pragma once

void OnLibraryLoad();
// Only when the library is unloaded with FreeLibrary; at process exit the
// library runs no clean-up.
void OnLibraryUnload();

// True while the host's FreeLibrary unloads this library (the entry point sets
// it before OnLibraryUnload): the code then runs under the loader lock, where
// it must load, free and wait for no other library.
bool LibraryUnloading();
void SetLibraryUnloading(bool unloading);
