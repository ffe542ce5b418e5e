/*
 * Runs one editing session at a time on a text object, and serves clicks, wheel turns and typed
 * text while no session is open. Activation has the base build a duplicate view, whose delegate
 * calls and scroll notifications then flow back into the node's attributes. Edits also register
 * steps with the session's undo manager, and a lazily made helper is told to mirror each one.
 * Deactivation closes the helper, writes the text back and then lets the base take the view away,
 * in that order, because the write-back still reads the active view. Outside a session the same
 * entry points work on the stored text and the object's own view.
 */
#include "deckcore/canvas/KXInteractiveTextViewObject.h"

#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXMouseTracker.h"
#include "deckcore/canvas/KXTrackingLoop.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/render/KXCardView.h"
#include "deckcore/render/KXCursor.h"
#include "deckcore/render/KXView.h"
#include "deckcore/text/KXSystemTextViewStandIn.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A UTF-16 index as the item keeps it: indexes that do not fit (a selection of "not found")
// count as the start of the text.
uint32_t cursorIndex(uint64_t index) { return index > std::numeric_limits<uint32_t>::max() ? 0 : uint32_t(index); }

// The tolerance is relative, 0.05 percent of the larger magnitude. 0.5 and 0.5002 count as equal
// (0.0002 against 0.00025), while 0 and 0.0001 do not, since the allowance shrinks to 0.00000005.
bool nearlyEqualPositions(double a, double b)
{
    double magnitude = std::max(std::fabs(a), std::fabs(b));
    if (magnitude == 0) magnitude = 1;
    return std::fabs(a - b) <= 0.0005 * magnitude;
}

KXView* kxView(plat::View* view) { return dynamic_cast<KXView*>(view); }

// Null as soon as one link of the chain is missing, so a non-null result also tells callers that
// the context and its layer context exist.
plat::View* renderingViewOf(KXInteractiveCanvasContext* context)
{
    KXCanvasLayerContext* layerContext = context ? context->context() : nullptr;
    return layerContext ? layerContext->renderingView() : nullptr;
}

} // namespace

QUOR_DEFINE_PROTOCOL(KXInteractiveTextObject, "KXInteractiveTextObject")
QUOR_DEFINE_CLASS(KXInteractiveTextViewObject, "KXInteractiveTextViewObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXInteractiveTextViewObject(); });
    c.adopt(KXInteractiveTextObject::protocol());
})

plat::Ref<KXInteractiveTextViewObject> KXInteractiveTextViewObject::itemWithNode(plat::Object* node)
{
    if (!plat::query<KXStandInTextViewAttributes>(node)) return nullptr;
    return plat::make<KXInteractiveTextViewObject>(node);
}

// The scroll observer and the text view's delegate both refer to this item by bare pointer, so
// both are cut here. The view is read through view() and not activeScrollView(), which answers
// null for an inactive item even if a view is still held.
KXInteractiveTextViewObject::~KXInteractiveTextViewObject()
{
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (KXTextScrollView* view = plat::objectCast<KXTextScrollView>(this->view())) {
        view->documentView()->setDelegate(nullptr);
        if (KXStandInTextViewAttributes* attributes = textViewAttributes())
            attributes->removeDuplicateQuorSystemView(view);
    }
}

KXTextScrollView* KXInteractiveTextViewObject::activeScrollView() const
{
    return isActive() ? plat::objectCast<KXTextScrollView>(view()) : nullptr;
}

KXNonOpaqueTextView* KXInteractiveTextViewObject::activeTextView() const
{
    KXTextScrollView* view = activeScrollView();
    return view ? view->documentView() : nullptr;
}

// Asked of the node on each call and not cached, so the answer can be null and callers test it,
// unless an earlier check in the same path already proved it.
KXStandInTextViewAttributes* KXInteractiveTextViewObject::textViewAttributes()
{
    return plat::query<KXStandInTextViewAttributes>(node());
}

plat::UndoManager* KXInteractiveTextViewObject::documentUndoManager()
{
    auto* object = plat::objectCast<KXNode>(node());
    return object ? object->undoManager() : nullptr;
}

void KXInteractiveTextViewObject::disableUndoRegistration()
{
    if (plat::UndoManager* undo = documentUndoManager()) undo->disableUndoRegistration();
}

void KXInteractiveTextViewObject::enableUndoRegistration()
{
    if (plat::UndoManager* undo = documentUndoManager()) undo->enableUndoRegistration();
}

// The item is the manager's delegate, which is how a step registered by the text view reaches
// didRegisterUndoInUndoManager. invalidateView drops the manager, so the next session gets a new
// one here.
KXRunTimeEditorUndoManager* KXInteractiveTextViewObject::undoManager()
{
    if (!undoManager_) {
        undoManager_ = plat::make<KXRunTimeEditorUndoManager>();
        undoManager_->setDelegate(this);
    }
    return undoManager_.get();
}

// Calling this creates a helper when there is none, and the mere presence of one changes how
// updateQuorObjectWithVisualText treats undo. Code that just wants to know whether one exists
// should use hasUndoHelper().
KXEditModeUndoHelper* KXInteractiveTextViewObject::undoHelper()
{
    if (!undoHelper_) {
        auto* support = plat::query<KXUserObjectSupport>(node());
        plat::Object* document = support ? support->document() : nullptr;
        undoHelper_ = plat::make<KXEditModeUndoHelper>(document, documentUndoManager(), undoManager(), this);
    }
    return undoHelper_.get();
}

// MARK: - Activation

bool KXInteractiveTextViewObject::canBeActivated()
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    return attributes && !attributes->isRotatableText();
}

bool KXInteractiveTextViewObject::objectCanBeActivated()
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    return KXInteractiveTextItem::objectCanBeActivated() && attributes
        && (attributes->isSelectable() || attributes->isEditable() || attributes->hasVerticalScroller());
}

bool KXInteractiveTextViewObject::objectIsEditable()
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    return attributes && attributes->isEditable();
}

void KXInteractiveTextViewObject::activateInCanvasLayer(KXCanvasSublayer* layer)
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    plat::View* renderingView = renderingViewOf(KXInteractiveCanvasContext::of(layer));
    // An item that is already active keeps its session: starting again would replace the initial
    // text that the final undo step is built from.
    if (isActive() || !attributes || !renderingView) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;

    KXView* cardView = kxView(renderingView);
    // Paired with stopRenderInteractiveSubview, which is called either in the failure branch below
    // or at the end of deactivate.
    if (cardView) cardView->beginRenderInteractiveSubview();
    // Noted before the base places the view, because a bounds change during setup can reach
    // textViewDidScrolled and overwrite the stored position. It is put back at the end if it moved
    // by more than the tolerance.
    const double notedPosition = attributes->verticalScrollPosition();

    // The live view over the object's frame (made, set up and placed by the base), its text view
    // first responder.
    KXInteractiveTextItem::activateInCanvasLayer(layer);
    KXNonOpaqueTextView* textView = activeTextView();
    // The base may come back without a usable text view. The card's drawing state and the base's
    // activation are then both unwound, so no half-open session remains.
    if (!textView) {
        if (cardView) cardView->stopRenderInteractiveSubview();
        KXInteractiveTextItem::deactivate();
        return;
    }
    // Without a window there is no responder chain to ask, so the text view is told directly that
    // it has focus. insertText, selectRange and selectedRange depend on that state.
    if (plat::Window* window = renderingView->window())
        window->makeFirstResponder(textView);
    else
        textView->setFirstResponderWithoutWindow(true);

    // The text as the session found it, kept as the starting point of the single undoable change
    // made on deactivation.
    initialText_ = attributes->quorText();
    // Attributes can be read at index 0 only if there is a first character, hence the test for
    // empty text.
    if (!initialText_->empty()) textView->setTypingAttributes(initialText_->attributesAtIndex(0));
    // The old insertion point is restored only if it still fits. With a remembered location of 8
    // and a text now 5 units long, the view keeps the selection it came with.
    if (textView->textStorage().length() >= lastCursorLocation_) textView->setSelectedRange({ lastCursorLocation_, 0 });
    if (!nearlyEqualPositions(attributes->verticalScrollPosition(), notedPosition))
        attributes->setVerticalScrollPosition(notedPosition);
}

void KXInteractiveTextViewObject::deactivate()
{
    KXNonOpaqueTextView* textView = activeTextView();
    // With no live text view there is nothing to write back, so just the base's state is closed.
    if (!textView) {
        KXInteractiveTextItem::deactivate();
        return;
    }
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    plat::Ref<KXNonOpaqueTextView> keepView = textView;
    // Read while the text view still holds its selection. The next activation and text typed while
    // inactive both start from this value.
    lastCursorLocation_ = cursorIndex(textView->selectedRange().location);
    // The flag marks the write-back made inside this call as the final one. It is cleared before
    // focus is given up, so an end-of-editing callback caused by that is treated as an ordinary
    // silent write-back.
    deactivating_ = true;
    textViewShouldCompleteEditing(textView);
    deactivating_ = false;
    // Looked up before the base deactivates, while the item still has its active context, because
    // the card view is needed afterwards.
    KXView* cardView = kxView(renderingViewOf(activeItemContext()));
    // Clears the focus mark used when there is no window. The window's own first responder is
    // changed only if it is still this text view, so focus that has moved elsewhere is left alone.
    textView->setFirstResponderWithoutWindow(false);
    if (plat::Window* window = textView->window(); window && window->firstResponder() == textView)
        window->makeFirstResponder(nullptr);
    KXInteractiveTextItem::deactivate();
    if (cardView) cardView->stopRenderInteractiveSubview();
    // Each session starts from the object as it is then.
    invalidateView();
}

// The duplicate is registered with the object's attributes, so it has to be handed back through
// removeDuplicateQuorSystemView, as invalidateView and the destructor do.
plat::Ref<plat::View> KXInteractiveTextViewObject::createView()
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    if (!attributes) return nullptr;
    return attributes->addDuplicateQuorSystemView();
}

void KXInteractiveTextViewObject::setupView(plat::View* view)
{
    auto* scrollView = plat::objectCast<KXTextScrollView>(view);
    if (!scrollView) return;
    KXNonOpaqueTextView* textView = scrollView->documentView();
    textView->setAllowsUndo(true);
    textView->setDrawsBackground(false);
    scrollView->setDrawsBackground(false);
    textView->setDelegate(this);
    // Scrolling is observed as a bounds change of the content view. The block captures a bare
    // `this`, so the observer must be removed before the item goes; willDisposeView and the
    // destructor both do so.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { textViewDidScrolled(); }, plat::ViewBoundsDidChangeNotification,
        scrollView->quorContentView());
    // The live view lies over a card that may be zoomed, so its text is scaled by the same factor
    // in both directions to match what the card draws.
    if (auto* cardView
        = dynamic_cast<KXCardView*>(renderingViewOf(KXInteractiveCanvasContext::of(activeParentCanvasLayer()))))
        textView->setScaleFactor({ cardView->zoomFactor(), cardView->zoomFactor() });
}

void KXInteractiveTextViewObject::willDisposeView(plat::View* view)
{
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (auto* scrollView = plat::objectCast<KXTextScrollView>(view)) scrollView->documentView()->setDelegate(nullptr);
    KXInteractiveTextItem::willDisposeView(view);
}

void KXInteractiveTextViewObject::invalidateView()
{
    // Held across the base call, which may drop the item's own reference, because the attributes
    // still need the view to remove it from their duplicates.
    plat::Ref<plat::View> view = this->view();
    KXInteractiveTextItem::invalidateView();
    if (auto* scrollView = plat::objectCast<KXTextScrollView>(view.get()))
        if (KXStandInTextViewAttributes* attributes = textViewAttributes())
            attributes->removeDuplicateQuorSystemView(scrollView);
    // The session's manager goes with the view; its steps left with the session.
    undoManager_ = nullptr;
}

void KXInteractiveTextViewObject::setupViewFrameInCanvasLayer(KXCanvasSublayer* layer)
{
    KXInteractiveTextItem::setupViewFrameInCanvasLayer(layer);
    if (plat::View* view = this->view()) view->setFrame(plat::rectIntegral(view->frame()));
}

// MARK: - Writing back

void KXInteractiveTextViewObject::textViewShouldCompleteEditing(KXNonOpaqueTextView* view)
{
    if (!view) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    // Ends the run of typing being merged into one undo step, so that no step is still open when
    // the managers are cleaned up.
    view->breakUndoCoalescing();
    // Moved out before finishing, so the member is already null if finishDuplicating calls back
    // into this item, and the write-back below sees that mirroring has ended. A second call in the
    // same session finds no helper and goes straight on.
    if (undoHelper_) {
        plat::Ref<KXEditModeUndoHelper> helper = std::move(undoHelper_);
        helper->finishDuplicating(true);
    }
    // The manager itself stays for the rest of the session; only its recorded steps are dropped.
    if (undoManager_) undoManager_->removeAllActions();
    updateQuorObjectWithVisualText();
}

void KXInteractiveTextViewObject::updateQuorObjectWithText(const KXAttributedString& text)
{
    // Not tested for null here: updateQuorObjectWithVisualText, the caller, has already done so.
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    KXNonOpaqueTextView* textView = activeTextView();
    // Copied before the text is set, so that the style is known even if storing an empty text
    // affects the live view.
    const plat::Dictionary typing = textView ? textView->typingAttributes() : plat::Dictionary {};
    attributes->setQuorText(text);
    // An emptied text keeps its style for the next typing.
    if (text.empty() && !typing.empty()) attributes->applyQuorTextAttributesDictionary(typing);
}

void KXInteractiveTextViewObject::updateQuorObjectWithVisualText()
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    KXNonOpaqueTextView* textView = activeTextView();
    if (!attributes || !textView) return;
    const KXAttributedString visual = textView->textStorage();
    const KXAttributedString stored = attributes->quorText();
    std::optional<plat::Dictionary> kept;
    // When the user deletes the last character, the style of the stored text's first character is
    // saved here and given back to the text view at the end, so typing continues in that style.
    if (visual.empty() && !stored.empty()) kept = stored.attributesAtIndex(0);

    // The final write-back of a deactivation is the session's one undoable change; every other
    // write-back is silent, the helper having mirrored the steps.
    const bool finalWriteBack = deactivating_ && !undoHelper_;
    const bool silent = !finalWriteBack;
    if (silent) disableUndoRegistration();
    // Example: the text was "abc" at activation and is "abcd" now. The object is first set back to
    // "abc" with registration off, then set to "abcd" with registration on, so one undo leads from
    // "abcd" to "abc". Had the text not been rewound, the stored copy would already equal the live
    // one and there would be no change to record.
    if (finalWriteBack && initialText_ && !initialText_->isExtraEqualToAttributedString(visual)) {
        disableUndoRegistration();
        updateQuorObjectWithText(*initialText_);
        enableUndoRegistration();
        // Used up, so a further write-back takes the plain comparison below and does not record
        // the change a second time.
        initialText_.reset();
        updateQuorObjectWithText(visual);
    } else if (!stored.isExtraEqualToAttributedString(visual)) {
        updateQuorObjectWithText(visual);
    }
    attributes->setBackgroundColor(textView->backgroundColor());
    attributes->setVerticalScrollPosition(textView->quorScrollPosition());
    if (kept) textView->setTypingAttributes(*kept);
    // Balances the disable at the top. The early return above comes before that disable, so the
    // pair stays matched on each path.
    if (silent) enableUndoRegistration();
}

// Copies the scroll position and selection into the object as they change, without touching the
// text.
void KXInteractiveTextViewObject::textViewDidScrolled()
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    KXNonOpaqueTextView* textView = activeTextView();
    if (!attributes || !textView) return;
    attributes->setVerticalScrollPosition(textView->quorScrollPosition());
    attributes->setSelectedRange(textView->selectedRange());
}

// MARK: - Text operations

void KXInteractiveTextViewObject::insertText(const std::string& text)
{
    KXNonOpaqueTextView* textView = activeTextView();
    // Text goes through the live view only while that view has focus; then the view's own editing,
    // undo and change callbacks apply. Otherwise the stored text is edited directly.
    if (textView && textView->isFirstResponder()) {
        textView->insertText(text);
        lastCursorLocation_ = cursorIndex(textView->selectedRange().location);
        return;
    }
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    if (!attributes) return;
    KXAttributedString stored = attributes->quorText();
    // Past the end of a text shortened meanwhile: at its end; never between the two units of a
    // surrogate pair.
    const uint64_t position
        = stored.characterBoundaryAtOrAfter(std::min<uint64_t>(lastCursorLocation_, stored.length()));
    // The new text takes the object's general text attributes, not those of the characters next to
    // it.
    const KXAttributedString inserted(text, attributes->quorTextAttributes());
    stored.replaceCharactersInRange({ position, 0 }, inserted);
    // Moves past what was inserted, so successive calls append in order: "de" put into "abc" at 3
    // leaves the location at 5, where the next text goes.
    lastCursorLocation_ = cursorIndex(position + inserted.length());
    attributes->setQuorText(stored);
    attributes->setSelectedRange({ lastCursorLocation_, 0 });
    // 1.0 is the lower end of the scroll range, so the object shows the end of its text after each
    // insertion.
    attributes->setVerticalScrollPosition(1.0);
}

void KXInteractiveTextViewObject::selectRange(plat::Range range)
{
    KXNonOpaqueTextView* textView = activeTextView();
    if (textView && textView->isFirstResponder()) textView->setSelectedRange(range);
}

// An empty default range is returned when there is no focused live view, which callers cannot tell
// from a caret at the start.
plat::Range KXInteractiveTextViewObject::selectedRange()
{
    KXNonOpaqueTextView* textView = activeTextView();
    return textView && textView->isFirstResponder() ? textView->selectedRange() : plat::Range {};
}

void KXInteractiveTextViewObject::saveEditingState()
{
    if (KXNonOpaqueTextView* textView = activeTextView()) textView->breakUndoCoalescing();
}

void KXInteractiveTextViewObject::doCommandBySelector(plat::Sel selector)
{
    // Held during the command, since performing it can end the session and dispose of the view.
    if (KXNonOpaqueTextView* textView = activeTextView()) {
        plat::Ref<KXNonOpaqueTextView> keepAlive = textView;
        textView->doCommandBySelector(selector);
        return;
    }
    static const plat::Sel deleteBackwardSelector("deleteBackward:");
    static const plat::Sel eraseSelector("erase:");
    if (selector == deleteBackwardSelector)
        deleteBackward();
    else if (selector == eraseSelector)
        erase();
}

void KXInteractiveTextViewObject::deleteBackward()
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    if (!attributes) return;
    KXAttributedString stored = attributes->quorText();
    if (stored.empty()) return;
    // The whole character before the insertion point (both units of a surrogate pair), where
    // typing put it.
    const uint64_t position
        = stored.characterBoundaryAtOrAfter(std::min<uint64_t>(lastCursorLocation_, stored.length()));
    // Example: a text of one letter and one surrogate pair has 3 units. With the insertion point
    // at 3, the range removed is location 1, length 2, and the new insertion point is 1. With
    // nothing before the insertion point the length is 0 and the text is left alone.
    const plat::Range removed = stored.characterRangeBefore(position);
    if (removed.length == 0) return;
    // Taken before the removal, while there surely is a first character to read. It is applied
    // again if the deletion empties the text.
    const plat::Dictionary style = stored.attributesAtIndex(0);
    stored.replaceCharactersInRange(removed, std::u16string_view(), {});
    lastCursorLocation_ = cursorIndex(removed.location);
    attributes->setQuorText(stored);
    if (stored.empty()) attributes->applyQuorTextAttributesDictionary(style);
    attributes->setSelectedRange({ lastCursorLocation_, 0 });
}

void KXInteractiveTextViewObject::erase()
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    if (!attributes) return;
    lastCursorLocation_ = 0;
    attributes->setQuorText(KXAttributedString());
}

// MARK: - Undo delegates

void KXInteractiveTextViewObject::didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*)
{
    // The first edit of a session makes the helper through this call; a session without edits
    // never gets one from here.
    undoHelper()->duplicateAction();
}

// Once the document's manager has been emptied, the mirrored steps are gone, so the session's own
// steps are dropped too and the two stay in line. Coalescing is broken first so that later typing
// starts a new step.
void KXInteractiveTextViewObject::documentUndoManagerDidRemoveAllActions(KXEditModeUndoHelper*)
{
    if (KXNonOpaqueTextView* textView = activeTextView()) textView->breakUndoCoalescing();
    if (undoManager_) undoManager_->removeAllActions();
}

// MARK: - Text view delegate

plat::Range KXInteractiveTextViewObject::textViewWillChangeSelection(
    KXNonOpaqueTextView* view, plat::Range old, plat::Range proposed)
{
    // A shadowed caret would leave its shadow behind.
    if (old.length == 0 && view->typingAttributes().contains(KXShadowTextAttribute)) view->setNeedsDisplay(true);
    return proposed;
}

bool KXInteractiveTextViewObject::textViewShouldHandleRawKeyDownEvent(KXNonOpaqueTextView*, plat::Event* event)
{
    // A key mapped to actions on the card runs them and is not typed.
    KXInteractiveCanvasContext* context = activeItemContext();
    return !(context && context->performActionsMappedToKeyEvent(event));
}

void KXInteractiveTextViewObject::textViewDidPerformClick(KXNonOpaqueTextView* view, plat::Point location)
{
    KXInteractiveCanvasContext* context = activeItemContext();
    // Clicks reported while another mouse event is being handled are ignored. That covers calls
    // that come back in through the short run loop of the link flash and clicks during a press on
    // another part of the scroll view.
    if (isHandlingMouseEvent() || !context) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    setHandlingMouseEvent(true);
    const bool onLink = textViewDidPerformClickAtLocationInInteractiveContext(view, location, context);
    setHandlingMouseEvent(false);
    if (onLink) return;
    plat::NotificationCenter::defaultCenter().postNotificationName(KXTextViewDidPerformClickNotification, node());
    // The text view has already followed the press, so the current event may be the release
    // itself; the called method handles both cases.
    trackMouseWithMouseDownEventAndPerformActionIfNeededInContext(plat::EventQueue::currentEvent(), context);
}

// MARK: - Clicks

bool KXInteractiveTextViewObject::textViewDidPerformClickAtLocationInInteractiveContext(
    KXNonOpaqueTextView* view, plat::Point location, KXInteractiveCanvasContext* context)
{
    // A click that leaves a selection was a drag or a multiple click, and does not follow links.
    if (!view || view->selectedRange().length != 0) return false;
    const std::optional<plat::LaidOutCharacter> character = view->characterAtPoint(location);
    if (!character) return false;
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(node());
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    const KXAttributedString text = view->textStorage();
    plat::Ref<KXNonOpaqueTextView> keepView = view;
    // One laid-out character can cover several UTF-16 units, so each unit is checked for a link.
    for (uint64_t index = character->characters.location; index < character->characters.end(); ++index) {
        uint64_t start = 0;
        plat::Ref<KXHypertextLink> link
            = links ? links->hypertextLinkAtPositionInTextStartPosition(index, text, &start) : nullptr;
        if (link) {
            if (attributes && attributes->isSelectable()) {
                const plat::Range previous = view->selectedRange();
                // The selection starts at the link's start, not at the clicked character, and
                // spans the title's length in UTF-16 units.
                view->setSelectedRange({ start, KXAttributedString(link->title()).length() });
                // Runs the loop for up to a tenth of a second so the selection can be drawn before
                // it is put back. Events may be handled meanwhile, which is why callers hold the
                // item and set the mouse flag.
                plat::RunLoop::current()->runInMode(plat::DefaultRunLoopMode, 0.1, false);
                view->setSelectedRange(previous);
            }
            if (context) context->sendClickActionsForHypertextLink(link.get());
            return true;
        }
        const plat::Dictionary characterAttributes = text.attributesAtIndex(index);
        if (const plat::Value* url = characterAttributes.find(KXLinkTextAttribute); url && url->isString())
            plat::openURL(url->asString());
    }
    return false;
}

void KXInteractiveTextViewObject::trackMouseWithMouseDownEventAndPerformActionIfNeededInContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    plat::View* renderingView = renderingViewOf(context);
    if (!renderingView || !event) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    plat::Point release;
    // For a release the point is taken at once. Starting a tracking loop here would wait for a
    // release that has already happened.
    if (event->type() == plat::EventType::LeftMouseUp) {
        release = renderingView->convertPointFromView(event->locationInWindow(), nullptr);
    } else {
        auto loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(
            renderingView, plat::make<KXMouseTracker>().get());
        loop->runWithMouseDownEvent(event);
        release = loop->lastMouseLocation();
    }
    // The context needs no test of its own, because renderingViewOf gave a view. The release must
    // land on this very node: letting go elsewhere, or over an object lying on top, cancels the
    // click.
    KXCanvasHitTester* hitTester = context->context()->canvasHitTester();
    if (!hitTester || hitTester->hitTestNodeAtPoint(release) != node()) return;
    auto* flags = plat::query<KXCardObjectAttributes>(node());
    if (flags && (flags->isNoClick() || flags->isDropOffOnly())) return;
    context->sendClickActionsForItemIfNeeded(this);
}

// Goes from window to rendering view, to the card's user space, back through the object's
// transform, and finally into its text view. A value also guarantees that the attributes exist,
// which the callers rely on.
std::optional<plat::Point> KXInteractiveTextViewObject::pointInObjectTextView(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    plat::View* renderingView = renderingViewOf(context);
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    auto* geometry = plat::query<KXGeometryAttributes>(node());
    if (!renderingView || !attributes || !geometry || !event) return std::nullopt;
    plat::Point point = renderingView->convertPointFromView(event->locationInWindow(), nullptr);
    if (KXView* view = kxView(renderingView)) point = view->convertPointFromViewSpaceToUserSpace(point);
    const plat::AffineTransform transform = geometry->affineTransform();
    if (!plat::transformIsFinite(transform)) return std::nullopt;
    point = plat::pointApplyTransform(point, plat::transformInvert(transform));
    // A finite transform may still have no inverse, such as a scale of zero, so the resulting
    // point is checked as well.
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    KXTextScrollView* own = attributes->quorSystemView();
    return own->documentView()->convertPointFromView(point, own);
}

// MARK: - KXInteractivePlayerItem

bool KXInteractiveTextViewObject::wantsToPassThroughMouseDownEventInInteractiveContext(
    plat::Event*, KXInteractiveCanvasContext* context)
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    // A press passes through only if the text has no use for it: it is not selectable, has no
    // click actions and no vertical scroller, and the object cannot be dragged, resized or
    // rotated.
    if (!attributes || attributes->isSelectable() || (context && context->itemHasClickActions(this))) return false;
    auto* flags = plat::query<KXCardObjectAttributes>(node());
    const bool moves = flags && (flags->isDraggable() || flags->isResizable() || flags->isRotatable());
    return !attributes->hasVerticalScroller() && !moves;
}

bool KXInteractiveTextViewObject::wantsToTrackMouseWithMouseDownEventInInteractiveContext(
    plat::Event*, KXInteractiveCanvasContext*)
{
    // Objects that move are moved by the layer.
    auto* flags = plat::query<KXCardObjectAttributes>(node());
    return !(flags && (flags->isDraggable() || flags->isResizable() || flags->isRotatable()));
}

void KXInteractiveTextViewObject::trackMouseWithMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    if (isHandlingMouseEvent() || !event) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    if (plat::Ref<KXTextScrollView> scrollView = activeScrollView()) {
        plat::Ref<plat::View> superview = scrollView->superview();
        const plat::Point location = superview ? superview->convertPointFromView(event->locationInWindow(), nullptr)
                                               : event->locationInWindow();
        plat::Ref<plat::View> hit = scrollView->hitTest(location);
        if (!hit) return;
        // The flag is left clear for the text view, so its click comes back through
        // textViewDidPerformClick and runs links and actions. For other parts, such as a scroller,
        // it is set, and a click reported during that press is ignored.
        if (hit.get() == activeTextView()) {
            hit->mouseDown(event);
        } else {
            setHandlingMouseEvent(true);
            hit->mouseDown(event);
            setHandlingMouseEvent(false);
        }
        return;
    }
    const std::optional<plat::Point> point = pointInObjectTextView(event, context);
    bool onLink = false;
    // With no live view the link search runs on the object's own text view. A point that cannot be
    // worked out counts as a click off any link, and the click still goes on to the actions.
    if (point) {
        setHandlingMouseEvent(true);
        onLink = textViewDidPerformClickAtLocationInInteractiveContext(
            textViewAttributes()->quorSystemView()->documentView(), *point, context);
        setHandlingMouseEvent(false);
    }
    if (onLink) return;
    plat::NotificationCenter::defaultCenter().postNotificationName(KXTextViewDidPerformClickNotification, node());
    trackMouseWithMouseDownEventAndPerformActionIfNeededInContext(event, context);
}

bool KXInteractiveTextViewObject::hasExecutableActionsForMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    // An active item answers false, since its live text view deals with links itself.
    if (isActive()) return false;
    const std::optional<plat::Point> point = pointInObjectTextView(event, context);
    if (!point) return false;
    KXNonOpaqueTextView* view = textViewAttributes()->quorSystemView()->documentView();
    if (view->selectedRange().length != 0) return false;
    const std::optional<plat::LaidOutCharacter> character = view->characterAtPoint(*point);
    if (!character) return false;
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(node());
    const KXAttributedString text = view->textStorage();
    // Makes the same search as the click handler but follows nothing, so asking has no effect on
    // the text or the card. A hypertext link or a link attribute on one of the units is enough.
    for (uint64_t index = character->characters.location; index < character->characters.end(); ++index) {
        if (links && links->hypertextLinkAtPositionInTextStartPosition(index, text, nullptr)) return true;
        if (text.attributesAtIndex(index).contains(KXLinkTextAttribute)) return true;
    }
    return false;
}

bool KXInteractiveTextViewObject::wantsToTrackMouseWithScrollWheelEventInInteractiveContext(
    plat::Event*, KXInteractiveCanvasContext*)
{
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    return attributes && attributes->isScrollable();
}

bool KXInteractiveTextViewObject::trackMouseWithScrollWheelEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext*)
{
    if (!event) return false;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    if (plat::Ref<KXTextScrollView> scrollView = activeScrollView()) {
        scrollView->scrollWheel(event);
        return true;
    }
    KXStandInTextViewAttributes* attributes = textViewAttributes();
    if (!attributes) return false;
    // Read before scrolling, so the turn that reaches an end still counts as used and only the
    // next one goes to the card. With deltaY of -3, a start at 0.9 answers true and a start at 1
    // answers false.
    const double before = attributes->verticalScrollPosition();
    KXTextScrollView* own = attributes->quorSystemView();
    own->scrollWheel(event);
    attributes->setVerticalScrollPosition(own->documentView()->quorScrollPosition());
    // Already at the end the wheel turns on: the card gets it.
    return event->deltaY() < 0 ? before < 1 : before > 0;
}
