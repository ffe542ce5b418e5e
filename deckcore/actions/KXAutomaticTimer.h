// The stored settings of one automatic timer of an actor: whether it runs the actions on its
// own, the start delay after arrival and the delay between repeated runs (0: no repetition).
// Each actor keeps two: the default-event timer (its click actions; stored flat in the actor's
// dictionary) and the arrive timer (its arrive actions; stored as a dictionary of its own).
// KXAutomaticTimerActionsExecutionManager turns the settings into running timers.
//
// Stored keys: "runActionsAutomatically", "delayBeforeRunActionsAutomatically",
// "delayBetweenRepeatingActions" and "repeating" (YES only when the delay between repeats is
// above 0 and equal to the start delay). A loaded "repeating" YES marks the delay between
// repeats; it becomes the start delay, or 0.05 s when that is 0 (`resolveLoadedRepeating`).
// Main thread only.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Class.h"

#include <functional>

class KXActor;
namespace plat {
class UndoManager;
}

class KXAutomaticTimerActionsEnabledAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAutomaticTimerActionsDelayAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAutomaticTimerActionsDelayBetweenRepeatingActionsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXAutomaticTimer : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXAutomaticTimer, plat::Object)
public:
    KXAutomaticTimer() = default;
    static plat::Ref<KXAutomaticTimer> initActive(bool runActionsAutomatically);

    // Not retained.
    KXActor* actor() const { return actor_; }
    void setActor(KXActor* actor) { actor_ = actor; }

    bool runActionsAutomatically() const { return runActionsAutomatically_; }
    double delayBeforeRunActionsAutomatically() const { return delayBeforeRunActionsAutomatically_; }
    // A loaded "repeating" mark (or a negative delay) reads as the start delay, or 0.05 s when
    // that is 0, whatever order the stored keys were applied in.
    double delayBetweenRepeatingActions() const;
    bool isRepeating() const;
    // YES marks the delay between repeats for `resolveLoadedRepeating`; NO does nothing.
    void setRepeating(bool flag);

    // Undoable through the actor's object, announced (kinds 1 and 2); nothing when unchanged.
    void setRunActionsAutomatically(bool flag);
    void setDelayBeforeRunActionsAutomatically(double seconds);
    void setDelayBetweenRepeatingActions(double seconds);
    plat::UndoManager* undoManager() const;

    // Stores into / loads from a dictionary shared with others (the actor stores its
    // default-event timer flat in its own dictionary).
    void storeInto(plat::Dictionary& stored) const;
    void loadFrom(const plat::Value& stored);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

    // The loader's setters: no undo, no notice; a delay that is not a time (or a negative start
    // delay) is logged and taken as 0.
    void loadRunActionsAutomatically(bool flag);
    void loadDelayBeforeRunActionsAutomatically(double seconds);
    void loadDelayBetweenRepeatingActions(double seconds);

protected:
    ~KXAutomaticTimer() override = default;

private:
    // Makes a loaded "repeating" mark the delay it reads as.
    void resolveLoadedRepeating();
    // "repeating" is stored for a delay between repeats above 0 and equal to the start delay.
    bool storesRepeating() const;
    void changeUndoably(const char* undoName, const plat::Protocol& attribute, std::function<void()> undo,
        const std::function<void()>& change);

    KXActor* actor_ = nullptr; // not retained
    bool runActionsAutomatically_ = false;
    bool repeatingMark_ = false;
    double delayBeforeRunActionsAutomatically_ = 0;
    double delayBetweenRepeatingActions_ = 0;
};
