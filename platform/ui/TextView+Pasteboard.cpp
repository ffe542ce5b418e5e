// The text view's copy and paste: the plain string type, and the RTF type for rich text.
#include "platform/text/RTF.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TextViewPrivate.h"

#include <algorithm>

namespace plat {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& type)
{
    return std::find(list.begin(), list.end(), type) != list.end();
}

} // namespace

// Rich text prefers styled text; plain text views keep to the string type.
std::vector<std::string> TextView::readablePasteboardTypes() const
{
    if (!richText_) return { StringPasteboardType };
    return { RTFPasteboardType, StringPasteboardType };
}

std::vector<std::string> TextView::writablePasteboardTypes() const
{
    if (!richText_) return { StringPasteboardType };
    return { RTFPasteboardType, StringPasteboardType };
}

std::optional<std::string> TextView::preferredPasteboardTypeFromArray(
    const std::vector<std::string>& types, const std::vector<std::string>* restrictedTo) const
{
    for (const std::string& type : readablePasteboardTypes())
        if (contains(types, type) && (!restrictedTo || contains(*restrictedTo, type))) return type;
    return std::nullopt;
}

bool TextView::readSelectionFromPasteboard(Pasteboard* pasteboard)
{
    if (!pasteboard) return false;
    std::optional<std::string> type = preferredPasteboardTypeFromArray(pasteboard->types(), nullptr);
    return type && readSelectionFromPasteboard(pasteboard, *type);
}

bool TextView::readSelectionFromPasteboard(Pasteboard* pasteboard, const std::string& type)
{
    if (!pasteboard) return false;
    if (type == StringPasteboardType) {
        std::optional<std::string> text = pasteboard->stringForType(type);
        if (!text) return false;
        return insertAttributedStringAsUser(*AttributedString::createWithUTF8(*text, typing_), EditKind::Paste);
    }
    if (type == RTFPasteboardType) {
        std::optional<Data> bytes = pasteboard->dataForType(type);
        if (!bytes) return false;
        Ref<AttributedString> text = attributedStringFromRTF(*bytes);
        if (!text) return false;
        // A plain text view takes the characters in its typing attributes.
        if (!richText_) text = AttributedString::create(text->characters(), typing_);
        return insertAttributedStringAsUser(*text, EditKind::Paste);
    }
    return false;
}

Ref<AttributedString> TextView::selectedAttributedString() const
{
    auto out = MutableAttributedString::create();
    bool first = true;
    for (const Range& r : selection_) {
        if (r.length == 0) continue;
        Ref<AttributedString> piece = d_->storage->attributedSubstringFromRange(r);
        if (!first) {
            // Separate selections are copied one to a line.
            out->replaceCharactersInRange({ out->length(), 0 }, std::u16string_view(u"\n"));
        }
        out->appendAttributedString(*piece);
        first = false;
    }
    return out;
}

bool TextView::writeSelectionToPasteboard(Pasteboard* pasteboard, const std::string& type)
{
    if (!pasteboard) return false;
    Ref<AttributedString> text = selectedAttributedString();
    if (text->length() == 0) return false;
    if (type == StringPasteboardType) return pasteboard->setStringForType(text->string(), type);
    if (type == RTFPasteboardType) {
        Data bytes = RTFFromAttributedString(*text, { 0, text->length() });
        return bytes.size() > 0 && pasteboard->setDataForType(bytes, type);
    }
    return false;
}

bool TextView::writeSelectionToPasteboard(Pasteboard* pasteboard, const std::vector<std::string>& types)
{
    if (!pasteboard || types.empty() || selectedAttributedString()->length() == 0) return false;
    pasteboard->declareTypes(types);
    bool any = false;
    for (const std::string& type : types) any = writeSelectionToPasteboard(pasteboard, type) || any;
    return any;
}

} // namespace plat
