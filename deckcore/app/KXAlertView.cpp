/*
 * Stacks an alert's texts, an optional extra view and an optional check box in one column and
 * makes the window fit them. A change that alters the column's height goes through layoutAll,
 * which has layout() measure the parts and resize both this view and its window; a plain layout()
 * only places the texts and the box in the frame as it is. The check box writes its state to the
 * user defaults under the key it was given.
 */
#include "deckcore/app/KXAlertView.h"

#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace {

// The font of all of the view's text, now and when it is set again.
void setTextFont(KXNonOpaqueTextView* view, plat::Font* font)
{
    // The typing attributes serve text that is set later, the storage text that is already there.
    // An empty storage has no range to put a font on.
    plat::Dictionary typing = view->typingAttributes();
    typing.set(plat::FontAttributeName, plat::Value(font));
    view->setTypingAttributes(typing);
    plat::TextStorage* storage = view->textStorage();
    if (storage->length()) storage->addAttribute(plat::FontAttributeName, plat::Value(font), { 0, storage->length() });
}

} // namespace

QUOR_DEFINE_CLASS(KXAlertView, "KXAlertView",
    [](plat::Class& c) { c.method("KXAlertView_doNotShowAgain:", &KXAlertView::KXAlertView_doNotShowAgain); })

namespace {

constexpr double Gap = 8;
constexpr double MessageFontSize = 13;
constexpr double InformativeFontSize = 11;
// The desktop's interface family; the fonts are the same on every machine the tests run on.
constexpr const char* RegularFontName = "DejaVuSans";
constexpr const char* BoldFontName = "DejaVuSans-Bold";

} // namespace

plat::Ref<KXAlertView> KXAlertView::create(plat::Rect frame)
{
    auto view = plat::Ref<KXAlertView>::adopt(new KXAlertView());
    view->setFrame(frame);
    view->message_ = view->makeTextView();
    setTextFont(view->message_.get(), messageFont().get());
    view->informative_ = view->makeTextView();
    setTextFont(view->informative_.get(), informativeFont().get());
    view->addSubview(view->message_.get());
    view->addSubview(view->informative_.get());
    // Only a plain layout: there is no window to resize yet, and the frame passed in is kept.
    view->layout();
    return view;
}

KXAlertView::~KXAlertView()
{
    // The text views outlive this view when someone else holds them.
    for (KXNonOpaqueTextView* text : { message_.get(), informative_.get(), bottom_.get() })
        if (text) text->setDelegate(nullptr);
}

plat::Ref<plat::Font> KXAlertView::messageFont()
{
    static plat::Ref<plat::Font> font = plat::Font::createWithName(BoldFontName, MessageFontSize);
    return font;
}

plat::Ref<plat::Font> KXAlertView::informativeFont()
{
    static plat::Ref<plat::Font> font = plat::Font::createWithName(RegularFontName, InformativeFontSize);
    return font;
}

plat::Ref<KXNonOpaqueTextView> KXAlertView::makeTextView() const
{
    // Read-only texts: no background, no undo, the alert view hears them.
    plat::Ref<KXNonOpaqueTextView> text = KXNonOpaqueTextView::create({ 0, 0, frame().size.width, 0 });
    text->setDrawsBackground(false);
    text->setAllowsUndo(false);
    text->setEditable(false);
    // The alert view places and sizes its texts.
    text->setVerticallyResizable(false);
    text->setDelegate(const_cast<KXAlertView*>(this));
    return text;
}

void KXAlertView::setMessageText(const std::string& text)
{
    message_->setString(text);
    layoutAll();
}

std::string KXAlertView::messageText() const { return message_->string(); }

void KXAlertView::setInformativeText(const std::string& text)
{
    informative_->setString(text);
    layoutAll();
}

std::string KXAlertView::informativeText() const { return informative_->string(); }

void KXAlertView::setBottomInformativeText(const std::string& text)
{
    if (text.empty()) {
        if (!bottom_) return;
        bottom_->removeFromSuperview();
        // Someone else may still hold the removed text view, which must not go on calling this one
        // as its delegate.
        bottom_->setDelegate(nullptr);
        bottom_ = nullptr;
    } else {
        if (!bottom_) {
            bottom_ = makeTextView();
            setTextFont(bottom_.get(), informativeFont().get());
            addSubview(bottom_.get());
        }
        bottom_->setString(text);
    }
    layoutAll();
}

std::string KXAlertView::bottomInformativeText() const { return bottom_ ? bottom_->string() : std::string(); }

void KXAlertView::setCustomView(plat::View* view)
{
    // Setting the view already shown would only take it out and put it back.
    if (view == customView_.get()) return;
    if (customView_) customView_->removeFromSuperview();
    customView_ = view;
    if (view) addSubview(view);
    layoutAll();
}

void KXAlertView::setDoNotShowAgainPreferenceKey(const std::string& key)
{
    if (key == key_) return;
    key_ = key;
    if (key.empty()) {
        // Only the box goes; what was stored under the old key stays in the defaults.
        if (checkBox_) checkBox_->removeFromSuperview();
        checkBox_ = nullptr;
        layoutAll();
        return;
    }
    if (checkBox_) {
        // The box is kept and shows the new key's stored value. Its title and size do not change,
        // so no layout is needed.
        checkBox_->setState(plat::UserDefaults::standardUserDefaults()->boolForKey(key) ? plat::Button::OnState
                                                                                        : plat::Button::OffState);
        return;
    }
    checkBox_ = plat::make<plat::Button>(plat::Button::Type::Switch);
    plat::Bundle* main = plat::Bundle::mainBundle();
    checkBox_->setTitle(main ? main->localizedStringForKey("KXDontShowAgainCheckBoxTitle", {}, "Alerts")
                             : std::string("KXDontShowAgainCheckBoxTitle"));
    checkBox_->setFont(informativeFont().get());
    checkBox_->sizeToFit();
    checkBox_->setTarget(this);
    checkBox_->setAction(plat::Sel("KXAlertView_doNotShowAgain:"));
    addSubview(checkBox_.get());
    layoutAll();
}

void KXAlertView::KXAlertView_doNotShowAgain(plat::Object* sender)
{
    auto* box = plat::objectCast<plat::Button>(sender);
    if (!box || key_.empty()) return;
    // A ticked box stores true, so true under the key means that the alert is not wanted again.
    plat::UserDefaults::standardUserDefaults()->setBoolForKey(box->state() == plat::Button::OnState, key_);
}

plat::Size KXAlertView::sizeForTextView(const KXNonOpaqueTextView* view) const
{
    if (!view) return {};
    const double width = frame().size.width;
    plat::TextStorage* storage = view->textStorage();
    // Empty text takes no height, so it adds only its gap. A width that is negative or not finite
    // is never measured with, and the maximum turns a negative or NaN one into 0.
    if (!storage || storage->length() == 0 || !std::isfinite(width) || width < 0) return { std::max(0.0, width), 0 };
    return quorSizeForTextStorage(*storage, width, true);
}

void KXAlertView::layoutAll()
{
    // The flag is up for this one call only; left set, a later plain layout() would resize the
    // window too.
    layoutAll_ = true;
    layout();
    layoutAll_ = false;
}

void KXAlertView::layout()
{
    const double width = frame().size.width;
    const plat::Size m = sizeForTextView(message_.get());
    plat::Size i = sizeForTextView(informative_.get());
    const plat::Size b = sizeForTextView(bottom_.get());
    const double boxHeight = checkBox_ ? checkBox_->frame().size.height : 0;

    // The message and the informative text count even when empty, the other parts only when
    // present: heights of 16 and 28 give 16 + 8 + 28 = 52.
    double total = m.height + Gap + i.height;
    if (bottom_) total += Gap + b.height;
    if (checkBox_) total += boxHeight + Gap;

    // The panel never gets lower than it was made: the informative text takes up the rest.
    plat::Window* window = this->window();
    const double windowHeight = window ? window->contentRectForFrame(window->frame()).size.height : 0;
    if (window && minimumWindowHeight_ > 0) {
        // The window's height once this view goes from its present height to total. In a 132 high
        // window with the view at 64, a total of 52 gives 120; with a minimum of 132 the missing
        // 12 make the informative text 40 high and total 64.
        const double wouldBe = windowHeight + total - frame().size.height;
        if (wouldBe < minimumWindowHeight_) {
            total += minimumWindowHeight_ - wouldBe;
            i.height += minimumWindowHeight_ - wouldBe;
        }
    }

    plat::Size custom;
    if (customView_) {
        custom = customView_->frame().size;
        // A view without any size would not be seen, so it gets a height of 20 and, below, at
        // least the text's width.
        if (custom.width == 0 && custom.height == 0) custom.height = 20;
        custom.width = std::max(custom.width, i.width);
        // Added after the minimum was checked, so the extra view makes the panel higher and does
        // not use up the filler: 64 + 8 + 20 = 92 here gives a 160 high window.
        total += Gap + custom.height;
    }

    double top = frame().size.height;
    if (layoutAll_) {
        if (window) {
            // The panel grows or shrinks below its top edge.
            plat::Rect content = window->contentRectForFrame(window->frame());
            // The window changes by as much as the view does, so the space around the view, 132 -
            // 64 = 68 points in the panel as made, stays the same.
            content.size.height = std::max(0.0, windowHeight + total - frame().size.height);
            window->setContentSize(content.size);
        }
        if (customView_)
            customView_->setFrame(
                { 0, total - m.height - i.height - 2 * Gap - custom.height, custom.width, custom.height });
        setFrameSize({ width, total });
        top = total;
        // Called only after the window has its new size, because the panel's handler reads that
        // size to place the icon.
        if (window && windowResized_) windowResized_();
        if (window) window->display();
    }

    // Places the parts from the top down with y going up: in a view 64 high, a message of 16 lies
    // at 48 and an informative text of 40 at 48 - 8 - 40 = 0.
    double y = top - m.height;
    message_->setFrame({ 0, y, width, m.height });
    y -= Gap + i.height;
    informative_->setFrame({ 0, y, width, i.height });
    // Only steps over the extra view's room; its frame is set in the layoutAll branch above.
    if (customView_) y -= Gap + custom.height;
    if (bottom_) {
        y -= Gap + b.height;
        bottom_->setFrame({ 0, y, width, b.height });
    }
    if (checkBox_) {
        y -= boxHeight + Gap;
        checkBox_->setFrameOrigin({ 0, y });
    }
    setNeedsDisplay(true);
}
