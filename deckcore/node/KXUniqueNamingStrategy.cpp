/*
 * Builds the series from the name's last character alone, without reading or continuing a number
 * already there.
 */
#include "deckcore/node/KXUniqueNamingStrategy.h"

QUOR_DEFINE_CLASS(
    KXUniqueNamingStrategy, "KXUniqueNamingStrategy", [](plat::Class& c) { c.adopt(KXUniqueNaming::protocol()); })

KXUniqueNamingStrategy* KXUniqueNamingStrategy::defaultNamingStrategy()
{
    static KXUniqueNamingStrategy* shared = plat::make<KXUniqueNamingStrategy>().leak();
    return shared;
}

std::optional<KXUniqueNaming::Series> KXUniqueNamingStrategy::candidateSeries(
    const std::string& name, const std::string& separator) const
{
    // The empty test must come first, since `back()` on an empty string is undefined.
    const bool endsInDigit = !name.empty() && name.back() >= '0' && name.back() <= '9';
    return Series { endsInDigit ? name + separator : name, 2 };
}
