/*
 * Turns recipients and a subject into percent-escaped mail URL text and reads them back out of it.
 * Both readers look for the subject marker in the text while it is still escaped and unescape the
 * part they keep afterwards, so reading has no failure result. Writing is strict instead: one text
 * that cannot be escaped makes the whole URL fail. The functions keep no state between calls.
 */
#include "deckcore/actions/KXMailURL.h"

#include "basekit/foundation/NSURL+NSEURLLoading.h"
#include "deckcore/util/text/KXUnicode.h"

#include <cstdint>

namespace {

constexpr std::string_view kScheme = "mailto:";
constexpr std::string_view kSubjectMarker = "?subject=";
constexpr std::string_view kSeparator = ", ";

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Where the subject marker starts, compared without regard to case.
size_t findSubjectMarker(std::string_view text)
{
    if (text.size() < kSubjectMarker.size()) return std::string_view::npos;
    for (size_t at = 0; at + kSubjectMarker.size() <= text.size(); ++at) {
        size_t matched = 0;
        while (matched < kSubjectMarker.size() && lowered(text[at + matched]) == kSubjectMarker[matched]) ++matched;
        if (matched == kSubjectMarker.size()) return at;
    }
    return std::string_view::npos;
}

// Characters an address or a header value of a mail URL carries as they are: the unreserved ones
// and the delimiters that mean nothing there.
bool staysLiteral(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case ':':
    case '@':
        return true;
    default:
        return false;
    }
}

// The unescaped text, or the text as it stands when it does not unescape.
std::string readable(std::string_view text)
{
    // It is all or nothing: one broken escape leaves the good escapes of the same text in place
    // too.
    std::optional<std::string> unescaped = KXMailURLUnescaped(text);
    return unescaped ? std::move(*unescaped) : std::string(text);
}

} // namespace

std::vector<std::string> KXMailURLAddresses(std::string_view absoluteString)
{
    std::string_view rest;
    if (absoluteString.substr(0, kScheme.size()) == kScheme) rest = absoluteString.substr(kScheme.size());
    // The cut comes before unescaping, so an escaped "?subject=" inside a recipient does not end
    // the recipients.
    if (size_t marker = findSubjectMarker(rest); marker != std::string_view::npos) rest = rest.substr(0, marker);
    // Unescaping has to come before the split, because the separator's blank is stored as "%20":
    // "mailto:a,%20b?subject=Hi" is cut to "a,%20b", becomes "a, b" and splits into "a" and "b".
    const std::string joined = readable(rest);
    std::vector<std::string> addresses;
    size_t start = 0;
    for (;;) {
        const size_t next = joined.find(kSeparator, start);
        if (next == std::string::npos) break;
        addresses.push_back(joined.substr(start, next - start));
        start = next + kSeparator.size();
    }
    // The piece after the last separator is added even when empty, so the result holds at least
    // one entry.
    addresses.push_back(joined.substr(start));
    return addresses;
}

std::string KXMailURLSubject(std::string_view absoluteString)
{
    const size_t marker = findSubjectMarker(absoluteString);
    if (marker == std::string_view::npos) return {};
    // Everything behind the marker belongs to the subject, a literal "&" and what follows it
    // included.
    return readable(absoluteString.substr(marker + kSubjectMarker.size()));
}

std::string KXMailURLAddressString(const std::vector<std::string>& addresses)
{
    std::string text(kScheme);
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i) text += kSeparator;
        text += addresses[i];
    }
    return text;
}

std::optional<std::string> KXMailURLString(const std::vector<std::string>& addresses, const std::string& subject)
{
    std::string text(kScheme);
    for (size_t i = 0; i < addresses.size(); ++i) {
        std::optional<std::string> address = KXMailURLEscaped(addresses[i]);
        if (!address) return std::nullopt;
        // The blank of the separator is escaped like any other.
        if (i) text += ",%20";
        text += *address;
    }
    if (!subject.empty()) {
        std::optional<std::string> escaped = KXMailURLEscaped(subject);
        if (!escaped) return std::nullopt;
        text += kSubjectMarker;
        text += *escaped;
    }
    return text;
}

std::optional<std::string> KXMailURLEscaped(std::string_view text)
{
    // A NUL byte has no place in a URL: escaped, no URL reader takes it back.
    if (!KXIsValidUTF8(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // The byte must be unsigned: where char is signed, a non-ASCII byte would be negative and
        // the shift below would index outside kHex. The two bytes C3 A9 become "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (staysLiteral(byte)) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xF];
        }
    }
    return escaped;
}

std::optional<std::string> KXMailURLUnescaped(std::string_view text)
{
    std::optional<std::string> unescaped = NSEURLUnescape(std::string(text));
    // Well-formed escapes can still give bytes that are not UTF-8, as "%FF" does, so the check
    // runs on the result.
    if (!unescaped || !KXIsValidUTF8(*unescaped)) return std::nullopt;
    return unescaped;
}
