// The older Java-bridge build's few checks below the device (the settings
// folder's errors, the device settings folder, the option lists): the build
// switches them on when it is selected, the layers ask here; no layer below
// the builds reads the build identity.
#pragma once

#include <atomic>

namespace detail {
inline std::atomic<bool> g_olderBuildChecks{false};
}

inline void SetOlderBuildChecks(bool on) { detail::g_olderBuildChecks.store(on, std::memory_order_relaxed); }
inline bool OlderBuildChecks() { return detail::g_olderBuildChecks.load(std::memory_order_relaxed); }
