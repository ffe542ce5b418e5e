#include "deckcore/text/KXSystemTextField.h"

#include "deckcore/canvas/KXInteractiveTextFieldObject.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/text/KXAttributedString.h"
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
    const KXAttributedString text(string_);
    const uint64_t location = std::min(selection_.location, text.length());
    selection_ = { location, std::min(selection_.length, text.length() - location) };
}

void KXTextFieldView::beginEditing()
{
    if (editing_) return;
    editing_ = true;
    selection_ = { KXAttributedString(string_).length(), 0 };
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
    const uint64_t length = KXAttributedString(string_).length();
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
    KXAttributedString edited(string_);
    const uint64_t location = edited.characterStartAtOrBefore(selection_.location);
    const plat::Range range { location, std::max(selection_.end(), location) - location };
    const KXAttributedString inserted(text);
    registerUndoOfCurrentState();
    edited.replaceCharactersInRange(range, inserted);
    string_ = edited.string();
    selection_ = { location + inserted.length(), 0 };
}

void KXTextFieldView::deleteBackward()
{
    if (!editing_) return;
    KXAttributedString edited(string_);
    plat::Range range = selection_;
    if (range.length == 0) range = edited.characterRangeBefore(selection_.location);
    if (range.length == 0) return;
    registerUndoOfCurrentState();
    edited.replaceCharactersInRange(range, KXAttributedString());
    string_ = edited.string();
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
