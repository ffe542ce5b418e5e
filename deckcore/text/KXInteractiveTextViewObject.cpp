/*
 * Shows a live, editable copy of a text object's scroll view over the card while the item is
 * active, and writes its text, scroll position and selection back to the node's attributes.
 * Activation notes the scroll position, lets the base make and place the view, then restores caret
 * and position; deactivation writes back before the base takes the view down, since the active
 * view can't be reached afterwards. Typing is recorded in a session undo manager and mirrored into
 * the document's, with editGroupOpened_ marking a step still to mirror. Without a live view, text
 * commands edit the stored text at lastCursorLocation_, and clicks are resolved against the
 * object's own text view.
 */
#include "deckcore/text/KXInteractiveTextViewObject.h"

#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXMouseTracker.h"
#include "deckcore/canvas/KXTrackingLoop.h"
#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/render/KXView.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXScrollView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/text/NSAttributedString+EXAttributedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"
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

bool nearlyEqualPositions(double a, double b)
{
    double magnitude = std::max(std::fabs(a), std::fabs(b));
    if (magnitude == 0) magnitude = 1;
    return std::fabs(a - b) <= 0.0005 * magnitude;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `index` (at most the length), moved past the second unit of a surrogate pair it falls inside.
uint64_t characterBoundaryAtOrAfter(const std::u16string& text, uint64_t index)
{
    // The clamp comes first so that both units read below exist. With a pair at units 0 and 1,
    // index 1 becomes 2, while 0 and 2 stay as they are.
    index = std::min<uint64_t>(index, text.size());
    if (index > 0 && index < text.size() && isHighSurrogate(text[index - 1]) && isLowSurrogate(text[index])) ++index;
    return index;
}

// The whole character (both units of a pair) that ends at `index`; empty at the start.
plat::Range characterRangeBefore(const std::u16string& text, uint64_t index)
{
    // An index past the end gives an empty range at the length, so the caller's test for a zero
    // length covers it as well as the start.
    if (index == 0 || index > text.size()) return { std::min<uint64_t>(index, text.size()), 0 };
    // For "a" followed by a pair (three units), index 3 gives { 1, 2 } and index 1 gives { 0, 1 }.
    // Half a pair standing alone is taken as one unit.
    if (index >= 2 && isLowSurrogate(text[index - 1]) && isHighSurrogate(text[index - 2])) return { index - 2, 2 };
    return { index - 1, 1 };
}

bool sameText(const plat::AttributedString& a, const plat::AttributedString& b)
{
    return isExtraEqualToAttributedString(a, &b);
}

// Null both for a missing scroll view and for one whose document view is of another class, so
// callers need a single test.
KXNonOpaqueTextView* documentTextView(KXScrollView* scroll)
{
    return scroll ? plat::objectCast<KXNonOpaqueTextView>(scroll->documentView()) : nullptr;
}

// Scrolls `view`'s clip view so that the first line of `range` shows (a clip view that code may
// not scroll stays where it is).
void scrollRangeToVisible(KXNonOpaqueTextView* view, plat::Range range)
{
    KXScrollView* scroll = view->quorEnclosingScrollView();
    plat::ClipView* clip = scroll ? scroll->contentView() : nullptr;
    if (!clip) return;
    const plat::Rect target = view->firstRectForCharacterRange(range);
    const plat::Rect visible = clip->bounds();
    // An infinite or NaN rectangle would otherwise end up in the scroll position.
    if (!std::isfinite(target.origin.y) || !std::isfinite(target.size.height)) return;
    // Moves by the least that shows the line: with 100 to 300 visible, a line at 310 of height 20
    // gives 330 - 200 = 130, a line at 50 gives 50, and a line at 150 leaves y unchanged, so
    // nothing is scrolled.
    double y = visible.origin.y;
    if (target.origin.y < visible.origin.y)
        y = target.origin.y;
    else if (target.origin.y + target.size.height > visible.origin.y + visible.size.height)
        y = target.origin.y + target.size.height - visible.size.height;
    if (y != visible.origin.y) clip->scrollToPoint({ visible.origin.x, y });
}

KXView* kxView(plat::View* view) { return dynamic_cast<KXView*>(view); }

// A null at either step gives null. A view returned therefore also proves that `context` and its
// layer context exist, which trackMouseWithMouseDownEventAndPerformActionIfNeededInContext relies
// on.
plat::View* renderingViewOf(KXInteractiveCanvasContext* context)
{
    KXCanvasLayerContext* layerContext = context ? context->context() : nullptr;
    return layerContext ? layerContext->renderingView() : nullptr;
}

// Tracks a click that began in the live text view: the view, which takes its drags and release
// from the window, gets them from the loop, so that dragging still selects.
class KXTextViewClickTracker : public KXMouseTracker {
    QUOR_OBJECT(KXTextViewClickTracker, KXMouseTracker)
public:
    explicit KXTextViewClickTracker(plat::View* view)
        : view_(view)
    {
    }
    void mouseDragged(plat::Event* event, plat::View*) override
    {
        if (view_) view_->mouseDragged(event);
    }
    void mouseUp(plat::Event* event, plat::View*) override
    {
        if (view_) view_->mouseUp(event);
    }

private:
    // A strong reference: the pressed view must last as long as the loop, even if an action ends
    // the session and drops the live view meanwhile.
    plat::Ref<plat::View> view_;
};

} // namespace

QUOR_DEFINE_CLASS(KXTextViewClickTracker, "KXTextViewClickTracker")
QUOR_DEFINE_PROTOCOL(KXInteractiveTextObject, "KXInteractiveTextObject")
QUOR_DEFINE_CLASS(KXInteractiveTextViewObject, "KXInteractiveTextViewObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXInteractiveTextViewObject(); });
    c.adopt(KXInteractiveTextObject::protocol());
})

plat::Ref<KXInteractiveTextViewObject> KXInteractiveTextViewObject::itemWithNode(plat::Object* node)
{
    // Nodes without text view attributes get no item. The class factory makes no such check, so
    // methods that look the attributes up must still expect null.
    if (!plat::query<KXSystemTextViewAttributes>(node)) return nullptr;
    return plat::make<KXInteractiveTextViewObject>(node);
}

KXInteractiveTextViewObject::~KXInteractiveTextViewObject()
{
    // Observers go first, so that taking the views down below cannot notify an item that is being
    // destroyed.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (overlayView_) {
        overlayView_->setDrawingDelegate(nullptr);
        overlayView_->removeFromSuperview();
    }
    if (KXScrollView* view = plat::objectCast<KXScrollView>(this->view())) {
        // Someone else may still hold the duplicate, so its pointer to this item is cleared before
        // the object takes the view back.
        if (KXNonOpaqueTextView* textView = documentTextView(view)) textView->setDelegate(nullptr);
        if (KXSystemObject* object = plat::objectCast<KXSystemObject>(node()))
            object->removeDuplicateQuorSystemView(view);
    }
}

// A view that exists while the item is not active does not count here. Code that also runs during
// setup, such as updateZoomFactor, reads view() directly for that reason.
KXScrollView* KXInteractiveTextViewObject::activeScrollView() const
{
    return isActive() ? plat::objectCast<KXScrollView>(view()) : nullptr;
}

KXNonOpaqueTextView* KXInteractiveTextViewObject::activeTextView() const
{
    return documentTextView(activeScrollView());
}

bool KXInteractiveTextViewObject::activeTextViewIsFirstResponder() const
{
    KXNonOpaqueTextView* textView = activeTextView();
    if (!textView) return false;
    // A text view outside a window cannot be first responder and is treated as if it were, so that
    // insertText and selectRange still reach the live view and not the stored text.
    return textView->window() ? textView->isFirstResponder() : true;
}

KXSystemTextViewAttributes* KXInteractiveTextViewObject::textViewAttributes()
{
    return plat::query<KXSystemTextViewAttributes>(node());
}

KXNonOpaqueTextView* KXInteractiveTextViewObject::objectTextView()
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    return attributes ? attributes->systemTextView() : nullptr;
}

KXScrollView* KXInteractiveTextViewObject::objectScrollView()
{
    KXNonOpaqueTextView* textView = objectTextView();
    return textView ? textView->quorEnclosingScrollView() : nullptr;
}

// The document's own undo manager, not to be confused with undoManager(), which belongs to the
// editing session. Null when the node is no KXNode, and the two calls below then do nothing.
plat::UndoManager* KXInteractiveTextViewObject::documentUndoManager()
{
    auto* object = plat::objectCast<KXNode>(node());
    return object ? object->undoManager() : nullptr;
}

// Each call needs its enableUndoRegistration() on every path out. A return placed between the two
// would leave the document's undo switched off.
void KXInteractiveTextViewObject::disableUndoRegistration()
{
    if (plat::UndoManager* undo = documentUndoManager()) undo->disableUndoRegistration();
}

void KXInteractiveTextViewObject::enableUndoRegistration()
{
    if (plat::UndoManager* undo = documentUndoManager()) undo->enableUndoRegistration();
}

KXRunTimeEditorUndoManager* KXInteractiveTextViewObject::undoManager()
{
    if (!undoManager_) {
        undoManager_ = plat::make<KXRunTimeEditorUndoManager>();
        undoManager_->setDelegate(this);
        // The text view registers its steps as closures, which the manager does not report:
        // a group opened on it (by a step of an event, or by an undo or redo) marks that the
        // next change of the text is a step to mirror.
        plat::WeakRef<KXInteractiveTextViewObject> weak(this);
        // Registered under this item like the view's observers, so removeObserver(this) drops it
        // along with them; willDisposeView adds it again because of that. The weak reference keeps
        // the block from holding the item alive.
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [weak](const plat::Notification&) {
                if (plat::Ref<KXInteractiveTextViewObject> self = weak.lock()) self->editGroupOpened_ = true;
            },
            plat::UndoManagerDidOpenUndoGroupNotification, undoManager_.get());
    }
    return undoManager_.get();
}

// Made when the first step is mirrored, so a set undoHelper_ means that the session has mirrored
// something. textViewShouldCompleteEditing moves it out, and a step mirrored later would make a
// new one.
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
    // Rotatable text is not to be activated by the layer for text from actions. With no live view,
    // insertText then edits the stored text.
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    return attributes && !attributes->isRotatableText();
}

bool KXInteractiveTextViewObject::objectCanBeActivated()
{
    // A vertical scroller is reason enough to activate: text that can be neither selected nor
    // edited may still have to be scrolled.
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    return KXInteractiveTextItem::objectCanBeActivated() && attributes
        && (attributes->isSelectable() || attributes->isEditable() || attributes->hasVerticalScroller());
}

bool KXInteractiveTextViewObject::objectIsEditable()
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    return attributes && attributes->isEditable();
}

void KXInteractiveTextViewObject::activateInCanvasLayer(KXCanvasSublayer* layer)
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    plat::View* renderingView = renderingViewOf(KXInteractiveCanvasContext::of(layer));
    if (isActive() || !attributes || !renderingView) return;
    // The base's activation and the change of first responder run other code, which could release
    // the last other reference to the item.
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;

    KXView* cardView = kxView(renderingView);
    // Must be matched by stopRenderInteractiveSubview(): below when no text view comes up, in
    // deactivate() otherwise.
    if (cardView) cardView->beginRenderInteractiveSubview();
    // Read before the live view exists, because scrolling while it is set up can reach
    // textViewDidScrolled, which overwrites the stored position.
    const double notedPosition = attributes->verticalScrollPosition();

    // The live view over the object's frame (made, set up and placed by the base), its text view
    // first responder.
    KXInteractiveTextItem::activateInCanvasLayer(layer);
    plat::Ref<KXNonOpaqueTextView> textView = activeTextView();
    if (!textView) {
        if (cardView) cardView->stopRenderInteractiveSubview();
        // The base may have done part of its work. Undoing it and dropping the view lets the next
        // activation start from nothing.
        KXInteractiveTextItem::deactivate();
        invalidateView();
        return;
    }
    if (plat::Window* window = textView->window()) window->makeFirstResponder(textView.get());

    // The text at the start of the session. The final write-back compares against it and returns
    // to it first, so that one undo step covers the whole session.
    initialText_ = plat::AttributedString::createWithAttributedString(*attributes->quorText());
    if (initialText_->length() > 0) textView->setTypingAttributes(initialText_->attributesAtIndex(0));
    // A caret at the very end is valid, hence >=: position 5 fits a text of 5 units. If the text
    // has become shorter than that, the view keeps the selection it has.
    if (textView->textStorage()->length() >= lastCursorLocation_)
        textView->setSelectedRange({ lastCursorLocation_, 0 });
    if (!nearlyEqualPositions(attributes->verticalScrollPosition(), notedPosition))
        attributes->setVerticalScrollPosition(notedPosition);
    // The live view shows the text where the card showed it.
    if (!nearlyEqualPositions(textView->quorScrollPosition(), notedPosition))
        textView->quorSafeSetScrollPosition(notedPosition);
    // isActive() is asked again because the calls above can end the session, and an overlay added
    // then would stay on the card without one.
    if (overlayView_ && isActive()) {
        overlayView_->setDrawingDelegate(this);
        renderingView->addSubview(overlayView_.get());
    }
}

void KXInteractiveTextViewObject::deactivate()
{
    plat::Ref<KXNonOpaqueTextView> textView = activeTextView();
    if (!textView) {
        // With no live text view there is nothing to write back, so the base's part is enough.
        KXInteractiveTextItem::deactivate();
        return;
    }
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    // Read while the view is still live. The next activation puts the caret here, and insertText
    // and deleteBackward start from it while the item is inactive.
    lastCursorLocation_ = cursorIndex(textView->selectedRange().location);
    // Set just around the completion: it tells updateQuorObjectWithVisualText to register an
    // undoable change instead of mirroring a step.
    deactivating_ = true;
    textViewShouldCompleteEditing(textView.get());
    deactivating_ = false;
    if (overlayView_) {
        overlayView_->setDrawingDelegate(nullptr);
        overlayView_->removeFromSuperview();
    }
    // Fetched before the base deactivates, since the item's context may be gone afterwards, and
    // needed after it to end the card view's interactive rendering.
    KXView* cardView = kxView(renderingViewOf(activeItemContext()));
    // The focus is given up only if this text view still has it. Otherwise whatever took it in the
    // meantime would lose it.
    if (plat::Window* window = textView->window(); window && window->firstResponder() == textView.get())
        window->makeFirstResponder(nullptr);
    KXInteractiveTextItem::deactivate();
    if (cardView) cardView->stopRenderInteractiveSubview();
    // Each session starts from the object as it is then.
    invalidateView();
}

plat::Ref<plat::View> KXInteractiveTextViewObject::createView()
{
    // Made even if no live view comes of the steps below; the failed activation then calls
    // invalidateView, which drops it again.
    overlayView_ = KXOverlayView::create({});
    auto* object = plat::objectCast<KXSystemObject>(node());
    if (!object || !textViewAttributes()) return nullptr;
    plat::Ref<plat::Object> duplicate = object->addDuplicateQuorSystemView();
    if (auto* scrollView = plat::objectCast<KXScrollView>(duplicate.get()); scrollView && documentTextView(scrollView))
        return plat::Ref<plat::View>(scrollView);
    // Handed back at once: invalidateView and the destructor return a KXScrollView they find in
    // view(), so a duplicate of another kind would stay registered with the object.
    if (duplicate) object->removeDuplicateQuorSystemView(duplicate.get());
    return nullptr;
}

void KXInteractiveTextViewObject::setupView(plat::View* view)
{
    auto* scrollView = plat::objectCast<KXScrollView>(view);
    KXNonOpaqueTextView* textView = documentTextView(scrollView);
    if (!textView) return;
    textView->setAllowsUndo(true);
    // The card draws the object's background under the live view.
    textView->setDrawsBackground(false);
    // Cleared again in willDisposeView and in the destructor, so that a view that outlives the
    // session does not call back into this item.
    textView->setDelegate(this);

    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    plat::WeakRef<KXInteractiveTextViewObject> weak(this);
    // Turns a member function into a notification block. The lock both skips an item that is gone
    // and keeps a living one alive during the call.
    auto call = [weak](void (KXInteractiveTextViewObject::*method)()) {
        return [weak, method](const plat::Notification&) {
            if (plat::Ref<KXInteractiveTextViewObject> self = weak.lock()) (self.get()->*method)();
        };
    };
    // Scrolling the text moves the bounds of the clip view, so this notification is how
    // textViewDidScrolled hears of it.
    scrollView->contentView()->setPostsBoundsChangedNotifications(true);
    center.addObserver(this, call(&KXInteractiveTextViewObject::textViewDidScrolled),
        plat::ViewBoundsDidChangeNotification, scrollView->contentView());
    // The scroller and the wheel each announce their own start and end. Both lead to the same pair
    // of methods, where scrolling_ makes one continuous change of them.
    for (const char* name : { KXScrollViewDidStartScrollingNotification, KXScrollWheelDidStartScrollingNotification })
        center.addObserver(this, call(&KXInteractiveTextViewObject::textViewDidStartScrolling), name, scrollView);
    for (const char* name : { KXScrollViewDidEndScrollingNotification, KXScrollWheelDidEndScrollingNotification })
        center.addObserver(this, call(&KXInteractiveTextViewObject::textViewDidEndScrolling), name, scrollView);
    if (auto* cardView
        = dynamic_cast<KXCardView*>(renderingViewOf(KXInteractiveCanvasContext::of(activeParentCanvasLayer())))) {
        center.addObserver(this, call(&KXInteractiveTextViewObject::updateZoomFactor),
            KXViewDidChangeUserSpaceToViewSpaceTransformNotification, cardView);
    }
    // The observer hears later changes, so the zoom in force now has to be applied by hand.
    updateZoomFactor();
}

void KXInteractiveTextViewObject::updateZoomFactor()
{
    auto* cardView
        = dynamic_cast<KXCardView*>(renderingViewOf(KXInteractiveCanvasContext::of(activeParentCanvasLayer())));
    // Taken from view() and not from activeTextView(), as setupView calls this before the item
    // need count as active.
    auto* textView = documentTextView(plat::objectCast<KXScrollView>(view()));
    if (cardView && textView) textView->setScaleFactor({ cardView->zoomFactor(), cardView->zoomFactor() });
}

void KXInteractiveTextViewObject::willDisposeView(plat::View* view)
{
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    // Drops everything registered under this item, including the observer of the session's undo
    // groups, which is put back below.
    center.removeObserver(this);
    // The session's undo manager stays until the view is invalidated: keep hearing its groups.
    if (undoManager_) {
        plat::WeakRef<KXInteractiveTextViewObject> weak(this);
        center.addObserver(
            this,
            [weak](const plat::Notification&) {
                if (plat::Ref<KXInteractiveTextViewObject> self = weak.lock()) self->editGroupOpened_ = true;
            },
            plat::UndoManagerDidOpenUndoGroupNotification, undoManager_.get());
    }
    // The end notification can no longer arrive once the observers are gone. A continuous change
    // still open is closed here; if none is open this does nothing.
    textViewDidEndScrolling();
    if (KXNonOpaqueTextView* textView = documentTextView(plat::objectCast<KXScrollView>(view)))
        textView->setDelegate(nullptr);
    KXInteractiveTextItem::willDisposeView(view);
}

void KXInteractiveTextViewObject::invalidateView()
{
    // Held across the base call, which lets go of the view: the object needs it afterwards to take
    // its duplicate back.
    plat::Ref<plat::View> view = this->view();
    KXInteractiveTextItem::invalidateView();
    if (auto* scrollView = plat::objectCast<KXScrollView>(view.get()))
        if (KXSystemObject* object = plat::objectCast<KXSystemObject>(node()))
            object->removeDuplicateQuorSystemView(scrollView);
    if (overlayView_) {
        overlayView_->setDrawingDelegate(nullptr);
        overlayView_->removeFromSuperview();
        overlayView_ = nullptr;
    }
    // The session's manager goes with the view; its steps left with the session.
    if (undoManager_) plat::NotificationCenter::defaultCenter().removeObserver(this);
    // The next call of undoManager() makes a new one with an empty history, so no step of this
    // session can be undone in the next.
    undoManager_ = nullptr;
    editGroupOpened_ = false;
}

void KXInteractiveTextViewObject::setupViewFrameInCanvasLayer(KXCanvasSublayer* layer)
{
    KXInteractiveTextItem::setupViewFrameInCanvasLayer(layer);
    plat::View* view = this->view();
    if (!view) return;
    // Put on whole coordinates after the base has placed it. The overlay takes the rounded frame,
    // not the original one, so the two coincide.
    view->setFrame(plat::rectIntegral(view->frame()));
    if (overlayView_) overlayView_->setFrame(view->frame());
}

// A draw of the overlay, which has the live view's frame, serves as the sign that this area
// changed, and is passed on to the card view.
void KXInteractiveTextViewObject::overlayViewDidDraw(KXOverlayView*)
{
    if (KXView* view = kxView(renderingViewOf(activeItemContext()))) view->interactiveSubviewDidUpdate();
}

// MARK: - Writing back

void KXInteractiveTextViewObject::textViewShouldCompleteEditing(KXNonOpaqueTextView* view)
{
    if (!view) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    // Ends the run of typing in progress before the helper finishes, so that its last characters
    // are not left in an open step.
    view->breakUndoCoalescing();
    if (undoHelper_) {
        // Moved out before it finishes, so undoHelper_ is already empty when the write-back below
        // tests it. That test is what lets a deactivation make its undoable change.
        plat::Ref<KXEditModeUndoHelper> helper = std::move(undoHelper_);
        helper->finishDuplicating(true);
    }
    // The steps belong to the session that is closing. They go after the helper has finished with
    // them.
    if (undoManager_) undoManager_->removeAllActions();
    // Nothing of the closed session is mirrored any more.
    editGroupOpened_ = false;
    // With the flag cleared this call mirrors nothing and so makes no new helper. During a
    // deactivation it registers the undoable change; at other times it is silent.
    updateQuorObjectWithVisualText();
}

// The node must have text view attributes, which updateQuorObjectWithVisualText checks before
// calling. Whether the change can be undone is also settled there, by switching the document's
// undo registration off or leaving it on.
void KXInteractiveTextViewObject::updateQuorObjectWithText(const plat::AttributedString& text)
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    KXNonOpaqueTextView* textView = activeTextView();
    // Taken before the text is set, so that nothing the write does to the live view can alter the
    // style to be kept.
    const plat::Dictionary typing = textView ? textView->typingAttributes() : plat::Dictionary {};
    // Addresses are found as they are typed (textViewWillInsertText), not in every write-back.
    if (auto* object = plat::objectCast<KXSystemTextView>(node()))
        object->setQuorTextFromLiveView(text);
    else
        attributes->setQuorText(text);
    // An emptied text keeps its style for the next typing.
    if (text.length() == 0 && !typing.empty()) attributes->applyQuorTextAttributesDictionary(typing);
}

void KXInteractiveTextViewObject::textViewWillInsertText(KXNonOpaqueTextView* view, const plat::Value& text)
{
    auto* object = plat::objectCast<KXSystemTextView>(node());
    // Nodes of other classes get no links made from typed addresses.
    if (!object) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    // A link the typing makes is kept as the write-backs are: outside the document's undo.
    disableUndoRegistration();
    object->textViewWillInsertText(view, text);
    enableUndoRegistration();
}

// Copies the live view's state into the object: mirrors a step if a new undo group was opened,
// then writes the text if it differs, and the background colour and scroll position in any case.
void KXInteractiveTextViewObject::updateQuorObjectWithVisualText()
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    plat::Ref<KXNonOpaqueTextView> textView = activeTextView();
    if (!attributes || !textView || !textView->textStorage()) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    // Each change made through the view in a group of the session's manager that is new is one
    // step mirrored into the document (an undo or redo in the view takes the document with it).
    if (editGroupOpened_ && undoManager_ && !deactivating_) {
        // Cleared before mirroring, so that one group gives one step: if three changes arrive in
        // the same group, the first mirrors it and the other two are just written back.
        editGroupOpened_ = false;
        undoHelper()->duplicateAction();
    }
    // A copy, because writing to the object below may act on the live view and change its storage.
    const plat::Ref<plat::AttributedString> visual
        = plat::AttributedString::createWithAttributedString(*textView->textStorage());
    const plat::Ref<plat::AttributedString> stored = attributes->quorText();
    std::optional<plat::Dictionary> kept;
    // When the user has deleted everything, the style of the first stored character is remembered.
    // It has to be read now, as the write below replaces the stored text.
    if (visual->length() == 0 && stored && stored->length() > 0) kept = stored->attributesAtIndex(0);

    // The final write-back of a deactivation is the session's one undoable change; every other
    // write-back is silent, the helper having mirrored the steps.
    const bool finalWriteBack = deactivating_ && !undoHelper_;
    // Typing gives deactivating_ false and is silent. In a deactivation the helper has been moved
    // out beforehand, so the change is registered for undo.
    const bool silent = !finalWriteBack;
    if (silent) disableUndoRegistration();
    // The silent write-backs have already brought the object up to date, so writing the final text
    // alone would leave undo nothing to return to. If "ab" became "abcd", "ab" is put back
    // unrecorded and "abcd" is then set with undo on; one undo leads to "ab".
    if (finalWriteBack && initialText_ && !sameText(*initialText_, *visual)) {
        disableUndoRegistration();
        updateQuorObjectWithText(*initialText_);
        enableUndoRegistration();
        // Cleared before the recorded write, so that a nested call cannot put the old text back a
        // second time.
        initialText_ = nullptr;
        updateQuorObjectWithText(*visual);
    } else if (!stored || !sameText(*stored, *visual)) {
        // Reached in a deactivation too when the text ended as it began: if it also equals the
        // stored text nothing is written, and typing that was taken back leaves no text change to
        // undo.
        updateQuorObjectWithText(*visual);
    }
    attributes->setBackgroundColor(textView->backgroundColor());
    attributes->setVerticalScrollPosition(textView->quorScrollPosition());
    // Done after the write, which could reset the typing style. The next character typed into the
    // emptied view then looks like the text that was deleted.
    if (kept) textView->setTypingAttributes(*kept);
    if (silent) enableUndoRegistration();
}

void KXInteractiveTextViewObject::textViewDidScrolled()
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    KXNonOpaqueTextView* textView = activeTextView();
    // Bounds can change while the view is being set up or taken down. Without an active text view
    // such a notification is ignored.
    if (!attributes || !textView) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    attributes->setVerticalScrollPosition(textView->quorScrollPosition());
    attributes->setSelectedRange(textView->selectedRange());
}

void KXInteractiveTextViewObject::textViewDidStartScrolling()
{
    // One begin for each end: if the wheel starts during a drag of the scroller, the second start
    // is ignored, the first end closes the change and the other end finds nothing open.
    if (scrolling_) return;
    KXAttributeObserving* observing = KXAttributeObservingControllerOf(node());
    if (!observing) return;
    // Set after the controller has been found, so that no end is sent for a beginning that was
    // never announced.
    scrolling_ = true;
    observing->beginContinuousChangeOfAttribute(&KXSystemTextViewVerticalScrollPositionAttribute::protocol());
}

void KXInteractiveTextViewObject::textViewDidEndScrolling()
{
    if (!scrolling_) return;
    scrolling_ = false;
    if (KXAttributeObserving* observing = KXAttributeObservingControllerOf(node()))
        observing->endContinuousChangeOfAttribute(&KXSystemTextViewVerticalScrollPositionAttribute::protocol());
}

// MARK: - Text operations

void KXInteractiveTextViewObject::insertText(const std::string& text)
{
    // With the focus in the live view the text goes through it like typing, and the write-back
    // brings it to the object. Otherwise the stored text is edited directly below.
    if (plat::Ref<KXNonOpaqueTextView> textView = activeTextView(); textView && activeTextViewIsFirstResponder()) {
        textView->insertText(text);
        lastCursorLocation_ = cursorIndex(textView->selectedRange().location);
        return;
    }
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    if (!attributes) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    plat::Ref<plat::AttributedString> stored = attributes->quorText();
    plat::Ref<plat::MutableAttributedString> edited = stored
        ? plat::MutableAttributedString::createWithAttributedString(*stored)
        : plat::MutableAttributedString::create();
    // Past the end of a text shortened meanwhile: at its end; never between the two units of a
    // surrogate pair.
    const uint64_t position = characterBoundaryAtOrAfter(edited->characters(), lastCursorLocation_);
    // The inserted text takes the object's general text style, not that of the characters beside
    // it.
    const plat::Ref<plat::AttributedString> inserted
        = plat::AttributedString::createWithUTF8(text, attributes->quorTextAttributes());
    edited->replaceCharactersInRange({ position, 0 }, *inserted);
    // Counted in UTF-16 units and not in the bytes of `text`: a precomposed "é" is two bytes of
    // UTF-8 but moves the caret by one.
    lastCursorLocation_ = cursorIndex(position + inserted->length());
    attributes->setQuorText(*edited);
    attributes->setSelectedRange({ lastCursorLocation_, 0 });
    attributes->setVerticalScrollPosition(1.0);
}

void KXInteractiveTextViewObject::selectRange(plat::Range range)
{
    KXNonOpaqueTextView* textView = activeTextView();
    // An inactive item ignores the request; the range is not kept for a later activation.
    if (!textView || !activeTextViewIsFirstResponder()) return;
    textView->setSelectedRange(range);
    // Asks the view again, since the selection it accepted may differ from the range it was given.
    scrollRangeToVisible(textView, textView->selectedRange());
}

plat::Range KXInteractiveTextViewObject::selectedRange()
{
    KXNonOpaqueTextView* textView = activeTextView();
    // Without a focused live view the answer is a default range, not the remembered
    // lastCursorLocation_.
    return textView && activeTextViewIsFirstResponder() ? textView->selectedRange() : plat::Range {};
}

void KXInteractiveTextViewObject::saveEditingState()
{
    // Typing after the save starts a new undo step; otherwise it could join the run before the
    // save and be undone with it. An inactive item has no run to close.
    if (KXNonOpaqueTextView* textView = activeTextView()) textView->breakUndoCoalescing();
}

void KXInteractiveTextViewObject::doCommandBySelector(plat::Sel selector)
{
    if (plat::Ref<KXNonOpaqueTextView> textView = activeTextView()) {
        textView->doCommandBySelector(selector);
        return;
    }
    // Without a live view these two commands work on the stored text, and every other selector is
    // dropped.
    static const plat::Sel deleteBackwardSelector("deleteBackward:");
    static const plat::Sel eraseSelector("erase:");
    if (selector == deleteBackwardSelector)
        deleteBackward();
    else if (selector == eraseSelector)
        erase();
}

void KXInteractiveTextViewObject::deleteBackward()
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    if (!attributes) return;
    plat::Ref<plat::AttributedString> stored = attributes->quorText();
    if (!stored || stored->length() == 0) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    // The whole character before the insertion point (both units of a surrogate pair), where
    // typing put it.
    const uint64_t position = characterBoundaryAtOrAfter(stored->characters(), lastCursorLocation_);
    // With "ab" followed by a pair and the caret at 4, { 2, 2 } is removed and the caret goes to
    // 2. A remembered caret at 3, inside the pair, was moved to 4 first.
    const plat::Range removed = characterRangeBefore(stored->characters(), position);
    if (removed.length == 0) return;
    // Read while there is still a first character. It is applied below if the deletion leaves the
    // text empty, which would otherwise lose its style.
    const plat::Dictionary style = stored->attributesAtIndex(0);
    plat::Ref<plat::MutableAttributedString> edited
        = plat::MutableAttributedString::createWithAttributedString(*stored);
    edited->deleteCharactersInRange(removed);
    lastCursorLocation_ = cursorIndex(removed.location);
    attributes->setQuorText(*edited);
    if (edited->length() == 0) attributes->applyQuorTextAttributesDictionary(style);
    attributes->setSelectedRange({ lastCursorLocation_, 0 });
}

void KXInteractiveTextViewObject::erase()
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    if (!attributes) return;
    // Position 0 is the one place left in an empty text, and the next insertText starts from it.
    lastCursorLocation_ = 0;
    attributes->setQuorText(*plat::AttributedString::create());
}

// MARK: - Undo delegates

void KXInteractiveTextViewObject::didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*)
{
    // Mirrored here; the group it may have opened needs no second mirror.
    editGroupOpened_ = false;
    // A step reported by the manager itself is mirrored at once. The notification of an opened
    // group covers steps the manager does not report, and those wait for the next write-back.
    undoHelper()->duplicateAction();
}

void KXInteractiveTextViewObject::documentUndoManagerDidRemoveAllActions(KXEditModeUndoHelper*)
{
    // The mirrored steps went with the document's history. Those of the session must follow, or
    // the view could undo a step that the document no longer knows.
    if (KXNonOpaqueTextView* textView = activeTextView()) textView->breakUndoCoalescing();
    if (undoManager_) undoManager_->removeAllActions();
}

// MARK: - Text view delegate

std::vector<plat::Range> KXInteractiveTextViewObject::textViewWillChangeSelection(
    plat::TextView* view, const std::vector<plat::Range>& oldRanges, const std::vector<plat::Range>& newRanges)
{
    // A shadowed caret would leave its shadow behind.
    if (oldRanges.size() == 1 && oldRanges.front().length == 0
        && view->typingAttributes().contains(plat::ShadowAttributeName))
        view->setNeedsDisplay(true);
    // The selection is accepted as proposed; this hook is here for the redraw above.
    return newRanges;
}

bool KXInteractiveTextViewObject::textViewShouldProceedWithHandlingKeyEvent(plat::Event* event)
{
    // A key mapped to actions on the card runs them and is not typed.
    KXInteractiveCanvasContext* context = activeItemContext();
    // False means that the key has been used up by actions. Without a context nothing can be
    // mapped, and the key is typed.
    return !(context && context->performActionsMappedToKeyEvent(event));
}

// This hook and the next ask the same question, so a mapped key is recognised whether it arrives
// as a key down or as a key equivalent.
bool KXInteractiveTextViewObject::textViewShouldHandleRawKeyDownEvent(KXNonOpaqueTextView*, plat::Event* event)
{
    return textViewShouldProceedWithHandlingKeyEvent(event);
}

bool KXInteractiveTextViewObject::textViewShouldHandlePerformKeyEquivalentOutsideOfKeyDown(
    KXNonOpaqueTextView*, plat::Event* event)
{
    return textViewShouldProceedWithHandlingKeyEvent(event);
}

void KXInteractiveTextViewObject::textViewDidPerformClick(KXNonOpaqueTextView* view, plat::Event* event)
{
    KXInteractiveCanvasContext* context = activeItemContext();
    // The flag is set while a press is handed to a part of the scroll view other than the text
    // view and its vertical scroller, or while a link is being followed. A click reported in that
    // time must not run the actions again.
    if (isHandlingMouseEvent() || !context || !view || !event) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    const plat::Point location = view->convertPointFromView(event->locationInWindow(), nullptr);
    setHandlingMouseEvent(true);
    const bool onLink = textViewDidPerformClickAtLocationInInteractiveContext(view, location, context);
    setHandlingMouseEvent(false);
    if (onLink) return;
    plat::NotificationCenter::defaultCenter().postNotificationName(KXTextViewDidPerformClickNotification, node());
    // The text view may have followed the mouse itself before reporting the click, so the current
    // event can already be the release. The tracking method tells the two apart by type.
    plat::Event* current = plat::EventQueue::currentEvent();
    trackMouseWithMouseDownEventAndPerformActionIfNeededInContext(current ? current : event, context, view);
}

// MARK: - Clicks

namespace {

// The characters of the glyph under `point` (the view's coordinates), when the point lies inside
// that glyph's rectangle.
std::optional<plat::Range> charactersOfGlyphAtPoint(KXNonOpaqueTextView* view, plat::Point point)
{
    plat::LayoutManager* manager = view ? view->layoutManager() : nullptr;
    plat::TextContainer* container = view ? view->textContainer() : nullptr;
    if (!manager || !container || !std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    if (manager->numberOfGlyphs() == 0) return std::nullopt;
    const plat::Point origin = view->textContainerOrigin();
    // Layout positions are relative to the container: with an origin of { 5, 2 }, the view's point
    // { 15, 12 } becomes { 10, 10 }.
    const plat::Point inContainer { point.x - origin.x, point.y - origin.y };
    const size_t glyph = manager->glyphIndexForPoint(inContainer, container);
    if (glyph >= manager->numberOfGlyphs()) return std::nullopt;
    const plat::Rect rect = manager->boundingRectForGlyphRange({ glyph, 1 }, container);
    // The layout manager names the nearest glyph even for a point in empty space. Without this
    // test a click to the right of a line would hit its last character.
    if (!plat::rectContainsPoint(rect, inContainer)) return std::nullopt;
    // One glyph can stand for several characters, as a ligature does, hence a range that callers
    // walk through.
    return manager->characterRangeForGlyphRange({ glyph, 1 });
}

} // namespace

bool KXInteractiveTextViewObject::textViewDidPerformClickAtLocationInInteractiveContext(
    KXNonOpaqueTextView* view, plat::Point location, KXInteractiveCanvasContext* context)
{
    // A press that leaves characters selected was a selection by dragging and does not count as a
    // click on a link.
    if (!view || view->selectedRange().length != 0 || !view->textStorage()) return false;
    plat::Ref<KXNonOpaqueTextView> keepView = view;
    const std::optional<plat::Range> characters = charactersOfGlyphAtPoint(view, location);
    if (!characters) return false;
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(node());
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    // A copy, because the run loop and the actions started below can change the storage while the
    // loop is still using the text.
    const plat::Ref<plat::AttributedString> text
        = plat::AttributedString::createWithAttributedString(*view->textStorage());
    for (uint64_t index = characters->location; index < characters->end() && index < text->length(); ++index) {
        uint64_t start = 0;
        plat::Ref<KXHypertextLink> link
            = links ? links->hypertextLinkAtPositionInTextStartPosition(index, text->characters(), &start) : nullptr;
        if (link) {
            if (attributes && attributes->isSelectable()) {
                const plat::Range previous = view->selectedRange();
                // The title is converted to get its length in UTF-16 units, which ranges use; the
                // bytes of the UTF-8 string would select too much for non-ASCII titles.
                const uint64_t titleLength = plat::AttributedString::createWithUTF8(link->title())->length();
                view->setSelectedRange({ start, titleLength });
                // Lets the selected title show for up to a tenth of a second as feedback before
                // the old selection returns. Other events can run meanwhile, which is why the view
                // and the item are held by references.
                plat::RunLoop::current()->runInMode(plat::DefaultRunLoopMode, 0.1, false);
                view->setSelectedRange(previous);
            }
            if (context) context->sendClickActionsForHypertextLink(link.get());
            return true;
        }
        const plat::Value url = text->attributeAtIndex(plat::LinkAttributeName, index);
        // Opening an address does not count as handling the click: the result stays false, and the
        // caller goes on to the item's own click actions.
        if (url.isString()) plat::openURL(url.asString());
    }
    return false;
}

void KXInteractiveTextViewObject::trackMouseWithMouseDownEventAndPerformActionIfNeededInContext(
    plat::Event* event, KXInteractiveCanvasContext* context, plat::View* pressedView)
{
    plat::View* renderingView = renderingViewOf(context);
    if (!renderingView || !event) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    plat::Point release;
    // The button is already up, so this event holds the place of release. A tracking loop would
    // wait for a release that has already happened.
    if (event->type() == plat::EventType::LeftMouseUp) {
        release = renderingView->convertPointFromView(event->locationInWindow(), nullptr);
    } else {
        // The loop does not keep its client: the tracker lives until the loop is over.
        plat::Ref<KXMouseTracker> tracker = pressedView
            ? plat::Ref<KXMouseTracker>(plat::make<KXTextViewClickTracker>(pressedView))
            : plat::make<KXMouseTracker>();
        auto loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(renderingView, tracker.get());
        loop->runWithMouseDownEvent(event);
        release = loop->lastMouseLocation();
    }
    KXCanvasHitTester* hitTester = context->context()->canvasHitTester();
    // The release must still be over this object, in the rendering view's coordinates. Pressing,
    // sliding off and letting go therefore runs no click actions.
    if (!hitTester || hitTester->hitTestNodeAtPoint(release) != node()) return;
    auto* flags = plat::query<KXCardObjectAttributes>(node());
    if (flags && (flags->isNoClick() || flags->isDropOffOnly())) return;
    context->sendClickActionsForItemIfNeeded(this);
}

// Leads from the window through the rendering view, the card's user space and the inverse of the
// object's transform into the object's own text view. No value means that the point cannot be
// placed and no link can be looked for.
std::optional<plat::Point> KXInteractiveTextViewObject::pointInObjectTextView(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    plat::View* renderingView = renderingViewOf(context);
    auto* geometry = plat::query<KXGeometryAttributes>(node());
    KXScrollView* own = objectScrollView();
    KXNonOpaqueTextView* ownText = documentTextView(own);
    if (!renderingView || !ownText || !geometry || !event) return std::nullopt;
    plat::Point point = renderingView->convertPointFromView(event->locationInWindow(), nullptr);
    if (KXView* view = kxView(renderingView)) point = view->convertPointFromViewSpaceToUserSpace(point);
    const plat::AffineTransform transform = geometry->affineTransform();
    if (!plat::transformIsFinite(transform)) return std::nullopt;
    // Undoes the object's placement: under a transform that moves by { 100, 50 }, the card's point
    // { 120, 60 } becomes { 20, 10 } in the object.
    point = plat::pointApplyTransform(point, plat::transformInvert(transform));
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    return ownText->convertPointFromView(point, own);
}

// MARK: - KXInteractivePlayerItem

bool KXInteractiveTextViewObject::wantsToPassThroughMouseDownEventInInteractiveContext(
    plat::Event*, KXInteractiveCanvasContext* context)
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    // Text that can be selected or has click actions has a use for the press itself. The rest lets
    // it through unless it has a scroller or can be moved, so a plain label does not block what
    // lies under it.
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
    // A press handed to a subview below can come back here, and the flag stops it from being
    // handled twice.
    if (isHandlingMouseEvent() || !event) return;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    if (plat::Ref<KXScrollView> scrollView = activeScrollView()) {
        plat::Ref<plat::View> superview = scrollView->superview();
        // hitTest expects the coordinates of the superview, not those of the scroll view.
        const plat::Point location = superview ? superview->convertPointFromView(event->locationInWindow(), nullptr)
                                               : event->locationInWindow();
        plat::Ref<plat::View> hit = scrollView->hitTest(location);
        if (!hit) return;
        if (hit.get() == activeTextView()) {
            // The flag stays off for the text view, so that the click it reports reaches
            // textViewDidPerformClick and its actions run.
            hit->mouseDown(event);
        } else if (hit.get() == scrollView->verticalScroller()) {
            // The drag of the scroller is enclosed in these two calls, which tell the scroll view
            // when it begins and ends.
            scrollView->willStartTrackingScroller(scrollView->verticalScroller());
            hit->mouseDown(event);
            scrollView->didFinishTrackingScroller(scrollView->verticalScroller());
        } else {
            setHandlingMouseEvent(true);
            hit->mouseDown(event);
            setHandlingMouseEvent(false);
        }
        return;
    }
    // Not active: the object's own text view is searched for a link. After that the order is the
    // same as in textViewDidPerformClick: link, notification, then tracking.
    const std::optional<plat::Point> point = pointInObjectTextView(event, context);
    bool onLink = false;
    if (point) {
        setHandlingMouseEvent(true);
        onLink = textViewDidPerformClickAtLocationInInteractiveContext(objectTextView(), *point, context);
        setHandlingMouseEvent(false);
    }
    if (onLink) return;
    plat::NotificationCenter::defaultCenter().postNotificationName(KXTextViewDidPerformClickNotification, node());
    // No pressed view is passed, so the loop just finds the place of release and no view gets the
    // drags.
    trackMouseWithMouseDownEventAndPerformActionIfNeededInContext(event, context);
}

bool KXInteractiveTextViewObject::hasExecutableActionsForMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    // While the item is active the live view receives the press and deals with links itself.
    if (isActive()) return false;
    const std::optional<plat::Point> point = pointInObjectTextView(event, context);
    KXNonOpaqueTextView* view = objectTextView();
    if (!point || !view || view->selectedRange().length != 0 || !view->textStorage()) return false;
    const std::optional<plat::Range> characters = charactersOfGlyphAtPoint(view, *point);
    if (!characters) return false;
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(node());
    const plat::TextStorage& text = *view->textStorage();
    // Walks the characters as the click method does, but follows nothing. The storage can be read
    // without a copy since no actions or run loop come in between.
    for (uint64_t index = characters->location; index < characters->end() && index < text.length(); ++index) {
        if (links && links->hypertextLinkAtPositionInTextStartPosition(index, text.characters(), nullptr)) return true;
        if (!text.attributeAtIndex(plat::LinkAttributeName, index).isNull()) return true;
    }
    return false;
}

plat::Ref<KXCursor> KXInteractiveTextViewObject::defaultCursorAtPointInCanvasLayer(
    plat::Point point, KXCanvasSublayer* layer)
{
    KXInteractiveCanvasContext* context = KXInteractiveCanvasContext::of(layer);
    plat::View* renderingView = renderingViewOf(context);
    auto* geometry = plat::query<KXGeometryAttributes>(node());
    bool overText = false;
    if (renderingView && geometry) {
        plat::Point origin = geometry->frameBoundingRect().origin;
        if (KXView* view = kxView(renderingView)) origin = view->convertPointFromUserSpaceToViewSpace(origin);
        const plat::Point relative { point.x - origin.x, point.y - origin.y };
        plat::Rect area;
        if (KXNonOpaqueTextView* live = activeTextView()) {
            area = live->frame();
        } else if (KXNonOpaqueTextView* own = objectTextView()) {
            area = own->frame();
            // The object's own view is not zoomed with the card, so its size is scaled here: 200
            // by 100 at a zoom of 1.5 covers 300 by 150.
            if (auto* cardView = dynamic_cast<KXCardView*>(renderingView))
                area.size = { area.size.width * cardView->zoomFactor(), area.size.height * cardView->zoomFactor() };
        }
        overText = plat::rectContainsPoint(area, relative);
    }
    // With no text view to measure, the area is left at its default. The cursor then falls back to
    // the context's, and to the general default if there is none.
    if (overText) return KXCursor::textCursor();
    plat::Ref<KXCursor> fallback = context ? context->defaultInteractiveModeCursor() : nullptr;
    return fallback ? fallback : plat::Ref<KXCursor>(KXCursor::defaultCursor());
}

bool KXInteractiveTextViewObject::wantsToTrackMouseWithScrollWheelEventInInteractiveContext(
    plat::Event*, KXInteractiveCanvasContext*)
{
    KXSystemTextViewAttributes* attributes = textViewAttributes();
    return attributes && attributes->isScrollable();
}

bool KXInteractiveTextViewObject::trackMouseWithScrollWheelEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext*)
{
    if (!event) return false;
    plat::Ref<KXInteractiveTextViewObject> keepAlive = this;
    if (plat::Ref<KXScrollView> scrollView = activeScrollView()) {
        // An active item keeps the wheel even when its text has reached the end, unlike the
        // inactive case below.
        scrollView->scrollWheel(event);
        return true;
    }
    plat::Ref<KXScrollView> own = objectScrollView();
    KXNonOpaqueTextView* ownText = documentTextView(own.get());
    if (!ownText) return false;
    // Whether the text had room to move that way: already at its end the wheel turns on, and the
    // card gets it.
    const plat::Rect visible = own->contentView()->bounds();
    // Half a unit of slack absorbs rounding. For a text 500 high in a view of 200, an offset of
    // 290 leaves room downwards (500 against 490.5), an offset of 300 does not (500 against
    // 500.5). A negative deltaY means downwards; zero is judged like upwards.
    const bool used = event->deltaY() < 0 ? ownText->frame().size.height > visible.origin.y + visible.size.height + 0.5
                                          : visible.origin.y > 0.5;
    // Scrolls after the room was measured, so a turn that just reaches the end still counts as
    // used and is not passed on to the card as well.
    own->scrollWheel(event);
    return used;
}
