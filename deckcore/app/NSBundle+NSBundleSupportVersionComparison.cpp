/*
 * Orders two version texts by walking them side by side, comparing digit runs as numbers and other
 * characters by byte value. The bundle functions only fetch the texts, so a bundle without a
 * version takes part as an empty text, which sorts before every non-empty one.
 */
#include "deckcore/app/NSBundle+NSBundleSupportVersionComparison.h"
#include "platform/foundation/Bundle.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits at `at`, without its leading zeros.
std::string_view digitRun(std::string_view text, size_t& at)
{
    // Moves `at` past the whole run, zeros included, so the caller resumes after it. "007" yields
    // "7", and "000" yields "0" because one digit is kept.
    size_t start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    std::string_view run = text.substr(start, at - start);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
}

} // namespace

KXComparisonResult quorCompareVersionStrings(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Numbers of any length: the longer run (leading zeros aside) is larger, else the
            // first digit that differs decides.
            std::string_view x = digitRun(a, i);
            std::string_view y = digitRun(b, j);
            if (x.size() != y.size())
                return x.size() < y.size() ? KXComparisonResult::Ascending : KXComparisonResult::Descending;
            // With equal lengths, character order is numeric order.
            if (int order = x.compare(y); order != 0)
                return order < 0 ? KXComparisonResult::Ascending : KXComparisonResult::Descending;
            // Both indexes already stand after their runs.
            continue;
        }
        // Compared unsigned, so bytes above 0x7F sort after ASCII even where `char` is signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? KXComparisonResult::Ascending
                                                                                       : KXComparisonResult::Descending;
        ++i;
        ++j;
    }
    // One text is a prefix of the other, as far as compared: "1.0" against "1" is Descending.
    if (i < a.size()) return KXComparisonResult::Descending;
    if (j < b.size()) return KXComparisonResult::Ascending;
    return KXComparisonResult::Same;
}

std::string quorBundleVersionString(const plat::Bundle& bundle)
{
    const plat::Value& version = bundle.infoDictionary()["CFBundleVersion"];
    return version.isString() ? version.asString() : std::string();
}

KXComparisonResult quorCompareVersionWithVersionOfBundle(const plat::Bundle& bundle, const plat::Bundle& other)
{
    return quorCompareVersionStrings(quorBundleVersionString(bundle), quorBundleVersionString(other));
}
