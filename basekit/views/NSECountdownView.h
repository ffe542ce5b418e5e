// NSECountdownView: the numbers 3, 2 and 1 side by side over a background view, lit one a second,
// after which the delegate hears that the countdown is over. The video recording panel shows it
// before each recording.
//
//   auto countdown = NSECountdownView::create(plat::Rect(0, 0, 240, 80));
//   countdown->setDelegate(this);          // not retained
//   countdown->startCountdown();            // 3 lights after 1 s, 2 after 2 s, 1 after 3 s;
//                                           // viewDidFinishCountdown after 4 s
//
// The numbers are three labels (Pango, bold system font of 45 points unless another is set) with
// their centres at a quarter, a half and three quarters of the width, vertically centred; their
// texts come from the library's "CountdownView" strings table. The lit one is drawn in the active
// colour (white unless set), the others in the inactive colour (the labels' own unless set).
//
// Main thread only.
#pragma once

#include "basekit/views/NSEBackgroundView.h"
#include "platform/foundation/Timer.h"
#include "platform/text/Font.h"
#include "platform/ui/Label.h"

#include <array>
#include <cstdint>

class NSECountdownView;

class NSECountdownViewDelegate {
public:
    virtual ~NSECountdownViewDelegate() = default;
    // The countdown ran to its end (not sent when it was stopped).
    virtual void viewDidFinishCountdown(NSECountdownView*) { }
};

class NSECountdownView : public NSEBackgroundView {
    QUOR_OBJECT(NSECountdownView, NSEBackgroundView)
public:
    // No label lit.
    static constexpr uint64_t NotFound = INT64_MAX;
    static constexpr double FontSize = 45;

    static plat::Ref<NSECountdownView> create(plat::Rect frame);

    // Starts counting: a repeating one-second timer on the current run loop in the default,
    // event-tracking and modal-panel modes. Nothing happens while already counting (a second
    // timer would light the numbers twice as fast), or when the labels or their colours cannot
    // be made.
    void startCountdown();
    // Stops counting without telling the delegate; every label goes back to the inactive colour.
    void stopCountdown();
    bool isCountingDown() const { return timer_ != nullptr; }

    NSECountdownViewDelegate* delegate() const { return delegate_; }
    void setDelegate(NSECountdownViewDelegate* delegate) { delegate_ = delegate; }

    // White when none was set. Setting null, or the colour held, changes nothing; a new colour
    // recolours the lit label.
    plat::Ref<plat::Color> activeTextColor();
    void setActiveTextColor(plat::Color* color);
    // When none was set: the first label's text colour (the labels made first; null when they
    // cannot be made). Setting null, or the colour held, changes nothing; a new colour recolours
    // every label but the lit one.
    plat::Ref<plat::Color> inactiveTextColor();
    void setInactiveTextColor(plat::Color* color);
    // The first label's font (the labels made first; null when they cannot be made).
    plat::Ref<plat::Font> font();
    // The labels take the font and their fitting size, keeping their centres.
    void setFont(plat::Font* font);

    // The label showing 3 (0), 2 (1) or 1 (2); null before the labels are made.
    plat::Label* label(size_t index) const { return index < labels_.size() ? labels_[index].get() : nullptr; }
    // The lit label's index, or NotFound.
    uint64_t activeLabelIndex() const { return activeLabelIndex_; }
    // The countdown's timer while counting (tests fire it rather than wait).
    plat::Timer* timerForTesting() const { return timer_.get(); }

    // Makes the labels and adds those without a superview.
    void viewWillMoveToSuperview(plat::View* superview) override;

    NSECountdownView() = default;

protected:
    ~NSECountdownView() override;

private:
    // Makes the missing labels and gives every label `font` when one is given (the missing ones
    // get the bold system font for null). True when all three labels exist.
    bool NSECountdownView_setFont(plat::Font* font);
    void NSECountdownView_timerDidFire(plat::Timer* timer);
    void addLabelsWithoutSuperview();

    plat::Ref<plat::Color> inactiveTextColor_, activeTextColor_;
    std::array<plat::Ref<plat::Label>, 3> labels_;
    NSECountdownViewDelegate* delegate_ = nullptr;
    plat::Ref<plat::Timer> timer_;
    uint64_t activeLabelIndex_ = NotFound;
};
