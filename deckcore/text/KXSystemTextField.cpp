#include "deckcore/text/KXSystemTextField.h"

#include "deckcore/canvas/KXInteractiveTextFieldObject.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/util/text/KXUnicode.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>

namespace {

class KXTextFieldState : public plat::Object {
    QUOR_OBJECT(KXTextFieldState, plat::Object)
public:
    KXTextFieldState(std::string string, plat::Range selection)
        : string(std::move(string))
        , selection(selection)
    {
    }
    std::string string;
    plat::Range selection;
};

} // namespace

QUOR_DEFINE_PROTOCOL(KXSystemTextFieldAttributes, "KXSystemTextFieldAttributes", &KXAttribute::protocol())
namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Where the character holding `index` starts (never between the two units of a pair); clamped.
uint64_t characterStartAtOrBefore(const std::u16string& text, uint64_t index)
{
    index = std::min<uint64_t>(index, text.size());
    return index > 0 && index < text.size() && isLow(text[index]) && isHigh(text[index - 1]) ? index - 1 : index;
}

// The whole character that ends at `index`; empty at 0.
plat::Range characterRangeBefore(const std::u16string& text, uint64_t index)
{
    index = std::min<uint64_t>(index, text.size());
    if (index == 0) return { 0, 0 };
    const uint64_t n = index >= 2 && isLow(text[index - 1]) && isHigh(text[index - 2]) ? 2 : 1;
    return { index - n, n };
}

} // namespace

QUOR_DEFINE_CLASS(KXTextFieldState, "KXTextFieldState")
QUOR_DEFINE_CLASS(KXTextFieldView, "KXTextFieldView",
    [](plat::Class& c) { c.method("quorRestoreFieldState:", &KXTextFieldView::quorRestoreFieldState); })
QUOR_DEFINE_CLASS(KXSystemTextField, "KXSystemTextField", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemTextField(); });
    c.adopt(KXSystemTextFieldAttributes::protocol());
})

plat::Ref<KXTextFieldView> KXTextFieldView::create(plat::Rect frame)
{
    auto view = plat::Ref<KXTextFieldView>::adopt(new KXTextFieldView());
    view->setFrame(frame);
    return view;
}

void KXTextFieldView::setStringValue(const std::string& value)
{
    string_ = value;
    const uint64_t length = KXUTF16Length(string_);
    const uint64_t location = std::min(selection_.location, length);
    selection_ = { location, std::min(selection_.length, length - location) };
}

void KXTextFieldView::beginEditing()
{
    if (editing_) return;
    editing_ = true;
    selection_ = { KXUTF16Length(string_), 0 };
}

void KXTextFieldView::endEditing()
{
    if (!editing_) return;
    editing_ = false;
    plat::Ref<KXTextFieldView> keepAlive = this;
    if (delegate_) delegate_->controlTextDidEndEditing(this);
}

void KXTextFieldView::setFieldEditorSelectedRange(plat::Range range)
{
    if (!editing_) return;
    const uint64_t length = KXUTF16Length(string_);
    const uint64_t location = std::min(range.location, length);
    selection_ = { location, std::min(range.length, length - location) };
}

void KXTextFieldView::registerUndoOfCurrentState()
{
    plat::UndoManager* undo = delegate_ ? delegate_->undoManagerForTextField(this) : nullptr;
    if (!undo) return;
    auto state = plat::make<KXTextFieldState>(string_, selection_);
    undo->registerUndoWithTargetSelectorObject(this, plat::Sel("quorRestoreFieldState:"), plat::Value(state.get()));
}

void KXTextFieldView::insertText(const std::string& text)
{
    if (!editing_) return;
    std::u16string edited = KXUTF16FromUTF8(string_);
    const uint64_t location = characterStartAtOrBefore(edited, selection_.location);
    const uint64_t end = std::min<uint64_t>(std::max(selection_.end(), location), edited.size());
    const std::u16string inserted = KXUTF16FromUTF8(text);
    registerUndoOfCurrentState();
    edited.replace(location, end - location, inserted);
    string_ = KXUTF8FromUTF16(edited);
    selection_ = { location + inserted.size(), 0 };
}

void KXTextFieldView::deleteBackward()
{
    if (!editing_) return;
    std::u16string edited = KXUTF16FromUTF8(string_);
    plat::Range range = selection_;
    if (range.length == 0) range = characterRangeBefore(edited, selection_.location);
    if (range.length == 0 || range.location >= edited.size()) return;
    registerUndoOfCurrentState();
    edited.erase(range.location, std::min<uint64_t>(range.length, edited.size() - range.location));
    string_ = KXUTF8FromUTF16(edited);
    selection_ = { range.location, 0 };
}

void KXTextFieldView::doCommandBySelector(const plat::Sel& selector)
{
    static const plat::Sel insertNewline("insertNewline:");
    static const plat::Sel deleteBackwardSelector("deleteBackward:");
    if (selector == insertNewline) {
        pressReturn();
        return;
    }
    if (selector == deleteBackwardSelector) {
        deleteBackward();
        return;
    }
    plat::View::doCommandBySelector(selector);
}

void KXTextFieldView::quorRestoreFieldState(plat::Object* state)
{
    auto* kept = plat::objectCast<KXTextFieldState>(state);
    if (!kept) return;
    plat::Ref<plat::Object> keepAlive = state;
    registerUndoOfCurrentState();
    string_ = kept->string;
    selection_ = kept->selection;
}

void KXTextFieldView::pressReturn()
{
    if (!action_) return;
    plat::Ref<KXTextFieldView> keepAlive = this;
    // A copy: the action may clear or replace the field's action.
    auto action = action_;
    action(this);
}

// MARK: - KXSystemTextField

plat::Object* KXSystemTextField::queryInteractivePlayerItem()
{
    return plat::autoreleased(plat::make<KXInteractiveTextFieldObject>(this));
}

plat::Dictionary KXSystemTextField::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
}

void KXSystemTextField::setQuorStringValue(const std::string& value)
{
    if (value == string_) return;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old = string_] { setQuorStringValue(old); });
    string_ = value;
}

plat::Ref<KXTextFieldView> KXSystemTextField::addDuplicateQuorSystemView()
{
    auto* size = plat::query<KXSizeAttributes>(this);
    plat::Ref<KXTextFieldView> duplicate = KXTextFieldView::create({ { 0, 0 }, size ? size->size() : plat::Size {} });
    duplicate->setStringValue(string_);
    duplicates_.push_back(duplicate);
    return duplicate;
}

void KXSystemTextField::removeDuplicateQuorSystemView(KXTextFieldView* duplicate)
{
    std::erase_if(duplicates_, [&](const plat::Ref<KXTextFieldView>& d) { return d.get() == duplicate; });
}
