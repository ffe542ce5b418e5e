// The auto-scroll action: scrolls the text of text views on the current card smoothly,
// vertically by pixels or by lines, or horizontally by pixels, at a number of steps a second, for
// a number of steps (0: until the end of the text). A click into a scrolled text view stops it
// unless clicks are ignored; hiding or showing a scrolled text view stops it.
//
// Its text views: the card's children with the listed UIDs when the UID list is not empty; else
// the text views of the card's deep order whose names are listed, when the name list is not
// empty; else the card's first text view in deep order. The start prepares them (a continuous
// change of their scroll position, horizontal scrolling switched on for the horizontal direction,
// a view already at its end back at the start, their hidden state watched), and every tick, every
// click test and the restore at the end use exactly those views: a view is never scrolled
// without being prepared and restored.
//
// Every 1/30 s the position is computed again from the time since the start (late ticks do not
// slow it down): vertically e × amount / total pixels, or the height of the first e lines / total
// pixels in line units (e = steps a second × seconds); horizontally amount × steps a second ×
// seconds / total pixels. Vertically a position within 0.05 % of the end jumps to exactly 1 and
// ends the run; horizontally a position past 1 ends it without being set. A text view with
// nothing to scroll (no pixels) counts as at its end. With a step limit, the first tick past
// limit ÷ steps a second ends the run. A run without any text view ends at once.
//
// Every way out restores the views (positions stay where the run left them) and posts the finish
// once.
//
// Stored form: the text-view base's keys, then "numberOfSteps", "stepsPerSecond",
// "scrollAmount", "scrollUnits", "scrollDirection", "ignoreMouseClicks". Stored values that are no
// number within 32 bits, and negative counts, are left out (the default stays) with a log line.
//
// Main thread only; the timer runs in the main run loop's default mode.
#pragma once

#include "deckcore/library/KXTextViewProcessingAction.h"

#include <optional>

class KXAttributeCallbackObserver;
namespace plat {
class Timer;
}

class KXAutoScrollNumberOfStepsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAutoScrollStepsPerSecondAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAutoScrollScrollAmountAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAutoScrollScrollDirectionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAutoScrollIgnoreMouseClicksAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAutoScrollActionAttributes : public virtual KXAutoScrollNumberOfStepsAttribute,
                                     public virtual KXAutoScrollStepsPerSecondAttribute,
                                     public virtual KXAutoScrollScrollAmountAttribute,
                                     public virtual KXAutoScrollScrollDirectionAttribute,
                                     public virtual KXAutoScrollIgnoreMouseClicksAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXAutoScrollAction : public KXTextViewProcessingAction, public KXAutoScrollActionAttributes {
    QUOR_OBJECT(KXAutoScrollAction, KXTextViewProcessingAction)
public:
    static constexpr int32_t kVertical = 0, kHorizontal = 1;
    static constexpr int32_t kPixels = 0, kLines = 1;

    KXAutoScrollAction() = default;

    int32_t numberOfSteps() const { return numberOfSteps_; }
    int32_t stepsPerSecond() const { return stepsPerSecond_; }
    int32_t scrollAmount() const { return scrollAmount_; }
    int32_t scrollUnits() const { return scrollUnits_; }
    int32_t scrollDirection() const { return scrollDirection_; }
    bool ignoreMouseClicks() const { return ignoreMouseClicks_; }
    // Each undoable under its own name and announced; nothing for the current value.
    void setNumberOfSteps(int32_t steps);
    void setStepsPerSecond(int32_t steps);
    void setScrollAmount(int32_t amount);
    void setScrollUnits(int32_t units);
    void setScrollDirection(int32_t direction);
    void setIgnoreMouseClicks(bool flag);

    // The action's text views on its card, by the rule above.
    std::vector<KXNode*> textViews();
    bool isRunning() const { return timer_ != nullptr; }
    // Seconds from the start to the last tick.
    double timePassedSinceTimerStart() const { return timePassed_; }

    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    bool canBeStopped() const override { return true; }
    bool isValid() const override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

protected:
    ~KXAutoScrollAction() override;

private:
    friend struct KXAutoScrollActionStoring;
    template <class T>
    void setUndoably(T KXAutoScrollAction::*field, T value, const char* undoName, const plat::Protocol& attribute,
        void (KXAutoScrollAction::*setter)(T));
    void prepareSystemTextView(KXNode* view);
    void restoreSystemTextView(KXNode* view);
    void restoreTextViewParameters();
    void scrollTextViewVertically(KXNode* view);
    void scrollTextViewHorizontally(KXNode* view);
    void fireTimer();
    void stopScrolling();
    void invalidateTimer();
    void finish();
    void textViewPerformedClick(plat::Object* clicked);
    void stopObservingClicks();

    int32_t numberOfSteps_ = 0;
    int32_t stepsPerSecond_ = 20;
    int32_t scrollAmount_ = 3;
    int32_t scrollDirection_ = kVertical;
    int32_t scrollUnits_ = kPixels;
    plat::Ref<plat::Timer> timer_;
    std::optional<double> timerStart_;
    double timePassed_ = 0;
    bool ignoreMouseClicks_ = false;
    bool observingClicks_ = false;
    // The views prepared at the start, each with the watch of its hidden state.
    std::vector<std::pair<plat::Ref<KXNode>, plat::Ref<KXAttributeCallbackObserver>>> prepared_;
};
