// The re-entrant object monitor: the same thread may enter several times, another thread waits.
#pragma once

#include <mutex>

namespace XPlatform {

using TMonitor = std::recursive_mutex;
using TMonitorLock = std::lock_guard<std::recursive_mutex>;

}  // namespace XPlatform
