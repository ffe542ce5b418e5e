/*
 * Runs a countdown on three labels that are made on demand: NSECountdownView_setFont builds them,
 * and the font and inactive colour getters, the superview hook and startCountdown call it first.
 * While counting, timer_ is set and each tick moves activeLabelIndex_ one step on, swapping text
 * colours between labels. Finishing and stopping both reset the two fields together, so a later
 * start begins again at the first label.
 */
#include "basekit/views/NSECountdownView.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/text/FontManager.h"

#include <cmath>
#include <string>

using namespace plat;

QUOR_DEFINE_CLASS(NSECountdownView, "NSECountdownView")

namespace {

// The text of the number `n` from the library's own strings table (the key itself when the
// table has no translation).
std::string countdownText(int n)
{
    // The address of a static in this code finds the bundle of the binary it is linked into, which
    // need not be the application's main bundle.
    static const int anchor = 0;
    const std::string key = std::to_string(n);
    Bundle* bundle = Bundle::bundleContainingAddress(&anchor);
    return bundle ? bundle->localizedStringForKey(key, "", "CountdownView") : key;
}

bool sameColor(const Color* a, const Color* b) { return a == b || (a && b && a->isEqual(b)); }

} // namespace

Ref<NSECountdownView> NSECountdownView::create(Rect frame)
{
    auto view = make<NSECountdownView>();
    view->setFrame(frame);
    return view;
}

NSECountdownView::~NSECountdownView()
{
    if (timer_) timer_->invalidate();
}

// With a null font only missing labels are made and existing ones stay untouched, so callers also
// use it to check that labels_ is complete. On false, at least one entry is still null.
bool NSECountdownView::NSECountdownView_setFont(Font* font)
{
    Ref<Font> newLabelFont = font;
    const Rect b = bounds();
    for (size_t i = 0; i < labels_.size(); ++i) {
        Ref<Label>& label = labels_[i];
        if (!label) {
            if (!newLabelFont) newLabelFont = FontManager::shared().boldSystemFontOfSize(FontSize);
            if (!newLabelFont) return false;
            label = make<Label>(countdownText(int(3 - i)));
            label->setFrame(Rect(0, 0, 34, 54));
            label->setWraps(false);
            label->setAlignment(Label::Alignment::Center);
            label->setFont(newLabelFont.get());
            if (inactiveTextColor_) label->setTextColor(inactiveTextColor_.get());
            label->sizeToFit();
            const Size fitted = label->frame().size;
            // Centres sit at 1/4, 2/4 and 3/4 of the width: in bounds 240 wide at origin 0, a
            // first label 30 wide gets x = floor(60 - 15) = 45.
            label->setFrameOrigin(
                Point { std::floor(double(i + 1) * b.size.width * 0.25 - 0.5 * fitted.width) + b.origin.x,
                    std::floor((b.size.height - fitted.height) * 0.5) + b.origin.y });
        } else if (font) {
            const Rect before = label->frame();
            label->setFont(font);
            label->sizeToFit();
            const Size after = label->frame().size;
            // Half the size difference goes to each side, which keeps the centre: growing from 30
            // to 40 wide moves x by -5.
            label->setFrameOrigin(Point { before.origin.x + (before.size.width - after.width) * 0.5,
                before.origin.y + (before.size.height - after.height) * 0.5 });
        }
    }
    return true;
}

void NSECountdownView::addLabelsWithoutSuperview()
{
    for (const Ref<Label>& label : labels_)
        if (label && !label->superview()) addSubview(label.get());
}

void NSECountdownView::viewWillMoveToSuperview(View* superview)
{
    super::viewWillMoveToSuperview(superview);
    NSECountdownView_setFont(nullptr);
    addLabelsWithoutSuperview();
}

Ref<Color> NSECountdownView::activeTextColor()
{
    if (!activeTextColor_) activeTextColor_ = Color::white();
    return activeTextColor_;
}

void NSECountdownView::setActiveTextColor(Color* color)
{
    if (!color || sameColor(color, activeTextColor_.get())) return;
    activeTextColor_ = color;
    // NotFound is far above the array size, so this test also covers the state with no label lit.
    if (activeLabelIndex_ < labels_.size() && labels_[activeLabelIndex_])
        labels_[activeLabelIndex_]->setTextColor(color);
}

Ref<Color> NSECountdownView::inactiveTextColor()
{
    if (!inactiveTextColor_) {
        if (!NSECountdownView_setFont(nullptr)) return nullptr;
        // Read once and kept. startCountdown calls this before any label is lit, so the colour
        // taken here is not the active one.
        inactiveTextColor_ = labels_[0]->effectiveTextColor();
    }
    return inactiveTextColor_;
}

void NSECountdownView::setInactiveTextColor(Color* color)
{
    if (!color || sameColor(color, inactiveTextColor_.get())) return;
    inactiveTextColor_ = color;
    for (size_t i = 0; i < labels_.size(); ++i)
        if (labels_[i] && i != activeLabelIndex_) labels_[i]->setTextColor(color);
}

Ref<Font> NSECountdownView::font()
{
    if (!NSECountdownView_setFont(nullptr)) return nullptr;
    return labels_[0]->font();
}

void NSECountdownView::setFont(Font* font) { NSECountdownView_setFont(font); }

void NSECountdownView::startCountdown()
{
    if (timer_) return;
    if (!NSECountdownView_setFont(nullptr) || !inactiveTextColor() || !activeTextColor()) return;
    addLabelsWithoutSuperview();
    // The timer holds the view weakly: a view that goes while counting stops its timer.
    WeakRef<NSECountdownView> weak(this);
    timer_ = Timer::make(Date { Clock::now().sinceReferenceDate + 1.0 }, 1.0, [weak](Timer* timer) {
        if (Ref<NSECountdownView> view = weak.lock()) view->NSECountdownView_timerDidFire(timer);
    });
    RunLoop* loop = RunLoop::current();
    // A run loop fires a timer only in the modes it was added to; with the default mode alone the
    // numbers would stand still during event tracking or a modal panel.
    for (const char* mode : { DefaultRunLoopMode, EventTrackingRunLoopMode, ModalPanelRunLoopMode })
        loop->addTimer(timer_.get(), mode);
}

// Four ticks make a full run: NotFound to 0, 0 to 1, 1 to 2, then 2 back to NotFound, where the
// end is reported.
void NSECountdownView::NSECountdownView_timerDidFire(Timer*)
{
    if (!timer_) return;
    if (activeLabelIndex_ == NotFound) {
        activeLabelIndex_ = 0;
        labels_[0]->setTextColor(activeTextColor().get());
        return;
    }
    labels_[activeLabelIndex_]->setTextColor(inactiveTextColor().get());
    if (activeLabelIndex_ < 2) {
        ++activeLabelIndex_;
        labels_[activeLabelIndex_]->setTextColor(activeTextColor().get());
        return;
    }
    activeLabelIndex_ = NotFound;
    timer_->invalidate();
    timer_ = nullptr;
    // Called last, with timer_ already null, so the delegate can call startCountdown() from here
    // and get a new run.
    if (delegate_) delegate_->viewDidFinishCountdown(this);
}

void NSECountdownView::stopCountdown()
{
    if (!timer_) return;
    if (activeLabelIndex_ < labels_.size()) labels_[activeLabelIndex_]->setTextColor(inactiveTextColor().get());
    activeLabelIndex_ = NotFound;
    timer_->invalidate();
    timer_ = nullptr;
}
