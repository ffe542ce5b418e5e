// What the text view's files share: the text system it owns and the state of editing.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/TextView.h"

#include <memory>

namespace plat {

struct TextViewUndoStep;

struct TextView::Private {
    Ref<TextStorage> storage;
    Ref<LayoutManager> manager;
    Ref<TextContainer> container;
    Ref<Color> background;
    Ref<Color> insertionPointColor;
    // The open typing step, the undo manager it lives on and that manager's group count when
    // the step was registered.
    std::weak_ptr<TextViewUndoStep> typingStep;
    WeakRef<UndoManager> typingUndo;
    size_t typingGroupCount = 0;
    // What the characters being composed stand in for (the selection the composition replaced).
    Ref<AttributedString> markedReplaced;
    // The selection's anchor while the mouse drags.
    uint64_t dragAnchor = 0;
    bool dragging = false;
    // Whether the text changed since the view became first responder.
    bool editedSinceFocus = false;
    // The caret's anchor for selections extended by keys and drags.
    uint64_t anchor = 0;
    // The caret's x for vertical moves (NaN: from the caret).
    double goalX = 0;
    bool hasGoalX = false;
    bool caretOn = true;
    Ref<Object> blinkTimer;
    // The misspelled words of `spellingText`, found at the spell checker's `spellingGeneration`.
    std::u16string spellingText;
    uint64_t spellingGeneration = 0;
    bool spellingValid = false;
    std::vector<Range> misspelled;
};

// UTF-16 helpers of the text view.
namespace textview {
inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// `index` moved back off the second half of a pair.
inline uint64_t characterBoundary(const std::u16string& s, uint64_t index)
{
    if (index > s.size()) return s.size();
    if (index > 0 && index < s.size() && isLowSurrogate(s[index]) && isHighSurrogate(s[index - 1])) return index - 1;
    return index;
}
// A range of the text, without overflow: its location cut to the length, then its length.
inline Range clip(Range r, uint64_t total)
{
    uint64_t location = std::min(r.location, total);
    uint64_t length = std::min(r.length, total - location);
    return { location, length };
}
} // namespace textview

} // namespace plat
