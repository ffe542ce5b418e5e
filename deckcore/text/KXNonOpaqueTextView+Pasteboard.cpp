/*
 * Gives the text view its own pasteboard format for styled text and a second one for a bare
 * attribute dictionary, next to what the base text view handles. The type lists advertise the
 * styled format, the preference picks it first, and reading and writing branch on the type name,
 * handing other types to the base. Text read here goes through performInsertionOfString, which
 * applies the length limit, while a pasted style rewrites attributes in place between
 * shouldChangeTextInRanges and didChangeText. Copying and pasting a style meet on the font
 * pasteboard, where pasteFont looks for the format that writeSelectionToPasteboard added.
 */
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXTextPortionSerialization.h"
#include "platform/text/AttributedString.h"
#include "platform/text/RTF.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Pasteboard.h"

#include <algorithm>

namespace {

// The font pasteboard and its type, as the font menu's copy and paste of a style use them.
constexpr const char* kFontPasteboardName = "Apple CFPasteboard font";
// Looked for only in the list of types a caller wants written; pasteFont reads the view's own
// attribute format instead.
constexpr const char* kFontPasteboardType = "NSFontPboardType";

// Appends the type at the end and only when it is missing, so the base's order stays as it was.
// The precedence of the own type therefore comes from preferredPasteboardTypeFromArray, not from
// its place in this list.
std::vector<std::string> withOwnType(std::vector<std::string> types)
{
    if (std::find(types.begin(), types.end(), KXSerializedRichTextPasteboardType) == types.end())
        types.emplace_back(KXSerializedRichTextPasteboardType);
    return types;
}

bool contains(const std::vector<std::string>& types, const std::string& type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

plat::Dictionary withoutNonFontAttributes(plat::Dictionary attributes)
{
    for (const std::string& key : KXNonOpaqueTextView::quorNonFontAttributes()) attributes.remove(key);
    return attributes;
}

} // namespace

// Attributes that belong to the text rather than to its style. applyQuorFontAttributes carries
// them over from the old dictionary, and a style copied from an insertion point goes out without
// them.
const std::set<std::string>& KXNonOpaqueTextView::quorNonFontAttributes()
{
    static const std::set<std::string> keys {
        plat::LinkAttributeName,
        plat::ParagraphStyleAttributeName,
        plat::AttachmentAttributeName,
    };
    return keys;
}

// The new style replaces the old one as a whole: from the old dictionary only link, paragraph
// style and attachment survive, and an underline missing from the new style is gone. The new
// values are set last and so win. Old {font A, paragraph P, link L} with new {font B, paragraph Q}
// gives {font B, paragraph Q, link L}.
plat::Dictionary KXNonOpaqueTextView::applyQuorFontAttributes(
    const plat::Dictionary& fontAttributes, const plat::Dictionary& dictionary)
{
    plat::Dictionary result;
    for (const std::string& key : quorNonFontAttributes())
        if (const plat::Value* value = dictionary.find(key)) result.set(key, *value);
    for (const auto& [key, value] : fontAttributes) result.set(key, value);
    return result;
}

std::vector<std::string> KXNonOpaqueTextView::readablePasteboardTypes() const
{
    return withOwnType(plat::TextView::readablePasteboardTypes());
}

std::vector<std::string> KXNonOpaqueTextView::writablePasteboardTypes() const
{
    return withOwnType(plat::TextView::writablePasteboardTypes());
}

// The own type wins wherever it stands in the list, provided the restriction allows it; a null
// restriction allows everything.
std::optional<std::string> KXNonOpaqueTextView::preferredPasteboardTypeFromArray(
    const std::vector<std::string>& types, const std::vector<std::string>* restrictedTo) const
{
    if (contains(types, KXSerializedRichTextPasteboardType)
        && (!restrictedTo || contains(*restrictedTo, KXSerializedRichTextPasteboardType)))
        return std::string(KXSerializedRichTextPasteboardType);
    return plat::TextView::preferredPasteboardTypeFromArray(types, restrictedTo);
}

// Reads without touching the view's text. Null when there is no pasteboard or it does not offer
// the own type.
plat::Ref<plat::AttributedString> KXNonOpaqueTextView::nativelySerializedAttributedStringWithPasteboard(
    plat::Pasteboard* pasteboard)
{
    if (!pasteboard || !pasteboard->availableTypeFromArray({ KXSerializedRichTextPasteboardType })) return {};
    return KXTextPortionSerialization::attributedStringWithPasteboardType(
        pasteboard, KXSerializedRichTextPasteboardType);
}

bool KXNonOpaqueTextView::readSelectionFromPasteboard(plat::Pasteboard* pasteboard, const std::string& type)
{
    if (!pasteboard) return false;
    // Inserting can run a modal alert and call the delegate, either of which may drop the last
    // outside reference to the view.
    plat::Ref<KXNonOpaqueTextView> keepAlive = this;
    if (type == KXSerializedRichTextPasteboardType) {
        plat::Ref<plat::AttributedString> text
            = KXTextPortionSerialization::attributedStringWithPasteboardType(pasteboard, type);
        // True means the paste was dealt with, not that text went in: performInsertionOfString
        // also returns true when the user cancels its alert.
        return text && performInsertionOfString(*text);
    }
    if (type == KXSerializedFontAttributesPasteboardType) {
        const std::optional<plat::Dictionary> attributes
            = KXTextPortionSerialization::attributesDictionaryWithPasteboardType(pasteboard, type);
        if (!attributes) return false;
        const std::vector<plat::Range> ranges = rangesForUserCharacterAttributeChange();
        plat::TextStorage* storage = textStorage();
        // Null in place of replacement strings announces a change of attributes alone. It has to
        // be asked before beginEditing, so that a refusal leaves the storage untouched.
        if (!storage || ranges.empty() || !shouldChangeTextInRanges(ranges, nullptr)) return false;
        storage->beginEditing();
        for (const plat::Range& range : ranges) {
            // An empty range is an insertion point: there is no text to restyle, so the style goes
            // to what is typed next, and the loop ends there.
            if (range.length == 0) {
                setTypingAttributes(applyQuorFontAttributes(*attributes, typingAttributes()));
                break;
            }
            const uint64_t length = storage->length();
            if (range.location >= length) continue;
            // Clipped to the storage without adding location and length, which could wrap. With 12
            // characters, a range at 8 of length 10 ends at 8 + min(10, 4) = 12.
            const uint64_t end = range.location + std::min(range.length, length - range.location);
            // Goes run by run because each run keeps its own link, paragraph style and attachment.
            // For the range 2 to 10 over runs 0–5 and 5–20 it sets {2, 3} and then {5, 5}. Only
            // attributes change, so the end computed above stays valid.
            for (uint64_t at = range.location; at < end;) {
                plat::Range run;
                const plat::Dictionary runAttributes = storage->attributesAtIndex(at, &run);
                // At least one character is taken per round, so an empty run cannot stall the
                // loop, and the last run is cut at the end of the range.
                const uint64_t runEnd = std::min(end, std::max(run.location + run.length, at + 1));
                storage->setAttributes(applyQuorFontAttributes(*attributes, runAttributes), { at, runEnd - at });
                at = runEnd;
            }
        }
        storage->endEditing();
        didChangeText();
        return true;
    }
    if (type == plat::StringPasteboardType) {
        const std::optional<std::string> text = pasteboard->stringForType(type);
        // Plain text has no style of its own; this overload gives it the typing attributes.
        return text && performInsertionOfString(*text);
    }
    if (type == plat::RTFPasteboardType || type == plat::RTFDPasteboardType || type == plat::HTMLPasteboardType
        || type == plat::TabularTextPasteboardType) {
        // One reader for the styled types: what it cannot read gives nothing.
        const std::optional<plat::Data> data = pasteboard->dataForType(type);
        if (!data) return false;
        plat::Ref<plat::AttributedString> text = plat::attributedStringFromRTF(*data);
        return text && performInsertionOfString(*text);
    }
    return plat::TextView::readSelectionFromPasteboard(pasteboard, type);
}

bool KXNonOpaqueTextView::writeSelectionToPasteboard(plat::Pasteboard* pasteboard, const std::string& type)
{
    if (!pasteboard) return false;
    plat::TextStorage* storage = textStorage();
    if (!storage) return false;
    if (type == KXSerializedRichTextPasteboardType) {
        const std::vector<plat::Range>& ranges = selectedRanges();
        plat::Ref<plat::MutableAttributedString> text = plat::MutableAttributedString::create();
        // A single empty selection writes nothing and reports false, so nothing replaces what the
        // pasteboard holds in this format.
        if (ranges.size() < 2) {
            const plat::Range range = selectedRange();
            if (range.length == 0) return false;
            text->setAttributedString(*storage->attributedSubstringFromRange(range));
        } else {
            bool first = true;
            for (const plat::Range& range : ranges) {
                // Empty ranges add neither text nor a line feed: the selections "ab", "" and "cd"
                // are written as "ab", a line feed and "cd".
                if (range.length == 0) continue;
                if (!first) {
                    // The line feed takes the attributes at its place.
                    const plat::Dictionary at
                        = text->length() ? text->attributesAtIndex(text->length() - 1, nullptr) : plat::Dictionary {};
                    text->appendAttributedString(*plat::AttributedString::createWithUTF8("\n", at));
                }
                text->appendAttributedString(*storage->attributedSubstringFromRange(range));
                first = false;
            }
        }
        return KXTextPortionSerialization::writeAttributedStringToPasteboardType(text.get(), pasteboard, type);
    }
    if (type == KXSerializedFontAttributesPasteboardType) {
        const plat::Range range = selectedRange();
        plat::Dictionary attributes;
        if (range.length > 0 && range.location < storage->length()) {
            // The font attributes of the range's first character with its paragraph settings.
            attributes = storage->attributesAtIndex(range.location, nullptr);
            // An attachment stands for one particular character and would be stamped on all text
            // the style is pasted on. Link and paragraph style stay in and will override those of
            // the target.
            attributes.remove(plat::AttachmentAttributeName);
        } else {
            attributes = withoutNonFontAttributes(typingAttributes());
        }
        return KXTextPortionSerialization::writeAttributesDictionaryToPasteboardType(attributes, pasteboard, type);
    }
    return plat::TextView::writeSelectionToPasteboard(pasteboard, type);
}

// A style copy to the font pasteboard gets the view's own attribute format added, without which
// pasteFont would find nothing to read. The list is copied because the caller's is const, and a
// type already present is not added twice.
bool KXNonOpaqueTextView::writeSelectionToPasteboard(
    plat::Pasteboard* pasteboard, const std::vector<std::string>& types)
{
    std::vector<std::string> all = types;
    if (pasteboard && pasteboard->name() == kFontPasteboardName && contains(all, kFontPasteboardType)
        && !contains(all, KXSerializedFontAttributesPasteboardType))
        all.emplace_back(KXSerializedFontAttributesPasteboardType);
    return plat::TextView::writeSelectionToPasteboard(pasteboard, all);
}

// A null pasteboard stands for the shared font pasteboard. Returns false, changing nothing, unless
// the own attribute format is on offer; a font pasteboard holding just the standard type is turned
// down.
bool KXNonOpaqueTextView::pasteFont(plat::Pasteboard* pasteboard)
{
    if (!pasteboard) pasteboard = plat::Pasteboard::pasteboardWithName(kFontPasteboardName);
    if (!pasteboard || !pasteboard->availableTypeFromArray({ KXSerializedFontAttributesPasteboardType })) return false;
    return readSelectionFromPasteboard(pasteboard, KXSerializedFontAttributesPasteboardType);
}
