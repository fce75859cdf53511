// --simulate: the same session against the simulators, laid out where the
// driver's own discovery finds them, never in the user's real folders. Every
// file the run writes (settings, chip list, logs, temporary files) lies in a
// temporary folder of its own, "dbghost-sim-<process id>", removed when the
// run ends: %APPDATA% (with the "microchip" folder of the device settings),
// %PROGRAMDATA% and the temporary folder point into it.
//  - MPLAB 8 tool API drivers: the simulated tool DLLs of dbghost's "sim"
//    folder come first in the DLL search, and a chip list that holds the chip
//    is written to the driver's settings folder in the tree when the host has
//    none (an existing one is never replaced).
//  - MPLAB X drivers: a fake MPLAB X tree in that folder, whose mplabx.ini
//    names the stand-in jvm.dll of the "sim" folder. The driver looks for
//    "DLL\MPLABX" beside the host executable, so dbghost runs a copy of itself
//    from that tree (with the same folders), passes its interrupts on to it,
//    waits for it, removes the tree and passes on its exit code. The copy ends
//    with this process if this one is killed.
#pragma once

#include <string>

#include "builds/build_identity.h"
#include "user_stop.h"

namespace dbghost {

struct TSimulation {
  bool ready = false;         // go on with the session here
  bool ranCopy = false;       // the session ran in the copy; exit with exitCode
  int exitCode = 0;
  std::string settingsFolder; // where the session's settings file goes
  std::string tree;           // the run's temporary folder when the session runs
                              // here: RemoveSimulationTree once the driver is gone
  std::string error;          // why the simulators cannot be used
};

// The folder where the simulated chips keep their program memory, EEPROM and
// configuration from one run to the next: PD_SIM_CHIP_DIR when set, otherwise
// "pd-sim-chips" in the user's local application data folder (the temporary
// folder when there is none). It is named to the simulators of this run, and
// of its copy, through PD_SIM_CHIP_DIR. With `fresh` the chip's image (every
// image when no chip is named) is removed first: the run starts from an
// erased chip. False, with `error` set, when the folder cannot be made.
bool PrepareSimulatedChips(const std::string& chipName, bool fresh, std::string& error);

// Removes the run's temporary folder (ending in "\") with its content.
void RemoveSimulationTree(const std::string& tree);

// `exeDir`: dbghost's folder, ending in "\". A copy is not started once the
// user has asked to stop. `keepTree` (the driver's log was asked for): the
// copy's tree stays, so the log it names can be read; the next run removes it.
TSimulation PrepareSimulation(const std::string& exeDir, const TBuildIdentity& build, const std::string& chipName,
                              const TUserStop& stop, bool keepTree);

// Removes what runs that have ended without cleaning up (killed, or ended at
// once) left in `tempFolder` (ending in "\"): the MPLAB X trees
// "dbghost-sim-<process id>", the read-backs "dbghost-readback-<process
// id>-<n>.hex" and the serial-numbered images "dbghost-serial-<process
// id>-<n>.hex" of processes that no longer run.
void RemoveLeftoversOfEndedRuns(const std::string& tempFolder);

// The user's temporary folder, ending in ""; empty when Windows names none.
std::string TempFolder();

}  // namespace dbghost
