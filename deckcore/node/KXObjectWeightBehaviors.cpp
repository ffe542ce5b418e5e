#include "deckcore/node/KXObjectWeightBehaviors.h"

#include <algorithm>

QUOR_DEFINE_PROTOCOL(KXObjectWeightBehaviors, "KXObjectWeightBehaviors")

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

int KXCompareQuorWeights(std::string_view a, std::string_view b)
{
    // Weights of neighbours share long prefixes (a component per exhausted level): the equal
    // bytes are skipped at once, back to the start of the run of digits they end in, where the
    // comparison by runs picks up in step in both texts.
    size_t same = 0;
    const size_t shorter = std::min(a.size(), b.size());
    while (same < shorter && a[same] == b[same]) ++same;
    while (same > 0 && isDigit(a[same - 1])) --same;
    size_t i = same, j = same;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Two runs of digits: without their leading zeros the longer one is larger, and
            // runs of one length compare digit by digit. No run is too long to compare.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            if (int c = a.substr(i, endA - i).compare(b.substr(j, endB - j)); c != 0) return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}
