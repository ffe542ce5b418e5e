// Operations added to the platform's strings for the rest of the system: booleans, numbers and
// geometry read from text, searching and counting, replacement with word-boundary options,
// separation at character sets, path arithmetic, unique file names, link recognition, and the
// old Mac OS text types (Pascal strings and four-character codes).
//
// Strings are UTF-8. Every location, length and range taken or answered here counts UTF-16 code
// units, as the original's strings did; a range that reaches past the end of the text is cut at
// the end. Text that is not valid UTF-8 is read with each bad sequence as U+FFFD, and
// operations that answer changed text answer it repaired that way.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"
#include "platform/text/CharacterSet.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The location that searches answer when nothing is found.
inline constexpr uint64_t KXNotFound = 2147483647;
inline constexpr plat::Range KXNotFoundRange { KXNotFound, 0 };

// Search and comparison options (bit mask). Searches are always literal: text is compared
// character by character, without treating composed and decomposed forms as equal.
enum : unsigned {
    KXCaseInsensitiveSearch = 1,
    KXLiteralSearch = 2,
    KXBackwardsSearch = 4,
    KXAnchoredSearch = 8,
    KXNumericSearch = 64,
};

// Replacement options (bit mask) of the extraReplaceString... family.
enum : unsigned {
    // Go on after each match, accepted or not, until the range is used up; otherwise only the
    // first match is considered.
    EXReplaceAllOccurrences = 1,
    // Only at the start of a word: a delimiter (or the start of the text) before the match, a
    // word character after it.
    EXReplaceAtWordStart = 2,
    // Only at the end of a word: a word character before, a delimiter (or the end) after.
    // With EXReplaceAtWordStart: only inside a word (word characters on both sides).
    EXReplaceAtWordEnd = 4,
    // Only whole words: delimiters or the ends of the text on both sides (wins over 2 and 4).
    EXReplaceWholeWord = 8,
    // After each replacement search the whole (changed) range again.
    EXReplaceRestartFromRangeStart = 16,
};

// MARK: Values from text

// YES only for the exact text "true".
bool quorBooleanValue(std::string_view text);
// Skipping leading blanks, signs and zeros: YES when the next character is 1 to 9, t, T, y or Y.
bool quorBoolValue(std::string_view text);
// YES for "YES" or "TRUE" in any case, or for text whose integer value is not 0.
bool charValue(std::string_view text);
// The character code written in hexadecimal ("%x", an optional "0x"); 0 when none is read.
char16_t quorUnicharValue(std::string_view text);
// The unsigned decimal integer ("%u"); 0 when none is read. As the C library reads it, a minus
// sign negates modulo 2^32 and a number too large answers 4294967295.
uint32_t quorUnsignedValue(std::string_view text);
// Two or four numbers separated by white space ("%f %f", "%f %f %f %f": x, y, width, height).
// Reading stops at the first component that is not a finite decimal number (hexadecimal,
// "inf", "nan", a value beyond the range of a float, or any character that is not ASCII); it
// and the components after it read as 0.
plat::Point quorPointValue(std::string_view text);
plat::Size quorSizeValue(std::string_view text);
plat::Rect quorRectValue(std::string_view text);

std::string extraStringWithInt(int value);
std::string extraNewlineString();
// The text of ASCII bytes; nothing when a byte is above 127.
std::optional<std::string> quorStringWithASCIIData(const plat::Data& data);

// MARK: Searching and comparing

// An empty argument is never found (as with the platform's searches).
bool hasQuorSubstring(std::string_view text, std::string_view substring);
bool extraContainsString(std::string_view text, std::string_view substring);
bool hasQuorSubstringCaseInsensitive(std::string_view text, std::string_view substring);
bool hasQuorPrefixCaseInsensitive(std::string_view text, std::string_view prefix);
// -1, 0 or 1: ignoring case, with runs of digits compared as numbers ("file9" < "file10").
int quorCaseInsensitiveNumericCompare(std::string_view text, std::string_view other);
// The general search: the range of the first match within `range` (the last with the backwards
// option), or KXNotFoundRange.
plat::Range extraRangeOfStringOptionsRange(
    std::string_view text, std::string_view substring, unsigned options, plat::Range range);
uint64_t extraLocationOfString(std::string_view text, std::string_view substring);
uint64_t extraLocationOfStringOptions(std::string_view text, std::string_view substring, unsigned options);
uint64_t extraIndexOfCharacter(std::string_view text, char32_t character);
// Non-overlapping matches counted from the start.
uint64_t extraCountOfString(std::string_view text, std::string_view substring);
uint64_t extraCountOfStringOptions(std::string_view text, std::string_view substring, unsigned options);
// The characters of the text that belong to the set (a character outside the first plane counts
// once). The options have no effect on membership.
uint64_t extraCountOfCharacterFromSet(std::string_view text, const plat::CharacterSet& set);
uint64_t extraCountOfCharacterFromSetOptions(std::string_view text, const plat::CharacterSet& set, unsigned options);
// The whole run of set characters at the first one found in the range: forwards the run that
// starts there, with the backwards option the run that ends there; the run stays in the range.
plat::Range quorRangeOfCharacterFromSet(std::string_view text, const plat::CharacterSet& set);
plat::Range quorRangeOfCharacterFromSetOptions(std::string_view text, const plat::CharacterSet& set, unsigned options);
plat::Range quorRangeOfCharacterFromSetOptionsRange(
    std::string_view text, const plat::CharacterSet& set, unsigned options, plat::Range range);

// MARK: Building and changing

std::string quorStringByAddingEllipsis(std::string_view text);
std::string quorStringByRemovingCharactersInSet(std::string_view text, const plat::CharacterSet& set);
void quorRemoveCharactersInSet(std::string& text, const plat::CharacterSet& set);
// Every occurrence replaced; an empty target changes nothing.
std::string quorStringByReplacingStringWithString(
    std::string_view text, std::string_view target, std::string_view replacement);
std::string quorStringByReplacingSlashesWithColons(std::string_view text);
std::string quorStringByReplacingColonsWithSlashes(std::string_view text);
std::string quorStringByReplacingUnderlineWithSlashes(std::string_view text);
std::string extraStringByTrimmingWhitespaceCharacters(std::string_view text);
// Every "%" with the two characters after it becomes one "_"; a "%" among the last two
// characters takes what follows it.
std::string extraStringByReplacingURLEscapedSymbolsWithUnderscores(std::string_view text);
void extraClear(std::string& text);

// MARK: Replacement with options
//
// Each answers whether at least one replacement was made. Delimiters are white space and line
// ends unless a set is given; word characters are the characters that are not delimiters unless
// a set is given. With EXReplaceRestartFromRangeStart and a replacement that itself contains
// the target, each match is replaced once (searching on after the inserted text), since every
// new search would otherwise find the text just inserted, without end.

bool extraReplaceStringWithStringSearchOptionsReplaceOptionsRangeDelimiterCharactersWordCharacters(std::string& text,
    std::string_view target, std::string_view replacement, unsigned searchOptions, unsigned replaceOptions,
    plat::Range range, const plat::CharacterSet* delimiterCharacters, const plat::CharacterSet* wordCharacters);
bool extraReplaceStringWithStringSearchOptionsReplaceOptionsRange(std::string& text, std::string_view target,
    std::string_view replacement, unsigned searchOptions, unsigned replaceOptions, plat::Range range);
bool extraReplaceStringWithStringSearchOptionsReplaceOptions(std::string& text, std::string_view target,
    std::string_view replacement, unsigned searchOptions, unsigned replaceOptions);
bool extraReplaceStringWithStringSearchOptions(
    std::string& text, std::string_view target, std::string_view replacement, unsigned searchOptions);
bool extraReplaceStringWithStringReplaceOptions(
    std::string& text, std::string_view target, std::string_view replacement, unsigned replaceOptions);
// The first literal, case-sensitive match anywhere in the text.
bool extraReplaceStringWithString(std::string& text, std::string_view target, std::string_view replacement);

// MARK: Separation

// The pieces between characters of the set, with an empty piece between adjacent separators and
// at a separator that starts or ends the text (or the range); last first with the backwards
// option.
std::vector<std::string> extraComponentsSeparatedByCharacterFromSet(
    std::string_view text, const plat::CharacterSet& set);
std::vector<std::string> extraComponentsSeparatedByCharacterFromSetOptions(
    std::string_view text, const plat::CharacterSet& set, unsigned options);
std::vector<std::string> extraComponentsSeparatedByCharacterFromSetOptionsRange(
    std::string_view text, const plat::CharacterSet& set, unsigned options, plat::Range range);

// MARK: Paths
//
// The components of a path are "/" for an absolute path, then the names between slashes
// (repeated and trailing slashes add none).

std::vector<std::string> quorPathComponents(std::string_view path);
std::string quorPathWithComponents(std::span<const std::string> components);
size_t pathComponentsCount(std::string_view path);
// The path of the first or last n components; nothing when n is below 1 or above the count.
std::optional<std::string> pathWithFirstComponents(std::string_view path, int64_t n);
std::optional<std::string> pathWithLastComponents(std::string_view path, int64_t n);
// The path relative to `directory`: "../" for each component of the directory after the part
// both share, then the path's remaining components. The directory itself answers ".", an
// ancestor "..", "../.." and so on. When one path is absolute and the other is not there is no
// relative path, and the path is answered as it is.
std::string relativePathToPath(std::string_view path, std::string_view directory);
// A path (without extension) plus the extension that names no existing file: as it is, then
// with " 1", " 2"... after the name (a name that already ends in a blank and a number n above 0
// goes on with n + 1).
std::string extraCreateUniqueFilenameExtension(std::string_view pathWithoutExtension, std::string_view extension);
// The user's documents folder: the home folder joined with the main bundle's localization of
// "Documents" when that exists, else the home folder, else "/" joined with the localized name
// when that exists, else "/".
std::string EXDocumentsDirectory();

// MARK: Links

// The URLs written in the text: tokens between white space and line ends that make a URL which
// is a file URL or has both a scheme and a host.
std::vector<std::string> quorRecognizedLinks(std::string_view text);
// The same with where each link stands (UTF-16 range), what the attributed form of the text
// carries as its link attribute.
std::vector<std::pair<plat::Range, std::string>> quorRecognizedLinkRanges(std::string_view text);

// MARK: Old Mac OS types

// A Pascal string (a length byte, then that many bytes in Mac OS Roman) as text; a null
// pointer gives the empty string. The pointer must reach over the whole string.
std::string extraStringWithPascalString(const unsigned char* pascalString);
std::string extraInitWithPascalString(const unsigned char* pascalString);
// The same from a buffer of known size: nothing when the length byte claims more bytes than
// the buffer holds; an empty buffer gives the empty string.
std::optional<std::string> extraStringWithPascalBuffer(std::span<const uint8_t> buffer);
// The text as a Pascal string in Mac OS Roman; false (and the buffer unchanged) when it has a
// character that Mac OS Roman lacks or needs more than 255 bytes.
bool extraGetPascalString(std::string_view text, std::array<uint8_t, 256>& pascalString);
// Four characters: their first four UTF-8 bytes, the first one most significant; six characters
// (a code between quotes): the four bytes after the first; otherwise 0.
uint32_t extraFourCharCode(std::string_view text);
// The four bytes of the code, most significant first, ending early at a zero byte. Bytes above
// 127 read as Mac OS Roman, the encoding four-character codes were written in.
std::string extraStringWithFourCharCode(uint32_t code);
