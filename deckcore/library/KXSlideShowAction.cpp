/*
 * Holds the settings of one slideshow run and hands them to the execution context when the action
 * starts. Every settings change, including a loaded value or an undo, goes through a setter that
 * skips equal values, registers the reverse call, and writes the field between a will-change and a
 * did-change notice. The transition needs more care than the plain values: taking one hooks this
 * action up as observer and delegate, and letting go must undo both before another is taken or the
 * action dies. Changes inside the transition are passed on as changes of the action itself.
 */
#include "deckcore/library/KXSlideShowAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXVisualUserObject.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <cmath>

// The protocols named after the string are the parents, and they mirror the C++ base classes in
// the header. A new setting needs its own protocol here and an entry in the parent list of
// KXSlideShowActionAttributes.
QUOR_DEFINE_PROTOCOL(KXSlideTransitionAttribute, "KXSlideTransitionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSlideDurationAttribute, "KXSlideDurationAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXReturnsToOriginalCardAttribute, "KXReturnsToOriginalCardAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXLoopSlideShowAttribute, "KXLoopSlideShowAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXUseClickOnExitCardAttribute, "KXUseClickOnExitCardAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSlideShowActionAttributes, "KXSlideShowActionAttributes",
    &KXSlideTransitionAttribute::protocol(), &KXSlideDurationAttribute::protocol(),
    &KXReturnsToOriginalCardAttribute::protocol(), &KXLoopSlideShowAttribute::protocol(),
    &KXUseClickOnExitCardAttribute::protocol())

namespace {

const plat::Sel& transitionChangeSelector()
{
    // The text must equal the name under which configure registers the method. Adding and removing
    // the observer both use this one selector.
    static const plat::Sel selector("KXSlideShowAction_transitionEffectChange:");
    return selector;
}

// A stored flag: a number or a boolean; anything else is left out.
void loadFlag(const plat::Value& value, const char* key, const std::function<void(bool)>& set)
{
    if (value.isNumber())
        set(value.asBool());
    else
        plat::log(plat::format("KXSlideShowAction: stored \"%@\" is no flag, left out", { plat::Value(key) }));
}

} // namespace

// Getters read the fields directly, while loading calls the public setters, so a loaded value that
// differs from the constructor's is announced and, with an undo manager, undoable.
struct KXSlideShowActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXSlideShowAction;
        c.adopt(KXSlideShowActionAttributes::protocol());
        c.method("KXSlideShowAction_transitionEffectChange:", &A::KXSlideShowAction_transitionEffectChange);
        c.key<A>(
            "slideTransition", [](const A& a) { return plat::Value(a.slideTransition_.get()); },
            [](A& a, const plat::Value& value) {
                // A rejected value leaves the transition from the constructor in place.
                if (auto* transition = value.asObject<KXTransition>())
                    a.setSlideTransition(transition);
                else
                    plat::log("KXSlideShowAction: stored \"slideTransition\" is no transition, left out");
            });
        c.key<A>(
            "slideDuration", [](const A& a) { return plat::Value(a.slideDuration_); },
            [](A& a, const plat::Value& value) {
                // The -1 sends a value that is no number down the same path as a negative
                // duration. So 0 and 2.5 are loaded, while -3, infinity and text are left out. The
                // check has to happen here because the setter takes whatever number it gets.
                const double seconds = value.isNumber() ? value.asDouble() : -1;
                if (std::isfinite(seconds) && seconds >= 0)
                    a.setSlideDuration(seconds);
                else
                    plat::log("KXSlideShowAction: stored \"slideDuration\" is no duration, left out");
            });
        c.key<A>(
            "returnsToOriginalCard", [](const A& a) { return plat::Value(a.returnsToOriginalCard_); },
            [](A& a, const plat::Value& value) {
                loadFlag(value, "returnsToOriginalCard", [&a](bool flag) { a.setReturnsToOriginalCard(flag); });
            });
        c.key<A>(
            "useClickOnExitCard", [](const A& a) { return plat::Value(a.useClickOnExitCard_); },
            [](A& a, const plat::Value& value) {
                loadFlag(value, "useClickOnExitCard", [&a](bool flag) { a.setUseClickOnExitCard(flag); });
            });
        c.key<A>(
            "loopSlideShow", [](const A& a) { return plat::Value(a.loopSlideShow_); },
            [](A& a, const plat::Value& value) {
                loadFlag(value, "loopSlideShow", [&a](bool flag) { a.setLoopSlideShow(flag); });
            });
    }
};

QUOR_DEFINE_CLASS(KXSlideShowAction, "KXSlideShowAction", &KXSlideShowActionStoring::configure)

KXSlideShowAction::KXSlideShowAction()
{
    // The fields are filled directly rather than through the setters, so creating an action
    // registers no undo and announces no settings change.
    plat::Ref<KXSlideshowAttributes> defaults = KXSlideshowAttributes::defaultSlideshowAttributes();
    takeTransition(defaults->transition());
    slideDuration_ = defaults->durationBetweenSlides();
    returnsToOriginalCard_ = true;
    // The defaults store the opposite sense: a show that stops after its end does not loop.
    // startInContext turns the flag round again.
    loopSlideShow_ = !defaults->stopsAfterEnd();
    useClickOnExitCard_ = false;
}

// The transition may outlive the action, so its observer entry and delegate must be withdrawn
// first.
KXSlideShowAction::~KXSlideShowAction() { letGoOfTransition(); }

// MARK: The transition

void KXSlideShowAction::takeTransition(KXTransition* transition)
{
    slideTransition_ = transition;
    if (!transition) return;
    // The arguments other than the priority must match those in letGoOfTransition, or the removal
    // would not name the same registration.
    transition->attributeObservingController()->addObserverSelectorOfChangesOfAttributeWithPriority(
        this, transitionChangeSelector(), KXAllAttributeChanges, &KXTransitionNameAttribute::protocol(), 0.25f);
    transition->setDelegate(this);
}

void KXSlideShowAction::letGoOfTransition()
{
    // Moving the reference out empties the field at once, yet keeps the transition alive until
    // both hooks are removed.
    plat::Ref<KXTransition> transition = std::move(slideTransition_);
    if (!transition) return;
    transition->attributeObservingController()->removeObserverSelectorOfChangesOfAttribute(
        this, transitionChangeSelector(), KXAllAttributeChanges, &KXTransitionNameAttribute::protocol());
    // The delegate is cleared only while it is still this action; one set by someone else since
    // then stays.
    if (transition->delegate() == this) transition->setDelegate(nullptr);
}

// The transition passed in plays no part: it gets the same default center that announce uses.
KXAttributeNotificationCenter* KXSlideShowAction::attributeNotificationCenterForTransition(KXTransition*)
{
    return KXAttributeNotificationCenter::defaultCenter();
}

void KXSlideShowAction::KXSlideShowAction_transitionEffectChange(KXAttributeNotification* notification)
{
    if (!notification) return;
    plat::Dictionary userInfo;
    userInfo.set(KXUnderlyingAttributeNotificationKey, plat::Value(notification));
    // The kind of change is passed through unaltered, so a will-change of the name arrives as a
    // will-change of the slide transition, and a did-change as a did-change.
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        notification->attributeChange(), &KXSlideTransitionAttribute::protocol(), this,
        plat::Value(std::move(userInfo)));
}

KXCard* KXSlideShowAction::destinationCard()
{
    KXCard* source = sourceCard();
    KXStack* stack = this->stack();
    if (!source || !stack) return nullptr;
    const size_t count = stack->quorCount();
    const size_t index = stack->indexOfQuorChild(source);
    // An index outside the stack gives null, which also covers an empty stack, where the count is
    // 0.
    if (index >= count) return nullptr;
    // With 5 cards, index 1 leads to 2, and index 4 wraps to 0. In a stack of one card the
    // destination is the source card itself.
    return plat::objectCast<KXCard>(stack->quorChildAtIndex(index + 1 < count ? index + 1 : 0));
}

// MARK: Settings

void KXSlideShowAction::announce(uint32_t change, const plat::Protocol& attribute)
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        change, &attribute, this);
}

// Without an undo manager nothing is registered, and the calling setter still carries out its
// change.
void KXSlideShowAction::registerUndo(const char* name, std::function<void()> undo)
{
    plat::UndoManager* manager = undoManager();
    if (!manager) return;
    manager->registerUndo(this, std::move(undo));
    manager->setActionName(KXLocalizedUndoActionName(name));
}

void KXSlideShowAction::setSlideTransition(KXTransition* transition)
{
    // Refusing null keeps a caller from emptying the field, and refusing the current transition
    // avoids unhooking and rehooking it for nothing.
    if (!transition || transition == slideTransition_.get()) return;
    plat::Ref<KXSlideShowAction> keep(this);
    // The closure holds a counted reference to the old transition, which keeps it available for
    // undo after letGoOfTransition drops the action's own.
    registerUndo("Set Slide Transition", [keep, old = slideTransition_] { keep->setSlideTransition(old.get()); });
    announce(KXAttributeWillChange, KXSlideTransitionAttribute::protocol());
    // The field is null between these two calls. Both notices lie outside that gap, so observers
    // of the will-change still read the old transition and those of the did-change read the new
    // one.
    letGoOfTransition();
    takeTransition(transition);
    announce(KXAttributeDidChange, KXSlideTransitionAttribute::protocol());
}

void KXSlideShowAction::setSlideDuration(double seconds)
{
    if (seconds == slideDuration_) return;
    plat::Ref<KXSlideShowAction> keep(this);
    // Going from 3 to 5 seconds registers a call with 3; when that runs, the setter registers 5 in
    // turn, so the step can be reversed again.
    registerUndo("Set Slide Duration", [keep, old = slideDuration_] { keep->setSlideDuration(old); });
    announce(KXAttributeWillChange, KXSlideDurationAttribute::protocol());
    slideDuration_ = seconds;
    announce(KXAttributeDidChange, KXSlideDurationAttribute::protocol());
}

void KXSlideShowAction::setReturnsToOriginalCard(bool flag)
{
    // Leaving before registerUndo keeps an unchanged flag from adding an empty undo step.
    if (flag == returnsToOriginalCard_) return;
    plat::Ref<KXSlideShowAction> keep(this);
    registerUndo(
        "Set Return to Original Card", [keep, old = returnsToOriginalCard_] { keep->setReturnsToOriginalCard(old); });
    announce(KXAttributeWillChange, KXReturnsToOriginalCardAttribute::protocol());
    returnsToOriginalCard_ = flag;
    announce(KXAttributeDidChange, KXReturnsToOriginalCardAttribute::protocol());
}

void KXSlideShowAction::setLoopSlideShow(bool flag)
{
    if (flag == loopSlideShow_) return;
    plat::Ref<KXSlideShowAction> keep(this);
    registerUndo("Set Loop Slide Show", [keep, old = loopSlideShow_] { keep->setLoopSlideShow(old); });
    announce(KXAttributeWillChange, KXLoopSlideShowAttribute::protocol());
    loopSlideShow_ = flag;
    announce(KXAttributeDidChange, KXLoopSlideShowAttribute::protocol());
}

void KXSlideShowAction::setUseClickOnExitCard(bool flag)
{
    if (flag == useClickOnExitCard_) return;
    plat::Ref<KXSlideShowAction> keep(this);
    // The old value is copied into the closure before the field is overwritten below.
    registerUndo("Set Use Click on Exit Card", [keep, old = useClickOnExitCard_] { keep->setUseClickOnExitCard(old); });
    announce(KXAttributeWillChange, KXUseClickOnExitCardAttribute::protocol());
    useClickOnExitCard_ = flag;
    announce(KXAttributeDidChange, KXUseClickOnExitCardAttribute::protocol());
}

// MARK: Running

void KXSlideShowAction::startInContext(KXActionExecutionContext* context)
{
    // Holds the action until the end of the run, even if starting the show or reporting the finish
    // drops other references to it.
    plat::Ref<KXSlideShowAction> keep(this);
    if (context && !context->isSlideshow()) {
        auto settings = plat::make<KXSlideshowAttributes>();
        settings->setTransition(slideTransition_.get());
        settings->setDurationBetweenSlides(slideDuration_);
        // Not a setting of the action: its shows always advance on their own.
        settings->setStartsNextSlideAutomatically(true);
        settings->setStopsAfterEnd(!loopSlideShow_);
        settings->setUseClickOnExitCard(useClickOnExitCard_);
        settings->setReturnsToOriginalCard(returnsToOriginalCard_);
        context->startSlideshowWithAttributes(plat::Value(settings.get()));
    }
    // Reached on every path, also with a null context or a show already running, so whoever waits
    // for this action is not held up by the length of the show.
    notifyDidFinish();
}

std::vector<std::string> KXSlideShowAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // Each name must match a key registered in configure. The base's keys stay in front.
    extraAppendKeys(
        keys, { "slideTransition", "slideDuration", "returnsToOriginalCard", "useClickOnExitCard", "loopSlideShow" });
    return keys;
}
