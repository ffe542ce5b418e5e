/*
 * Checks the string helpers, for the greater part through one table. A row holds a function that
 * calls a helper and gives its answer as text, by way of str, num, hex or replaced where it isn't
 * text already. TableOfCases compares that with the expected text, so booleans, ranges, rectangles
 * and lists can share one table. Byte buffers, repaired UTF-8, file names and folders have tests
 * of their own. Two of these work in temporary folders on disk, and one of the two changes HOME
 * and puts it back.
 */
#include "deckcore/util/text/KXUnicode.h"
#include "deckcore/util/text/NSString+KXExtensions.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Results written as text so that one table holds every kind of answer.
std::string str(bool v) { return v ? "YES" : "NO"; }
// Rows cast other unsigned results to this type. An unsigned int converts equally well to bool,
// int and uint64_t, so the call would be ambiguous.
std::string str(uint64_t v) { return std::to_string(v); }
std::string str(int v) { return std::to_string(v); }
std::string str(const std::optional<std::string>& v) { return v ? *v : "<none>"; }
std::string str(plat::Range r) { return "{" + std::to_string(r.location) + ", " + std::to_string(r.length) + "}"; }
// %g gives six significant digits and drops trailing zeros: 1.5 stays 1.5 and -20.0 becomes -20.
// Tiny differences between float and double don't show.
std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
std::string str(plat::Point p) { return "(" + num(p.x) + " " + num(p.y) + ")"; }
std::string str(plat::Size s) { return "(" + num(s.width) + " " + num(s.height) + ")"; }
std::string str(plat::Rect r)
{
    return "(" + num(r.origin.x) + " " + num(r.origin.y) + " " + num(r.size.width) + " " + num(r.size.height) + ")";
}
// An empty part shows as two bars side by side: "a,,b" split at commas gives [a||b]. An empty list
// and a list holding one empty string both print as [].
std::string str(const std::vector<std::string>& v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "|" : "") + v[i];
    return "[" + out + "]";
}
// Padded to eight digits, so leading zero bytes show and 0 prints as 00000000.
std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// The text after a replacement, and whether one was made: "YES dog concat dog".
template <class F> std::string replaced(std::string text, F replace)
{
    // The replacement edits this copy in place. With the text printed after the flag, a row
    // expecting NO also checks that nothing was altered.
    bool any = replace(text);
    return str(any) + " " + text;
}

plat::CharacterSet set(std::string_view characters)
{
    return plat::CharacterSet::characterSetWithCharactersInString(characters);
}

struct Case {
    const char* what;
    // Called when the test runs and not while the table is built, so the helpers' work happens
    // inside the test.
    std::function<std::string()> run;
    std::string expected;
};

// The blank belongs to the set too, so in "Name, \r\n" the run goes from the comma at 4 to the end
// at 8: {4, 4}.
const plat::CharacterSet kLineEndsCommaBlank = set("\r\n, ");
const plat::CharacterSet kLetters = plat::CharacterSet::characterSetWithRange('a', 'z');

// boolValue skips blanks, a sign and zeros and judges what follows: "  +0007" leaves 7 and gives
// YES, " 000" leaves nothing and gives NO. Numbers too large are cut to the largest the type
// holds: 110000 read as hex is 1114112, above 65535, and 99999999999 becomes 4294967295. "-1"
// reaches that same 4294967295 by wrapping round. Geometry stops at the first thing that isn't a
// number and leaves the rest 0, so "1 2 x 4" is (1 2 0 0).
const std::vector<Case> kCases = {
    // Booleans
    { "boolValue skips blanks, signs and zeros", [] { return str(quorBoolValue("  +0007")); }, "YES" },
    { "boolValue of no", [] { return str(quorBoolValue("no")); }, "NO" },
    { "boolValue of empty", [] { return str(quorBoolValue("")); }, "NO" },
    { "boolValue of -00y", [] { return str(quorBoolValue("-00y")); }, "YES" },
    { "boolValue of only zeros", [] { return str(quorBoolValue(" 000")); }, "NO" },
    { "booleanValue is exact", [] { return str(quorBooleanValue("True")); }, "NO" },
    { "booleanValue of true", [] { return str(quorBooleanValue("true")); }, "YES" },
    { "charValue of yes in any case", [] { return str(charValue("yEs")); }, "YES" },
    { "charValue of a non-zero number", [] { return str(charValue(" -12abc")); }, "YES" },
    { "charValue of 0", [] { return str(charValue("000")); }, "NO" },
    { "charValue of a word", [] { return str(charValue("yes please")); }, "NO" },
    // Numbers
    { "unicharValue reads hex", [] { return str(int(quorUnicharValue("20ac"))); }, "8364" },
    { "unicharValue with 0x", [] { return str(int(quorUnicharValue(" 0x41"))); }, "65" },
    { "unicharValue of no digits", [] { return str(int(quorUnicharValue("xyz"))); }, "0" },
    { "unicharValue beyond 16 bits", [] { return str(int(quorUnicharValue("110000"))); }, "65535" },
    { "unsignedValue stops at a non-digit", [] { return str(uint64_t(quorUnsignedValue("42abc"))); }, "42" },
    { "unsignedValue of nothing", [] { return str(uint64_t(quorUnsignedValue(""))); }, "0" },
    { "unsignedValue too large", [] { return str(uint64_t(quorUnsignedValue("99999999999"))); }, "4294967295" },
    { "unsignedValue negated as C does", [] { return str(uint64_t(quorUnsignedValue("-1"))); }, "4294967295" },
    // Geometry
    { "point of two numbers", [] { return str(quorPointValue(" 1.5\t-2e1 ")); }, "(1.5 -20)" },
    { "point missing its second number", [] { return str(quorPointValue("3")); }, "(3 0)" },
    { "point with a comma", [] { return str(quorPointValue("1,5 2")); }, "(1 0)" },
    { "point of .5 and 5.", [] { return str(quorPointValue(".5 5.")); }, "(0.5 5)" },
    { "point beyond a float", [] { return str(quorPointValue("1e39 2")); }, "(0 0)" },
    { "point of nan", [] { return str(quorPointValue("nan 1")); }, "(0 0)" },
    { "point of hex reads the 0 only", [] { return str(quorPointValue("0x10 2")); }, "(0 0)" },
    { "point of non-ASCII digits", [] { return str(quorPointValue("1 \xEF\xBC\x92")); }, "(1 0)" },
    { "point of invalid UTF-8", [] { return str(quorPointValue("\xFF 1")); }, "(0 0)" },
    { "size", [] { return str(quorSizeValue("10 20")); }, "(10 20)" },
    { "rect", [] { return str(quorRectValue("1 2 3 4")); }, "(1 2 3 4)" },
    { "rect stops at garbage", [] { return str(quorRectValue("1 2 x 4")); }, "(1 2 0 0)" },
    { "tiny number reads as 0", [] { return str(quorSizeValue("1e-400 1")); }, "(0 1)" },
    // Small builders
    { "stringWithInt", [] { return extraStringWithInt(-12); }, "-12" },
    { "ASCII data", [] { return str(quorStringWithASCIIData(plat::Data(std::string_view("abc")))); }, "abc" },
    { "ASCII data with a high byte", [] { return str(quorStringWithASCIIData(plat::Data(std::string_view("a\xC3")))); },
        "<none>" },
    { "ellipsis", [] { return quorStringByAddingEllipsis("Wait"); }, "Wait\u2026" },
    // Searching and counting (positions in UTF-16 units)
    { "count X in aXbX", [] { return str(extraCountOfString("aXbX", "X")); }, "2" },
    { "count in the empty string", [] { return str(extraCountOfString("", "X")); }, "0" },
    { "count does not overlap", [] { return str(extraCountOfString("aaaaa", "aa")); }, "2" },
    { "count ignoring case", [] { return str(extraCountOfStringOptions("xAxa", "a", KXCaseInsensitiveSearch)); }, "2" },
    { "count of an empty target", [] { return str(extraCountOfString("abc", "")); }, "0" },
    { "count in invalid UTF-8", [] { return str(extraCountOfString("\xFFX\xC3X", "X")); }, "2" },
    { "count of set characters", [] { return str(extraCountOfCharacterFromSet("a,b, c", set(", "))); }, "3" },
    { "count set characters beyond the first plane",
        [] { return str(extraCountOfCharacterFromSet("\xF0\x9F\x98\x80x\xF0\x9F\x98\x80", set("\xF0\x9F\x98\x80"))); },
        "2" },
    { "run backwards",
        [] { return str(quorRangeOfCharacterFromSetOptions("Name, \r\n", kLineEndsCommaBlank, KXBackwardsSearch)); },
        "{4, 4}" },
    { "run forwards", [] { return str(quorRangeOfCharacterFromSet("Name, \r\nx", kLineEndsCommaBlank)); }, "{4, 4}" },
    { "run stays in the range",
        [] {
            // The range covers positions 0 to 5, so the run ends with the blank at 5. The \r\n
            // after it is in the set but out of range, which gives {4, 2} instead of {4, 4}.
            return str(quorRangeOfCharacterFromSetOptionsRange(
                "Name, \r\n", kLineEndsCommaBlank, KXBackwardsSearch, { 0, 6 }));
        },
        "{4, 2}" },
    { "run range past the end is cut",
        [] {
            // In a text of four, {1, 99} is cut to {1, 3}. The answer counts from the start of the
            // text and not of the range, so the blanks are at {2, 2}.
            return str(quorRangeOfCharacterFromSetOptionsRange("ab  ", set(" "), 0, { 1, 99 }));
        },
        "{2, 2}" },
    { "run not found", [] { return str(quorRangeOfCharacterFromSet("abc", set(" "))); }, "{2147483647, 0}" },
    { "location counts UTF-16 units", [] { return str(extraLocationOfString("\xF0\x9F\x98\x80h\xC3\xA9llo", "llo")); },
        "4" },
    { "location not found", [] { return str(extraLocationOfString("abc", "d")); }, "2147483647" },
    { "location backwards", [] { return str(extraLocationOfStringOptions("abcabc", "bc", KXBackwardsSearch)); }, "4" },
    { "location anchored", [] { return str(extraLocationOfStringOptions("abcabc", "bc", KXAnchoredSearch)); },
        "2147483647" },
    { "index of a character",
        [] {
            // The a is one UTF-16 unit and the emoji two, so b is at 3; counting bytes would give
            // 5. The literal is split because b is a hex digit and would be drawn into the escape
            // before it.
            return str(extraIndexOfCharacter("a\xF0\x9F\x98\x80"
                                             "b",
                U'b'));
        },
        "3" },
    { "substring", [] { return str(hasQuorSubstring("concat", "cat")); }, "YES" },
    { "empty substring is never found", [] { return str(extraContainsString("abc", "")); }, "NO" },
    { "substring ignoring case",
        [] {
            // Ignoring case has to reach beyond ASCII: \xC3\x89 and \xC3\xA9 are the capital and
            // the small form of one accented letter. The literals are split because C and c are
            // hex digits.
            return str(hasQuorSubstringCaseInsensitive("\xC3\x89"
                                                       "COLE",
                "\xC3\xA9"
                "col"));
        },
        "YES" },
    { "prefix ignoring case", [] { return str(hasQuorPrefixCaseInsensitive("Hello", "hE")); }, "YES" },
    { "prefix not at the start", [] { return str(hasQuorPrefixCaseInsensitive("Hello", "ll")); }, "NO" },
    { "numeric compare", [] { return str(quorCaseInsensitiveNumericCompare("File9", "file10")); }, "-1" },
    { "numeric compare leading zeros", [] { return str(quorCaseInsensitiveNumericCompare("a007", "A7")); }, "0" },
    { "numeric compare long runs",
        [] { return str(quorCaseInsensitiveNumericCompare("x123456789012345678901234567890", "x99")); }, "1" },
    { "numeric compare prefix first", [] { return str(quorCaseInsensitiveNumericCompare("x2", "x2y")); }, "-1" },
    // Building
    { "remove set characters", [] { return quorStringByRemovingCharactersInSet("a-b_c", set("-_")); }, "abc" },
    { "replace every occurrence", [] { return quorStringByReplacingStringWithString("aaa", "a", "ba"); }, "bababa" },
    { "replace an empty target", [] { return quorStringByReplacingStringWithString("abc", "", "x"); }, "abc" },
    { "slashes to colons", [] { return quorStringByReplacingSlashesWithColons("a/b/c"); }, "a:b:c" },
    { "colons to slashes", [] { return quorStringByReplacingColonsWithSlashes("a:b"); }, "a/b" },
    { "underlines to slashes", [] { return quorStringByReplacingUnderlineWithSlashes("a_b_"); }, "a/b/" },
    { "trim", [] { return extraStringByTrimmingWhitespaceCharacters(" \t\n hi there \r\n\u2028"); }, "hi there" },
    { "trim invalid UTF-8", [] { return extraStringByTrimmingWhitespaceCharacters(" \xFF "); }, "\uFFFD" },
    { "URL escapes", [] { return extraStringByReplacingURLEscapedSymbolsWithUnderscores("a%20b%2Fc"); }, "a_b_c" },
    { "URL escape at the end", [] { return extraStringByReplacingURLEscapedSymbolsWithUnderscores("100%"); }, "100_" },
    { "URL escape one from the end", [] { return extraStringByReplacingURLEscapedSymbolsWithUnderscores("5%2"); },
        "5_" },
    { "URL escape of a percent", [] { return extraStringByReplacingURLEscapedSymbolsWithUnderscores("%%41"); }, "_1" },
    { "URL escape keeps surrogate pairs whole",
        [] { return extraStringByReplacingURLEscapedSymbolsWithUnderscores("%\xF0\x9F\x98\x80xy"); }, "_y" },
    // Replacement with word conditions on "cat concat cat"
    { "whole words, all",
        [] {
            // Matches begin at 0, 7 and 11. The one at 7 has a letter before it, so it is no whole
            // word and stays.
            return replaced("cat concat cat", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(
                    s, "cat", "dog", EXReplaceWholeWord | EXReplaceAllOccurrences);
            });
        },
        "YES dog concat dog" },
    { "word starts, all",
        [] {
            // A word start counts only when the word goes on after the match. The two single cats
            // end where their word ends, and the one in concat begins inside a word, so nothing is
            // replaced.
            return replaced("cat concat cat", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(
                    s, "cat", "dog", EXReplaceAtWordStart | EXReplaceAllOccurrences);
            });
        },
        "NO cat concat cat" },
    { "word ends, all",
        [] {
            // The mirror image: the match must end a word that began before it, which leaves
            // concat alone to be changed.
            return replaced("cat concat cat", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(
                    s, "cat", "dog", EXReplaceAtWordEnd | EXReplaceAllOccurrences);
            });
        },
        "YES cat condog cat" },
    { "whole word, first match only",
        [] {
            return replaced("cat concat cat", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(s, "cat", "dog", EXReplaceWholeWord);
            });
        },
        "YES dog concat cat" },
    { "first match failing the condition",
        [] {
            // The first match is the one inside concat. It fails the whole-word condition and the
            // search does not go on to the second, so nothing is replaced.
            return replaced("concat cat", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(s, "cat", "dog", EXReplaceWholeWord);
            });
        },
        "NO concat cat" },
    { "no options: first literal match",
        [] {
            return replaced("cat concat cat", [](auto& s) { return extraReplaceStringWithString(s, "cat", "dog"); });
        },
        "YES dog concat cat" },
    { "all, no word condition",
        [] {
            return replaced("cat concat cat", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(s, "cat", "dog", EXReplaceAllOccurrences);
            });
        },
        "YES dog condog dog" },
    { "inside a word",
        [] {
            // Both flags together ask for a match with the word going on at both sides. In
            // concatenate there are letters before and after cat, while the single cat has none
            // and stays.
            return replaced("cat concatenate", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(
                    s, "cat", "dog", EXReplaceAtWordStart | EXReplaceAtWordEnd | EXReplaceAllOccurrences);
            });
        },
        "YES cat condogenate" },
    { "whole words across a line end",
        [] {
            return replaced("cat\ncat", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(
                    s, "cat", "dog", EXReplaceWholeWord | EXReplaceAllOccurrences);
            });
        },
        "YES dog\ndog" },
    { "case-insensitive search",
        [] {
            // Case is ignored in the search alone. The replacement goes in as written, so CAT
            // becomes dog.
            return replaced("Cat CAT", [](auto& s) {
                return extraReplaceStringWithStringSearchOptionsReplaceOptions(
                    s, "cat", "dog", KXCaseInsensitiveSearch, EXReplaceAllOccurrences);
            });
        },
        "YES dog dog" },
    { "backwards: the last match",
        [] {
            return replaced("cat cat",
                [](auto& s) { return extraReplaceStringWithStringSearchOptions(s, "cat", "dog", KXBackwardsSearch); });
        },
        "YES cat dog" },
    { "backwards, all",
        [] {
            // Three replacements of one character by two take the text from 5 characters to 8.
            // Going backwards, the part still to be searched keeps its positions.
            return replaced("aXaXa", [](auto& s) {
                return extraReplaceStringWithStringSearchOptionsReplaceOptions(
                    s, "a", "bb", KXBackwardsSearch, EXReplaceAllOccurrences);
            });
        },
        "YES bbXbbXbb" },
    { "restart collapses runs",
        [] {
            // After a replacement the search begins again at the start of the range, so a pair
            // formed by the new blank is found too: four blanks become three, then two, then one.
            return replaced("a    b", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(
                    s, "  ", " ", EXReplaceAllOccurrences | EXReplaceRestartFromRangeStart);
            });
        },
        "YES a b" },
    { "without restart one pass",
        [] {
            // One pass sees four blanks as two pairs and turns each into one, so two are left. The
            // blanks it put in are not searched again.
            return replaced("a    b", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(s, "  ", " ", EXReplaceAllOccurrences);
            });
        },
        "YES a  b" },
    { "restart with the target in the replacement ends",
        [] {
            // With the target inside its own replacement, starting over from the range start would
            // find a new match for ever. The expected text has each original a doubled once.
            return replaced("aXa", [](auto& s) {
                return extraReplaceStringWithStringReplaceOptions(
                    s, "a", "aa", EXReplaceAllOccurrences | EXReplaceRestartFromRangeStart);
            });
        },
        "YES aaXaa" },
    { "within a range",
        [] {
            // {4, 3} is exactly the middle cat. The text grows by three there, but the last cat
            // must not slip into the range.
            return replaced("cat cat cat", [](auto& s) {
                return extraReplaceStringWithStringSearchOptionsReplaceOptionsRange(
                    s, "cat", "kitten", 0, EXReplaceAllOccurrences, { 4, 3 });
            });
        },
        "YES cat kitten cat" },
    { "given delimiters",
        [] {
            // The range is far longer than the 12 characters of text and is accepted. With commas
            // and semicolons as delimiters the first two are whole words, while cats goes on with
            // an s.
            return replaced("cat,cat;cats", [](auto& s) {
                plat::CharacterSet d = set(",;");
                return extraReplaceStringWithStringSearchOptionsReplaceOptionsRangeDelimiterCharactersWordCharacters(
                    s, "cat", "dog", 0, EXReplaceWholeWord | EXReplaceAllOccurrences, { 0, 99 }, &d, nullptr);
            });
        },
        "YES dog,dog;cats" },
    { "given word characters",
        [] {
            // With letters as the word characters, the 1 ends a word. So cat1 is a whole word
            // followed by something else and not a word start, while catx goes on with a letter
            // and is replaced.
            return replaced("xcat catx cat1", [](auto& s) {
                return extraReplaceStringWithStringSearchOptionsReplaceOptionsRangeDelimiterCharactersWordCharacters(
                    s, "cat", "dog", 0, EXReplaceAtWordStart | EXReplaceAllOccurrences, { 0, 99 }, nullptr, &kLetters);
            });
        },
        "YES xcat dogx cat1" },
    { "empty target replaces nothing",
        [] { return replaced("abc", [](auto& s) { return extraReplaceStringWithString(s, "", "x"); }); }, "NO abc" },
    // Separation
    { "split a,,b", [] { return str(extraComponentsSeparatedByCharacterFromSet("a,,b", set(","))); }, "[a||b]" },
    { "split backwards",
        [] { return str(extraComponentsSeparatedByCharacterFromSetOptions("a,,b", set(","), KXBackwardsSearch)); },
        "[b||a]" },
    { "split at the ends", [] { return str(extraComponentsSeparatedByCharacterFromSet(",a,", set(","))); }, "[|a|]" },
    { "split the empty string", [] { return str(extraComponentsSeparatedByCharacterFromSet("", set(","))); }, "[]" },
    { "split in a range",
        [] {
            // The range leaves out the a, so ",,b" is split: two empty parts, then b.
            return str(extraComponentsSeparatedByCharacterFromSetOptionsRange("a,,b", set(","), 0, { 1, 3 }));
        },
        "[||b]" },
    // Paths
    { "components of an absolute path", [] { return str(uint64_t(pathComponentsCount("/a/b/c"))); }, "4" },
    { "components ignore extra slashes", [] { return str(uint64_t(pathComponentsCount("a//b/"))); }, "2" },
    { "first components", [] { return str(pathWithFirstComponents("/a/b/c", 2)); }, "/a" },
    { "last components", [] { return str(pathWithLastComponents("/a/b/c", 2)); }, "b/c" },
    { "no components", [] { return str(pathWithFirstComponents("/a/b/c", 0)); }, "<none>" },
    { "too many components", [] { return str(pathWithLastComponents("/a/b/c", 5)); }, "<none>" },
    { "relative path", [] { return relativePathToPath("/a/b/c", "/a/d"); }, "../b/c" },
    { "relative path inside", [] { return relativePathToPath("/a/b/c", "/a"); }, "b/c" },
    { "relative path to itself", [] { return relativePathToPath("/a/b", "/a/b/"); }, "." },
    { "relative path to an ancestor", [] { return relativePathToPath("/a", "/a/b/c"); }, "../.." },
    { "relative path absolute against relative", [] { return relativePathToPath("a/b", "/x"); }, "a/b" },
    // Links
    { "links",
        [] {
            return str(quorRecognizedLinks(
                "see http://example.com/x and\tfile:///tmp/a\nmailto:joe@x.org www.foo.com https:// ftp://u@h:21/p"));
        },
        "[http://example.com/x|file:///tmp/a|ftp://u@h:21/p]" },
    { "links refuse bad characters",
        [] { return str(quorRecognizedLinks("http://ex{ample}.com http://a.com/%zz http://b.com/%41")); },
        "[http://b.com/%41]" },
    // Old Mac OS types
    { "four-character code", [] { return hex(extraFourCharCode("TEXT")); }, "54455854" },
    { "four-character code in quotes", [] { return hex(extraFourCharCode("'TEXT'")); }, "54455854" },
    { "four-character code of 3 characters", [] { return hex(extraFourCharCode("TEX")); }, "00000000" },
    { "four-character code of 5 characters", [] { return hex(extraFourCharCode("TEXTS")); }, "00000000" },
    { "four-character code of invalid UTF-8", [] { return hex(extraFourCharCode("\xFF\xFE\xFD\xFC")); }, "FFFEFDFC" },
    { "string of a code", [] { return extraStringWithFourCharCode(0x54455854); }, "TEXT" },
    { "string of a code ends at a zero byte", [] { return extraStringWithFourCharCode(0x41420043); }, "AB" },
    { "string of a code with a Mac OS Roman byte", [] { return extraStringWithFourCharCode(0x8A626364); },
        "\xC3\xA4"
        "bcd" },
    { "Pascal string in Mac OS Roman",
        [] {
            // The length byte 5 takes C, a, f, \x8E and the exclamation mark; "rest" lies beyond
            // it and is ignored. \x8E is é in Mac OS Roman. The literal is split because C is a
            // hex digit.
            return extraStringWithPascalString(reinterpret_cast<const unsigned char*>("\x05"
                                                                                      "Caf\x8E!rest"));
        },
        "Caf\xC3\xA9!" },
    { "Pascal string of the high half",
        [] { return extraStringWithPascalString(reinterpret_cast<const unsigned char*>("\x04\xDB\xF0\xBD\xC9")); },
        "\u20AC\uF8FF\u03A9\u2026" },
    { "null Pascal string", [] { return extraStringWithPascalString(nullptr); }, "" },
    { "empty Pascal string", [] { return extraStringWithPascalString(reinterpret_cast<const unsigned char*>("")); },
        "" },
    { "Pascal buffer shorter than its length byte",
        [] {
            // The length byte promises 9 characters and two follow. A buffer knows its own size,
            // so this can be refused with no value, which the pointer version has no means to
            // notice.
            const uint8_t b[] = { 9, 'a', 'b' };
            return str(extraStringWithPascalBuffer(b));
        },
        "<none>" },
    { "empty Pascal buffer", [] { return str(extraStringWithPascalBuffer({})); }, "" },
};

TEST(StringExtensions, TableOfCases)
{
    // EXPECT lets the remaining rows run after a failure, and the row's description tells which
    // one it was.
    for (const Case& c : kCases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(StringExtensions, PascalStringsRoundTripAndRefuseWhatTheyCannotHold)
{
    // Every Mac OS Roman byte survives text and back.
    std::array<uint8_t, 256> all {};
    // Position 0 is the length, and 255 is the most one byte can say. Positions 1 to 255 then hold
    // their own number, so each non-zero byte value occurs once in the text.
    all[0] = 255;
    for (int i = 1; i < 256; ++i) all[i] = uint8_t(i);
    std::string text = extraStringWithPascalString(all.data());
    EXPECT_TRUE(KXIsValidUTF8(text));
    std::array<uint8_t, 256> back {};
    ASSERT_TRUE(extraGetPascalString(text, back));
    // Compares the length byte along with the characters.
    EXPECT_EQ(back, all);

    std::array<uint8_t, 256> untouched {};
    // A marker: both refusals below must leave the length byte alone, so a caller's buffer doesn't
    // end up announcing a string that isn't there.
    untouched[0] = 7;
    EXPECT_FALSE(extraGetPascalString(std::string(256, 'x'), untouched)); // over-long
    EXPECT_FALSE(extraGetPascalString("\xF0\x9F\x98\x80", untouched)); // not in Mac OS Roman
    EXPECT_EQ(untouched[0], 7);
    // The longest text that fits: 255 characters and the length byte fill the 256 bytes exactly.
    ASSERT_TRUE(extraGetPascalString(std::string(255, 'x'), back));
    EXPECT_EQ(back[0], 255);
}

TEST(StringExtensions, UnicodeRepairOfInvalidUTF8)
{
    // Overlong forms, encoded surrogates, stray continuation bytes and cut sequences each
    // become U+FFFD; valid text passes unchanged.
    EXPECT_EQ(KXUTF16FromUTF8("a\xC0\xAF"
                              "b"),
        u"a\uFFFD\uFFFDb");
    // \xED may not be followed by \xA0, so the sequence breaks at once and the three bytes are
    // replaced one by one.
    EXPECT_EQ(KXUTF16FromUTF8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    // Here the two bytes are a correct beginning that lacks its end, so they are replaced together
    // by one character.
    EXPECT_EQ(KXUTF16FromUTF8("\xE2\x82"), u"\uFFFD");
    EXPECT_EQ(KXUTF16FromUTF8("\x80x"), u"\uFFFDx");
    EXPECT_EQ(KXUTF16FromUTF8("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_FALSE(KXIsValidUTF8("\xC3"));
    // These bytes are U+FFFD itself. Text that already holds the replacement character is valid
    // and must not be taken for damaged.
    EXPECT_TRUE(KXIsValidUTF8("\xEF\xBF\xBD"));
    // A high surrogate with no low one after it has no UTF-8 form and is replaced. The x after it
    // survives.
    EXPECT_EQ(KXUTF8FromUTF16(u"\xD800x"), "\uFFFDx");
    EXPECT_EQ(KXUTF16Length("\xF0\x9F\x98\x80"
                            "a"),
        3u);
}

TEST(StringExtensions, UniqueFileNamesCountOnFromTheNumberTheNameEndsIn)
{
    // The process number in the name keeps runs going on at the same time out of each other's
    // folder.
    auto dir = std::filesystem::temp_directory_path() / ("kx-unique-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto touch = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
    const std::string base = dir.string() + "/";

    EXPECT_EQ(extraCreateUniqueFilenameExtension(base + "word 3", "txt"), base + "word 3.txt");
    touch("word 3.txt");
    // The name already ends in a number, so counting goes on from 3 to 4 and no second number is
    // added.
    EXPECT_EQ(extraCreateUniqueFilenameExtension(base + "word 3", "txt"), base + "word 4.txt");

    touch("Report.txt");
    touch("Report 1.txt");
    // Both the plain name and number 1 are taken, so the count goes on to the first free one.
    EXPECT_EQ(extraCreateUniqueFilenameExtension(base + "Report", "txt"), base + "Report 2.txt");

    touch("Notes"); // no extension
    // With an empty extension the name gets no dot at its end.
    EXPECT_EQ(extraCreateUniqueFilenameExtension(base + "Notes", ""), base + "Notes 1");

    touch("Take 0.txt"); // 0 is no number to go on from
    EXPECT_EQ(extraCreateUniqueFilenameExtension(base + "Take 0", "txt"), base + "Take 0 1.txt");

    // A dangling link still takes the name.
    std::filesystem::create_symlink(dir / "missing", dir / "Link.txt");
    // A check that follows links would find no file behind this one and call the name free.
    EXPECT_EQ(extraCreateUniqueFilenameExtension(base + "Link", "txt"), base + "Link 1.txt");

    // The checks above are EXPECTs, which don't leave the function when they fail, so the folder
    // is removed then too.
    std::filesystem::remove_all(dir);
}

TEST(StringExtensions, RecognizedLinksKnowWhereTheyStand)
{
    auto links = quorRecognizedLinkRanges("\xF0\x9F\x98\x80 http://a.org x");
    ASSERT_EQ(links.size(), 1u);
    // Positions are UTF-16 units: the emoji takes two and the blank one, so the link begins at 3,
    // where a byte count would say 5. Its 12 characters are the length.
    EXPECT_EQ(links[0].first, (plat::Range { 3, 12 }));
    EXPECT_EQ(links[0].second, "http://a.org");
}

TEST(StringExtensions, DocumentsDirectoryFallsBackToTheHomeFolder)
{
    auto home = std::filesystem::temp_directory_path() / ("kx-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    const char* saved = std::getenv("HOME");
    // Copied at once, since the pointer from getenv may no longer be good after setenv. From here
    // on, saved is used just to tell whether HOME was set.
    std::string savedHome = saved ? saved : "";
    ::setenv("HOME", home.c_str(), 1);

    EXPECT_EQ(EXDocumentsDirectory(), home.string());
    std::filesystem::create_directories(home / "Documents");
    // The same call now gives another answer, so the folder is looked up afresh and not remembered
    // from the first time.
    EXPECT_EQ(EXDocumentsDirectory(), (home / "Documents").string());

    // A HOME that was not set is removed again and not left as an empty string, which other code
    // could take for a value.
    if (saved)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    std::filesystem::remove_all(home);
}

} // namespace
