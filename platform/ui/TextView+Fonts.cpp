// The font panel's change on a text view: each font of the selection through the panel's
// converter.
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/TextView.h"

namespace plat {

// The sender must be a FontConverter; with any other sender, or without storage, nothing happens.
void TextView::changeFont(Object* sender)
{
    const auto* converter = dynamic_cast<const FontConverter*>(sender);
    TextStorage* storage = textStorage();
    if (!converter || !storage) return;
    const std::vector<Range> ranges = rangesForUserCharacterAttributeChange();
    // Permission is asked once for all ranges before anything is touched, so a refusal leaves both
    // the text and the typing attributes as they were.
    if (ranges.empty() || !shouldChangeTextInRanges(ranges, nullptr)) return;
    storage->beginEditing();
    for (const Range& range : ranges) {
        // An empty range has no characters to carry a font, so the change goes to the typing
        // attributes instead.
        if (range.length == 0) {
            Dictionary typing = typingAttributes();
            const Value* font = typing.find(FontAttributeName);
            if (Font* current = font ? font->asObject<Font>() : nullptr)
                if (Ref<Font> converted = converter->convertFont(*current)) {
                    typing.set(FontAttributeName, Value(converted));
                    setTypingAttributes(typing);
                }
            continue;
        }
        // Walks the range one font run at a time, so mixed fonts are each converted from their own
        // starting point. The limit keeps a run from reaching past the selection.
        for (uint64_t at = range.location; at < range.end();) {
            Range run;
            const Range limit = range;
            const Value font = storage->attributeAtIndex(FontAttributeName, size_t(at), &run, &limit);
            // An empty run would leave the position where it is and loop forever.
            if (run.length == 0) break;
            if (Font* current = font.asObject<Font>())
                if (Ref<Font> converted = converter->convertFont(*current))
                    storage->addAttribute(FontAttributeName, Value(converted), run);
            at = run.end();
        }
    }
    storage->endEditing();
    didChangeText();
}

} // namespace plat
