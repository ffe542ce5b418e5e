// Drives an editing text view (KXNonOpaqueTextView) as a user would, without a display: typing one
// character at a time, and clicks on a character's glyph. Events made here carry no toolkit event,
// so they skip the input method.
#pragma once

#include "deckcore/text/KXNonOpaqueTextView.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Event.h"

#include <string>
#include <string_view>

namespace textdriving {

// One insertText a character (a surrogate pair whole), as typing delivers them.
inline void typeString(KXNonOpaqueTextView* view, std::string_view text)
{
    const std::u16string units = plat::AttributedString::createWithUTF8(text)->characters();
    for (size_t i = 0; i < units.size();) {
        const size_t n = (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size()) ? 2 : 1;
        view->insertText(plat::AttributedString::create(units.substr(i, n))->string());
        i += n;
    }
}

// The centre of the glyphs of the character at `index`, in the view's coordinates; the
// container's origin for an index past the text.
inline plat::Point pointOfCharacter(KXNonOpaqueTextView* view, uint64_t index)
{
    plat::LayoutManager* manager = view->layoutManager();
    const plat::Point origin = view->textContainerOrigin();
    if (!manager || index >= view->textStorage()->length()) return origin;
    const plat::Range glyphs = manager->glyphRangeForCharacterRange({ index, 1 });
    const plat::Rect r = manager->boundingRectForGlyphRange(glyphs, view->textContainer());
    return { origin.x + r.origin.x + r.size.width / 2, origin.y + r.origin.y + r.size.height / 2 };
}

inline plat::Ref<plat::Event> mouseEvent(KXNonOpaqueTextView* view, plat::EventType type, plat::Point inView)
{
    plat::Event::Fields fields;
    fields.type = type;
    fields.locationInWindow = view->convertPointToView(inView, nullptr);
    fields.window = view->window();
    fields.clickCount = 1;
    fields.eventNumber = 4242;
    return plat::Event::create(fields);
}

// A press and release on the glyph of the character at `index`.
inline void clickAtCharacter(KXNonOpaqueTextView* view, uint64_t index)
{
    const plat::Point p = pointOfCharacter(view, index);
    view->mouseDown(mouseEvent(view, plat::EventType::LeftMouseDown, p).get());
    view->mouseUp(mouseEvent(view, plat::EventType::LeftMouseUp, p).get());
}

// The text as UTF-8.
inline std::string text(KXNonOpaqueTextView* view) { return view->textStorage()->string(); }

} // namespace textdriving
