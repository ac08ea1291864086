// Tests load the library's state many times in one process; this puts the
// dock power cache back to what a fresh load sees.
#pragma once

#include <cstdlib>

#include "dock_power_cache.h"

namespace docktest {

inline void resetDockPowerCache() {
    for (char*& path : zilodec::dockPowerPaths) {
        std::free(path);
        path = nullptr;
    }
    for (jfieldID& id : zilodec::dockPowerFieldIds) id = nullptr;
    for (jint& value : zilodec::batteryStatusConstants) value = 0;
    zilodec::dockPowerCacheState = zilodec::kDockPowerCacheEmpty;
}

}  // namespace docktest
