/*
 * Builds an ordered set from loosely typed numbers, so duplicates collapse into one entry.
 */
#include "deckcore/util/collections/NSIndexSet+KXExtensions.h"

#include <cmath>

std::set<uint64_t> indexSetWithQuorArray(const plat::Array& numbers)
{
    std::set<uint64_t> out;
    for (const plat::Value& v : numbers) {
        if (!v.isNumber()) continue;
        if (v.isReal()) {
            double d = v.asDouble();
            // NaN fails d >= 0, so the negated test drops it; 3.7 passes and becomes 3.
            if (!(d >= 0) || d >= 18446744073709551616.0) continue; // negative, NaN or too large
            out.insert(uint64_t(d));
        } else if (v.isUnsignedBig() || v.asInt() >= 0) {
            out.insert(v.asUnsigned());
        }
    }
    return out;
}
