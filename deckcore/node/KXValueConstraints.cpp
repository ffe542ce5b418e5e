/*
 * Looks limits up in a property-list table and converts them to sizes or floats. The typed lookups
 * go through `constraintForKey`, so they see the fallback entry when a key is absent, and they
 * answer nothing rather than a partial or infinite limit. The table is set once in the constructor
 * and only read afterwards.
 */
#include "deckcore/node/KXValueConstraints.h"

#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/PropertyList.h"

#include <charconv>
#include <cmath>

QUOR_DEFINE_CLASS(KXValueConstraints, "KXValueConstraints")

KXValueConstraints* KXValueConstraints::sharedConstraints()
{
    // Made once and never freed: limits are asked for until the process ends.
    static KXValueConstraints* shared
        = plat::make<KXValueConstraints>(DeckcoreID::extraDictionaryNamed(KXValueConstraintsResourceName)).leak();
    return shared;
}

plat::Ref<KXValueConstraints> KXValueConstraints::constraintsWithContentsOfFile(const std::string& path)
{
    return plat::make<KXValueConstraints>(plat::PropertyList::readFile(path));
}

// Anything but a dictionary becomes a null value, which the lookups test for before calling
// `asDictionary`.
KXValueConstraints::KXValueConstraints(plat::Value table)
    : table_(table.isDictionary() ? std::move(table) : plat::Value())
{
}

plat::Value KXValueConstraints::exactConstraintForKey(const std::string& key) const
{
    if (!table_.isDictionary()) return {};
    const plat::Value* found = table_.asDictionary().find(key);
    return found ? *found : plat::Value();
}

plat::Value KXValueConstraints::constraintForKey(const std::string& key) const
{
    plat::Value value = exactConstraintForKey(key);
    return value.isNull() ? exactConstraintForKey("KXDefaultMaxValue") : value;
}

std::optional<plat::Size> KXValueConstraints::sizeConstraintForKey(const std::string& key) const
{
    plat::Value value = constraintForKey(key);
    if (!value.isString()) return std::nullopt;
    auto size = KXParseSize(value.asString());
    if (!size || !std::isfinite(size->width) || !std::isfinite(size->height)) return std::nullopt;
    return size;
}

std::optional<float> KXValueConstraints::floatConstraintForKey(const std::string& key) const
{
    plat::Value value = constraintForKey(key);
    float number = 0;
    if (value.isNumber()) {
        number = value.asFloat();
    } else if (value.isString()) {
        const std::string& text = value.asString();
        // `from_chars` ignores the locale and skips no leading blanks. Text after the number is
        // tolerated: "12.5pt" gives 12.5, while " 12" gives nothing.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end == text.data()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Text such as "inf" or "nan" parses without an error, so the finite test is needed for
    // strings too.
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}
