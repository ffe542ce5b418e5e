/*
 * Scrolls text views of a card by themselves, at a pace in steps per second, until a text reaches
 * its end, the step limit passes, a scrolled view is clicked or the action is stopped. A start
 * picks the views, prepares them and sets a repeating timer, and a tick works out the positions
 * anew from the time since the start. The timer, its start time and the list of prepared views
 * make up the state of a run; they are taken down before the end is told. Setters are undoable and
 * announced, while loading writes the fields directly.
 */
#include "deckcore/library/KXAutoScrollAction.h"

#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/text/KXInteractiveTextViewObject.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_PROTOCOL(KXAutoScrollNumberOfStepsAttribute, "KXAutoScrollNumberOfStepsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXAutoScrollStepsPerSecondAttribute, "KXAutoScrollStepsPerSecondAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXAutoScrollScrollAmountAttribute, "KXAutoScrollScrollAmountAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXAutoScrollScrollDirectionAttribute, "KXAutoScrollScrollDirectionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXAutoScrollIgnoreMouseClicksAttribute, "KXAutoScrollIgnoreMouseClicksAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXAutoScrollActionAttributes, "KXAutoScrollActionAttributes",
    &KXAutoScrollNumberOfStepsAttribute::protocol(), &KXAutoScrollStepsPerSecondAttribute::protocol(),
    &KXAutoScrollScrollAmountAttribute::protocol(), &KXAutoScrollScrollDirectionAttribute::protocol(),
    &KXAutoScrollIgnoreMouseClicksAttribute::protocol())

namespace {

// One thirtieth of a second in single precision, as the run's timer has it.
constexpr double kTickInterval = double(1.0f / 30.0f);

// Within 0.05 % of the end (a zero magnitude counting as 1).
bool isAtEnd(double position) { return position >= 1 - 0.0005 * std::max(1.0, std::fabs(position)); }

// A stored count: a whole number from 0 within 32 bits (a text of one too).
std::optional<int32_t> storedCount(const plat::Value& value, const char* what)
{
    // A missing key is normal and gives no log line, unlike a value of the wrong kind.
    if (value.isNull()) return std::nullopt;
    // Other kinds of value become NAN, so the check below turns them away along with 2.5, -1 and
    // 3000000000.
    const double number = value.isString() || value.isNumber() ? value.asDouble() : NAN;
    if (!std::isfinite(number) || number != std::trunc(number) || number < 0 || number > INT32_MAX) {
        plat::logFormat("An auto-scroll action's stored %@ %@ is no count: the default stays.", { what, value });
        return std::nullopt;
    }
    // The cast relies on the range check above: converting a double that does not fit into int32_t
    // is undefined.
    return int32_t(number);
}

// Reads a flag from a bool, a number or a text. A missing value gives nothing silently, other
// kinds give nothing with a log line, and the caller then leaves its field alone.
std::optional<bool> storedFlag(const plat::Value& value)
{
    if (value.isBool() || value.isNumber()) return value.asBool();
    if (value.isString()) return value.asString() == "YES" || value.asString() == "true" || value.asInt() != 0;
    if (!value.isNull())
        plat::logFormat("An auto-scroll action's stored flag %@ is no flag: the default stays.", { value });
    return std::nullopt;
}

KXSystemTextViewAttributes* textView(KXNode* node) { return plat::query<KXSystemTextViewAttributes>(node); }

// May be null; the callers then leave out the begin and end of the continuous change but still
// scroll the view.
KXAttributeObserving* observingController(KXNode* node)
{
    auto* attributes = plat::query<KXAttributes>(node);
    return attributes ? attributes->attributeObservingController() : nullptr;
}

} // namespace

// Describes the class to the storing system. The readers assign the fields without the setters, so
// loading an action registers no undo and announces no change.
struct KXAutoScrollActionStoring {
    static void count(plat::Class& c, const char* key, int32_t KXAutoScrollAction::*field)
    {
        using A = KXAutoScrollAction;
        // The closures hold the key as a bare pointer, so it must outlive the class description;
        // the string literals passed below do.
        c.key<A>(
            key, [field](const A& a) { return plat::Value(int64_t(a.*field)); },
            [field, key](A& a, const plat::Value& value) {
                if (std::optional<int32_t> read = storedCount(value, key)) a.*field = *read;
            });
    }
    static void configure(plat::Class& c)
    {
        using A = KXAutoScrollAction;
        c.adopt(KXAutoScrollActionAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        count(c, "numberOfSteps", &A::numberOfSteps_);
        count(c, "stepsPerSecond", &A::stepsPerSecond_);
        count(c, "scrollAmount", &A::scrollAmount_);
        count(c, "scrollUnits", &A::scrollUnits_);
        count(c, "scrollDirection", &A::scrollDirection_);
        c.key<A>(
            "ignoreMouseClicks", [](const A& a) { return plat::Value(a.ignoreMouseClicks_); },
            [](A& a, const plat::Value& value) {
                if (std::optional<bool> flag = storedFlag(value)) a.ignoreMouseClicks_ = *flag;
            });
    }
};

QUOR_DEFINE_CLASS(KXAutoScrollAction, "KXAutoScrollAction", &KXAutoScrollActionStoring::configure)

KXAutoScrollAction::~KXAutoScrollAction()
{
    // Registration is keyed by this object's address, so it has to be removed before the address
    // goes away.
    stopObservingClicks();
    if (timer_) timer_->invalidate();
    for (const auto& entry : prepared_) entry.second->invalidate();
}

// MARK: Settings

template <class T>
void KXAutoScrollAction::setUndoably(T KXAutoScrollAction::*field, T value, const char* undoName,
    const plat::Protocol& attribute, void (KXAutoScrollAction::*setter)(T))
{
    // An unchanged value leaves no empty step on the undo stack and wakes no observer.
    if (this->*field == value) return;
    plat::Ref<KXAutoScrollAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // The undo calls the public setter, which comes back here and registers the opposite
        // change, and that gives redo. Going from 5 to 8 registers a call with 5; undoing it
        // registers one with 8. The closure owns the action, so it outlives its removal from a
        // card while the undo entry exists.
        manager->registerUndo(this, [keep, setter, old = this->*field] { ((*keep).*setter)(old); });
        manager->setActionName(KXLocalizedUndoActionName(undoName));
    }
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    // Sent before the assignment, so an observer of the coming change can still read the old
    // value.
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeWillChange, &attribute, this);
    this->*field = value;
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &attribute, this);
}

void KXAutoScrollAction::setNumberOfSteps(int32_t steps)
{
    setUndoably(&KXAutoScrollAction::numberOfSteps_, steps, "Set Number of Steps",
        KXAutoScrollNumberOfStepsAttribute::protocol(), &KXAutoScrollAction::setNumberOfSteps);
}

void KXAutoScrollAction::setStepsPerSecond(int32_t steps)
{
    setUndoably(&KXAutoScrollAction::stepsPerSecond_, steps, "Set Steps Per Second",
        KXAutoScrollStepsPerSecondAttribute::protocol(), &KXAutoScrollAction::setStepsPerSecond);
}

void KXAutoScrollAction::setScrollAmount(int32_t amount)
{
    setUndoably(&KXAutoScrollAction::scrollAmount_, amount, "Set Scroll Amount",
        KXAutoScrollScrollAmountAttribute::protocol(), &KXAutoScrollAction::setScrollAmount);
}

// Units share the attribute and the undo name of the scroll amount, so observers of that attribute
// hear of both.
void KXAutoScrollAction::setScrollUnits(int32_t units)
{
    setUndoably(&KXAutoScrollAction::scrollUnits_, units, "Set Scroll Amount",
        KXAutoScrollScrollAmountAttribute::protocol(), &KXAutoScrollAction::setScrollUnits);
}

void KXAutoScrollAction::setScrollDirection(int32_t direction)
{
    setUndoably(&KXAutoScrollAction::scrollDirection_, direction, "Set Scroll Direction",
        KXAutoScrollScrollDirectionAttribute::protocol(), &KXAutoScrollAction::setScrollDirection);
}

void KXAutoScrollAction::setIgnoreMouseClicks(bool flag)
{
    setUndoably(&KXAutoScrollAction::ignoreMouseClicks_, flag, "Set Ignore Mouse Clicks",
        KXAutoScrollIgnoreMouseClicksAttribute::protocol(), &KXAutoScrollAction::setIgnoreMouseClicks);
}

// MARK: The text views

std::vector<KXNode*> KXAutoScrollAction::textViews()
{
    std::vector<KXNode*> views;
    // Chosen identifiers come first, then names, then the first text view of the card. A choice
    // that matches nothing gives an empty list and does not fall through to the next way.
    if (!textViewUIDs().empty()) {
        auto* access = plat::query<KXUserObjectUIDBasedAccess>(card());
        if (!access) return views;
        for (const auto& uid : textViewUIDs()) {
            KXNode* child = access->childWithUID(uid.get());
            // Identifiers that lead to something other than a text view are dropped, and a view
            // reached twice is listed once, so it is not prepared twice.
            if (textView(child) && std::find(views.begin(), views.end(), child) == views.end()) views.push_back(child);
        }
        return views;
    }
    std::vector<KXNode*> all = KXDeepTextViewsOfCard(card());
    if (!textViewNames().empty()) {
        // Walks the views, not the names: two views of the same name are both taken, in the order
        // of the card's list.
        for (KXNode* view : all) {
            auto* object = plat::query<KXObjectAttributes>(view);
            const std::vector<std::string>& names = textViewNames();
            if (object && std::find(names.begin(), names.end(), object->quorName()) != names.end())
                views.push_back(view);
        }
        return views;
    }
    if (!all.empty()) views.push_back(all.front());
    return views;
}

// The cast is needed because textViews() is not const. The answer is worked out on each call, so
// it follows changes to the card.
bool KXAutoScrollAction::isValid() const { return !const_cast<KXAutoScrollAction*>(this)->textViews().empty(); }

// MARK: Running

void KXAutoScrollAction::startInContext(KXActionExecutionContext*)
{
    plat::Ref<KXAutoScrollAction> keep(this);
    // A start during a run begins afresh: the old timer goes and the old views are restored, so
    // prepared_ does not list a view from both runs. No finish is told for the run cut short.
    invalidateTimer();
    restoreTextViewParameters();
    if (!observingClicks_) {
        // The notification center keeps this closure, so a strong reference would hold the action
        // alive until the observer is removed.
        plat::WeakRef<KXAutoScrollAction> weakSelf(this);
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [weakSelf](const plat::Notification& notification) {
                if (plat::Ref<KXAutoScrollAction> self = weakSelf.lock())
                    self->textViewPerformedClick(notification.object());
            },
            KXTextViewDidPerformClickNotification);
        observingClicks_ = true;
    }
    for (KXNode* view : textViews()) prepareSystemTextView(view);
    if (prepared_.empty()) {
        // Nothing to scroll: a run without a step limit would never end.
        plat::log("An auto-scroll action finds no text view on its card: it ends at once.");
        finish();
        return;
    }
    // Taken after the preparation, so the time that took does not count as scrolling.
    timerStart_ = plat::Clock::now().sinceReferenceDate;
    timePassed_ = 0;
    plat::WeakRef<KXAutoScrollAction> weakSelf(this);
    timer_ = plat::Timer::make(plat::Date { *timerStart_ + kTickInterval }, kTickInterval, [weakSelf](plat::Timer*) {
        if (plat::Ref<KXAutoScrollAction> self = weakSelf.lock()) self->fireTimer();
    });
    // Ticks come while the run loop is in its default mode. Positions follow the clock, so the
    // first tick after a pause catches up.
    plat::RunLoop::current()->addTimer(timer_.get(), plat::DefaultRunLoopMode);
}

void KXAutoScrollAction::prepareSystemTextView(KXNode* view)
{
    KXSystemTextViewAttributes* attributes = textView(view);
    if (!attributes) return;
    plat::Ref<KXNode> keep(view);
    KXAttributeObserving* controller = observingController(view);
    if (scrollDirection_ == kHorizontal) {
        if (controller)
            controller->beginContinuousChangeOfAttribute(&KXSystemTextViewHorizontalScrollPostionAttribute::protocol());
        // restoreSystemTextView reads this flag later to tell which way the view was prepared.
        attributes->setScrollsHorizontally(true);
        // A view left at its end by an earlier run goes back to the start at once, without waiting
        // for the first tick.
        if (isAtEnd(attributes->horizontalScrollPosition())) attributes->setHorizontalScrollPosition(0);
    } else {
        if (controller)
            controller->beginContinuousChangeOfAttribute(&KXSystemTextViewVerticalScrollPositionAttribute::protocol());
        if (isAtEnd(attributes->verticalScrollPosition())) attributes->setVerticalScrollPosition(0);
    }
    plat::WeakRef<KXAutoScrollAction> weakSelf(this);
    // A change of this view's hidden attribute during the run, either way, stops the whole action.
    auto observer = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [weakSelf](KXAttributeNotification*) {
            if (plat::Ref<KXAutoScrollAction> self = weakSelf.lock()) self->stop(nullptr);
        },
        KXAttributeDidChange, &KXCardObjectHiddenAttribute::protocol(), view, -0.25f);
    // Holding the view here keeps it alive for the run, and the entry is what makes
    // restoreTextViewParameters undo the preparation.
    prepared_.emplace_back(keep, std::move(observer));
}

void KXAutoScrollAction::restoreSystemTextView(KXNode* view)
{
    KXSystemTextViewAttributes* attributes = textView(view);
    KXAttributeObserving* controller = observingController(view);
    // Goes by the view's own flag and not by scrollDirection_, so a direction edited during the
    // run does not end the wrong continuous change.
    if (attributes && attributes->scrollsHorizontally()) {
        if (controller)
            controller->endContinuousChangeOfAttribute(&KXSystemTextViewHorizontalScrollPostionAttribute::protocol());
        attributes->setScrollsHorizontally(false);
    } else if (controller) {
        controller->endContinuousChangeOfAttribute(&KXSystemTextViewVerticalScrollPositionAttribute::protocol());
    }
}

void KXAutoScrollAction::restoreTextViewParameters()
{
    // Taken first: restoring announces changes, whose observers may stop the action again.
    auto prepared = std::move(prepared_);
    prepared_.clear();
    for (const auto& [view, observer] : prepared) {
        // Invalidated before the view is touched, so a change made by the restoring cannot come
        // back through it as a stop.
        observer->invalidate();
        restoreSystemTextView(view.get());
    }
}

void KXAutoScrollAction::fireTimer()
{
    // A tick that arrives after the run was taken down does nothing.
    if (!timer_ || !timerStart_) return;
    plat::Ref<KXAutoScrollAction> keep(this);
    // Measured from the start instead of adding up intervals, so late or lost ticks do not slow
    // the scrolling.
    timePassed_ = plat::Clock::now().sinceReferenceDate - *timerStart_;
    std::vector<plat::Ref<KXNode>> views;
    // The loop below needs its own list: a text reaching its end empties prepared_ in the middle
    // of it.
    for (const auto& entry : prepared_) views.push_back(entry.first);
    for (const auto& view : views) {
        if (scrollDirection_ != kVertical)
            scrollTextViewHorizontally(view.get());
        else
            scrollTextViewVertically(view.get());
        if (!timer_) return; // the end of a text ended the run
    }
    // Zero steps means no limit. With 10 steps at 4 per second the run ends at the first tick
    // after 2.5 seconds, once that tick has scrolled the views.
    if (numberOfSteps_ != 0 && float(double(stepsPerSecond_) * timePassed_) > float(numberOfSteps_)) {
        invalidateTimer();
        restoreTextViewParameters();
        finish();
    }
}

void KXAutoScrollAction::scrollTextViewVertically(KXNode* view)
{
    auto* flags = plat::query<KXCardObjectAttributes>(view);
    KXSystemTextViewAttributes* attributes = textView(view);
    // A hidden view is passed over and does not end the run for the others.
    if (!flags || flags->isHiddenInPlayer() || !attributes) return;
    // Steps done so far, fractions included: 2 per second for 3.2 seconds gives 6.4.
    const float elapsed = float(double(stepsPerSecond_) * timePassed_);
    const double total = attributes->totalScrollAmountInPixels();
    float position = 0;
    // Pixel scrolling uses the fraction and so moves smoothly: 6 steps of 50 pixels over a total
    // of 600 give position 0.5.
    if (scrollUnits_ == kPixels) {
        // Nothing to scroll counts as the end.
        position = total > 0 ? float(double(elapsed) * scrollAmount_ / total) : 1.0f;
    } else if (scrollUnits_ == kLines) {
        // A total of nearly zero would spoil the division below, so it counts as the end.
        // Otherwise the steps are cut to whole lines: 6.4 steps scroll by the height of the first
        // 6 line fragments, and scrollAmount_ plays no part.
        if (std::fabs(total) <= 0.0005 * std::max(1.0, std::fabs(total)))
            position = 1;
        else
            position = float(attributes->heightOfFirstLineFragments(uint64_t(std::max(0.0f, elapsed))) / total);
    }
    // The tolerance catches a position just short of 1, such as 0.9997, and the view is then set
    // exactly to its end. The first view to get there ends the run for the others too.
    if (isAtEnd(position)) {
        attributes->setVerticalScrollPosition(1.0);
        stopScrolling();
        return;
    }
    attributes->setVerticalScrollPosition(position);
}

void KXAutoScrollAction::scrollTextViewHorizontally(KXNode* view)
{
    auto* flags = plat::query<KXCardObjectAttributes>(view);
    KXSystemTextViewAttributes* attributes = textView(view);
    if (!flags || flags->isHiddenInPlayer() || !attributes) return;
    const double total = attributes->totalScrollAmountInPixels();
    // Widened to 64 bits because the product of two 32-bit settings can overflow. An amount of 20
    // at 5 steps per second moves 100 pixels a second, so after 3 seconds a total of 600 is at
    // 0.5. With nothing to scroll, 2 lies past the end and stops the run. The units are not
    // consulted here.
    const float position
        = total > 0 ? float(double(int64_t(scrollAmount_) * stepsPerSecond_) * timePassed_ / total) : 2.0f;
    if (position > 1) {
        stopScrolling();
        return;
    }
    attributes->setHorizontalScrollPosition(position);
}

// The ending the action reaches by itself or through a click, as against stop(), which comes from
// outside and hands over to the base class.
void KXAutoScrollAction::stopScrolling()
{
    // Listeners told of the finish may drop the last outside reference.
    plat::Ref<KXAutoScrollAction> keep(this);
    invalidateTimer();
    restoreTextViewParameters();
    finish();
}

void KXAutoScrollAction::invalidateTimer()
{
    // Emptying timer_ comes first, since a null timer_ is how the tick and the click handler know
    // that no run is on.
    if (plat::Ref<plat::Timer> timer = std::move(timer_)) timer->invalidate();
    timerStart_.reset();
}

void KXAutoScrollAction::stopObservingClicks()
{
    // The flag mirrors the registration, so the several ways a run can end may each call this.
    if (!observingClicks_) return;
    plat::NotificationCenter::defaultCenter().removeObserver(this, KXTextViewDidPerformClickNotification);
    observingClicks_ = false;
}

void KXAutoScrollAction::finish()
{
    // Done before the finish is told: a listener may start the action again at once, and the
    // observer of that new run must not be removed here.
    stopObservingClicks();
    notifyDidFinish();
}

void KXAutoScrollAction::stop(plat::Object* sender)
{
    plat::Ref<KXAutoScrollAction> keep(this);
    invalidateTimer();
    restoreTextViewParameters();
    stopObservingClicks();
    KXTextViewProcessingAction::stop(sender);
}

void KXAutoScrollAction::textViewPerformedClick(plat::Object* clicked)
{
    // The notification is observed for text views in general, so the loop below lets only clicks
    // in views of this run count.
    if (ignoreMouseClicks_ || !timer_) return;
    for (const auto& entry : prepared_)
        if (entry.first.get() == clicked) {
            stopScrolling();
            // Leaving at once is required: stopScrolling() has emptied the list being walked.
            return;
        }
}

// MARK: Storing and web export

std::vector<std::string> KXAutoScrollAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXTextViewProcessingAction::keysForExtraStoringWithCodingContext(context);
    // These names must match the keys registered in configure(), or a setting would not be stored
    // under the key it is read from.
    extraAppendKeys(keys,
        { "numberOfSteps", "stepsPerSecond", "scrollAmount", "scrollUnits", "scrollDirection", "ignoreMouseClicks" });
    return keys;
}

plat::Value KXAutoScrollAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    // An action with no text view to scroll exports an empty value.
    if (!isValid()) return {};
    plat::Value dictionary = KXTextViewProcessingAction::HTML5DictionaryRepresentationInContext(context);
    if (!dictionary.isDictionary()) return dictionary;
    plat::Dictionary& d = dictionary.mutableDictionary();
    // Just the first chosen view is exported. Views found by name or by default set no "object"
    // here.
    if (!textViewUIDs().empty()) d.set("object", textViewUIDs().front()->stringValue());
    // The settings go out as text, numbers in decimal and the flag as "1" or "0".
    d.set("numberOfSteps", std::to_string(numberOfSteps_));
    d.set("stepsPerSecond", std::to_string(stepsPerSecond_));
    d.set("isIgnoreMouseClicks", ignoreMouseClicks_ ? "1" : "0");
    d.set("scrollingSetup", std::to_string(scrollUnits_));
    // The amount has a meaning only in pixels, since line scrolling moves one line a step.
    if (scrollUnits_ == kPixels) d.set("pixelsAmount", std::to_string(scrollAmount_));
    d.set("scrollDirection", std::to_string(scrollDirection_));
    return dictionary;
}
