// Whether a serial (COM) port can be used: it is opened exclusively and
// closed again at once.
#pragma once

#include <cstdint>

bool IsPortAvailable(int32_t portNumber);
