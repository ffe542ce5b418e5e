/*
 * Text helpers for parsing values, searching, replacing, splitting, path handling, link detection
 * and old Mac OS strings. Text comes and goes as UTF-8, but searching by range and replacing work
 * on a UTF-16 copy, so the ranges and locations taken and answered count UTF-16 units, not bytes.
 * Caller ranges pass through clampRange first, which lets the code after it index within the text.
 * The short forms of a function fill in default options and the whole range, then call the fullest
 * form, where the work is done; its UTF-16 substring searches go through `find`.
 */
#include "deckcore/util/text/KXUnicode.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/MacRoman.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using plat::Range;

// MARK: Positions in UTF-16 text

struct Span {
    size_t lo, hi; // [lo, hi) in UTF-16 units
};

Span clampRange(Range range, size_t length)
{
    size_t lo = size_t(std::min<uint64_t>(range.location, length));
    // The length is limited first so that the sum cannot wrap: location 5 with length UINT64_MAX
    // ends at UINT64_MAX, and the next line cuts that to the text's end.
    uint64_t end = range.location + std::min<uint64_t>(range.length, UINT64_MAX - range.location);
    size_t hi = size_t(std::min<uint64_t>(end, length));
    return { lo, hi };
}

// Whether a position falls between characters (not inside a surrogate pair).
bool isBoundary(std::u16string_view s, size_t p)
{
    if (p == 0 || p >= s.size()) return true;
    // Only a low surrogate right after a high one is inside a character; a lone surrogate stands
    // as a character of its own.
    return !(s[p] >= 0xDC00 && s[p] <= 0xDFFF && s[p - 1] >= 0xD800 && s[p - 1] <= 0xDBFF);
}

// The number of units of `s` from `p` that match all of `t`, or nothing.
std::optional<size_t> matchAt(std::u16string_view s, size_t p, std::u16string_view t, bool ignoreCase, size_t limit)
{
    if (!ignoreCase) {
        if (t.size() <= limit - p && s.compare(p, t.size(), t) == 0) return t.size();
        return std::nullopt;
    }
    // Each side advances by its own character widths, so the matched length is measured in `s` and
    // callers must use it instead of t's size.
    size_t i = p, j = 0;
    while (j < t.size()) {
        if (i >= limit) return std::nullopt;
        size_t ni, nj;
        char32_t a = KXCodePointAt(s, i, &ni), b = KXCodePointAt(t, j, &nj);
        if (i + ni > limit) return std::nullopt;
        if (a != b && KXFoldCase(a) != KXFoldCase(b)) return std::nullopt;
        i += ni;
        j += nj;
    }
    return i - p;
}

// The first match of `t` in [lo, hi) (the last with the backwards option).
std::optional<Span> find(std::u16string_view s, std::u16string_view t, unsigned options, size_t lo, size_t hi)
{
    // An empty target is never found, which also keeps the loops in the counting and replacing
    // functions from running on the spot.
    if (t.empty() || lo >= hi) return std::nullopt;
    bool ignoreCase = options & KXCaseInsensitiveSearch;
    bool anchored = options & KXAnchoredSearch;
    if (options & KXBackwardsSearch) {
        // Testing p before decrementing it tries hi - 1 down to lo and ends correctly even when lo
        // is 0.
        for (size_t p = hi; p-- > lo;) {
            if (!isBoundary(s, p)) continue;
            if (auto n = matchAt(s, p, t, ignoreCase, hi)) {
                // Anchored backwards means the match must end at hi. Its length is known only once
                // matched, so earlier positions are tried until one ends there.
                if (!anchored || p + *n == hi) return Span { p, p + *n };
            }
        }
        return std::nullopt;
    }
    for (size_t p = lo; p < hi; ++p) {
        if (!isBoundary(s, p)) continue;
        if (auto n = matchAt(s, p, t, ignoreCase, hi)) return Span { p, p + *n };
        if (anchored) break;
    }
    return std::nullopt;
}

std::string toUTF8(std::u16string_view s) { return KXUTF8FromUTF16(s); }

// Calls f with a character, its start and its width in units. A surrogate pair within the range
// arrives as one call, so f can slice the text at i and i + n without splitting it.
template <class F> void forEachCharacter(std::u16string_view s, size_t lo, size_t hi, F f)
{
    for (size_t i = lo; i < hi;) {
        size_t n;
        char32_t c = KXCodePointAt(s, i, &n);
        if (i + n > hi) n = hi - i; // a pair cut by the range end counts as its first half
        f(c, i, n);
        i += n;
    }
}

// MARK: Numbers from text (the C library's readers, written out so that they never depend on
// the process's locale)

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads an unsigned 32-bit number as "%u" or "%x" would; nothing when no digit is read. A
// minus sign negates modulo 2^32; a value beyond 32 bits answers the largest one.
std::optional<uint32_t> readUnsigned(std::string_view text, int base)
{
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows it, as in "0x1F". "0x" alone reads as
    // the digit 0 and stops at the x.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')
        && hexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    bool any = false, overflow = false;
    for (; i < text.size(); ++i) {
        int d = base == 16 ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0) break;
        any = true;
        value = value * base + d;
        // Capping after each digit keeps the next multiplication far below 2^64, so digit strings
        // of any length are handled.
        if (value > UINT32_MAX) overflow = true, value = UINT32_MAX;
    }
    if (!any) return std::nullopt;
    // Overflow is settled before the sign, so "-99999999999" answers 4294967295 just as it would
    // without the minus. "-1" takes the next line and answers 4294967295 too.
    if (overflow) return UINT32_MAX;
    return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

// Reads one "%f" component from `i` on: white space, then a finite decimal number that fits a
// float. Moves `i` past it; nothing (and `i` unchanged) when none is there.
std::optional<float> readFloat(std::string_view text, size_t& i)
{
    // p scans ahead while `i` stays put, so a failed read leaves the caller's position as it was.
    size_t p = i;
    while (p < text.size() && isCSpace(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    // The number handed to from_chars starts after the sign, since from_chars does not accept a
    // plus; the minus is applied at the end.
    size_t mantissa = p;
    size_t intDigits = 0, fracDigits = 0;
    bool significantIntPart = false;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') significantIntPart |= text[p++] != '0', ++intDigits;
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p, ++fracDigits;
    }
    // One digit on either side of the point is enough: "5." and ".5" are numbers, "." is not.
    if (intDigits + fracDigits == 0) return std::nullopt;
    bool negativeExponent = false;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) negativeExponent = text[q++] == '-';
        if (q < text.size() && text[q] >= '0' && text[q] <= '9') {
            while (q < text.size() && text[q] >= '0' && text[q] <= '9') ++q;
            p = q;
        } else {
            negativeExponent = false; // "1e" reads as 1, the "e" left unread
        }
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data() + mantissa, text.data() + p, value);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is no number.
        if (!(negativeExponent || !significantIntPart)) return std::nullopt;
        value = 0;
    } else if (ec != std::errc() || end != text.data() + p) {
        return std::nullopt;
    }
    // 1e39 fits a double but not a float; it counts as no number rather than becoming infinity.
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return std::nullopt;
    i = p;
    return float(negative ? -value : value);
}

// Reads up to `count` components separated by white space; missing ones stay 0.
void readFloats(std::string_view text, float* out, int count)
{
    size_t i = 0;
    for (int k = 0; k < count; ++k) {
        auto v = readFloat(text, i);
        // Reading stops at the first thing that is no number, so "10, 20" gives 10 and leaves the
        // second value at 0: the comma is not skipped.
        if (!v) return;
        out[k] = *v;
    }
}

// MARK: Replacement

bool isDelimiter(char32_t c, const plat::CharacterSet* delimiters)
{
    return (delimiters ? *delimiters : plat::CharacterSet::whitespaceAndNewlineCharacterSet()).characterIsMember(c);
}
// Without a word set, whatever is not a delimiter is a word character. With one, the two sets are
// independent and a character may be in both or neither.
bool isWordCharacter(char32_t c, const plat::CharacterSet* delimiters, const plat::CharacterSet* words)
{
    return words ? words->characterIsMember(c) : !isDelimiter(c, delimiters);
}

// The neighbours come from the whole text, not the search range, so a match at the edge of the
// range is still judged by the characters outside it.
bool passesWordConditions(std::u16string_view s, Span match, unsigned options, const plat::CharacterSet* delimiters,
    const plat::CharacterSet* words)
{
    size_t nb, na;
    char32_t before = KXCodePointBefore(s, match.lo, &nb);
    char32_t after = KXCodePointAt(s, match.hi, &na);
    bool hasBefore = nb > 0, hasAfter = na > 0;
    // The start and end of the text count as delimiters but not as word characters.
    bool delimiterBefore = !hasBefore || isDelimiter(before, delimiters);
    bool delimiterAfter = !hasAfter || isDelimiter(after, delimiters);
    bool wordBefore = hasBefore && isWordCharacter(before, delimiters, words);
    bool wordAfter = hasAfter && isWordCharacter(after, delimiters, words);
    // Whole word overrides the start and end options. With white space as delimiters, "cat" passes
    // in "a cat" and fails in "cats".
    if (options & EXReplaceWholeWord) return delimiterBefore && delimiterAfter;
    bool start = options & EXReplaceAtWordStart, end = options & EXReplaceAtWordEnd;
    // Both options together ask for a match inside a word, with word characters on either side,
    // like "b" in "abc".
    if (start && end) return wordBefore && wordAfter;
    if (start) return delimiterBefore && wordAfter;
    if (end) return wordBefore && delimiterAfter;
    return true;
}

} // namespace

// MARK: Values from text

bool quorBooleanValue(std::string_view text) { return text == "true"; }

bool quorBoolValue(std::string_view text)
{
    std::u16string s = KXUTF16FromUTF8(text);
    const plat::CharacterSet& blanks = plat::CharacterSet::whitespaceCharacterSet();
    for (size_t i = 0; i < s.size();) {
        size_t n;
        char32_t c = KXCodePointAt(s, i, &n);
        // Blanks, signs and zeros are passed over wherever they come before the deciding
        // character: "-007" is true by its 7, "00" runs out and is false, "no" is false at its n.
        if (blanks.characterIsMember(c) || c == '+' || c == '-' || c == '0') {
            i += n;
            continue;
        }
        return (c >= '1' && c <= '9') || c == 't' || c == 'T' || c == 'y' || c == 'Y';
    }
    return false;
}

bool charValue(std::string_view text)
{
    // The words must be the whole text, in any mix of cases and with no blanks around them. Other
    // text is judged as a number, so "y" is false here although quorBoolValue takes it.
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (upper == "YES" || upper == "TRUE") return true;
    // The integer value: leading white space, a sign, then digits; any digit but 0 makes it
    // non-zero (a value too large still is).
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (text[i] != '0') return true;
    return false;
}

char16_t quorUnicharValue(std::string_view text)
{
    auto v = readUnsigned(text, 16);
    if (!v) return 0;
    // A value beyond 16 bits is capped, not cut: "1F600" gives 0xFFFF rather than 0xF600.
    return char16_t(std::min<uint32_t>(*v, 0xFFFF));
}

uint32_t quorUnsignedValue(std::string_view text) { return readUnsigned(text, 10).value_or(0); }

plat::Point quorPointValue(std::string_view text)
{
    float v[2] = { 0, 0 };
    readFloats(text, v, 2);
    return { v[0], v[1] };
}

plat::Size quorSizeValue(std::string_view text)
{
    float v[2] = { 0, 0 };
    readFloats(text, v, 2);
    return { v[0], v[1] };
}

plat::Rect quorRectValue(std::string_view text)
{
    float v[4] = { 0, 0, 0, 0 };
    readFloats(text, v, 4);
    return { v[0], v[1], v[2], v[3] };
}

std::string extraStringWithInt(int value) { return std::to_string(value); }
std::string extraNewlineString() { return "\n"; }

std::optional<std::string> quorStringWithASCIIData(const plat::Data& data)
{
    // One byte above 127 refuses the data as a whole. What passes is plain ASCII and so valid
    // UTF-8 as it stands; empty data gives an empty string.
    for (uint8_t b : data.span())
        if (b > 127) return std::nullopt;
    return std::string(data.view());
}

// MARK: Searching and comparing

plat::Range extraRangeOfStringOptionsRange(
    std::string_view text, std::string_view substring, unsigned options, plat::Range range)
{
    std::u16string s = KXUTF16FromUTF8(text), t = KXUTF16FromUTF8(substring);
    Span r = clampRange(range, s.size());
    auto m = find(s, t, options, r.lo, r.hi);
    if (!m) return KXNotFoundRange;
    // Found in "éb", the letter b is at 1, one UTF-16 unit in, although it is the third byte.
    return { m->lo, m->hi - m->lo };
}

bool hasQuorSubstring(std::string_view text, std::string_view substring)
{
    // A byte search suffices, because valid UTF-8 never matches in the middle of another
    // character. The empty check is needed since find would report an empty substring at 0.
    return !substring.empty() && text.find(substring) != std::string_view::npos;
}

bool extraContainsString(std::string_view text, std::string_view substring)
{
    return hasQuorSubstring(text, substring);
}

bool hasQuorSubstringCaseInsensitive(std::string_view text, std::string_view substring)
{
    return extraLocationOfStringOptions(text, substring, KXCaseInsensitiveSearch) != KXNotFound;
}

bool hasQuorPrefixCaseInsensitive(std::string_view text, std::string_view prefix)
{
    return extraLocationOfStringOptions(text, prefix, KXCaseInsensitiveSearch | KXAnchoredSearch) != KXNotFound;
}

// "File9" comes before "file10": the letters fold alike, then the runs 9 and 10 compare as
// numbers. Zero does not mean identical text, as "a01" and "A1" compare equal.
int quorCaseInsensitiveNumericCompare(std::string_view text, std::string_view other)
{
    std::u16string a = KXUTF16FromUTF8(text), b = KXUTF16FromUTF8(other);
    auto isDigit = [](char32_t c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        size_t ni, nj;
        char32_t ca = KXCodePointAt(a, i, &ni), cb = KXCodePointAt(b, j, &nj);
        if (isDigit(ca) && isDigit(cb)) {
            // Compare the digit runs by value: without leading zeros, the longer run is larger,
            // then digit by digit. Runs of any length compare without overflow.
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        char32_t fa = KXFoldCase(ca), fb = KXFoldCase(cb);
        if (fa != fb) return fa < fb ? -1 : 1;
        i += ni;
        j += nj;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

uint64_t extraLocationOfString(std::string_view text, std::string_view substring)
{
    return extraLocationOfStringOptions(text, substring, 0);
}

uint64_t extraLocationOfStringOptions(std::string_view text, std::string_view substring, unsigned options)
{
    // The length UINT64_MAX stands for the rest of the text, which clampRange cuts to size. A
    // failed search answers KXNotFoundRange, whose location callers test as KXNotFound.
    return extraRangeOfStringOptionsRange(text, substring, options, { 0, UINT64_MAX }).location;
}

uint64_t extraIndexOfCharacter(std::string_view text, char32_t character)
{
    std::string needle;
    KXAppendUTF8(needle, character);
    return extraLocationOfString(text, needle);
}

uint64_t extraCountOfString(std::string_view text, std::string_view substring)
{
    return extraCountOfStringOptions(text, substring, 0);
}

uint64_t extraCountOfStringOptions(std::string_view text, std::string_view substring, unsigned options)
{
    std::u16string s = KXUTF16FromUTF8(text), t = KXUTF16FromUTF8(substring);
    // The loop moves its start past each match. Searching backwards would find the last match
    // first and jump over all the others.
    options &= ~unsigned(KXBackwardsSearch);
    uint64_t count = 0;
    for (size_t from = 0; auto m = find(s, t, options, from, s.size());) {
        ++count;
        // Matches do not overlap: "aa" is found twice in "aaaa", at 0 and 2. With the anchored
        // option each match must follow straight on the one before.
        from = m->hi;
        if (from >= s.size()) break;
    }
    return count;
}

uint64_t extraCountOfCharacterFromSet(std::string_view text, const plat::CharacterSet& set)
{
    return extraCountOfCharacterFromSetOptions(text, set, 0);
}

uint64_t extraCountOfCharacterFromSetOptions(std::string_view text, const plat::CharacterSet& set, unsigned)
{
    std::u16string s = KXUTF16FromUTF8(text);
    uint64_t count = 0;
    forEachCharacter(s, 0, s.size(), [&](char32_t c, size_t, size_t) { count += set.characterIsMember(c); });
    return count;
}

plat::Range quorRangeOfCharacterFromSet(std::string_view text, const plat::CharacterSet& set)
{
    return quorRangeOfCharacterFromSetOptionsRange(text, set, 0, { 0, UINT64_MAX });
}

plat::Range quorRangeOfCharacterFromSetOptions(std::string_view text, const plat::CharacterSet& set, unsigned options)
{
    return quorRangeOfCharacterFromSetOptionsRange(text, set, options, { 0, UINT64_MAX });
}

plat::Range quorRangeOfCharacterFromSetOptionsRange(
    std::string_view text, const plat::CharacterSet& set, unsigned options, plat::Range range)
{
    // Answers a whole run of neighbouring members, not a single character: for digits, "a1b22"
    // gives { 1, 1 } forwards and { 3, 2 } backwards.
    std::u16string s = KXUTF16FromUTF8(text);
    Span r = clampRange(range, s.size());
    // A character is in the run when it is a member and lies wholly inside the range.
    auto memberAt = [&](size_t p, size_t* n) {
        char32_t c = KXCodePointAt(s, p, n);
        return p + *n <= r.hi && set.characterIsMember(c);
    };
    auto memberBefore = [&](size_t p, size_t* n) {
        char32_t c = KXCodePointBefore(s, p, n);
        return *n > 0 && p - *n >= r.lo && set.characterIsMember(c);
    };
    size_t n;
    if (options & KXBackwardsSearch) {
        size_t end = r.hi;
        while (end > r.lo && !memberBefore(end, &n)) {
            KXCodePointBefore(s, end, &n);
            // At least one unit is taken, so the loop advances even if a width of 0 comes back. A
            // pair lying across r.lo can carry end below it, hence the <= that follows.
            end -= std::max<size_t>(n, 1);
        }
        if (end <= r.lo) return KXNotFoundRange;
        size_t start = end;
        while (start > r.lo && memberBefore(start, &n)) start -= n;
        return { start, end - start };
    }
    size_t start = r.lo;
    while (start < r.hi && !memberAt(start, &n)) start += std::max<size_t>(n, 1);
    if (start >= r.hi) return KXNotFoundRange;
    size_t end = start;
    while (end < r.hi && memberAt(end, &n)) end += n;
    return { start, end - start };
}

// MARK: Building and changing

std::string quorStringByAddingEllipsis(std::string_view text) { return std::string(text) + "\u2026"; }

std::string quorStringByRemovingCharactersInSet(std::string_view text, const plat::CharacterSet& set)
{
    std::u16string s = KXUTF16FromUTF8(text), out;
    forEachCharacter(s, 0, s.size(), [&](char32_t c, size_t i, size_t n) {
        if (!set.characterIsMember(c)) out.append(s, i, n);
    });
    return toUTF8(out);
}

void quorRemoveCharactersInSet(std::string& text, const plat::CharacterSet& set)
{
    text = quorStringByRemovingCharactersInSet(text, set);
}

std::string quorStringByReplacingStringWithString(
    std::string_view text, std::string_view target, std::string_view replacement)
{
    std::string out(text);
    // Replacing goes on after each inserted text without searching it again, so turning "a" into
    // "aa" ends.
    extraReplaceStringWithStringReplaceOptions(out, target, replacement, EXReplaceAllOccurrences);
    return out;
}

namespace {
// Working on bytes is enough while both characters are ASCII, as at the callers below: no byte of
// a multi-byte UTF-8 sequence equals an ASCII one.
std::string replacingByte(std::string_view text, char from, char to)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}
} // namespace

std::string quorStringByReplacingSlashesWithColons(std::string_view text) { return replacingByte(text, '/', ':'); }
std::string quorStringByReplacingColonsWithSlashes(std::string_view text) { return replacingByte(text, ':', '/'); }
std::string quorStringByReplacingUnderlineWithSlashes(std::string_view text) { return replacingByte(text, '_', '/'); }

std::string extraStringByTrimmingWhitespaceCharacters(std::string_view text)
{
    std::u16string s = KXUTF16FromUTF8(text);
    const plat::CharacterSet& set = plat::CharacterSet::whitespaceAndNewlineCharacterSet();
    size_t lo = 0, hi = s.size(), n;
    while (lo < hi && set.characterIsMember(KXCodePointAt(s, lo, &n))) lo += n;
    while (hi > lo && set.characterIsMember(KXCodePointBefore(s, hi, &n))) hi -= n;
    return toUTF8(std::u16string_view(s).substr(lo, hi - lo));
}

std::string extraStringByReplacingURLEscapedSymbolsWithUnderscores(std::string_view text)
{
    // One pass from the start is the same as searching again from the start after each
    // replacement: what a replacement inserts holds no "%". Characters, not code units, are
    // taken after the "%", so that no surrogate pair is ever cut in half.
    std::u16string s = KXUTF16FromUTF8(text), out;
    for (size_t i = 0; i < s.size();) {
        size_t n;
        char32_t c = KXCodePointAt(s, i, &n);
        i += n;
        if (c != '%') {
            KXAppendUTF16(out, c);
            continue;
        }
        out.push_back(u'_');
        // Up to two characters after the "%" are dropped, whether hex digits or not: "a%20b" gives
        // "a_b", and "50%" at the end gives "50_".
        for (int k = 0; k < 2 && i < s.size(); ++k) {
            KXCodePointAt(s, i, &n);
            i += n;
        }
    }
    return toUTF8(out);
}

void extraClear(std::string& text) { text.clear(); }

// MARK: Replacement with options

bool extraReplaceStringWithStringSearchOptionsReplaceOptionsRangeDelimiterCharactersWordCharacters(std::string& text,
    std::string_view target, std::string_view replacement, unsigned searchOptions, unsigned replaceOptions,
    plat::Range range, const plat::CharacterSet* delimiterCharacters, const plat::CharacterSet* wordCharacters)
{
    std::u16string s = KXUTF16FromUTF8(text), t = KXUTF16FromUTF8(target), r = KXUTF16FromUTF8(replacement);
    if (t.empty()) return false;
    Span whole = clampRange(range, s.size());
    // rangeStart stays fixed and rangeEnd follows the text as it grows or shrinks, while lo and hi
    // bound only the next search.
    const size_t rangeStart = whole.lo;
    size_t rangeEnd = whole.hi;
    size_t lo = whole.lo, hi = whole.hi;
    const bool backwards = searchOptions & KXBackwardsSearch;
    const bool wordConditions = replaceOptions & (EXReplaceAtWordStart | EXReplaceAtWordEnd | EXReplaceWholeWord);
    // Restarting lets replacements form new matches: when all occurrences of two blanks are
    // replaced by one, a run of four shrinks to one, where a single pass would leave two.
    bool restart = replaceOptions & EXReplaceRestartFromRangeStart;
    // Searching the whole range again after each replacement never ends when the replacement
    // brings the target back: go on after the inserted text instead.
    if (restart && find(r, t, searchOptions & ~unsigned(KXBackwardsSearch | KXAnchoredSearch), 0, r.size()))
        restart = false;
    // Beyond this many replacements a restarting run is taken to be one that never settles.
    const uint64_t n = rangeEnd - rangeStart + 1;
    // The limit is n squared, at least 65536 and at most 2^26, which is 8192 squared. A range of
    // 100 units gets 65536.
    const uint64_t restartLimit = n > 8192 ? uint64_t(1) << 26 : std::max<uint64_t>(n * n, 1 << 16);
    uint64_t replacements = 0;
    bool replaced = false;
    while (auto m = find(s, t, searchOptions, lo, hi)) {
        if (!wordConditions || passesWordConditions(s, *m, replaceOptions, delimiterCharacters, wordCharacters)) {
            s.replace(m->lo, m->hi - m->lo, r);
            rangeEnd = rangeEnd - (m->hi - m->lo) + r.size();
            replaced = true;
            if (restart) {
                if (++replacements >= restartLimit) {
                    plat::log("String replacement stopped: the replacements kept finding new matches.");
                    break;
                }
                lo = rangeStart;
                hi = rangeEnd;
            } else if (backwards) {
                // Going backwards, the rest to search lies before the match, so inserted text is
                // left out and positions there have not moved.
                hi = m->lo;
            } else {
                // Going forwards, the search resumes after the inserted text, not at the old
                // match's end, which may have moved.
                lo = m->lo + r.size();
                hi = rangeEnd;
            }
        } else if (backwards) {
            hi = m->lo;
        } else {
            lo = m->hi;
        }
        // Without this option only the first match is considered, whether it was replaced or
        // refused, so restarting has an effect only together with it.
        if (!(replaceOptions & EXReplaceAllOccurrences)) break;
    }
    // Text without a replacement is left byte for byte as it came, not sent through the conversion
    // and back.
    if (replaced) text = toUTF8(s);
    return replaced;
}

bool extraReplaceStringWithStringSearchOptionsReplaceOptionsRange(std::string& text, std::string_view target,
    std::string_view replacement, unsigned searchOptions, unsigned replaceOptions, plat::Range range)
{
    return extraReplaceStringWithStringSearchOptionsReplaceOptionsRangeDelimiterCharactersWordCharacters(
        text, target, replacement, searchOptions, replaceOptions, range, nullptr, nullptr);
}

bool extraReplaceStringWithStringSearchOptionsReplaceOptions(std::string& text, std::string_view target,
    std::string_view replacement, unsigned searchOptions, unsigned replaceOptions)
{
    return extraReplaceStringWithStringSearchOptionsReplaceOptionsRange(
        text, target, replacement, searchOptions, replaceOptions, { 0, UINT64_MAX });
}

bool extraReplaceStringWithStringSearchOptions(
    std::string& text, std::string_view target, std::string_view replacement, unsigned searchOptions)
{
    return extraReplaceStringWithStringSearchOptionsReplaceOptions(text, target, replacement, searchOptions, 0);
}

bool extraReplaceStringWithStringReplaceOptions(
    std::string& text, std::string_view target, std::string_view replacement, unsigned replaceOptions)
{
    return extraReplaceStringWithStringSearchOptionsReplaceOptions(text, target, replacement, 0, replaceOptions);
}

bool extraReplaceStringWithString(std::string& text, std::string_view target, std::string_view replacement)
{
    return extraReplaceStringWithStringSearchOptionsReplaceOptions(text, target, replacement, 0, 0);
}

// MARK: Separation

std::vector<std::string> extraComponentsSeparatedByCharacterFromSet(
    std::string_view text, const plat::CharacterSet& set)
{
    return extraComponentsSeparatedByCharacterFromSetOptionsRange(text, set, 0, { 0, UINT64_MAX });
}

std::vector<std::string> extraComponentsSeparatedByCharacterFromSetOptions(
    std::string_view text, const plat::CharacterSet& set, unsigned options)
{
    return extraComponentsSeparatedByCharacterFromSetOptionsRange(text, set, options, { 0, UINT64_MAX });
}

std::vector<std::string> extraComponentsSeparatedByCharacterFromSetOptionsRange(
    std::string_view text, const plat::CharacterSet& set, unsigned options, plat::Range range)
{
    std::u16string s = KXUTF16FromUTF8(text);
    Span r = clampRange(range, s.size());
    std::vector<std::string> pieces;
    size_t pieceStart = r.lo;
    forEachCharacter(s, r.lo, r.hi, [&](char32_t c, size_t i, size_t n) {
        if (!set.characterIsMember(c)) return;
        pieces.push_back(toUTF8(std::u16string_view(s).substr(pieceStart, i - pieceStart)));
        pieceStart = i + n;
    });
    // The text after the last separator is added even when empty, so n separators give n + 1
    // pieces: "a,,b" split at commas gives "a", "" and "b".
    pieces.push_back(toUTF8(std::u16string_view(s).substr(pieceStart, r.hi - pieceStart)));
    // The order of the pieces is reversed, not their text.
    if (options & KXBackwardsSearch) std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

// MARK: Paths

std::vector<std::string> quorPathComponents(std::string_view path) { return plat::filepath::components(path); }

std::string quorPathWithComponents(std::span<const std::string> components)
{
    return plat::filepath::withComponents(components);
}

size_t pathComponentsCount(std::string_view path) { return quorPathComponents(path).size(); }

std::optional<std::string> pathWithFirstComponents(std::string_view path, int64_t n)
{
    auto components = quorPathComponents(path);
    if (n < 1 || uint64_t(n) > components.size()) return std::nullopt;
    return quorPathWithComponents(std::span(components).first(size_t(n)));
}

std::optional<std::string> pathWithLastComponents(std::string_view path, int64_t n)
{
    auto components = quorPathComponents(path);
    if (n < 1 || uint64_t(n) > components.size()) return std::nullopt;
    return quorPathWithComponents(std::span(components).last(size_t(n)));
}

std::string relativePathToPath(std::string_view path, std::string_view directory)
{
    // An absolute and a relative path have no common start to count from, so the path is answered
    // unchanged.
    if (path.starts_with('/') != directory.starts_with('/')) return std::string(path);
    auto mine = quorPathComponents(path), theirs = quorPathComponents(directory);
    size_t shared = 0;
    while (shared < mine.size() && shared < theirs.size() && mine[shared] == theirs[shared]) ++shared;
    // Each component of the directory beyond the shared ones becomes a step up: "/a/b/c" seen from
    // "/a/d" gives "../b/c". Equal paths leave no parts, hence the "." below.
    std::vector<std::string> parts(theirs.size() - shared, "..");
    parts.insert(parts.end(), mine.begin() + shared, mine.end());
    if (parts.empty()) return ".";
    return quorPathWithComponents(parts);
}

std::string extraCreateUniqueFilenameExtension(std::string_view pathWithoutExtension, std::string_view extension)
{
    // Any entry counts as taken, a dangling link included: a file made there would replace it.
    auto taken = [](const std::string& p) {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0;
    };
    auto withExtension
        = [&](const std::string& base) { return extension.empty() ? base : base + "." + std::string(extension); };
    // With "Report.txt" taken, the tries go on with "Report 1.txt" and "Report 2.txt"; a base of
    // "Report 7" goes on with "Report 8".
    std::string base(pathWithoutExtension);
    std::string candidate = withExtension(base);
    while (taken(candidate)) {
        size_t slash = base.rfind('/');
        size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        // A name that ends in a blank and a number above 0 goes on from that number.
        int64_t number = 0;
        size_t blank = base.rfind(' ');
        // The blank must be in the last path component, and at most 10 digits may follow it, which
        // strtoll can hold.
        if (blank != std::string::npos && blank >= nameStart && blank + 1 < base.size() && base.size() - blank <= 11) {
            std::string_view digits(base.data() + blank + 1, base.size() - blank - 1);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                int64_t v = std::strtoll(std::string(digits).c_str(), nullptr, 10);
                // Staying below INT32_MAX leaves room for the + 1. A trailing 0 is kept as part of
                // the name, so "Plan 0" goes on as "Plan 0 1".
                if (v > 0 && v < INT32_MAX) {
                    number = v;
                    base.erase(blank);
                }
            }
        }
        // Appended piece by piece: GCC 12 falsely reports an overlapping copy (-Wrestrict) for
        // " " + string.
        base += ' ';
        base += std::to_string(number + 1);
        candidate = withExtension(base);
    }
    return candidate;
}

// Tries the localized Documents folder in the home directory, then the home directory, then that
// folder at the root, and last "/", so a path is answered even with no home.
std::string EXDocumentsDirectory()
{
    std::string localized = "Documents";
    if (plat::Bundle* bundle = plat::Bundle::mainBundle()) localized = bundle->localizedStringForKey("Documents");
    auto isDirectory = [](const std::string& p) {
        struct stat st;
        // stat follows symbolic links, so a link to a directory counts as one.
        return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    if (!home.empty()) {
        std::string documents = home + (home.ends_with('/') ? "" : "/") + localized;
        if (isDirectory(documents)) return documents;
        if (isDirectory(home)) return home;
    }
    if (isDirectory("/" + localized)) return "/" + localized;
    return "/";
}

// MARK: Links

namespace {

// Takes printable ASCII less the characters listed. "%" passes here and is checked by isLink,
// which looks at what follows it.
bool isURLCharacter(char16_t c)
{
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return false;
    default:
        return true;
    }
}

// Whether a token makes a URL that is a file URL or has a scheme and a host.
bool isLink(std::u16string_view token)
{
    for (size_t i = 0; i < token.size(); ++i) {
        if (!isURLCharacter(token[i])) return false;
        // Each "%" needs two hex digits after it. Narrowing to char could make a non-ASCII unit
        // look like a digit, but that unit is refused by isURLCharacter on its own turn.
        if (token[i] == '%'
            && !(i + 2 < token.size() && hexDigit(char(token[i + 1])) >= 0 && hexDigit(char(token[i + 2])) >= 0))
            return false;
    }
    size_t colon = token.find(u':');
    if (colon == std::u16string_view::npos || colon == 0) return false;
    auto isAlpha = [](char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(token[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char16_t c = token[i];
        if (!(isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    std::u16string scheme(token.substr(0, colon));
    for (char16_t& c : scheme)
        if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    // A file URL needs no host, so it is accepted before the "//" and host checks.
    if (scheme == u"file") return true;
    std::u16string_view rest = token.substr(colon + 1);
    if (!rest.starts_with(u"//")) return false;
    std::u16string_view authority = rest.substr(2);
    authority = authority.substr(0, std::min(authority.find_first_of(u"/?#"), authority.size()));
    if (size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) authority = authority.substr(at + 1);
    std::u16string_view host = authority;
    if (host.starts_with(u'[')) {
        size_t close = host.find(u']');
        // Colons inside brackets belong to the address, so the port rule must not see them. A
        // missing "]" gives an empty host, and the token is refused.
        host = close == std::u16string_view::npos ? std::u16string_view() : host.substr(1, close - 1);
    } else if (size_t port = host.find(u':'); port != std::u16string_view::npos) {
        host = host.substr(0, port);
    }
    return !host.empty();
}

} // namespace

std::vector<std::pair<plat::Range, std::string>> quorRecognizedLinkRanges(std::string_view text)
{
    std::u16string s = KXUTF16FromUTF8(text);
    const plat::CharacterSet& separators = plat::CharacterSet::whitespaceAndNewlineCharacterSet();
    std::vector<std::pair<plat::Range, std::string>> links;
    // A token is judged as a whole, so a full stop touching the end of a link counts as part of
    // it, and a token that opens with a bracket is no link.
    size_t tokenStart = 0;
    // Judges the token that ends at `end`. Two separators in a row leave an empty token, which is
    // passed over.
    auto finish = [&](size_t end) {
        if (end > tokenStart) {
            std::u16string_view token = std::u16string_view(s).substr(tokenStart, end - tokenStart);
            if (isLink(token)) links.emplace_back(plat::Range { tokenStart, end - tokenStart }, toUTF8(token));
        }
    };
    forEachCharacter(s, 0, s.size(), [&](char32_t c, size_t i, size_t n) {
        if (!separators.characterIsMember(c)) return;
        finish(i);
        tokenStart = i + n;
    });
    finish(s.size());
    return links;
}

std::vector<std::string> quorRecognizedLinks(std::string_view text)
{
    std::vector<std::string> out;
    for (auto& [range, url] : quorRecognizedLinkRanges(text)) out.push_back(std::move(url));
    return out;
}

// MARK: Old Mac OS types

std::string extraStringWithPascalString(const unsigned char* pascalString)
{
    if (!pascalString) return {};
    // The first byte is the length, so pascalString must have that many bytes after it. The span
    // is made exactly that long, so the buffer form cannot answer nothing here.
    return *extraStringWithPascalBuffer(std::span<const uint8_t>(pascalString, size_t(pascalString[0]) + 1));
}

std::string extraInitWithPascalString(const unsigned char* pascalString)
{
    return extraStringWithPascalString(pascalString);
}

std::optional<std::string> extraStringWithPascalBuffer(std::span<const uint8_t> buffer)
{
    if (buffer.empty()) return std::string();
    size_t length = buffer[0];
    // Bytes after the counted ones are ignored; a buffer too short for its own length byte is
    // refused.
    if (length + 1 > buffer.size()) return std::nullopt;
    std::string out;
    for (size_t i = 1; i <= length; ++i) KXAppendUTF8(out, plat::macRomanToUnicode(buffer[i]));
    return out;
}

bool extraGetPascalString(std::string_view text, std::array<uint8_t, 256>& pascalString)
{
    std::u16string s = KXUTF16FromUTF8(text);
    // Built apart, so pascalString is untouched when a character has no Mac Roman byte or the text
    // has more than 255.
    std::array<uint8_t, 256> out {};
    size_t length = 0;
    for (size_t i = 0; i < s.size();) {
        size_t n;
        int byte = plat::unicodeToMacRoman(KXCodePointAt(s, i, &n));
        if (byte < 0 || length == 255) return false;
        out[++length] = uint8_t(byte);
        i += n;
    }
    out[0] = uint8_t(length);
    pascalString = out;
    return true;
}

uint32_t extraFourCharCode(std::string_view text)
{
    // Six characters are taken as a quoted code: the first and last are skipped without a look.
    // "TEXT", quoted or not, gives 0x54455854.
    size_t characters = KXUTF16Length(text);
    size_t first;
    if (characters == 4)
        first = 0;
    else if (characters == 6)
        first = 1;
    else
        return 0;
    // Four characters take at least four bytes, six at least six, so the bytes are there.
    uint32_t code = 0;
    // The first byte ends up highest. The cast keeps bytes above 127 from being sign-extended over
    // the earlier ones.
    for (size_t i = first; i < first + 4; ++i) code = (code << 8) | static_cast<uint8_t>(text[i]);
    return code;
}

std::string extraStringWithFourCharCode(uint32_t code)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t byte = uint8_t(code >> shift);
        // A zero byte ends the text: 0x41420000 gives "AB", and 0 gives an empty string.
        if (byte == 0) break;
        KXAppendUTF8(out, plat::macRomanToUnicode(byte));
    }
    return out;
}
