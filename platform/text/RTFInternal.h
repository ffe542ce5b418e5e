// What the RTF reader and writer share: the generic font families and the code-page decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plat {

// The generic font families of the font table (\fnil ... \fbidi), in that order.
enum RTFGenericFamily : int32_t {
    RTFGenericFamilyUnknown = -1,
    RTFGenericFamilyNil = 0,
    RTFGenericFamilyRoman,
    RTFGenericFamilySwiss,
    RTFGenericFamilyModern,
    RTFGenericFamilyScript,
    RTFGenericFamilyDecor,
    RTFGenericFamilyTech,
    RTFGenericFamilyBidi,
};

inline constexpr std::string_view kRTFGenericFamilyWords[]
    = { "fnil", "froman", "fswiss", "fmodern", "fscript", "fdecor", "ftech", "fbidi" };

inline int32_t rtfGenericFamilyOfWord(std::string_view word)
{
    for (size_t i = 0; i < std::size(kRTFGenericFamilyWords); ++i)
        if (kRTFGenericFamilyWords[i] == word) return int32_t(i);
    return RTFGenericFamilyUnknown;
}

// The font name that stands for a family when the table names no font (null: the user's font).
inline const char* rtfFallbackFontNameOfGenericFamily(int32_t family)
{
    switch (family) {
    case RTFGenericFamilyRoman:
        return "serif";
    case RTFGenericFamilySwiss:
        return "sans-serif";
    case RTFGenericFamilyModern:
        return "monospace";
    default:
        return nullptr;
    }
}

// Where the document starts ("{\rtf" after a UTF-8 byte-order mark and white space), or npos.
size_t rtfDocumentStart(std::span<const uint8_t> bytes);

// The characters of bytes in a Windows code page ("\ansicpg"), byte by byte: a byte that begins a
// longer character is kept until the character is whole. Code pages this machine cannot convert
// read as Windows-1252. Bytes that form no character read as U+FFFD.
class CodePageDecoder {
public:
    CodePageDecoder();
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    void setCodePage(int32_t codePage);
    // The characters completed by `byte` (none while a longer character is still incomplete).
    std::u16string decodeOne(uint8_t byte);
    // U+FFFD for the bytes of an unfinished character, if any.
    std::u16string takePending();

private:
    static constexpr char32_t kUnknown = 0xFFFFFFFF;
    static constexpr char32_t kLead = 0xFFFFFFFE;
    int32_t codePage_ = 0;
    void* converter_ = nullptr; // GIConv, null for Windows-1252
    std::string pending_;
    std::array<char32_t, 256> table_ {};
};

// Windows-1252 as UTF-16 units (undefined bytes: U+FFFD).
const std::array<char16_t, 256>& windows1252Table();

} // namespace plat
