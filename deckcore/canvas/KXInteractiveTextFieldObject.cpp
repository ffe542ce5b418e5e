/*
 * Lets a card's text field be edited in place by laying a duplicate field view over it and copying
 * the typed string back to the node. Activation creates the view and records the starting string;
 * a set fieldView_ is what marks the item active. Each undo step the editor registers arrives in
 * didRegisterUndoInUndoManager, which creates undoHelper_ on demand, and while that helper exists
 * write-backs are silent. Ending the editing or saving finishes the helper first, and the
 * write-back that follows becomes a document step measured from initialText_.
 */
#include "deckcore/canvas/KXInteractiveTextFieldObject.h"

#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/render/KXView.h"
#include "deckcore/text/KXAttributedString.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <limits>

QUOR_DEFINE_CLASS(KXInteractiveTextFieldObject, "KXInteractiveTextFieldObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXInteractiveTextFieldObject(); });
    c.adopt(KXCanvasItemActivation::protocol());
    c.adopt(KXInteractivePlayerItemActivation::protocol());
    c.adopt(KXInteractiveTextObject::protocol());
})

plat::Ref<KXInteractiveTextFieldObject> KXInteractiveTextFieldObject::itemWithNode(plat::Object* node)
{
    if (!plat::query<KXSystemTextFieldAttributes>(node)) return nullptr;
    return plat::make<KXInteractiveTextFieldObject>(node);
}

KXInteractiveTextFieldObject::~KXInteractiveTextFieldObject()
{
    // The field may be held elsewhere and outlive the item, while its action captures a raw
    // pointer to this item, so both links are cut here.
    if (fieldView_) {
        fieldView_->setDelegate(nullptr);
        fieldView_->setAction(nullptr);
        fieldView_->removeFromSuperview();
    }
}

KXSystemTextFieldAttributes* KXInteractiveTextFieldObject::textFieldAttributes()
{
    return plat::query<KXSystemTextFieldAttributes>(node());
}

// Null when the node is not a KXNode or has no manager; the write-back then simply skips the undo
// bracketing.
plat::UndoManager* KXInteractiveTextFieldObject::documentUndoManager()
{
    auto* object = plat::objectCast<KXNode>(node());
    return object ? object->undoManager() : nullptr;
}

KXRunTimeEditorUndoManager* KXInteractiveTextFieldObject::undoManager()
{
    if (!undoManager_) {
        undoManager_ = plat::make<KXRunTimeEditorUndoManager>();
        undoManager_->setDelegate(this);
    }
    return undoManager_.get();
}

// Made on the first undo step the editor registers. Its mere existence switches
// updateQuorObjectWithVisualStringValue to silent writes, so call hasUndoHelper to test for it
// without creating one.
KXEditModeUndoHelper* KXInteractiveTextFieldObject::undoHelper()
{
    if (!undoHelper_) {
        auto* support = plat::query<KXUserObjectSupport>(node());
        undoHelper_ = plat::make<KXEditModeUndoHelper>(
            support ? support->document() : nullptr, documentUndoManager(), undoManager(), nullptr);
    }
    return undoHelper_.get();
}

bool KXInteractiveTextFieldObject::objectCanBeActivated()
{
    KXSystemTextFieldAttributes* attributes = textFieldAttributes();
    return attributes && (attributes->isSelectable() || attributes->isEditable());
}

void KXInteractiveTextFieldObject::activateInCanvasLayer(KXCanvasSublayer* layer)
{
    KXSystemTextFieldAttributes* attributes = textFieldAttributes();
    KXInteractiveCanvasContext* context = KXInteractiveCanvasContext::of(layer);
    KXCanvasLayerContext* layerContext = context ? context->context() : nullptr;
    plat::View* renderingView = layerContext ? layerContext->renderingView() : nullptr;
    // Does nothing when already active, or when the layer is no interactive context or has no
    // rendering view, so a second call cannot stack another field.
    if (isActive() || !attributes || !renderingView) return;
    // Changing the first responder and starting the editing can run outside code that drops the
    // last reference to this item.
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    activeContext_ = context;

    fieldView_ = attributes->addDuplicateQuorSystemView();
    fieldView_->setAction([this](KXTextFieldView* field) { interactiveTextFieldAction(field); });
    fieldView_->setDelegate(this);
    if (auto* geometry = plat::query<KXGeometryAttributes>(node())) {
        plat::Rect frame = geometry->frameBoundingRect();
        // The node's frame is in user space; only a KXView can convert it, and other rendering
        // views take the origin as it is.
        if (auto* view = dynamic_cast<KXView*>(renderingView))
            frame.origin = view->convertPointFromUserSpaceToViewSpace(frame.origin);
        fieldView_->setFrameOrigin(plat::rectIntegral(frame).origin);
    }
    renderingView->addSubview(fieldView_.get());
    if (plat::Window* window = renderingView->window()) window->makeFirstResponder(fieldView_.get());
    fieldView_->beginEditing();

    // The baseline for write-back: later strings are compared with it, and the document's undo
    // step returns to it.
    initialText_ = attributes->quorStringValue();
    // The field may have been shortened since the caret was left there.
    const KXAttributedString text(fieldView_->stringValue());
    // With the caret left at 12 and a string now 5 long, min gives 5. The boundary call keeps the
    // caret from landing inside a character.
    const uint64_t caret = text.characterBoundaryAtOrAfter(std::min<uint64_t>(lastCursorLocation_, text.length()));
    fieldView_->setFieldEditorSelectedRange({ caret, 0 });
}

void KXInteractiveTextFieldObject::deactivate()
{
    if (!isActive()) return;
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    // Must be read before willDisposeView, which ends the editing that the selection belongs to.
    const uint64_t caret = fieldView_->fieldEditorSelectedRange().location;
    // A location that does not fit in 32 bits falls back to the start of the text.
    lastCursorLocation_ = caret > std::numeric_limits<uint32_t>::max() ? 0 : uint32_t(caret);
    updateQuorObjectWithVisualStringValue();
    willDisposeView();
}

// fieldView_ and the delegate must stay set until endEditing returns, because
// controlTextDidEndEditing reads the final string through fieldView_. The local reference keeps
// the view alive through the remaining steps.
void KXInteractiveTextFieldObject::willDisposeView()
{
    // Ending the editing closes the session (controlTextDidEndEditing) before the field goes.
    plat::Ref<KXTextFieldView> field = fieldView_;
    field->endEditing();
    field->setAction(nullptr);
    field->setDelegate(nullptr);
    // Focus is given up only if the field still holds it, so a view that has taken it meanwhile
    // keeps it.
    if (plat::Window* window = field->window(); window && window->firstResponder() == field.get())
        window->makeFirstResponder(nullptr);
    field->removeFromSuperview();
    if (KXSystemTextFieldAttributes* attributes = textFieldAttributes())
        attributes->removeDuplicateQuorSystemView(field.get());
    fieldView_ = nullptr;
    activeContext_ = nullptr;
}

void KXInteractiveTextFieldObject::updateQuorObjectWithVisualStringValue()
{
    KXSystemTextFieldAttributes* attributes = textFieldAttributes();
    plat::UndoManager* undo = documentUndoManager();
    if (!attributes || !fieldView_) return;
    const std::string visual = fieldView_->stringValue();
    if (!initialText_ || visual == *initialText_) return;
    // initialText_ stays untouched in this branch, so the step made when the session ends spans
    // the whole session rather than the last change.
    if (undoHelper_ && !saving_) {
        // The helper mirrors the editor's steps; the object follows silently.
        if (undo) undo->disableUndoRegistration();
        attributes->setQuorStringValue(visual);
        if (undo) undo->enableUndoRegistration();
        return;
    }
    // The change since the previous write-back becomes one step of the document.
    if (undo) undo->disableUndoRegistration();
    // Example: the baseline is "ab" and the field holds "abc", already written silently. The
    // object goes back to "ab" unregistered, then to "abc" registered, so one undo restores "ab".
    attributes->setQuorStringValue(*initialText_);
    if (undo) undo->enableUndoRegistration();
    // Moved forward before the registered write, so a write-back triggered by that write finds no
    // difference and returns.
    initialText_ = visual;
    attributes->setQuorStringValue(visual);
}

void KXInteractiveTextFieldObject::controlTextDidEndEditing(KXTextFieldView*)
{
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    if (undoHelper_) {
        // Taking the helper out of the member first leaves undoHelper_ empty, which sends the
        // write-back below down the undoable branch.
        plat::Ref<KXEditModeUndoHelper> helper = std::move(undoHelper_);
        helper->finishDuplicating(true);
    }
    updateQuorObjectWithVisualStringValue();
}

void KXInteractiveTextFieldObject::interactiveTextFieldAction(KXTextFieldView*)
{
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    // Copied beforehand because the write-back may lead to deactivation, which clears
    // activeContext_. The string goes back first so that the click actions see the new text.
    KXInteractiveCanvasContext* context = activeContext_;
    updateQuorObjectWithVisualStringValue();
    if (context) context->sendClickActionsForItemIfNeeded(this);
}

void KXInteractiveTextFieldObject::didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*)
{
    undoHelper()->duplicateAction();
}

void KXInteractiveTextFieldObject::insertText(const std::string& text)
{
    if (fieldView_ && fieldView_->isEditing()) {
        fieldView_->insertText(text);
        return;
    }
    // Without a live editor the text is appended to the object's own string, whereas selectRange
    // does nothing and selectedRange answers an empty range.
    if (KXSystemTextFieldAttributes* attributes = textFieldAttributes())
        attributes->setQuorStringValue(attributes->quorStringValue() + text);
}

void KXInteractiveTextFieldObject::selectRange(plat::Range range)
{
    if (fieldView_ && fieldView_->isEditing()) fieldView_->setFieldEditorSelectedRange(range);
}

plat::Range KXInteractiveTextFieldObject::selectedRange()
{
    return fieldView_ && fieldView_->isEditing() ? fieldView_->fieldEditorSelectedRange() : plat::Range {};
}

void KXInteractiveTextFieldObject::saveEditingState()
{
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    // Undoing and redoing the last step closes the one in progress; a manager with no step has
    // nothing to close (and would refuse the undo).
    const bool onlyTheEventsGroup = undoManager_
        && (undoManager_->groupingLevel() == 0
            || (undoManager_->groupsByEvent() && undoManager_->groupingLevel() == 1));
    // At level 2, or at level 1 without grouping by event, the undo and redo pair is skipped,
    // since an explicitly opened group still awaits its own end.
    if (onlyTheEventsGroup && undoManager_->canUndo()) {
        undoManager_->undo();
        if (undoManager_->canRedo()) undoManager_->redo();
    }
    if (undoHelper_) {
        plat::Ref<KXEditModeUndoHelper> helper = std::move(undoHelper_);
        helper->finishDuplicating(true);
    }
    // Forces the undoable branch even if a helper has been created again by now. Editing goes on
    // afterwards, and the next registered step starts a new helper.
    saving_ = true;
    updateQuorObjectWithVisualStringValue();
    saving_ = false;
}

void KXInteractiveTextFieldObject::doCommandBySelector(const plat::Sel& selector)
{
    if (!fieldView_) return;
    // The command may end the editing and clear fieldView_, so the field is held until the call
    // returns.
    plat::Ref<KXTextFieldView> keepAlive = fieldView_;
    fieldView_->doCommandBySelector(selector);
}
