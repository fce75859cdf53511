// A fake MPLAB X installation for runs against the simulators: the files the
// Java-bridge drivers' discovery and class path look for, and the remembered
// values in "mplabx.ini" that point at it and at a Java runtime library. The
// jars are empty: the stand-in jvm.dll reads none of them.
#pragma once

#include <string>

namespace dbghost {

struct TFakeMplabx {
  std::string hostMplabxDir;  // root\host\DLL\MPLABX (holds MDBCore.jar)
  std::string libFolder;      // root\MPLABX\v6.00\mplab_platform
  std::string settingsFile;   // root\settings\dbghost.ini, with mplabx.ini beside it
};

// Lays the tree out below `root` (a folder path ending in "\") through the
// platform; mplabx.ini names `jvmPath`. False when a file cannot be written.
bool LayOutFakeMplabx(const std::string& root, const std::string& jvmPath, TFakeMplabx& tree);

}  // namespace dbghost
