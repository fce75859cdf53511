/*
 * Reports whether the numbered COM port can be opened exclusively.
 */
#include "files/serial_port.h"

#include <string>

#include "platform/platform.h"

bool IsPortAvailable(int32_t portNumber) {
  return Platform().TryOpenExclusive("\\\\.\\COM" + std::to_string(portNumber));
}
