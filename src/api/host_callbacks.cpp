/*
 * Keeps one process-wide THostCallbacks, built on first call and shared by every caller.
 */
#include "api/host_callbacks.h"

THostCallbacks& HostCallbacks() {
  static THostCallbacks callbacks;
  return callbacks;
}
