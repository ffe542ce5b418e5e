/*
 * Extends the platform's text view with a switchable background, a border, scaling, a still
 * picture of the text that slides sideways, a length limit and a delegate that can refuse actions.
 * The appearance setters ignore values that change nothing, store the rest and ask for a redraw,
 * and drawRect puts the stored state on screen. Pasted text passes performInsertionOfString, which
 * cuts it to the limit, then insertAttributedString, which asks permission, tells the delegate and
 * edits. Edits of attributes keep one order: shouldChangeTextInRanges, beginEditing, the changes,
 * endEditing, didChangeText. Continuous spell checking is one user default shared by the views,
 * which reread it on a notification.
 */
#include "deckcore/text/KXNonOpaqueTextView.h"

#include "deckcore/text/KXScrollView.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Event.h"
#include "platform/ui/Toolkit.h"

#include <algorithm>
#include <cmath>

namespace {

// Written by encodeWithCoder and read by initWithCoder; with another key, typing attributes in
// archives already written would no longer be found.
constexpr const char* kTypingAttributesKey = "quorTypingAttributes";

// |a − b| within 0.0005 of the larger magnitude (a zero counting as 1).
bool nearlyEqual(double a, double b)
{
    // Counting zero as 1 keeps the tolerance from vanishing near zero: 0 and 0.0004 are equal.
    // Larger values get more room: 100 and 100.04 are equal (tolerance about 0.05), 100 and 100.06
    // are not.
    auto magnitude = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    return std::fabs(a - b) <= 0.0005 * std::max(magnitude(a), magnitude(b));
}

// Needed because a NaN fails each comparison in setBorderRect and would pass for a changed
// rectangle.
bool finiteRect(const plat::Rect& r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width)
        && std::isfinite(r.size.height);
}

// The first half of a UTF-16 surrogate pair. Text that ends on one has lost the second half of its
// last character.
bool nonOpaqueTextViewIsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

} // namespace

QUOR_DEFINE_CLASS(KXNonOpaqueTextView, "KXNonOpaqueTextView", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })

KXNonOpaqueTextView::KXNonOpaqueTextView() { onceInit(); }

plat::Ref<KXNonOpaqueTextView> KXNonOpaqueTextView::create(plat::Rect frame)
{
    auto view = plat::make<KXNonOpaqueTextView>();
    view->initWithFrame(frame);
    return view;
}

// The observer was registered under this pointer, so it has to be taken out before the address can
// be reused.
KXNonOpaqueTextView::~KXNonOpaqueTextView() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

// Called by the constructor and again by initWithCoder; the flag keeps the second call from
// registering another observer and from resetting the scale factor.
void KXNonOpaqueTextView::onceInit()
{
    if (inited_) return;
    inited_ = true;
    // The notification centre keeps the handler. A strong reference in it would hold the view for
    // good, and the destructor that removes the observer would not run.
    plat::WeakRef<KXNonOpaqueTextView> weak(this);
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const plat::Notification&) {
            if (plat::Ref<KXNonOpaqueTextView> view = weak.lock()) view->continuousSpellCheckingDidChange();
        },
        KXTextViewContinuousSpellCheckingNotification, nullptr);
    // A new view takes over the stored setting at once instead of waiting for the next toggle.
    continuousSpellCheckingDidChange();
    scaleFactor_ = { 1, 1 };
}

// Null without a delegate and also when the delegate does not implement this interface. Callers
// take null as consent and go on with the default behaviour.
KXNonOpaqueTextViewDelegate* KXNonOpaqueTextView::quorDelegate() const
{
    return dynamic_cast<KXNonOpaqueTextViewDelegate*>(delegate());
}

// MARK: Appearance

void KXNonOpaqueTextView::setNeverDrawsBackground(bool flag)
{
    if (flag == neverDrawsBackground_) return;
    neverDrawsBackground_ = flag;
    setNeedsDisplay(true);
}

// An opaque view promises to cover its whole area. With the background switched off it cannot, so
// what lies behind has to be drawn too.
bool KXNonOpaqueTextView::isOpaque() const { return neverDrawsBackground_ ? false : plat::TextView::isOpaque(); }

void KXNonOpaqueTextView::setDrawsBorderRect(bool flag)
{
    if (flag == drawsBorderRect_) return;
    drawsBorderRect_ = flag;
    setNeedsDisplay(true);
}

// The tolerance for each axis comes from the far edge, not from the single value, so a small
// origin in a large rectangle is not compared too strictly. Moving {0, 0, 400, 300} to x 0.1 stays
// within 0.0005 × 400.1 ≈ 0.2 and counts as unchanged.
void KXNonOpaqueTextView::setBorderRect(plat::Rect rect)
{
    if (!finiteRect(rect)) return;
    const plat::Rect old = borderRect_;
    auto m = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    const double xTolerance
        = 0.0005 * std::max(m(std::fabs(old.origin.x) + old.size.width), m(std::fabs(rect.origin.x) + rect.size.width));
    const double yTolerance = 0.0005
        * std::max(m(std::fabs(old.origin.y) + old.size.height), m(std::fabs(rect.origin.y) + rect.size.height));
    if (std::fabs(old.origin.x - rect.origin.x) <= xTolerance
        && std::fabs(old.size.width - rect.size.width) <= xTolerance
        && std::fabs(old.origin.y - rect.origin.y) <= yTolerance
        && std::fabs(old.size.height - rect.size.height) <= yTolerance)
        return;
    borderRect_ = rect;
    setNeedsDisplay(true);
}

// The default grey is created on first use and shared by the views; setting a null colour brings
// it back. The pointer is borrowed, so a caller that keeps it needs its own reference.
plat::Color* KXNonOpaqueTextView::borderRectColor() const
{
    static plat::Ref<plat::Color> grey = plat::Color::createGenericGray(0.5, 1);
    return borderRectColor_ ? borderRectColor_.get() : grey.get();
}

void KXNonOpaqueTextView::setBorderRectColor(plat::Color* color)
{
    if (color == borderRectColor_.get()) return;
    borderRectColor_ = color;
    setNeedsDisplay(true);
}

void KXNonOpaqueTextView::setBorderRectThickness(double thickness)
{
    if (!std::isfinite(thickness) || nearlyEqual(thickness, borderRectThickness_)) return;
    borderRectThickness_ = thickness;
    setNeedsDisplay(true);
}

void KXNonOpaqueTextView::setScaleFactor(plat::Size factor)
{
    // The factor divides the frame size below, so zero would give infinite bounds and a negative
    // value inverted ones.
    if (!std::isfinite(factor.width) || !std::isfinite(factor.height) || factor.width <= 0 || factor.height <= 0)
        return;
    if (nearlyEqual(factor.width, scaleFactor_.width) && nearlyEqual(factor.height, scaleFactor_.height)) return;
    // The unit square scaled by the factor: the bounds are the frame's size divided by it.
    scaleFactor_ = factor;
    const plat::Size frameSize = frame().size;
    // A frame of 400 × 300 with a factor of 2 gets bounds of 200 × 150, so everything is drawn
    // twice as large.
    setBoundsSize({ frameSize.width / factor.width, frameSize.height / factor.height });
    setNeedsDisplay(true);
}

void KXNonOpaqueTextView::setScrollsHorizontally(bool flag)
{
    if (flag == scrollsHorizontally_) return;
    scrollsHorizontally_ = flag;
    // The flag has to be set first: createImageFromVisibleText reads it and leaves the background
    // out of the image, since drawRect paints the background itself in this mode. The image is a
    // snapshot, and later edits do not show in it.
    if (flag) createImageFromVisibleText();
}

// 0 puts the image one full width to the right, out of sight, and 1 puts it in its place; drawRect
// does the sum. The comparison is exact so that small animation steps are not swallowed.
void KXNonOpaqueTextView::setHorizontalScrollPosition(double position)
{
    if (!std::isfinite(position) || position == horizontalScrollPosition_) return;
    horizontalScrollPosition_ = position;
    setNeedsDisplay(true);
}

plat::Rect KXNonOpaqueTextView::containerRect() const
{
    plat::TextContainer* container = textContainer();
    return { textContainerOrigin(), container ? container->containerSize() : plat::Size() };
}

// Draws the visible text into a bitmap the size of the visible area, one pixel per view unit. The
// old image goes first, so any early return leaves none, and drawRect then shows just the
// background in the sliding mode.
void KXNonOpaqueTextView::createImageFromVisibleText()
{
    clippedImage_ = nullptr;
    const plat::ScrollView* scroll = plat::ScrollView::enclosingScrollView(this);
    const plat::Rect v = scroll ? scroll->contentView()->bounds() : visibleRect();
    // Rounded up so that a partly covered last column or row is not lost: 99.2 becomes 100.
    const size_t width = size_t(std::ceil(std::max(0.0, v.size.width)));
    const size_t height = size_t(std::ceil(std::max(0.0, v.size.height)));
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return;
    plat::Ref<plat::BitmapContext> bitmap
        = plat::BitmapContext::create(nullptr, width, height, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return;
    // A flipped image: y runs down from the top as in the view.
    bitmap->translateCTM(0, double(height));
    // Together with the shift above this maps y to height − y: at a height of 100, y 0 lands at
    // 100, the top edge of the bitmap, and y 100 at 0.
    bitmap->scaleCTM(1, -1);
    {
        // The layout manager draws into the current context, so the bitmap is made current for
        // this block alone; the view may be in the middle of other drawing.
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        plat::setCurrentGraphicsContextFlipped(true);
        if (drawsBackground() && !scrollsHorizontally_) {
            bitmap->setFillColorWithColor(backgroundColor() ? backgroundColor() : plat::Color::white().get());
            bitmap->fillRect({ 0, 0, double(width), double(height) });
        }
        plat::LayoutManager* manager = layoutManager();
        if (manager && textContainer()) {
            const plat::Range glyphs = manager->glyphRangeForBoundingRect(v, textContainer());
            // Moves the text so that the corner of the visible area falls on the bitmap's origin.
            // With the container at y 5 and the view scrolled to 100, drawing starts at −95.
            const plat::Point origin { textContainerOrigin().x - v.origin.x, textContainerOrigin().y - v.origin.y };
            // Backgrounds come first, or they would cover the glyphs.
            manager->drawBackgroundForGlyphRange(glyphs, origin);
            manager->drawGlyphsForGlyphRange(glyphs, origin);
        }
    }
    clippedImage_ = bitmap->createImage();
}

// MARK: Geometry, scrolling, selection

KXScrollView* KXNonOpaqueTextView::quorEnclosingScrollView() const
{
    // Null when the enclosing scroll view is of another class. Callers then leave the extra
    // behaviour out, or ask for the platform's scroll view themselves.
    return plat::objectCast<KXScrollView>(plat::ScrollView::enclosingScrollView(this));
}

// Keeps the view at least as tall as the visible area, so that the empty space under a short text
// still belongs to it. With 300 visible, a request for 120 becomes 300 and 500 stays; 299.9 is
// close enough to be left alone. The width passes unchanged.
void KXNonOpaqueTextView::setConstrainedFrameSize(plat::Size size)
{
    if (KXScrollView* scroll = quorEnclosingScrollView()) {
        const double visible = scroll->documentVisibleRect().size.height;
        if (std::isfinite(size.height) && size.height < visible && !nearlyEqual(size.height, visible))
            size.height = visible;
    }
    plat::TextView::setConstrainedFrameSize(size);
}

double KXNonOpaqueTextView::quorScrollPosition() const
{
    KXScrollView* scroll = quorEnclosingScrollView();
    KXClipView* content = scroll ? scroll->quorContentView() : nullptr;
    if (!content) return 0;
    // The distance the text can travel: a frame 1000 high in a clip of 250 has 750, so a clip
    // origin at 375 reads as 0.5. Text that fits has no travel and reads as 0; the negated test
    // catches a NaN as well.
    const double d = frame().size.height - content->bounds().size.height;
    if (!(d > 0)) return 0;
    return content->bounds().origin.y / d;
}

// The reverse of quorScrollPosition: with 750 of travel, 0.5 asks for a y of 375. The horizontal
// position is kept.
void KXNonOpaqueTextView::quorSafeSetScrollPosition(double fraction)
{
    if (!std::isfinite(fraction)) return;
    plat::ScrollView* scroll = plat::ScrollView::enclosingScrollView(this);
    plat::ClipView* content = scroll ? scroll->contentView() : nullptr;
    if (!content) return;
    const double target = (frame().size.height - content->bounds().size.height) * fraction;
    const plat::Point current = content->bounds().origin;
    if (nearlyEqual(target, current.y)) return;
    // Asked for by the owner, so it moves even while code may not scroll the view.
    KXClipView* quorContent = plat::objectCast<KXClipView>(content);
    // The earlier state is remembered so that a locked clip view is locked again after the move. A
    // clip view of another class has no such lock and is left alone.
    const bool wasScrollable = !quorContent || quorContent->isScrollable();
    if (quorContent) quorContent->setScrollable(true);
    content->scrollToPoint({ current.x, target });
    if (quorContent) quorContent->setScrollable(wasScrollable);
}

// A range beyond the text is ignored, not clipped. With 10 characters {8, 2} and the caret
// position {10, 0} are accepted, {8, 3} is not. The length is tested first because the subtraction
// after it relies on it.
void KXNonOpaqueTextView::quorSafeSetSelectedRange(plat::Range range)
{
    plat::TextStorage* storage = textStorage();
    const uint64_t length = storage ? storage->length() : 0;
    // Summing location and length could wrap; the comparison is made without it.
    if (range.length > length || range.location > length - range.length) return;
    if (range == selectedRange()) return;
    setSelectedRange(range);
}

// MARK: Events

void KXNonOpaqueTextView::keyDown(plat::Event* event)
{
    // The delegate or the key's action may release the view, and the flag is still written after
    // the base returns.
    plat::Ref<KXNonOpaqueTextView> keepAlive = this;
    if (KXNonOpaqueTextViewDelegate* d = quorDelegate(); d && !d->textViewShouldHandleRawKeyDownEvent(this, event))
        return;
    // Tells performKeyEquivalent that a key arriving now comes from the base's own key handling,
    // which the delegate has already approved, so it is not asked again.
    isWithinDefaultKeyDownImplementation_ = true;
    plat::TextView::keyDown(event);
    isWithinDefaultKeyDownImplementation_ = false;
}

bool KXNonOpaqueTextView::performKeyEquivalent(plat::Event* event)
{
    if (!isWithinDefaultKeyDownImplementation_) {
        KXNonOpaqueTextViewDelegate* d = quorDelegate();
        // True reports the key as used, so a refusal by the delegate ends its search for a
        // handler.
        if (d && !d->textViewShouldHandlePerformKeyEquivalentOutsideOfKeyDown(this, event)) return true;
    }
    return plat::TextView::performKeyEquivalent(event);
}

void KXNonOpaqueTextView::mouseDown(plat::Event* event)
{
    // View and event are both used again after the base has handled the click, so both are held
    // until the delegate has been told. The delegate is fetched afterwards because the click may
    // have changed it.
    plat::Ref<KXNonOpaqueTextView> keepAlive = this;
    plat::Ref<plat::Event> keepEvent = event;
    plat::TextView::mouseDown(event);
    if (KXNonOpaqueTextViewDelegate* d = quorDelegate()) d->textViewDidPerformClick(this, event);
}

bool KXNonOpaqueTextView::becomeFirstResponder()
{
    if (!window()) return false;
    return plat::TextView::becomeFirstResponder();
}

// MARK: Formatting actions

void KXNonOpaqueTextView::changeFont(plat::Object* sender)
{
    if (KXNonOpaqueTextViewDelegate* d = quorDelegate(); d && !d->textViewShouldQuorChangeFont(this, sender)) return;
    plat::TextView::changeFont(sender);
}

void KXNonOpaqueTextView::changeAttributes(plat::Object* sender)
{
    if (KXNonOpaqueTextViewDelegate* d = quorDelegate(); d && !d->textViewShouldQuorChangeAttributes(this, sender))
        return;
}

// Colours the selected ranges, or the typing attributes at an insertion point, and tells the
// delegate only when the stored text really differs. Recolouring red text red, or changing just
// the typing colour, is therefore not reported.
void KXNonOpaqueTextView::changeColor(plat::Object* sender, plat::Color* color)
{
    KXNonOpaqueTextViewDelegate* d = quorDelegate();
    if (d && !d->textViewShouldQuorChangeColor(this, sender)) return;
    plat::TextStorage* storage = textStorage();
    if (!storage || !color) return;
    // The storage is edited in place, so the later comparison needs a copy taken before the first
    // change.
    plat::Ref<plat::AttributedString> before = plat::AttributedString::createWithAttributedString(*storage);
    const std::vector<plat::Range> ranges = rangesForUserCharacterAttributeChange();
    if (ranges.empty() || !shouldChangeTextInRanges(ranges, nullptr)) return;
    storage->beginEditing();
    for (const plat::Range& range : ranges) {
        if (range.length == 0) {
            plat::Dictionary typing = typingAttributes();
            typing.set(plat::ForegroundColorAttributeName, plat::Value(color));
            setTypingAttributes(typing);
        } else {
            storage->addAttribute(plat::ForegroundColorAttributeName, plat::Value(color), range);
        }
    }
    storage->endEditing();
    didChangeText();
    if (d && !storage->isEqualToAttributedString(before.get())) d->textViewQuorColorDidChange(this, sender);
}

void KXNonOpaqueTextView::changeDocumentBackgroundColor(plat::Object* sender, plat::Color* color)
{
    KXNonOpaqueTextViewDelegate* d = quorDelegate();
    if (d && !d->textViewShouldQuorDocumentBackgroundColor(this, sender)) return;
    // Sets the colour alone; whether the background is painted stays with the drawing flags.
    setBackgroundColor(color);
}

// A delegate with its own toggle replaces the default entirely, including the permission and
// change calls below.
void KXNonOpaqueTextView::outline(plat::Object*)
{
    KXNonOpaqueTextViewDelegate* d = quorDelegate();
    if (d && d->implementsToggleOutlineInTextView()) {
        d->toggleOutlineInTextView(this);
        return;
    }
    // The platform's outline: a stroke width of 3 on the selection, or none when it has one.
    plat::TextStorage* storage = textStorage();
    const std::vector<plat::Range> ranges = rangesForUserCharacterAttributeChange();
    if (!storage || ranges.empty() || !shouldChangeTextInRanges(ranges, nullptr)) return;
    storage->beginEditing();
    for (const plat::Range& range : ranges) {
        if (range.length == 0) continue;
        // The first character decides for its whole range. If only the first of four characters is
        // outlined, the outline goes from all four; if only the last is, all four get it. Empty
        // ranges were skipped above, as there is no character to ask. The width is a percentage of
        // the point size, so 3 means 0.72 at 24 points.
        const plat::Value current = storage->attributeAtIndex(plat::StrokeWidthAttributeName, range.location);
        if (current.isNumber() && current.asDouble() != 0)
            storage->removeAttribute(plat::StrokeWidthAttributeName, range);
        else
            storage->addAttribute(plat::StrokeWidthAttributeName, plat::Value(3.0), range);
    }
    storage->endEditing();
    didChangeText();
}

// MARK: Find panel and spelling

void KXNonOpaqueTextView::performFindPanelAction(plat::Object*, int64_t tag)
{
    // The platform's find panel does the work; setting the find string is also announced.
    plat::TextView::performFindPanelAction(tag);
    // Posted after the platform's action with this view as the object, so observers can tell which
    // view it came from.
    if (tag == FindPanelActionSetFindString)
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXFindPanelActionSetFindStringNotification, this);
}

void KXNonOpaqueTextView::ignoreSpelling(plat::Object* sender)
{
    // The view does no ignoring of its own: the sender travels as the notification's object, and
    // the work is left to whoever observes it.
    plat::NotificationCenter::defaultCenter().postNotificationName(KXIgnoreMisspelledWordNotification, sender);
}

void KXNonOpaqueTextView::changeSpelling(plat::Object*)
{
    plat::NotificationCenter::defaultCenter().postNotificationName(KXCorrectMisspelledWordNotification, nullptr);
}

// The argument is the state before the click, so 0 turns checking on and anything else turns it
// off. The default has to be stored before the notification goes out, because each view's handler
// rereads it, this view's included.
void KXNonOpaqueTextView::toggleContinuousSpellChecking(int64_t senderState)
{
    plat::UserDefaults::standardUserDefaults()->setIntegerForKey(
        senderState == 0 ? 1 : 0, KXTextViewContinuousSpellCheckingKeyString);
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXTextViewContinuousSpellCheckingNotification, nullptr);
}

void KXNonOpaqueTextView::continuousSpellCheckingDidChange()
{
    setContinuousSpellCheckingEnabled(
        plat::UserDefaults::standardUserDefaults()->integerForKey(KXTextViewContinuousSpellCheckingKeyString) != 0);
}

// MARK: Insertion

void KXNonOpaqueTextView::insertText(const std::string& text)
{
    plat::Ref<KXNonOpaqueTextView> keepAlive = this;
    plat::TextStorage* storage = textStorage();
    // At the limit typed text is dropped with a beep, and the delegate hears nothing of it. Pastes
    // take the other route, through performInsertionOfString, and get an alert with the offer to
    // cut.
    if (storage && storage->length() >= KXNonOpaqueTextViewMaximumLength) {
        plat::beep();
        return;
    }
    if (KXNonOpaqueTextViewDelegate* d = quorDelegate()) d->textViewWillInsertText(this, plat::Value(text));
    plat::TextView::insertText(text);
}

// Blocks until the user answers. The button added first yields FirstButtonReturn, so "Insert" has
// to stay ahead of "Cancel" or the answers swap. The limit in the message is plain text, not taken
// from KXNonOpaqueTextViewMaximumLength, so the two have to be kept in step.
bool KXNonOpaqueTextView::showAlert()
{
    plat::Ref<KXAlert> alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("Do you want to insert what will fit?"));
    alert->setInformativeText(
        KXAlertsText("The text file you selected to insert will cause the field to exceed its "
                     "limit of 32,000 characters. Click Insert to have the text cut at the end."));
    alert->addButtonWithTitle(KXAlertsText("Insert"));
    alert->addButtonWithTitle(KXAlertsText("Cancel"));
    return alert->runModal() == KXAlert::FirstButtonReturn;
}

bool KXNonOpaqueTextView::performInsertionOfString(const std::string& text)
{
    return performInsertionOfString(*plat::AttributedString::createWithUTF8(text, typingAttributes()));
}

// Returns false only without a storage. Cancelling, having no room left or being refused by
// insertAttributedString still gives true, because the request has been dealt with and the caller
// need not try another way.
bool KXNonOpaqueTextView::performInsertionOfString(const plat::AttributedString& text)
{
    plat::Ref<KXNonOpaqueTextView> keepAlive = this;
    plat::TextStorage* storage = textStorage();
    if (!storage) return false;
    // A copy, so that what goes in does not depend on the caller's object while the alert runs.
    plat::Ref<plat::AttributedString> inserted = plat::AttributedString::createWithAttributedString(text);
    // Gives the length after inserting n characters over the selection, and the length that stays
    // without the selection. With 100 characters, 20 of them selected, n = 50 gives {130, 80}. The
    // selection is capped at the total so the subtraction cannot wrap.
    const auto lengthAfter = [&](uint64_t n) {
        const uint64_t total = storage->length(), selected = std::min<uint64_t>(selectedRange().length, total);
        return std::pair<uint64_t, uint64_t> { n + total - selected, total - selected };
    };
    if (lengthAfter(inserted->length()).first > KXNonOpaqueTextViewMaximumLength) {
        if (!showAlert()) return true;
        // Taken afresh: the alert ran modally.
        const uint64_t kept = lengthAfter(0).second;
        // Even with the selection gone the text fills the limit, so nothing would fit; the
        // selection is left as it is.
        if (kept >= KXNonOpaqueTextViewMaximumLength) return true;
        // Takes what fits: at a limit of 32,000 with 31,990 kept, a text of 25 is cut to 10, or to
        // 9 when the tenth unit is the first half of a pair.
        uint64_t k = std::min<uint64_t>(inserted->length(), KXNonOpaqueTextViewMaximumLength - kept);
        // Cut on a whole character: never between the two halves of a surrogate pair.
        if (k > 0 && k < inserted->length() && nonOpaqueTextViewIsHighSurrogate(inserted->characters()[k - 1])) --k;
        // Reached when there was room for one unit and that unit was half a character.
        if (k == 0) return true;
        inserted = inserted->attributedSubstringFromRange({ 0, k });
    }
    insertAttributedString(*inserted);
    return true;
}

bool KXNonOpaqueTextView::insertAttributedString(const plat::AttributedString& text)
{
    std::vector<plat::Range> ranges = rangesForUserTextChange();
    // The check for empty ranges also protects strings.front() below, which needs at least one
    // element.
    if (!textStorage() || ranges.empty()) return false;
    // The first range gets the text, every further one is emptied.
    std::vector<std::string> strings(ranges.size());
    // One string per range, in the same order: "x" over three ranges is announced as "x", "" and
    // "".
    strings.front() = text.string();
    if (!shouldChangeTextInRanges(ranges, &strings)) return false;
    // Told only after the change has been allowed and before the storage is edited. It gets a copy
    // because the text is merely borrowed from the caller.
    if (KXNonOpaqueTextViewDelegate* d = quorDelegate()) {
        plat::Ref<plat::AttributedString> copy = plat::AttributedString::createWithAttributedString(text);
        d->textViewWillInsertText(this, plat::Value(copy.get()));
    }
    // One editing block, one undo step, then didChangeText.
    insertAttributedStringAsUser(text, EditKind::Paste);
    return true;
}

// MARK: Archive

void KXNonOpaqueTextView::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    plat::TextView::encodeWithCoder(coder);
    // Typing attributes are state of the view, not of the text, so they are archived next to what
    // the base writes.
    coder.encodeValue(plat::Value(typingAttributes()), kTypingAttributesKey);
}

bool KXNonOpaqueTextView::initWithCoder(plat::KeyedUnarchiver& coder)
{
    if (!plat::TextView::initWithCoder(coder)) return false;
    const plat::Value typing = coder.decodeValue(kTypingAttributesKey);
    // An archive without the entry, or with something else under the key, leaves the typing
    // attributes as the base set them.
    if (typing.isDictionary()) setTypingAttributes(typing.asDictionary());
    onceInit();
    return true;
}

// MARK: Drawing

void KXNonOpaqueTextView::drawRect(plat::Rect dirtyRect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    // Covers the case where the base is told not to draw a background although a colour is set;
    // the colour is then painted here, under the text and in the dirty area only.
    // neverDrawsBackground_ rules this out too.
    if (context && !drawsBackground() && !neverDrawsBackground_ && backgroundColor()) {
        // A translucent colour blends with what lies below.
        context->saveGState();
        context->setBlendMode(plat::BlendMode::Normal);
        context->setFillColorWithColor(backgroundColor());
        context->fillRect(dirtyRect);
        context->restoreGState();
    }
    // In this mode the snapshot stands in for the live text and the base's drawing is skipped;
    // without a snapshot just the background appears.
    if (scrollsHorizontally_) {
        drawViewBackgroundInRect(dirtyRect);
        plat::ScrollView* scroll = plat::ScrollView::enclosingScrollView(this);
        // The same choice of rectangle as in createImageFromVisibleText, so the image is shown at
        // the size it was made for.
        const plat::Rect v = scroll ? scroll->contentView()->bounds() : visibleRect();
        if (context && clippedImage_) {
            // The offset shrinks as the position grows: at a width of 200, position 0.25 draws the
            // image 150 to the right and position 1 draws it in place.
            const plat::Rect target { v.origin.x + v.size.width * (1 - horizontalScrollPosition_), v.origin.y,
                v.size.width, v.size.height };
            context->saveGState();
            // Upright in the flipped view.
            context->translateCTM(0, target.origin.y * 2 + target.size.height);
            // With the shift above, y becomes 2 × origin + height − y, which turns the image over
            // within its own rectangle: for an origin of 100 and a height of 50, 100 and 150
            // change places.
            context->scaleCTM(1, -1);
            context->drawImage(target, *clippedImage_);
            context->restoreGState();
        }
    } else {
        plat::TextView::drawRect(dirtyRect);
    }
    // The border frames the current bounds, so it follows a resize or a new scale factor without a
    // call to setBorderRect.
    borderRect_ = bounds();
    // A thickness of zero, below zero or up to 0.0005 counts as no border, so 0.0004 draws nothing
    // and 0.001 draws a line. The border comes last and lies over text and background.
    if (context && drawsBorderRect_ && borderRectThickness_ > 0.0005 * std::max(1.0, std::fabs(borderRectThickness_))
        && !plat::rectIsEmpty(borderRect_)) {
        context->saveGState();
        context->setStrokeColorWithColor(borderRectColor());
        context->setLineWidth(borderRectThickness_);
        context->strokeRect(borderRect_);
        context->restoreGState();
    }
}
