// The live views of a text-view object: its own scroll view made from the template, the
// placeholder shown while it is empty, duplicates for the player, scrolling and selection, and
// the switch between the text-view and rotatable kinds.
#include "basekit/foundation/NSEMutableProtocolSet.h"
#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/controls/KXSystemViewManager.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXUserObjectDefaultAttributesProvider.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/text/KXLayoutManager.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXScrollView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/objects/NSObject+KXMultiProxy.h"
#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <cmath>

// Keeps a scroll view made on demand, its placeholder and its duplicates in step with the object's
// settings and text. Getters ask the view manager for one view. Setters ask it for a view or a
// proxy, which is unpacked into single views so that one write reaches them all. Text comes in
// through textDidChange, while scroll moves come back as notifications from the scroll view and
// its content view. Setters that report a change post will-change before they touch the views and
// did-change after. The kind switch runs a core step that rewrites the views' settings, then
// adjusts rotation and, on request, width.
bool KXTextIsViewCreationDisabled = false;

namespace {

// The object whose scroll position is being set in code: its own will/did pair covers the move,
// so the content view's bounds change posts none of its own.
KXSystemTextView* scrollingInCode = nullptr;

// Gives null for a null scroll view and for a document view of another class, so callers can chain
// lookups and test only the end result.
KXNonOpaqueTextView* documentTextView(plat::ScrollView* scroll)
{
    return scroll ? plat::objectCast<KXNonOpaqueTextView>(scroll->documentView()) : nullptr;
}

// Lays the whole text out: the last glyph's line fragment is asked for.
void forceLayout(KXNonOpaqueTextView* view)
{
    plat::LayoutManager* manager = view ? view->layoutManager() : nullptr;
    if (!manager) return;
    const size_t glyphs = manager->numberOfGlyphs();
    // The count is unsigned: with no glyphs, glyphs - 1 would wrap round to the largest index,
    // hence the test.
    if (glyphs > 0) manager->lineFragmentRectForGlyphAtIndex(glyphs - 1);
}

// Numbers from the template or the node data pass through here, so a 2 is cast as it is, while a 4
// or more becomes NoBorder instead of an enum value that does not exist.
plat::BorderType borderTypeOf(uint64_t type) { return type <= 3 ? plat::BorderType(type) : plat::BorderType::NoBorder; }

// Numbers count as booleans too. A missing key, or a value of another type such as a string, gives
// the fallback.
bool boolProperty(const plat::Dictionary& properties, std::string_view key, bool fallback)
{
    const plat::Value* value = properties.find(key);
    return value && (value->isBool() || value->isNumber()) ? value->asBool() : fallback;
}

} // namespace

// MARK: The view manager

KXSystemViewManager* KXSystemTextView::viewManager()
{
    // Made on first use with this object as its delegate. The delegate methods below, which create
    // the live view and copy it, take the manager as their argument and ignore it.
    if (!viewManager_) {
        viewManager_ = plat::make<KXSystemViewManager>();
        viewManager_->setDelegate(this);
    }
    return viewManager_.get();
}

// With create false this only reports the live view that is already there, which may be null.
plat::Object* KXSystemTextView::systemViewManagerViewCreateIfNeeded(KXSystemViewManager*, bool create)
{
    return KXSystemTextView_systemViewCreatingIfNeeded(create);
}

plat::Object* KXSystemTextView::quorSystemView() { return viewManager()->quorSystemView(); }

plat::Ref<plat::Object> KXSystemTextView::addDuplicateQuorSystemView()
{
    return plat::Ref<plat::Object>(viewManager()->addDuplicateQuorSystemView());
}

void KXSystemTextView::removeDuplicateQuorSystemView(plat::Object* duplicate)
{
    viewManager()->removeDuplicateQuorSystemView(duplicate);
}

plat::Object* KXSystemTextView::placeholderSystemView() { return KXSystemTextView_placeholderSystemView(); }

// Can make the placeholder as a side effect. The result is null when the object has text and no
// placeholder is left over.
KXNonOpaqueTextView* KXSystemTextView::placeholderSystemTextView()
{
    return documentTextView(KXSystemTextView_placeholderSystemView());
}

KXNonOpaqueTextView* KXSystemTextView::systemTextView() { return systemTextViewForGetAccessor(); }

// MARK: Accessor views

KXScrollView* KXSystemTextView::enclosingScrollViewForGetAccessor()
{
    return plat::objectCast<KXScrollView>(viewManager()->systemViewForGetAccessor());
}

plat::Object* KXSystemTextView::enclosingScrollViewForSetAccessor()
{
    return viewManager()->systemViewForSetAccessor();
}

// Flattens two levels: the objects of the group, and for each one the views behind its set
// accessor. Two objects whose accessors stand for two views each give four entries. The entries
// are bare pointers that keep nothing alive, so use the list at once and do not store it.
std::vector<KXScrollView*> KXSystemTextView::enclosingScrollViewArrayForSetAccessor()
{
    std::vector<KXScrollView*> views;
    for (KXSystemTextView* object : allGroupTextViewObjects()) {
        if (!object) continue;
        for (const plat::Ref<plat::Object>& view : allQuorInterfaces(object->enclosingScrollViewForSetAccessor()))
            if (auto* scroll = plat::objectCast<KXScrollView>(view.get())) views.push_back(scroll);
    }
    return views;
}

KXNonOpaqueTextView* KXSystemTextView::systemTextViewForGetAccessor()
{
    return documentTextView(enclosingScrollViewForGetAccessor());
}

// A single scroll view gives its text view or null. A proxy over several scroll views gives a new
// proxy over their text views, and scroll views without a KXNonOpaqueTextView are left out of it.
plat::Object* KXSystemTextView::systemTextViewForSetAccessor()
{
    plat::Object* set = enclosingScrollViewForSetAccessor();
    if (!isQuorProxy(set)) return documentTextView(plat::objectCast<KXScrollView>(set));
    KXMultiItemsProxy::Items texts;
    for (const plat::Ref<plat::Object>& view : allQuorInterfaces(set))
        if (KXNonOpaqueTextView* text = documentTextView(plat::objectCast<KXScrollView>(view.get())))
            texts.emplace_back(text);
    return KXMultiItemsProxy::proxyForAllItems(texts);
}

// Starts from the group's scroll views, so it covers the other objects of the group as well,
// unlike systemTextViewForSetAccessor, which stays with this object.
std::vector<KXNonOpaqueTextView*> KXSystemTextView::systemTextViewArrayForSetAccessor()
{
    std::vector<KXNonOpaqueTextView*> texts;
    for (KXScrollView* scroll : enclosingScrollViewArrayForSetAccessor())
        if (KXNonOpaqueTextView* text = documentTextView(scroll)) texts.push_back(text);
    return texts;
}

// MARK: Making the views

KXScrollView* KXSystemTextView::KXSystemTextView_systemViewCreatingIfNeeded(bool create)
{
    // The global flag stops creation only: a view made earlier is still returned while it is set.
    // Callers must expect null when creation is off, was not asked for, or failed for want of a
    // template.
    if (KXTextIsViewCreationDisabled || scrollView_ || !create) return scrollView_.get();
    plat::Ref<plat::AttributedString> text = textObject() ? textObject()->quorText() : nullptr;
    // The member is set before the settings and the text are written, so a call that comes back
    // here meanwhile gets this same view and does not make a second one.
    scrollView_ = KXSystemTextView_createEnclosingScrollView();
    if (!scrollView_) return nullptr;
    // From now on the live view's own layout is the one drawn.
    drawingLayout_ = nullptr;
    // The frame observer registered below hears nothing unless the view is told to post.
    scrollView_->setPostsFrameChangedNotifications(true);
    KXSystemTextView_systemViewSynchronize();

    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    // The observers hold a weak reference, so being registered does not keep the object alive.
    // Each call locks it first, which holds the object until the method returns and skips one that
    // is already gone.
    plat::WeakRef<KXSystemTextView> weak(this);
    auto call = [weak](void (KXSystemTextView::*method)()) {
        return [weak, method](const plat::Notification&) {
            if (plat::Ref<KXSystemTextView> self = weak.lock()) (self.get()->*method)();
        };
    };
    center.addObserver(this, call(&KXSystemTextView::systemViewFrameDidChange), plat::ViewFrameDidChangeNotification,
        scrollView_.get());
    // Scrolling moves the bounds of the content view, not those of the scroll view, so the posting
    // switch and the observer both belong to the content view.
    scrollView_->contentView()->setPostsBoundsChangedNotifications(true);
    center.addObserver(this, call(&KXSystemTextView::systemViewDidScroll), plat::ViewBoundsDidChangeNotification,
        scrollView_->contentView());
    // The start and end notifications bracket one wheel scroll, and the two handlers turn them
    // into one continuous attribute change.
    center.addObserver(this, call(&KXSystemTextView::textViewDidStartScrolling),
        KXScrollWheelDidStartScrollingNotification, scrollView_.get());
    center.addObserver(this, call(&KXSystemTextView::textViewDidEndScrolling), KXScrollWheelDidEndScrollingNotification,
        scrollView_.get());

    if (text) KXSystemTextView_synchonizeTextOfSystemTextViewWithText(documentTextView(scrollView_.get()), *text);
    // Filling in the text may have moved the bounds. Clearing the remembered rectangle makes the
    // next bounds notification compare against an empty one.
    oldBounds_ = {};
    return scrollView_.get();
}

plat::Ref<KXScrollView> KXSystemTextView::KXSystemTextView_createEnclosingScrollView()
{
    // Null when the template cannot be loaded. Both callers hand that on as their own null result
    // and store no view.
    plat::Ref<KXSystemControl> templateView = KXVisualSystemViewLoader::cocoaViewWithNibName("VisualSystemTextView");
    if (!templateView) return nullptr;
    // The template is a property list of ours: a scroll view over a text view that draws through
    // the core's layout manager. Its background is the text view's; no overlay scrollers exist
    // here to be turned off.
    const plat::Dictionary properties = templateView->properties();
    plat::Size size;
    if (auto* geometry = plat::query<KXGeometryAttributes>(this)) size = geometry->boundingRect().size;
    // One bad dimension discards both: a size of 200 by -1 becomes the default size, not 200 by 0.
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0) size = {};
    plat::Ref<KXScrollView> scroll = KXScrollView::create({ { 0, 0 }, size });
    // A missing or non-numeric border reads as 0, and a negative one is raised to 0 before the
    // unsigned cast. A 7 goes through unchanged, and borderTypeOf then turns it into NoBorder.
    const plat::Value* border = properties.find("borderType");
    scroll->setBorderType(
        borderTypeOf(border && border->isNumber() ? uint64_t(std::max<int64_t>(0, border->asInt())) : 0));
    scroll->setHasVerticalScroller(boolProperty(properties, "hasVerticalScroller", false));
    scroll->setScrollable(boolProperty(properties, "scrollable", true));

    // Asked for only after the border and the scroller are set, because both take room away from
    // the content.
    const plat::Size content = scroll->contentSize();
    plat::Ref<KXNonOpaqueTextView> text = KXNonOpaqueTextView::create({ { 0, 0 }, content });
    text->replaceLayoutManager(KXLayoutManager::create().get());
    // The minimum size keeps a short text filling the visible area. The width stays fixed, so
    // longer text wraps and the view grows downwards only.
    text->setMinSize(content);
    text->setHorizontallyResizable(false);
    text->setVerticallyResizable(true);
    // Without a documentView dictionary an empty one is used, so both flags below fall back to
    // true.
    const plat::Value* document = properties.find("documentView");
    const plat::Dictionary documentProperties
        = document && document->isDictionary() ? document->asDictionary() : plat::Dictionary {};
    text->setSelectable(boolProperty(documentProperties, "selectable", true));
    text->setEditable(boolProperty(documentProperties, "editable", true));
    scroll->setDocumentView(text.get());
    return scroll;
}

// Replaces the template's values with the object's own, read through its accessors. It touches the
// live view only, so placeholders and duplicates have to be brought up to date elsewhere.
void KXSystemTextView::KXSystemTextView_systemViewSynchronize()
{
    if (!scrollView_) return;
    KXNonOpaqueTextView* text = documentTextView(scrollView_.get());
    scrollView_->setBorderType(borderTypeOf(borderType()));
    scrollView_->setHasVerticalScroller(hasVerticalScroller());
    if (text) {
        text->setSelectable(isSelectable());
        text->setEditable(isEditable());
    }
    scrollView_->setScrollable(isScrollable());
    if (text) {
        text->setBackgroundColor(backgroundColor());
        text->setRotatableText(isRotatableText());
    }
}

// An existing placeholder is returned without looking at the text, because textDidChange is what
// drops it once text arrives. A new one is made only while the text is missing or empty.
KXScrollView* KXSystemTextView::KXSystemTextView_placeholderSystemView()
{
    if (KXTextIsViewCreationDisabled || placeholderScrollView_) return placeholderScrollView_.get();
    plat::Ref<plat::AttributedString> text = textObject() ? textObject()->quorText() : nullptr;
    if (text && text->length() > 0) return nullptr;
    plat::Ref<KXScrollView> scroll = KXSystemTextView_createEnclosingScrollView();
    if (!scroll) return nullptr;
    KXNonOpaqueTextView* placeholderText = documentTextView(scroll.get());
    // The settings are copied from the live view and not from the node data. For a rotatable
    // object the two differ: the kind switch blanks the views, while the data keeps the real
    // values.
    if (KXScrollView* live = enclosingScrollViewForGetAccessor()) {
        scroll->setBorderType(live->borderType());
        scroll->setHasVerticalScroller(live->hasVerticalScroller());
        scroll->setScrollable(live->isScrollable());
        KXNonOpaqueTextView* liveText = documentTextView(live);
        if (liveText && placeholderText) {
            placeholderText->setBackgroundColor(liveText->backgroundColor());
            placeholderText->setSelectable(liveText->isSelectable());
            placeholderText->setEditable(liveText->isEditable());
            placeholderText->quorSafeSetScrollPosition(liveText->quorScrollPosition());
            placeholderText->setHorizontalScrollPosition(liveText->quorHorizontalScrollPosition());
        }
    }
    // Stored before the text step, because that step finds the placeholder through this member and
    // would return without doing anything if it were still null.
    placeholderScrollView_ = scroll;
    KXSystemTextView_synchonizeTextOfSystemPlaceholderTextView();
    return placeholderScrollView_.get();
}

void KXSystemTextView::KXSystemTextView_synchonizeTextOfSystemPlaceholderTextView()
{
    KXNonOpaqueTextView* placeholderText = documentTextView(placeholderScrollView_.get());
    if (!placeholderText) return;
    // The two kinds have different default texts, so the placeholder has to be written again after
    // the kind changes.
    std::string text = isRotatableText()
        ? KXUserObjectDefaultAttributesProvider::defaultTextForNewlyCreatedRotatableTextObject()
        : KXUserObjectDefaultAttributesProvider::defaultTextForNewlyCreatedTextView();
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    if (text.empty()) text = ' ';
    plat::Ref<plat::AttributedString> string = plat::AttributedString::createWithUTF8(text, quorTextAttributes());
    // The call below takes a reference, so a failed creation has to be replaced by a real string:
    // a single space without attributes.
    if (!string) string = plat::AttributedString::createWithUTF8(" ");
    KXSystemTextView_synchonizeTextOfSystemTextViewWithText(placeholderText, *string);
}

// Rewrites the storage and resizes the view only when the text differs, so a view that already
// shows it is left as it is. Layout is forced in both cases.
void KXSystemTextView::KXSystemTextView_synchonizeTextOfSystemTextViewWithText(
    KXNonOpaqueTextView* textView, const plat::AttributedString& text)
{
    if (!textView || !textView->textStorage()) return;
    // Callers pass a bare pointer, so the view is held here until the edit and the layout are
    // done.
    plat::Ref<KXNonOpaqueTextView> keep(textView);
    plat::TextStorage* storage = textView->textStorage();
    if (!storage->isEqualToAttributedString(&text)) {
        storage->setAttributedString(text);
        textView->sizeToFit();
    }
    forceLayout(textView);
    // An empty string has no characters to carry attributes, so the object's own are given to the
    // view for whatever is typed next. The lone space that stands in for an empty text is treated
    // the same way.
    if (text.length() == 0 || text.characters() == u" ") textView->setTypingAttributes(quorTextAttributes());
}

// Copies the live view by archiving it and reading the archive back, making the live view first if
// there is none. The result is null when no live view can be made or the archive does not yield a
// KXScrollView.
plat::Ref<plat::Object> KXSystemTextView::duplicatedViewForSystemManager(KXSystemViewManager*)
{
    KXScrollView* live = KXSystemTextView_systemViewCreatingIfNeeded(true);
    if (!live) return nullptr;
    plat::KeyedArchiver archiver;
    archiver.encodeObject(live, "root");
    // Our own archive of a moment ago: every registered class that archives may come back.
    plat::KeyedUnarchiver unarchiver(archiver.encodedData(), { "NSObject" });
    plat::Ref<KXScrollView> duplicate = unarchiver.decodeObjectOfClass<KXScrollView>("root");
    if (!duplicate) return nullptr;
    KXNonOpaqueTextView* liveText = documentTextView(live);
    KXNonOpaqueTextView* copyText = documentTextView(duplicate.get());
    // Set by hand from the live text view, so the copy has the same geometry and horizontal
    // position whatever the archive carried.
    if (liveText && copyText) {
        copyText->setFrame(liveText->frame());
        copyText->setBounds(liveText->bounds());
        copyText->setScrollsHorizontally(liveText->scrollsHorizontally());
        copyText->setHorizontalScrollPosition(liveText->quorHorizontalScrollPosition());
    }
    return duplicate;
}

// MARK: Settings written into the views

void KXSystemTextView::KXSystemTextView_updateViewsForSetting(ViewSetting setting)
{
    // This list spans the whole group, but the placeholder added to it below is this object's
    // alone.
    const std::vector<KXScrollView*> scrolls = enclosingScrollViewArrayForSetAccessor();
    // The border and the scroller show in the placeholder too, made when missing.
    KXScrollView* placeholder = setting == ViewSetting::BorderType || setting == ViewSetting::VerticalScroller
        ? KXSystemTextView_placeholderSystemView()
        : placeholderScrollView_.get();
    std::vector<KXScrollView*> all = scrolls;
    if (placeholder) all.push_back(placeholder);
    for (KXScrollView* scroll : all) {
        KXNonOpaqueTextView* text = documentTextView(scroll);
        // The new values are read through the object's accessors and not passed in, so a setting
        // must be stored before this method is called.
        switch (setting) {
        case ViewSetting::BorderType:
            scroll->setBorderType(borderTypeOf(borderType()));
            break;
        case ViewSetting::ScrollBarSize:
            // Scrollers have the theme's one size here.
            break;
        case ViewSetting::EditableAndSelectable:
            if (text) {
                text->setSelectable(isSelectable());
                text->setEditable(isEditable());
            }
            break;
        case ViewSetting::Scrollable:
            scroll->setScrollable(isScrollable());
            break;
        case ViewSetting::VerticalScroller:
            scroll->setHasVerticalScroller(hasVerticalScroller());
            break;
        case ViewSetting::BackgroundColor:
            if (text) text->setBackgroundColor(backgroundColor());
            break;
        }
    }
}

// MARK: Text and notifications

void KXSystemTextView::textDidChange(KXText* text)
{
    // A layout kept for drawing was made for the earlier text and no longer matches it.
    drawingLayout_ = nullptr;
    plat::Ref<plat::AttributedString> string = text ? text->quorText() : nullptr;
    // Views made later take the text when they are made: a change makes none.
    if (string && scrollView_) {
        for (const plat::Ref<plat::Object>& view : allQuorInterfaces(systemTextViewForSetAccessor()))
            KXSystemTextView_synchonizeTextOfSystemTextViewWithText(
                plat::objectCast<KXNonOpaqueTextView>(view.get()), *string);
    }
    if (placeholderScrollView_) {
        // Only an existing empty string refreshes the placeholder. Text with characters drops it,
        // and so does a missing string, though the next request may then make a new one, since
        // missing text counts as empty there.
        if (string && string->length() == 0)
            KXSystemTextView_synchonizeTextOfSystemPlaceholderTextView();
        else
            placeholderScrollView_ = nullptr;
    }
}

// A new width can break the lines elsewhere, so the text is laid out again at once and heights
// read afterwards are up to date.
void KXSystemTextView::systemViewFrameDidChange() { forceLayout(documentTextView(scrollView_.get())); }

void KXSystemTextView::systemViewDidScroll()
{
    if (!scrollView_) return;
    const plat::Rect bounds = scrollView_->contentView()->bounds();
    // Not every notification means a move, so an unchanged rectangle ends here and posts nothing.
    if (bounds == oldBounds_) return;
    // Remembered before the test for scrolling in code, so such moves count as seen. If code
    // scrolls from 0 to 120, nothing is posted, and a later notification that still says 120 is
    // dropped as well.
    oldBounds_ = bounds;
    if (scrollingInCode == this) return;
    // Observers may release the object while they are told, so it is held until both notifications
    // are out.
    plat::Ref<KXSystemTextView> keep(this);
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeWillChange, &KXSystemTextViewVerticalScrollPositionAttribute::protocol());
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeDidChange, &KXSystemTextViewVerticalScrollPositionAttribute::protocol());
}

// Opens a continuous change that textViewDidEndScrolling closes. The two must stay paired on the
// same attribute.
void KXSystemTextView::textViewDidStartScrolling()
{
    if (KXAttributeObserving* observing = attributeObservingController())
        observing->beginContinuousChangeOfAttribute(&KXSystemTextViewVerticalScrollPositionAttribute::protocol());
}

void KXSystemTextView::textViewDidEndScrolling()
{
    if (KXAttributeObserving* observing = attributeObservingController())
        observing->endContinuousChangeOfAttribute(&KXSystemTextViewVerticalScrollPositionAttribute::protocol());
}

// MARK: Selection and scrolling

plat::Range KXSystemTextView::selectedRange()
{
    KXNonOpaqueTextView* text = systemTextViewForGetAccessor();
    return text ? text->selectedRange() : plat::Range {};
}

void KXSystemTextView::setSelectedRange(plat::Range range)
{
    // Compared with what the view shows now, so setting the same range again posts nothing.
    if (range == selectedRange()) return;
    plat::Ref<KXSystemTextView> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXSystemTextViewSelectedRangeAttribute::protocol());
    for (const plat::Ref<plat::Object>& view : allQuorInterfaces(systemTextViewForSetAccessor()))
        if (auto* text = plat::objectCast<KXNonOpaqueTextView>(view.get())) text->quorSafeSetSelectedRange(range);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXSystemTextViewSelectedRangeAttribute::protocol());
}

double KXSystemTextView::verticalScrollPosition()
{
    KXNonOpaqueTextView* text = systemTextViewForGetAccessor();
    return text ? text->quorScrollPosition() : 0;
}

void KXSystemTextView::setVerticalScrollPosition(double position)
{
    // NaN has to be refused first: it fails the comparisons in clamp and so comes out unchanged,
    // and it never equals the current position. Infinities need no test, as clamp turns them into
    // 0 or 1, just as 1.7 becomes 1.
    if (std::isnan(position)) return;
    position = std::clamp(position, 0.0, 1.0);
    if (position == verticalScrollPosition()) return;
    plat::Ref<KXSystemTextView> keep(this);
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeWillChange, &KXSystemTextViewVerticalScrollPositionAttribute::protocol());
    // The former value is saved, not assumed to be null. If setting object A leads to setting
    // object B, the end of B's call puts A back, and the rest of A's moves still post nothing of
    // their own.
    KXSystemTextView* outer = scrollingInCode;
    scrollingInCode = this;
    for (KXNonOpaqueTextView* text : systemTextViewArrayForSetAccessor()) text->quorSafeSetScrollPosition(position);
    // The placeholder is not among the views of the set accessor, so it is moved separately to
    // stay in line with them.
    if (KXNonOpaqueTextView* placeholder = documentTextView(placeholderScrollView_.get()))
        placeholder->quorSafeSetScrollPosition(position);
    // Put back before did-change is posted, so a scroll that an observer makes in response is
    // reported like any other, unless an outer call for this object is still running.
    scrollingInCode = outer;
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeDidChange, &KXSystemTextViewVerticalScrollPositionAttribute::protocol());
}

double KXSystemTextView::horizontalScrollPosition()
{
    KXNonOpaqueTextView* text = systemTextViewForGetAccessor();
    return text ? text->quorHorizontalScrollPosition() : 0;
}

void KXSystemTextView::setHorizontalScrollPosition(double position)
{
    // Only non-finite values are refused. Unlike the vertical position, this one is not limited to
    // the range 0 to 1.
    if (!std::isfinite(position)) return;
    const std::vector<KXNonOpaqueTextView*> texts = systemTextViewArrayForSetAccessor();
    // The first view speaks for all of them. With no views there is nothing to compare with, so
    // the change is still posted and given to the placeholder.
    if (!texts.empty() && position == texts.front()->quorHorizontalScrollPosition()) return;
    plat::Ref<KXSystemTextView> keep(this);
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeWillChange, &KXSystemTextViewHorizontalScrollPostionAttribute::protocol());
    for (KXNonOpaqueTextView* text : texts) text->setHorizontalScrollPosition(position);
    if (KXNonOpaqueTextView* placeholder = documentTextView(placeholderScrollView_.get()))
        placeholder->setHorizontalScrollPosition(position);
    notifyChangeOfAttributeWithUserInfo(
        KXAttributeDidChange, &KXSystemTextViewHorizontalScrollPostionAttribute::protocol());
}

bool KXSystemTextView::scrollsHorizontally()
{
    const std::vector<KXNonOpaqueTextView*> texts = systemTextViewArrayForSetAccessor();
    return !texts.empty() && texts.front()->scrollsHorizontally();
}

// Writes to the first view only, the same one the getter reads, and posts no attribute change.
// Duplicates made later copy the flag from the live text view.
void KXSystemTextView::setScrollsHorizontally(bool flag)
{
    const std::vector<KXNonOpaqueTextView*> texts = systemTextViewArrayForSetAccessor();
    if (!texts.empty() && texts.front()->scrollsHorizontally() != flag) texts.front()->setScrollsHorizontally(flag);
}

double KXSystemTextView::totalScrollAmountInPixels()
{
    KXNonOpaqueTextView* text = systemTextViewForGetAccessor();
    if (!text) return 0;
    // Horizontal scrolling counts the full width of the text, while vertical scrolling counts only
    // what does not fit. A text 900 high with 300 showing gives 600, and without a scroll view
    // around it the full 900.
    if (scrollsHorizontally()) return text->bounds().size.width;
    plat::ScrollView* scroll = plat::ScrollView::enclosingScrollView(text);
    const double shown = scroll ? scroll->contentView()->bounds().size.height : 0;
    return text->bounds().size.height - shown;
}

double KXSystemTextView::heightOfFirstLineFragments(uint64_t count)
{
    const std::vector<KXNonOpaqueTextView*> texts = systemTextViewArrayForSetAccessor();
    if (texts.empty() || count == 0) return 0;
    plat::LayoutManager* manager = texts.front()->layoutManager();
    if (!manager) return 0;
    const uint64_t glyphs = manager->numberOfGlyphs();
    plat::Rect rect;
    uint64_t index = 0;
    // Each step goes to the end of the fragment's glyphs, so a one-glyph line (an empty one) is
    // counted, and stops at the number of glyphs, never asking past the last one.
    for (uint64_t line = 0; line < count && index < glyphs; ++line) {
        plat::Range fragment;
        rect = manager->lineFragmentUsedRectForGlyphAtIndex(index, &fragment);
        const uint64_t next = fragment.location + fragment.length;
        // A range that does not move the index forward would repeat the same line until the count
        // ran out.
        if (next <= index) break;
        index = next;
    }
    return rect.origin.y + rect.size.height;
}

// MARK: The kind switch

void KXSystemTextView::setRotatableText(bool flag) { setRotatableTextAutoresizing(flag, false); }

void KXSystemTextView::setRotatableTextAutoresizing(bool flag, bool autoresizing)
{
    // Switching to the current kind must leave no undo entry, so this test comes before anything
    // is registered.
    if (flag == isRotatableText()) return;
    plat::Ref<KXSystemTextView> keep(this);
    plat::UndoManager* undo = undoManager();
    if (undo) {
        // Undo runs this whole method with the opposite flag, which also reverses the rotation and
        // the width. Registration is then turned off so that the inner steps add no entries of
        // their own, and each disable needs the matching enable at the end.
        undo->registerUndo(this, [this, flag, autoresizing] { setRotatableTextAutoresizing(!flag, autoresizing); });
        undo->setActionName(KXLocalizedUndoActionName("Change Text Object Type"));
        undo->disableUndoRegistration();
    }
    KXSystemTextView_setRotatableText(flag);

    plat::Ref<KXGeometryBehaviorApplier> applier;
    if (auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
            queryQuorInterface(KXGeometryBehaviorAdapting::protocol())))
        applier = adaptor->queryGeometryBehaviorApplier();
    if (applier) {
        if (flag) {
            // Gives back the angle stored when the object last became a text view. Turned from an
            // angle of 30, it was rotated by -30 to stand upright, and here it is rotated by 30
            // again, both times about the middle.
            applier->rotateBy(rotationAngle_, { 0.5, 0.5 });
        } else {
            // The angle is the geometry's (the rotation sub-attribute is not handed out alone).
            auto* geometry = plat::query<KXGeometryAttributes>(this);
            const double angle = geometry ? geometry->rotationAngle() : 0;
            // An angle that is not finite is stored as 0, so neither this turn nor the later one
            // back passes it to the geometry.
            rotationAngle_ = std::isfinite(angle) ? float(angle) : 0;
            // The object is already of the text-view kind here, so the flag is raised just for the
            // turn back to upright and lowered straight after.
            enableTemporaryRotating_ = true;
            applier->rotateBy(-rotationAngle_, { 0.5, 0.5 });
            enableTemporaryRotating_ = false;
        }
    }

    if (autoresizing && applier) {
        // Read after the rotation above, so the width is that of the object as it now stands.
        auto* geometry = plat::query<KXGeometryAttributes>(this);
        const plat::Size size = geometry ? geometry->boundingRect().size : plat::Size();
        plat::Ref<plat::AttributedString> text = textObject() ? textObject()->quorText() : nullptr;
        // An empty object is measured with its default text, so that the placeholder gets enough
        // room too.
        if (!text || text->length() == 0)
            text = plat::AttributedString::createWithUTF8(
                KXUserObjectDefaultAttributesProvider::defaultTextForNewlyCreatedTextView(), quorTextAttributes());
        double needed = size.width;
        if (text && text->length() > 0) {
            plat::Ref<plat::TextStorage> storage = plat::TextStorage::createWithAttributedString(*text);
            needed = quorSizeForTextStorage(*storage, size.width, false).width;
        }
        const int64_t sticky = stickyHorizontalSideForAutoresizing();
        // The anchor is the part of the width that stays in place while the frame is resized: a
        // side of 4 keeps the middle, 2 keeps the right edge, and other values keep the left.
        const plat::Point anchor { sticky == 4 ? 0.5 : sticky == 2 ? 1.0 : 0.0, 0 };
        const double scroller = plat::Scroller::scrollerWidth() + 2;
        if (isScrollable()) {
            needed += scroller;
            // Widens only when text and scroller do not fit together. With a scroller of 15, text
            // of 190 in a frame of 200 needs 190 + 17 = 207 and the frame grows to that, while
            // text of 150 needs 167 and nothing changes.
            if (needed > size.width) {
                applier->resizeFrameTo({ needed, size.height }, anchor);
                isResizedFrame_ = true;
            }
        } else if (isResizedFrame_) {
            // Only a frame that was widened above is narrowed, by the scroller's width plus the
            // same 2 and never below zero. Clearing the mark stops it from shrinking again at the
            // next switch.
            applier->resizeFrameTo({ std::max(0.0, size.width - scroller), size.height }, anchor);
            isResizedFrame_ = false;
        }
    }
    if (undo) {
        undo->enableUndoRegistration();
        // The geometry steps inside named the group too: the switch names it last.
        undo->setActionName(KXLocalizedUndoActionName("Change Text Object Type"));
    }
}

void KXSystemTextView::KXSystemTextView_setRotatableText(bool flag)
{
    plat::Ref<KXSystemTextView> keep(this);
    // Registers an undo of its own only when called directly. Inside setRotatableTextAutoresizing
    // registration is off, and the entry made there covers this step.
    if (plat::UndoManager* undo = undoManager(); undo && undo->isUndoRegistrationEnabled()) {
        undo->registerUndo(this, [this, flag] { KXSystemTextView_setRotatableText(!flag); });
        undo->setActionName(KXLocalizedUndoActionName("Change Text Object Type"));
    }
    KXSystemTextViewData* data = textViewData();
    if (!data) return;

    auto changed = plat::make<NSEMutableProtocolSet>();
    changed->addProtocol(&KXSystemTextViewTypeAttribute::protocol());
    // Read from the node data, which keeps the real settings whichever kind is shown, so a switch
    // back can restore them from here.
    const bool scrollable = data->isScrollable(), scroller = data->hasVerticalScroller();
    const uint64_t border = data->borderType();
    const bool editable = data->isEditable(), selectable = data->isSelectable();
    const double alpha = data->backgroundColor() ? data->backgroundColor()->alpha() : 0;
    // Only settings that look different between the two kinds are announced. A border of 0 or a
    // hidden scroller shows the same before and after, so it is left out.
    if (border != 0) changed->addProtocol(&KXSystemTextViewBorderTypeAttribute::protocol());
    if (scroller) changed->addProtocol(&KXSystemTextViewVerticalScrollerVisibilityAttribute::protocol());
    if (scrollable) changed->addProtocol(&KXSystemTextViewScrollableAttribute::protocol());
    if (editable) changed->addProtocol(&KXSystemEditableAttribute::protocol());
    if (selectable) changed->addProtocol(&KXSystemTextViewSelectableAttribute::protocol());
    // Tests for an alpha that is not practically zero. For values up to 1 the limit is 0.0005, so
    // 0.0003 counts as clear and 0.01 is announced.
    if (std::fabs(alpha) > 5e-4 * std::max(1.0, std::fabs(alpha)))
        changed->addProtocol(&KXBackgroundColorAttribute::protocol());
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, changed.get());

    // Taken before the kind changes, to be compared with the same three answers after it.
    const bool couldDrag = canBeDraggable(), couldResize = canBeResizable(), couldRotate = canBeRotatable();
    plat::Ref<plat::Color> colour = backgroundColor();
    data->setRotatable(flag);

    // A rotatable text shows none of the text view's settings; the node data keeps them.
    plat::Ref<plat::Color> clear = plat::Color::clear();
    // A bare pointer into one of the two references above, which hold the colours until the method
    // ends.
    plat::Color* shownColour = flag ? clear.get() : colour.get();
    for (KXSystemTextView* object : allGroupTextViewObjects()) {
        if (!object) continue;
        for (const plat::Ref<plat::Object>& view : allQuorInterfaces(object->systemTextViewForSetAccessor()))
            if (auto* text = plat::objectCast<KXNonOpaqueTextView>(view.get())) text->setRotatableText(flag);
        for (const plat::Ref<plat::Object>& view : allQuorInterfaces(object->enclosingScrollViewForSetAccessor())) {
            auto* scroll = plat::objectCast<KXScrollView>(view.get());
            if (!scroll) continue;
            // Becoming rotatable forces each setting off, and switching back brings in the saved
            // value: a scrollable text gets false on the way there and true on the way back.
            scroll->setScrollable(!flag && scrollable);
            scroll->setHasVerticalScroller(!flag && scroller);
            scroll->setBorderType(borderTypeOf(flag ? 0 : border));
        }
        if (KXScrollView* placeholder = object->KXSystemTextView_placeholderSystemView()) {
            placeholder->setHasVerticalScroller(!flag && scroller);
            placeholder->setBorderType(borderTypeOf(flag ? 0 : border));
        }
        for (const plat::Ref<plat::Object>& view : allQuorInterfaces(object->systemTextViewForSetAccessor()))
            if (auto* text = plat::objectCast<KXNonOpaqueTextView>(view.get())) {
                text->setSelectable(!flag && selectable);
                text->setEditable(!flag && editable);
                text->setBackgroundColor(shownColour);
            }
    }
    // The loop gave the placeholders only their scroller and border. This object's own placeholder
    // gets the remaining settings here.
    if (placeholderScrollView_) {
        placeholderScrollView_->setScrollable(!flag && scrollable);
        if (KXNonOpaqueTextView* text = documentTextView(placeholderScrollView_.get())) {
            text->setSelectable(!flag && selectable);
            text->setEditable(!flag && editable);
            text->setBackgroundColor(shownColour);
        }
    }
    if (KXText* text = textObject()) text->setBackgroundColor(shownColour);

    // These are known only after the switch, so they join the set after will-change has been
    // posted, and only where the answer differs.
    if (couldDrag != canBeDraggable()) changed->addProtocol(&KXCardObjectDraggableAttribute::protocol());
    if (couldResize != canBeResizable()) changed->addProtocol(&KXCardObjectResizableAttribute::protocol());
    if (couldRotate != canBeRotatable()) changed->addProtocol(&KXCardObjectRotatableAttribute::protocol());

    // A text view with a scroller gets the height the scroller needs.
    KXSystemTextView_enlargeToMinimumHeightForScroller();
    // Comes after the height change and posts its own scroll notifications between the outer pair,
    // or none if the text is already at the top.
    setVerticalScrollPosition(0);
    if (!flag) {
        plat::Ref<KXGeometryBehaviorApplier> applier;
        if (auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
                queryQuorInterface(KXGeometryBehaviorAdapting::protocol())))
            applier = adaptor->queryGeometryBehaviorApplier();
        if (applier) {
            // A text view is shown unflipped. As with the turn to upright, the flag is raised only
            // while the geometry is being changed.
            enableTemporaryRotating_ = true;
            applier->setFlippedHorizontally(false);
            applier->setFlippedVertically(false);
            enableTemporaryRotating_ = false;
        }
    }
    // Pushes the text through again so that an existing placeholder takes the new kind's default
    // text. This happens before did-change, so observers find the views finished.
    textDidChange(textObject());
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, changed.get());
}
