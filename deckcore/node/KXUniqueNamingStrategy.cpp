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
    const bool endsInDigit = !name.empty() && name.back() >= '0' && name.back() <= '9';
    return Series { endsInDigit ? name + separator : name, 2 };
}

std::string KXUniqueNamingStrategy::uniqueNameStepUniqueSeparator(
    const std::string& name, uint32_t step, const std::string& separator) const
{
    Series series = *candidateSeries(name, separator);
    return series.prefix + std::to_string(series.first + int64_t(step) - 1);
}
