/*
 * Shows a named composition through the execution context and turns the end of that show into the
 * action's own finish. A set context_ marks a run: it is stored just before the observer is added
 * and taken away first when the run ends, so an end by notification, by stop or by a show that
 * never began posts one finish. Path animations paused at the start are resumed on that same end
 * path. Mode and duration also travel between stored keys, the exchange element and the web
 * dictionary; loading and import go through the undoable setters.
 */
#include "deckcore/library/KXStarFieldAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/model/KXGraphicComposition.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

QUOR_DEFINE_PROTOCOL(KXStarFieldDurationAttribute, "KXStarFieldDurationAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXStarFieldDurationModeAttribute, "KXStarFieldDurationModeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXStarFieldActionAttributes, "KXStarFieldActionAttributes",
    &KXStarFieldDurationAttribute::protocol(), &KXStarFieldDurationModeAttribute::protocol())

namespace {

constexpr const char* kStarsName = "Stars";

// A number from a stored value or an element's text; nothing when there is none.
std::optional<double> numberOf(const plat::Value& value)
{
    if (value.isNumber()) return value.asDouble();
    if (!value.isString()) return std::nullopt;
    const std::string& text = value.asString();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // strtod stops at the first character that does not fit: "3.5s" gives 3.5, while "abc" leaves
    // end at the start and gives nothing. It reports a range error only through errno, which is
    // why errno is cleared first; "1e999" is refused that way.
    if (end == text.c_str() || errno) return std::nullopt;
    return parsed;
}

std::optional<int32_t> modeOf(const plat::Value& value)
{
    std::optional<double> number = numberOf(value);
    // numberOf lets "inf" and "nan" through, and casting a double outside the int32_t range is
    // undefined, so both are refused before the cast. The cast drops the fraction: 1.9 gives mode
    // 1.
    if (!number || !std::isfinite(*number) || *number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
    return int32_t(*number);
}

} // namespace

struct KXStarFieldActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXStarFieldAction;
        c.adopt(KXStarFieldActionAttributes::protocol());
        c.key<A>(
            "starFieldDurationMode", [](const A& a) { return plat::Value(int64_t(a.mode_)); },
            [](A& a, const plat::Value& value) {
                // A null value is not treated as damage: the mode stays as it is and nothing is
                // logged.
                if (value.isNull()) return;
                if (std::optional<int32_t> mode = modeOf(value))
                    a.setStarFieldDurationMode(*mode);
                else
                    plat::logFormat("A star field's mode %@ is no number: it shows until a click.",
                        { value.description().substr(0, 40) });
            });
        c.key<A>(
            "starFieldDuration", [](const A& a) { return plat::Value(a.duration_); },
            [](A& a, const plat::Value& value) {
                if (value.isNull()) return;
                if (std::optional<double> seconds = numberOf(value))
                    a.setStarFieldDuration(*seconds);
                else
                    plat::logFormat("A star field's duration %@ is no number: it lasts %g s.",
                        { value.description().substr(0, 40), a.duration_ });
            });
    }
};

QUOR_DEFINE_CLASS(KXStarFieldAction, "KXStarFieldAction", &KXStarFieldActionStoring::configure)

KXStarFieldAction::~KXStarFieldAction()
{
    // The observer's block captures this without a reference, so it must not outlive the action.
    // Only a run has an observer, and context_ tells whether there is one.
    if (context_)
        plat::NotificationCenter::defaultCenter().removeObserver(
            this, KXActionExecutionContextGraphicCompositionDidEndNotification);
}

void KXStarFieldAction::setStarFieldDurationMode(int32_t mode)
{
    if (mode == mode_) return;
    plat::Ref<KXStarFieldAction> keep(this);
    // The undo block holds the action through keep and restores the old mode through this same
    // setter.
    KXChangeActionSetting(
        this, "Set Star Field Mode", [keep, old = mode_] { keep->setStarFieldDurationMode(old); },
        { &KXStarFieldDurationModeAttribute::protocol() }, [&] { mode_ = mode; });
}

void KXStarFieldAction::setStarFieldDuration(double seconds)
{
    // Compared exactly; a NaN is never equal, so it is refused here rather than stored anew on
    // every call.
    if (seconds == duration_ || (std::isnan(seconds) && std::isnan(duration_))) return;
    plat::Ref<KXStarFieldAction> keep(this);
    KXChangeActionSetting(
        this, "Set Star Field Duration", [keep, old = duration_] { keep->setStarFieldDuration(old); },
        { &KXStarFieldDurationAttribute::protocol() }, [&] { duration_ = seconds; });
}

std::string KXStarFieldAction::stringForXMLStoringFromStarFieldDurationType(int32_t mode)
{
    return mode == LimitedDuration ? "Limited" : "Unlimited";
}

int32_t KXStarFieldAction::starFieldDurationModeFromStringForXMLStoring(const std::string& text)
{
    return text == "Limited" ? LimitedDuration : UnlimitedDuration;
}

void KXStarFieldAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXStarFieldAction> keep(this);
    plat::Ref<KXGraphicComposition> stars = KXGraphicComposition::compositionNamed(kStarsName);
    // Tested before anything is paused or stopped, so this way out has nothing to resume. A start
    // during a run also lands here and leaves the running show alone.
    if (context_ || !context || context->isTransitionPlaying() || !stars) {
        notifyDidFinish();
        return;
    }
    // Unlimited: no time limit but the largest finite one, and a click ends it. Limited: the
    // stored time, clicks ignored. Anything else: no time at all.
    double seconds = 0;
    bool stopOnMouseClick = false;
    switch (mode_) {
    case UnlimitedDuration:
        seconds = std::numeric_limits<double>::max();
        stopOnMouseClick = true;
        break;
    case LimitedDuration:
        seconds = duration_;
        break;
    default:
        break;
    }
    // Matched by the resume in the handler for the end of the show.
    context->pauseAllPlayAnimationActions();
    // The stars take the place of any composition showing (whose action then finishes).
    if (context->isGraphicCompositionPlaying()) context->stopGraphicComposition();

    // Stored only after the earlier composition was stopped, so the end of that one is not taken
    // for the end of this run. It must be set before the show begins, or an end within that call
    // would find no run to finish.
    context_ = context;
    // Bound to this context, so a composition ending in another context does not finish the run.
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const plat::Notification&) {
            // The handler drops the observation and posts the finish; this reference keeps the
            // action alive until it returns.
            plat::Ref<KXStarFieldAction> held(this);
            KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop();
        },
        KXActionExecutionContextGraphicCompositionDidEndNotification, context);
    // If the show ends inside this call, the handler has already emptied context_ and the check
    // below does nothing.
    context->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(stars.get(), seconds, stopOnMouseClick);
    // Without a player view the show neither starts nor ends: nothing would ever finish the run.
    if (context_ && !context->isGraphicCompositionPlaying())
        KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop();
}

void KXStarFieldAction::stop(plat::Object* sender)
{
    // Without a run of its own the action must not stop the context's composition, which may
    // belong to another action.
    if (!context_) {
        KXNBAAction::stop(sender);
        return;
    }
    plat::Ref<KXStarFieldAction> keep(this);
    // The handler gives up context_ while stopGraphicComposition is still at work; this second
    // reference keeps the context alive through its own call.
    plat::Ref<KXActionExecutionContext> context = context_;
    // The end of the show finishes the run; the finish is posted once, not again by the stop.
    context->stopGraphicComposition();
    // Still set when no end notification came, for instance because nothing was showing; the run
    // is then finished here.
    if (context_) KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop();
}

void KXStarFieldAction::KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop()
{
    // A second call finds context_ empty and returns, which keeps the finish to one per run.
    if (!context_) return;
    // Taken before the finish is posted, so isRunning() is already false for its observers and one
    // of them can start the action again.
    plat::Ref<KXActionExecutionContext> context = std::move(context_);
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, KXActionExecutionContextGraphicCompositionDidEndNotification);
    context->resumeAllPlayAnimationActions();
    notifyDidFinish();
}

KXXMLElement KXStarFieldAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    element.setAttribute("starFieldDurationMode", stringForXMLStoringFromStarFieldDurationType(mode_));
    // Any mode but the limited one writes no duration, so reading such an element back leaves the
    // duration as it was. Two decimals are kept: 1.239 is written as 1.24.
    if (mode_ == LimitedDuration) element.setAttribute("starFieldDuration", plat::format("%.2f", { duration_ }));
    return element;
}

void KXStarFieldAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    const std::string* mode = element.attribute("starFieldDurationMode");
    // A missing attribute counts as unlimited, so an import sets the mode either way.
    setStarFieldDurationMode(starFieldDurationModeFromStringForXMLStoring(mode ? *mode : std::string()));
    const std::string* text = element.attribute("starFieldDuration");
    if (!text) return;
    if (std::optional<double> seconds = numberOf(plat::Value(*text)))
        setStarFieldDuration(*seconds);
    else
        plat::logFormat(
            "An actStarField element's starFieldDuration \"%@\" is no number: left out.", { text->substr(0, 40) });
}

plat::Value KXStarFieldAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return representation;
    plat::Dictionary& dictionary = representation.mutableDictionary();
    // Modes other than 0 and 1 part ways between the two forms: mode 2 is limited here but
    // "Unlimited" in the exchange element.
    dictionary.set("starFieldDurationMode", mode_ ? "KXLimitedDurationMode" : "KXUnlimitedDurationMode");
    // Written as text in either mode, unlike in the exchange element: 5 becomes "5.0".
    dictionary.set("starFieldDuration", plat::format("%.1f", { duration_ }));
    return representation;
}

std::vector<std::string> KXStarFieldAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // These names must match the keys registered in configure.
    extraAppendKeys(keys, { "starFieldDurationMode", "starFieldDuration" });
    return keys;
}
