/*
 * Replaces numbers that are not finite on the way into and out of stored form: shortestText and
 * nextNumber turn them into 0, KXOpacityFromStoredValue into 1. Both equality helpers rest on one
 * relative tolerance.
 */
#include "deckcore/model/KXObjectDataSupport.h"

#include "deckcore/model/KXConcreteCardObjectData.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeDataProvider.h"
#include "deckcore/util/geometry/KXRelativeTolerance.h"

#include <algorithm>
#include <charconv>
#include <cmath>

KXNode* KXOwningObjectOfNodeData(const KXNodeData* data)
{
    if (!data) return nullptr;
    // An owner that does not implement KXNodeDataOwner cannot be asked, so the answer is null.
    auto* owner = dynamic_cast<KXNodeDataOwner*>(data->owner());
    return owner ? owner->anyOwningObjectForNodeData(data) : nullptr;
}

bool KXNearlyEqualFloats(float a, float b) { return KXWithinRelativeTolerance(a, b, 0.0005f); }

bool KXNearlyEqualSizes(plat::Size a, plat::Size b)
{
    return KXNearlyEqualFloats(float(a.width), float(b.width)) && KXNearlyEqualFloats(float(a.height), float(b.height));
}

namespace {

std::string shortestText(double value)
{
    if (!std::isfinite(value)) value = 0;
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The next number of a size text: skips what cannot start one, reads what can.
bool nextNumber(std::string_view& text, double& number)
{
    while (!text.empty()) {
        char c = text.front();
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') break;
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // A lone "-" counts as 0, and dropping it moves the scan on: "{-, 5}" reads as 0 and 5.
    if (result.ec != std::errc()) {
        text.remove_prefix(1);
        number = 0;
        return true;
    }
    text.remove_prefix(size_t(result.ptr - text.data()));
    // After a minus sign from_chars also accepts "inf" and "nan".
    if (!std::isfinite(number)) number = 0;
    return true;
}

} // namespace

std::string KXStringFromTimeRangeFullPrecision(KXTimeRange range)
{
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    return '{' + shortestText(range.location) + ", " + shortestText(range.length) + "}";
}

KXTimeRange KXTimeRangeFromString(std::string_view text)
{
    double start = 0, length = 0;
    // "{1.5, 2}" gives 1.5, then skips ", " and gives 2; "{1.5}" leaves the length 0.
    if (nextNumber(text, start)) nextNumber(text, length);
    return KXTimeRange { start, length };
}

float KXOpacityFromStoredValue(float opacity)
{
    // Tested before clamping, because NaN would pass through clamp unchanged.
    return std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
}

void KXAddOpacityKey(plat::Class& c)
{
    using D = KXConcreteCardObjectData;
    c.key<D>("opacity", &D::opacity, [](D& d, float opacity) { d.setOpacity(KXOpacityFromStoredValue(opacity)); });
}
