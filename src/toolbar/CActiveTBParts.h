#pragma once
// What the units of CActiveTB share and nothing else sees.
#include "platform/Failure.h"
#include "platform/Screen.h"
#include "toolbar/CActiveTB.h"

#include <cstdint>

namespace activetb {

constexpr int32_t LeftButton = 1;

inline int32_t roundedToInt(double value) { return static_cast<int32_t>(platform::roundHalfEven(value)); }

// The entry points that reach the host or the timer without the Created guard of DrawBar fail
// as an unset object would, instead of following a null pointer.
inline void requireCreated(const CActiveTB::Fields& m)
{
    if (!m.HostBox || !m.HoverTimer)
        throw platform::Failure(platform::err::ObjectNotSet);
}

}  // namespace activetb
