#include "deckcore/node/NSMutableArray+KXWeightBehaviors.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr uint32_t kTop = 4294967295u;

// The components of a weight split at ".", each read as "%u" (0 when no number can be read).
// Every text has at least one component, as splitting the empty text gives one empty piece.
std::vector<uint32_t> componentsOf(std::string_view weight)
{
    std::vector<uint32_t> components;
    for (size_t start = 0;;) {
        size_t dot = weight.find('.', start);
        components.push_back(
            quorUnsignedValue(weight.substr(start, dot == std::string_view::npos ? dot : dot - start)));
        if (dot == std::string_view::npos) return components;
        start = dot + 1;
    }
}

uint32_t lowerBound(std::optional<std::string_view> lower) { return lower ? quorUnsignedValue(*lower) : 0; }
uint32_t upperBound(std::optional<std::string_view> upper) { return upper ? quorUnsignedValue(*upper) : kTop; }

} // namespace

std::string quorWeightBetweenWeights(std::optional<std::string_view> lower, std::optional<std::string_view> upper)
{
    const std::vector<uint32_t> low = lower ? componentsOf(*lower) : std::vector<uint32_t>();
    const std::vector<uint32_t> high = upper ? componentsOf(*upper) : std::vector<uint32_t>();
    std::string weight;
    // Ends at the latest once both neighbours have run out of components (h is then 2147483647).
    for (size_t level = 0;; ++level) {
        const uint32_t a = level < low.size() ? low[level] : 0;
        const uint32_t b = level < high.size() ? high[level] : kTop;
        const uint32_t half = uint32_t(b - a) / 2;
        if (level > 0) weight += '.';
        weight += std::to_string(uint32_t(a + half));
        if (half != 0) return weight;
    }
}

std::string normalizedQuorWeight(size_t position, size_t count)
{
    const uint64_t step = uint64_t(kTop) / (uint64_t(count) + 1);
    return std::to_string(uint32_t(step * (uint64_t(position) + 1)));
}

double deltaForWeightBetweenWeightAndWeight(
    std::string_view weight, std::optional<std::string_view> lower, std::optional<std::string_view> upper)
{
    const uint32_t low = lowerBound(lower), high = upperBound(upper);
    const uint32_t span = high - low;
    if (span == 0) return 0.0;
    return (double(quorUnsignedValue(weight)) - double(low)) / double(span);
}

std::string weightForDeltaBetweenWeightAndWeight(
    double delta, std::optional<std::string_view> lower, std::optional<std::string_view> upper)
{
    const uint32_t low = lowerBound(lower), high = upperBound(upper);
    const double position = double(low) + double(uint32_t(high - low)) * delta;
    // A position outside the 32-bit range has no weight (and converting it would be undefined):
    // it is held at the nearest end.
    uint32_t weight = low;
    if (position >= double(kTop))
        weight = kTop;
    else if (position <= 0)
        weight = 0;
    else if (!std::isnan(position))
        weight = uint32_t(position);
    return std::to_string(weight);
}

void KXRaiseWeightIndexError(const char* operation, size_t index, size_t count)
{
    plat::Exception::raise(
        plat::RangeException, plat::format("%s: index %zu beyond the %zu elements", { operation, index, count }));
}
