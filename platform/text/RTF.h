// Rich Text Format: styled text read from and written to RTF bytes (the pasteboard's rich text,
// files dropped on a text), and the reading of a text file whatever it holds.
//
//   plat::Error error;
//   plat::Ref<plat::AttributedString> text = plat::attributedStringFromRTF(bytes, &error);
//   plat::Data rtf = plat::RTFFromAttributedString(*text, { 0, text->length() });
//
// The reader takes the common subset of the format: the font and colour tables, fonts and sizes,
// bold, italic, underline (single, double, none), strikethrough, outline, text and background
// colours, kerning, baseline offsets, paragraph alignment, line spacing, spacing before and
// after, indents and left tab stops, paragraphs and line breaks, Unicode characters ("\uN" with
// "\ucN" fallback characters) and "\'hh" bytes in the document's code page. Control words it does
// not know are ignored; "{\*...}" groups and destinations that hold no text (document
// information, pictures, objects, style sheets, headers and footers, footnotes) are skipped whole;
// "\binN" skips N bytes.
//
// Outside bytes: the reader makes one pass over them without recursion. Groups nested deeper than
// 256 are skipped (with what they hold), table indexes out of range mean "none", numbers are
// clamped to 32 bits and font sizes to the font's rules, so any input gives a string or an error
// without a crash, a hang or a large allocation.
//
// The writer writes the same subset: every font and colour used goes into its table once, and
// characters above 127 are written as "\uN?", one per UTF-16 unit.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/text/AttributedString.h"

#include <span>

namespace plat {

// The styled text of RTF bytes; null (with the error set) when they do not start with "{\rtf"
// (after a UTF-8 byte-order mark and white space).
Ref<AttributedString> attributedStringFromRTF(std::span<const uint8_t> bytes, Error* error = nullptr);
inline Ref<AttributedString> attributedStringFromRTF(const Data& bytes, Error* error = nullptr)
{
    return attributedStringFromRTF(bytes.span(), error);
}

// The RTF document of `range` of `string` (the range clipped to the string).
Data RTFFromAttributedString(const AttributedString& string, Range range);

// Whether the bytes start as an RTF document does ("{\rtf" after a UTF-8 byte-order mark and
// white space).
bool hasRTFSignature(std::span<const uint8_t> bytes);

// The text of a file's bytes: RTF when they have its signature (and read as such), else plain
// text in `attributes` (UTF-8 when the bytes are valid UTF-8, else UTF-16 when they start with a
// byte-order mark, else Windows-1252).
Ref<AttributedString> attributedStringFromFileContents(std::span<const uint8_t> bytes, const Dictionary& attributes);
inline Ref<AttributedString> attributedStringFromFileContents(const Data& bytes, const Dictionary& attributes)
{
    return attributedStringFromFileContents(bytes.span(), attributes);
}

} // namespace plat
