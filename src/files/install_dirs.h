// The host IDE's folders: install folder (with "directories.ini" overrides),
// the settings folder that mirrors the install folder's place below Program
// Files, the compiler "dll" and utility folders, the log folder and the chip
// list file. Computed on demand and cached for the life of the library.
#pragma once

#include <string>

std::string InstallDir();     // always ends in "\"
std::string SettingsDir();    // ends in "\"; created when needed
std::string DllDir();
std::string UtilDir();
std::string ErrorLogPath();   // default settings folder + "error.txt"; recomputed each call
std::string ChipListFile();   // empty when no chip list exists
std::string LongPathName(const std::string& path);
int WindowsVersion();
// Whether settings are shared (administrative rights for a user who is not an
// administrator).
bool PreferSharedData();

// Forgets every cached folder so the next call computes it again (tests, and
// the library's own start).
void ResetInstallDirs();
