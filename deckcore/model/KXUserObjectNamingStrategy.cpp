/*
 * Decides whether a text may name an object and builds the corrected name when it may not. A
 * byte-wise pass settles short ASCII names, and the rest are counted in UTF-16 units.
 */
#include "deckcore/model/KXUserObjectNamingStrategy.h"

#include "deckcore/util/text/KXUnicode.h"

QUOR_DEFINE_CLASS(KXUserObjectNamingStrategy, "KXUserObjectNamingStrategy")

namespace {

bool isLineBreak(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

} // namespace

KXUserObjectNamingStrategy* KXUserObjectNamingStrategy::defaultNamingStrategy()
{
    // Leaked on purpose of lifetime: the shared object is never destroyed, so it stays usable
    // during program exit.
    static KXUserObjectNamingStrategy* shared = plat::make<KXUserObjectNamingStrategy>().leak();
    return shared;
}

bool KXUserObjectNamingStrategy::isAcceptableObjectNameCorrectName(
    const std::string& name, std::string* correctName) const
{
    // Short ASCII names without control characters, the usual case, are acceptable as they are.
    if (name.size() <= maximumNameLength) {
        bool plain = true;
        for (unsigned char c : name)
            if (c >= 0x80 || (c >= 0x0A && c <= 0x0D)) {
                plain = false;
                break;
            }
        if (plain) {
            if (correctName) *correctName = name;
            return true;
        }
    }
    // Bytes overstate the length outside ASCII: 20 Cyrillic letters take 40 bytes but 20 units, so
    // they pass here.
    std::u16string units = KXUTF16FromUTF8(name);
    const size_t scanned = std::min(units.size(), maximumNameLength);
    size_t kept = scanned;
    bool acceptable = units.size() <= maximumNameLength;
    for (size_t i = 0; i < scanned; ++i)
        if (isLineBreak(units[i])) {
            // "ab", a line break and "cd" keep 2 units, "ab"; a leading break leaves an empty
            // name.
            kept = i;
            acceptable = false;
            break;
        }
    if (correctName) {
        if (kept < units.size() && kept > 0 && units[kept - 1] >= 0xD800 && units[kept - 1] <= 0xDBFF) --kept;
        *correctName = acceptable ? name : KXUTF8FromUTF16(std::u16string_view(units).substr(0, kept));
    }
    return acceptable;
}

std::string KXUserObjectNamingStrategy::acceptableObjectName(const std::string& name) const
{
    std::string corrected;
    isAcceptableObjectNameCorrectName(name, &corrected);
    return corrected;
}
