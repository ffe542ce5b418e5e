#include "deckcore/node/KXUniqueNaming.h"

QUOR_DEFINE_PROTOCOL(KXUniqueNaming, "KXUniqueNaming")

std::string KXUniqueNaming::uniqueNameStepUniqueSeparator(
    const std::string& name, uint32_t step, const std::string& separator) const
{
    // A strategy without a series that kept this default is a programming error: value() throws.
    Series series = candidateSeries(name, separator).value();
    return series.prefix + std::to_string(series.first + int64_t(step) - 1);
}
