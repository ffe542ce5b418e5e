#include "basekit/graphics/OSESystemVersion.h"

#include "basekit/foundation/NSELazyValue.h"

#include <optional>

namespace {

// The release the platform layer stands for, part by part as the system's version query answers
// it (major, minor, patch).
std::optional<int32_t> systemVersionPart(int part)
{
    switch (part) {
    case 0:
        return 10;
    case 1:
        return 6;
    case 2:
        return 8;
    default:
        return std::nullopt;
    }
}

NSELazyCell gVersion;

} // namespace

uint32_t OSESystemVersionGetCurrent()
{
    // A cell that holds 0 is made again on the next call, so a version that could not be read
    // at all is looked for again.
    return uint32_t(gVersion.get([]() -> uintptr_t {
        uint32_t version = 0;
        auto major = systemVersionPart(0);
        if (!major) return 0;
        version = uint32_t(*major & 0xFF) << 24;
        if (auto minor = systemVersionPart(1)) {
            version |= uint32_t(*minor & 0xFF) << 16;
            if (auto patch = systemVersionPart(2)) version |= uint32_t(*patch & 0xFFFF);
        }
        return version;
    }));
}
