// The slide-show action: starts a slideshow of the stack's cards in the player. The player then
// moves from card to card by itself after the set time, with the action's transition, once or in
// a loop, optionally ended by a click and optionally returning to the card where it began; the
// stepping is the player view's (deckcore/player/KXPlayerView+Slideshow.cpp). The run ends as
// soon as the show is started, or declined because a slideshow already runs.
//
// The action owns its transition (never null): it observes the transition's name and is its
// delegate for as long as it holds it, and a change of the transition's name is announced as a
// change of the action's slide transition, the transition's notice under
// "KXUnderlyingAttributeNotification".
//
// A new action takes the duration and the loop setting from the user's default slideshow settings
// ("KXSlideshowAttributesKeyString"), returns to the original card and ignores clicks.
//
// Stored keys, after the base's: "slideTransition" (the transition's own stored dictionary),
// "slideDuration", "returnsToOriginalCard", "useClickOnExitCard", "loopSlideShow"; loading goes
// through the setters. Values of the wrong kind (and durations that are no finite number of at
// least 0) are left out with a log line. No exchange element, no web form. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/model/KXTransition.h"

class KXAttributeNotification;
class KXAttributeNotificationCenter;

class KXSlideTransitionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXTransition* slideTransition() const = 0;
};
class KXSlideDurationAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double slideDuration() const = 0;
};
class KXReturnsToOriginalCardAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool returnsToOriginalCard() const = 0;
};
class KXLoopSlideShowAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool loopSlideShow() const = 0;
};
class KXUseClickOnExitCardAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool useClickOnExitCard() const = 0;
};
class KXSlideShowActionAttributes : public virtual KXSlideTransitionAttribute,
                                    public virtual KXSlideDurationAttribute,
                                    public virtual KXReturnsToOriginalCardAttribute,
                                    public virtual KXLoopSlideShowAttribute,
                                    public virtual KXUseClickOnExitCardAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setSlideTransition(KXTransition* transition) = 0;
    virtual void setSlideDuration(double seconds) = 0;
    virtual void setReturnsToOriginalCard(bool flag) = 0;
    virtual void setLoopSlideShow(bool flag) = 0;
    virtual void setUseClickOnExitCard(bool flag) = 0;
    virtual KXCard* sourceCard() = 0;
};

class KXSlideShowAction : public KXNBAAction, public KXSlideShowActionAttributes, public KXTransitionDelegate {
    QUOR_OBJECT(KXSlideShowAction, KXNBAAction)
public:
    KXSlideShowAction();

    // MARK: Settings (undoable, announced; nothing when unchanged)
    KXTransition* slideTransition() const override { return slideTransition_.get(); }
    // The same transition, or null, changes nothing.
    void setSlideTransition(KXTransition* transition) override;
    double slideDuration() const override { return slideDuration_; }
    void setSlideDuration(double seconds) override;
    bool returnsToOriginalCard() const override { return returnsToOriginalCard_; }
    void setReturnsToOriginalCard(bool flag) override;
    bool loopSlideShow() const override { return loopSlideShow_; }
    void setLoopSlideShow(bool flag) override;
    bool useClickOnExitCard() const override { return useClickOnExitCard_; }
    void setUseClickOnExitCard(bool flag) override;

    // MARK: What the transition and its editors ask
    plat::UndoManager* undoManagerForTransition(KXTransition*) override { return undoManager(); }
    KXAttributeNotificationCenter* attributeNotificationCenterForTransition(KXTransition*);
    // The action's card.
    KXCard* sourceCard() override { return card(); }
    // The card after the source card in the stack; after the last, the first; null without a
    // source card in a stack.
    KXCard* destinationCard();
    // The transition's name changed: announced as a change of the slide transition.
    void KXSlideShowAction_transitionEffectChange(KXAttributeNotification* notification);

    // MARK: Running
    // Starts the player's card slideshow with these settings unless one runs; finishes at once.
    void startInContext(KXActionExecutionContext* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSlideShowAction() override;

private:
    friend struct KXSlideShowActionStoring;
    void takeTransition(KXTransition* transition);
    void letGoOfTransition();
    void announce(uint32_t change, const plat::Protocol& attribute);
    void registerUndo(const char* name, std::function<void()> undo);

    plat::Ref<KXTransition> slideTransition_;
    double slideDuration_ = 0;
    bool returnsToOriginalCard_ = true;
    bool loopSlideShow_ = false;
    bool useClickOnExitCard_ = false;
};
