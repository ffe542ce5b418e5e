/*
 * While the item is active, text lives in a field view and the node keeps the last string written
 * back to it. Return, the end of editing and a save funnel into one write-back, which compares the
 * view's string with a baseline taken at activation. Undo runs through two managers: the field's
 * editor registers with the item's own, and each registration there is duplicated to the
 * document's by a helper. The helper's existence decides whether a write-back is silent or becomes
 * a document step, so it has to be released before the write-back that closes a session.
 */
#include "deckcore/text/KXInteractiveTextFieldObject.h"

#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/text/KXUnicode.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <limits>

QUOR_DEFINE_CLASS(KXInteractiveTextFieldObject, "KXInteractiveTextFieldObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXInteractiveTextFieldObject(); });
    c.adopt(KXInteractiveTextObject::protocol());
})

plat::Ref<KXInteractiveTextFieldObject> KXInteractiveTextFieldObject::itemWithNode(plat::Object* node)
{
    if (!plat::query<KXSystemTextFieldAttributes>(node)) return nullptr;
    return plat::make<KXInteractiveTextFieldObject>(node);
}

// The field's action holds a bare pointer to this item and its delegate is this item, so both are
// cleared in case the view outlives it.
KXInteractiveTextFieldObject::~KXInteractiveTextFieldObject()
{
    if (KXTextFieldView* field = plat::objectCast<KXTextFieldView>(view())) {
        field->setDelegate(nullptr);
        field->setAction(nullptr);
        if (KXSystemTextFieldAttributes* attributes = textFieldAttributes()) attributes->removeFieldEditorView(field);
    }
}

// Null while the item is inactive, even if a view exists; the write-back reads view() directly
// instead.
KXTextFieldView* KXInteractiveTextFieldObject::activeFieldView() const
{
    return isActive() ? plat::objectCast<KXTextFieldView>(view()) : nullptr;
}

KXSystemTextFieldAttributes* KXInteractiveTextFieldObject::textFieldAttributes()
{
    return plat::query<KXSystemTextFieldAttributes>(node());
}

plat::UndoManager* KXInteractiveTextFieldObject::documentUndoManager()
{
    auto* object = plat::objectCast<KXNode>(node());
    return object ? object->undoManager() : nullptr;
}

// Made on first use with this item as delegate, which is how the editor's registrations reach
// didRegisterUndoInUndoManager.
KXRunTimeEditorUndoManager* KXInteractiveTextFieldObject::undoManager()
{
    if (!undoManager_) {
        undoManager_ = plat::make<KXRunTimeEditorUndoManager>();
        undoManager_->setDelegate(this);
    }
    return undoManager_.get();
}

// Creates the helper when there is none, and a helper makes write-backs silent. To merely ask
// whether one exists, use hasUndoHelper.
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
    return KXInteractiveTextItem::objectCanBeActivated() && attributes
        && (attributes->isSelectable() || attributes->isEditable());
}

bool KXInteractiveTextFieldObject::objectIsEditable()
{
    KXSystemTextFieldAttributes* attributes = textFieldAttributes();
    return attributes && attributes->isEditable();
}

// The node's attributes make the view, and invalidateView or the destructor hands it back to them
// through removeFieldEditorView.
plat::Ref<plat::View> KXInteractiveTextFieldObject::createView()
{
    KXSystemTextFieldAttributes* attributes = textFieldAttributes();
    if (!attributes) return nullptr;
    return attributes->addFieldEditorView();
}

void KXInteractiveTextFieldObject::setupView(plat::View* view)
{
    auto* field = plat::objectCast<KXTextFieldView>(view);
    if (!field) return;
    field->setAction([this](KXTextFieldView* sender) { interactiveTextFieldAction(sender); });
    field->setDelegate(this);
}

void KXInteractiveTextFieldObject::willDisposeView(plat::View* view)
{
    if (auto* field = plat::objectCast<KXTextFieldView>(view)) {
        field->setAction(nullptr);
        field->setDelegate(nullptr);
    }
    KXInteractiveTextItem::willDisposeView(view);
}

void KXInteractiveTextFieldObject::invalidateView()
{
    // Held across the base call so that the field can still be handed to removeFieldEditorView
    // afterwards.
    plat::Ref<plat::View> view = this->view();
    KXInteractiveTextItem::invalidateView();
    if (auto* field = plat::objectCast<KXTextFieldView>(view.get()))
        if (KXSystemTextFieldAttributes* attributes = textFieldAttributes()) attributes->removeFieldEditorView(field);
}

void KXInteractiveTextFieldObject::activateInCanvasLayer(KXCanvasSublayer* layer)
{
    KXSystemTextFieldAttributes* attributes = textFieldAttributes();
    if (isActive() || !attributes) return;
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    KXInteractiveTextItem::activateInCanvasLayer(layer);
    // Without a field view there is nothing to edit, so the base activation is rolled back.
    KXTextFieldView* field = activeFieldView();
    if (!field) {
        KXInteractiveTextItem::deactivate();
        return;
    }
    field->beginEditing();
    // The baseline for write-backs. Until it is first set, updateQuorObjectWithVisualStringValue
    // writes nothing.
    initialText_ = attributes->quorStringValue();
    // The field may have been shortened since the caret was left there.
    const std::u16string text = KXUTF16FromUTF8(field->stringValue());
    // Counted in UTF-16 units: a caret left at 9 in a string that now has 5 units goes to 5. With
    // units a, D83D, DE00, b, a caret at 2 would split the pair and moves to 3.
    uint64_t caret = std::min<uint64_t>(lastCursorLocation_, text.size());
    // Never between the two units of a surrogate pair: after it.
    if (caret > 0 && caret < text.size() && text[caret] >= 0xDC00 && text[caret] <= 0xDFFF && text[caret - 1] >= 0xD800
        && text[caret - 1] <= 0xDBFF)
        ++caret;
    field->setFieldEditorSelectedRange({ caret, 0 });
}

void KXInteractiveTextFieldObject::deactivate()
{
    plat::Ref<KXTextFieldView> field = activeFieldView();
    if (!field) {
        KXInteractiveTextItem::deactivate();
        return;
    }
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    // Read before editing ends, while the field editor still has its selection. The start is kept
    // and the length dropped.
    const uint64_t caret = field->fieldEditorSelectedRange().location;
    // A location beyond 32 bits becomes 0; a plain cast would turn 4294967301 into 5.
    lastCursorLocation_ = caret > std::numeric_limits<uint32_t>::max() ? 0 : uint32_t(caret);
    updateQuorObjectWithVisualStringValue();
    // The field editor gives the field up: the session closes (controlTextDidEndEditing).
    field->endEditing();
    if (plat::Window* window = field->window(); window && window->firstResponder() == field.get())
        window->makeFirstResponder(nullptr);
    KXInteractiveTextItem::deactivate();
    // The view goes last, since the steps above read the caret and the string from it.
    invalidateView();
}

void KXInteractiveTextFieldObject::updateQuorObjectWithVisualStringValue()
{
    KXSystemTextFieldAttributes* attributes = textFieldAttributes();
    plat::UndoManager* undo = documentUndoManager();
    KXTextFieldView* field = plat::objectCast<KXTextFieldView>(view());
    if (!attributes || !field) return;
    const std::string visual = field->stringValue();
    if (!initialText_ || visual == *initialText_) return;
    if (undoHelper_ && !saving_) {
        // The helper mirrors the editor's steps; the object follows silently.
        if (undo) undo->disableUndoRegistration();
        // The baseline stays as it was. If it is "ab" and the field shows "abc", the node gets
        // "abc" now, and the write-back after the helper is released still sees a change from
        // "ab".
        attributes->setQuorStringValue(visual);
        if (undo) undo->enableUndoRegistration();
        return;
    }
    // The change since the previous write-back becomes one step of the document.
    if (undo) undo->disableUndoRegistration();
    // The node may already hold the new string from a silent write. Putting the baseline back
    // unregistered makes the next call a real change, so one undo leads from "abc" to "ab".
    attributes->setQuorStringValue(*initialText_);
    if (undo) undo->enableUndoRegistration();
    // Moved forward before the node is set, so a write-back triggered by that call finds no
    // difference and returns.
    initialText_ = visual;
    attributes->setQuorStringValue(visual);
}

void KXInteractiveTextFieldObject::controlTextDidEndEditing(KXTextFieldView*)
{
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    if (undoHelper_) {
        // Taken out of the member first, so the write-back below goes down the registering path.
        plat::Ref<KXEditModeUndoHelper> helper = std::move(undoHelper_);
        helper->finishDuplicating(true);
    }
    updateQuorObjectWithVisualStringValue();
}

void KXInteractiveTextFieldObject::interactiveTextFieldAction(KXTextFieldView*)
{
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    // Fetched before the write-back, so whatever setting the string sets off cannot change which
    // context gets the click actions.
    KXInteractiveCanvasContext* context = activeItemContext();
    updateQuorObjectWithVisualStringValue();
    if (context) context->sendClickActionsForItemIfNeeded(this);
}

void KXInteractiveTextFieldObject::didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*)
{
    undoHelper()->duplicateAction();
}

// Outside editing the text is appended to the node's stored string: "ab" and "c" give "abc".
// During editing it goes to the field and reaches the node with a later write-back.
void KXInteractiveTextFieldObject::insertText(const std::string& text)
{
    if (KXTextFieldView* field = activeFieldView(); field && field->isEditing()) {
        field->insertText(text);
        return;
    }
    if (KXSystemTextFieldAttributes* attributes = textFieldAttributes())
        attributes->setQuorStringValue(attributes->quorStringValue() + text);
}

void KXInteractiveTextFieldObject::selectRange(plat::Range range)
{
    if (KXTextFieldView* field = activeFieldView(); field && field->isEditing())
        field->setFieldEditorSelectedRange(range);
}

// Outside editing this answers a default range, not the KXNotFoundRange that the layer gives for
// an item without text support.
plat::Range KXInteractiveTextFieldObject::selectedRange()
{
    KXTextFieldView* field = activeFieldView();
    return field && field->isEditing() ? field->fieldEditorSelectedRange() : plat::Range {};
}

void KXInteractiveTextFieldObject::saveEditingState()
{
    plat::Ref<KXInteractiveTextFieldObject> keepAlive = this;
    // Undoing and redoing the last step closes the one in progress; a manager with no step has
    // nothing to close (and would refuse the undo).
    const bool onlyTheEventsGroup = undoManager_
        && (undoManager_->groupingLevel() == 0
            || (undoManager_->groupsByEvent() && undoManager_->groupingLevel() == 1));
    // Skipped while an explicit group is open, which means level 2 with grouping by event or level
    // 1 without it.
    if (onlyTheEventsGroup && undoManager_->canUndo()) {
        undoManager_->undo();
        if (undoManager_->canRedo()) undoManager_->redo();
    }
    if (undoHelper_) {
        // Editing goes on after a save, and the next registered step makes a new helper.
        plat::Ref<KXEditModeUndoHelper> helper = std::move(undoHelper_);
        helper->finishDuplicating(true);
    }
    // Makes the write-back register a document step even if a helper exists by then. The saved
    // string becomes the baseline, so a later step covers just what was typed after the save.
    saving_ = true;
    updateQuorObjectWithVisualStringValue();
    saving_ = false;
}

void KXInteractiveTextFieldObject::doCommandBySelector(plat::Sel selector)
{
    // Holds the field for the length of the command, which may end the activation. An inactive
    // item ignores the command.
    plat::Ref<KXTextFieldView> field = activeFieldView();
    if (field) field->doCommandBySelector(selector);
}
