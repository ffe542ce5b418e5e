/*
 * Runs, stores and exchanges two card actions: one holds up its queue on a run-loop timer, the
 * other sends a transport command to the card's movie. Stored values and exchange text are checked
 * by small helpers, then go through the setters, which hand KXChangeActionSetting an undo closure
 * and the change. A run opens in startInContext and may stay open after it returns; timer_ and
 * waiting_ mark such a run. Both are cleared before listeners hear of the end, so a late second
 * report finds nothing to finish.
 */
#include "deckcore/library/KXPauseAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/model/KXCard.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

QUOR_DEFINE_PROTOCOL(KXPauseDurationAttribute, "KXPauseDurationAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMovieCommandAttribute, "KXMovieCommandAttribute", &KXAttribute::protocol())

namespace {

// Caps the timer's wait only; the setting keeps its value. A pause of 200000 s is stored and
// exported as such but waits 86400 s.
constexpr double kLongestWait = 86400; // a day

// A duration from a stored value or an element's text; nothing when it is no time.
std::optional<double> durationOf(const plat::Value& value)
{
    // Starting from NaN lets values of other kinds and failed parses fall into the one test at the
    // end.
    double seconds = std::numeric_limits<double>::quiet_NaN();
    if (value.isNumber()) {
        seconds = value.asDouble();
    } else if (value.isString()) {
        const std::string& text = value.asString();
        char* end = nullptr;
        errno = 0;
        const double parsed = std::strtod(text.c_str(), &end);
        // The start of the text is enough: "2.5 s" gives 2.5, while "abc" moves end nowhere and is
        // refused. strtod does not clear errno itself, so it is zeroed first; "1e999" then shows
        // as a range error. "inf" and "nan" parse without error and are caught below.
        if (end != text.c_str() && !errno) seconds = parsed;
    }
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

// A command from a stored value: a whole 32-bit number.
std::optional<int32_t> commandOf(const plat::Value& value)
{
    if (!value.isNumber() && !value.isString()) return std::nullopt;
    const double number = value.asDouble();
    // The range must be tested before the cast, since converting a double outside int32_t is
    // undefined. 2.5 is refused, but 7 passes although no command has that number; startInContext
    // then simply ends the run.
    if (!std::isfinite(number) || number != std::floor(number) || number < INT32_MIN || number > INT32_MAX)
        return std::nullopt;
    return int32_t(number);
}

// Indexed by the Command values 0 to 5, so the order here must follow the enum. Both name
// conversions depend on it.
const char* const kCommandNames[] = { "play", "stop", "stepForward", "stepBack", "reset", "playPause" };

} // namespace

// MARK: Pause

struct KXPauseActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXPauseAction;
        c.adopt(KXPauseDurationAttribute::protocol());
        c.key<A>(
            "pauseDuration", [](const A& a) { return plat::Value(a.pauseDuration_); },
            [](A& a, const plat::Value& value) {
                // Null leaves the duration as it is and logs nothing; only a value that is present
                // but unusable gets a line.
                if (value.isNull()) return;
                if (std::optional<double> seconds = durationOf(value))
                    a.setPauseDuration(*seconds);
                else
                    plat::logFormat("A pause's duration %@ is no time: it pauses %g s.",
                        { value.description().substr(0, 40), a.pauseDuration_ });
            });
    }
};

QUOR_DEFINE_CLASS(KXPauseAction, "KXPauseAction", &KXPauseActionStoring::configure)

plat::Ref<KXPauseAction> KXPauseAction::initWithDuration(double seconds)
{
    auto pause = plat::make<KXPauseAction>();
    // The duration is not checked here; startInContext copes with negative or infinite ones.
    // Passing 0.1 changes nothing, as it equals the default.
    pause->setPauseDuration(seconds);
    return pause;
}

KXPauseAction::~KXPauseAction()
{
    if (timer_) timer_->invalidate();
}

void KXPauseAction::setPauseDuration(double seconds)
{
    if (seconds == pauseDuration_) return;
    plat::Ref<KXPauseAction> keep(this);
    // The old value is captured before the change runs. Undo calls this same setter, so it is
    // announced like any edit.
    KXChangeActionSetting(
        this, "Set Pause Duration", [keep, old = pauseDuration_] { keep->setPauseDuration(old); },
        { &KXPauseDurationAttribute::protocol() }, [&] { pauseDuration_ = seconds; });
}

void KXPauseAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXPauseAction> keep(this);
    if (context) context->setCurrentPauseAction(this);
    // Starting again while waiting replaces the earlier timer, so two starts still give one
    // finish.
    if (timer_) timer_->invalidate();
    double wait = pauseDuration_;
    // Values set in code arrive unchecked: -3, NaN and infinity all wait 0 s. This must come
    // before the cap, which would turn infinity into a whole day.
    if (!std::isfinite(wait) || wait < 0) wait = 0;
    wait = std::min(wait, kLongestWait);
    // The timer holds the pause while it waits; the pause holds the timer until it fires.
    timer_ = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate + wait }, 0,
        [keep](plat::Timer* fired) { keep->pauseTimerInvalidated(fired); });
    plat::RunLoop::current()->addTimer(timer_.get(), plat::DefaultRunLoopMode);
}

void KXPauseAction::pauseTimerInvalidated(plat::Timer* timer)
{
    // Only the timer of the current wait may end the run; one that was replaced or stopped no
    // longer matches timer_.
    if (timer != timer_.get()) return;
    plat::Ref<KXPauseAction> keep(this);
    // Cleared before the notice, so a listener sees isWaiting() false, a stop from it does
    // nothing, and a new start from it keeps its own timer.
    timer_ = nullptr;
    notifyDidFinish();
}

void KXPauseAction::stop(plat::Object* sender)
{
    if (!timer_) return; // finished already: one end per run
    plat::Ref<KXPauseAction> keep(this);
    // Moving the timer out ends the waiting state before anything else is called, so a nested stop
    // returns at the top. The base class's stop then ends the run.
    plat::Ref<plat::Timer> timer = std::move(timer_);
    timer->invalidate();
    KXNBAAction::stop(sender);
}

KXXMLElement KXPauseAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    // Exchange rounds to hundredths: 1.236 is written as "1.24" and 0.004 as "0.00". The stored
    // key keeps the full number.
    element.setAttribute("pauseDuration", plat::format("%.2f", { pauseDuration_ }));
    return element;
}

void KXPauseAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    const std::string* text = element.attribute("pauseDuration");
    // A missing attribute keeps the current duration, as does one that is no time.
    if (!text) return;
    if (std::optional<double> seconds = durationOf(plat::Value(*text)))
        setPauseDuration(*seconds);
    else
        plat::logFormat("An actPause element's pauseDuration \"%@\" is no time: left out.", { text->substr(0, 40) });
}

std::vector<std::string> KXPauseAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // The name must match the key registered in configure, which does the reading and writing.
    extraAppendKeys(keys, { "pauseDuration" });
    return keys;
}

// MARK: Movie controller

struct KXMovieControllerActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXMovieControllerAction;
        c.adopt(KXMovieCommandAttribute::protocol());
        c.adopt(KXPlayableObjectStarter::protocol());
        c.key<A>(
            "movieCommand", [](const A& a) { return plat::Value(int64_t(a.movieCommand_)); },
            [](A& a, const plat::Value& value) {
                if (value.isNull()) return;
                if (std::optional<int32_t> command = commandOf(value))
                    a.setMovieCommand(*command);
                else
                    plat::logFormat("A movie controller's command %@ is no command: it plays.",
                        { value.description().substr(0, 40) });
            });
        // Reads as null and is absent from keysForExtraStoringWithCodingContext; registering it
        // gives old stored values somewhere to go.
        c.key<A>(
            "movieUID", [](const A&) { return plat::Value(); },
            [](A& a, const plat::Value& value) { a.setMovieUID(value); });
    }
};

QUOR_DEFINE_CLASS(KXMovieControllerAction, "KXMovieControllerAction", &KXMovieControllerActionStoring::configure)

void KXMovieControllerAction::setMovieCommand(int32_t command)
{
    if (command == movieCommand_) return;
    plat::Ref<KXMovieControllerAction> keep(this);
    KXChangeActionSetting(
        this, "Set Command", [keep, old = movieCommand_] { keep->setMovieCommand(old); },
        { &KXMovieCommandAttribute::protocol() }, [&] { movieCommand_ = command; });
}

std::string KXMovieControllerAction::stringForXMLStoringFromMovieControllerCommandType(int32_t command)
{
    // The range test also guards the table: -1 or 9 would index outside it.
    return command >= Stop && command <= PlayPause ? kCommandNames[command] : kCommandNames[Play];
}

int32_t KXMovieControllerAction::movieControllerCommandTypeFromStringForXMLStoring(const std::string& name)
{
    // Play is skipped because it is the fallback anyway. The match is exact, so "Stop" with a
    // capital reads as play.
    for (int32_t command = Stop; command <= PlayPause; ++command)
        if (name == kCommandNames[command]) return command;
    return Play;
}

void KXMovieControllerAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXMovieControllerAction> keep(this);
    KXCard* onCard = card();
    if (context && (movieCommand_ == Play || movieCommand_ == PlayPause)) {
        // Waiting before the call: a movie may report its stop inside it.
        waiting_ = true;
        bool waits;
        if (movieCommand_ == Play) {
            waits = context->playMovieOnCard(this, onCard);
        } else {
            // Asked before the command is sent, because the command itself changes whether the
            // movie plays.
            auto* movie = plat::query<KXPlayableObjectAttributes>(context->playableObjectOnCard(onCard));
            const bool pauses = movie && movie->isQuorPlaying();
            // A pause ends this run at once, whoever had started the movie (its starter hears of
            // the stop); only a start waits for the movie's end.
            waits = context->playPauseMovieOnCard(this, onCard) && !pauses;
        }
        // If the movie reported its stop inside the call, quorPlayableObjectDidStop has already
        // finished the run and cleared waiting_. Without that test listeners would be told twice.
        if (!waits && waiting_) finishRun();
        return;
    }
    if (context) {
        switch (movieCommand_) {
        case Stop:
            context->pauseMovieOnCard(onCard);
            break;
        case StepForward:
            context->stepForwardOnCard(onCard);
            break;
        case StepBack:
            context->stepBackwardOnCard(onCard);
            break;
        case Reset:
            context->resetMovieOnCard(onCard);
            break;
        default:
            break;
        }
    }
    // Reached by the commands that do not wait, by unknown numbers, and by every command when
    // there is no context, so the queue is not left hanging.
    notifyDidFinish();
}

void KXMovieControllerAction::quorPlayableObjectDidStop(plat::Object*)
{
    // Reports may come when no run is open, for instance after a play-pause that ended at once.
    if (!waiting_) return;
    finishRun();
}

void KXMovieControllerAction::finishRun()
{
    plat::Ref<KXMovieControllerAction> keep(this);
    // Cleared before the notice: a listener may start the action again, and clearing afterwards
    // would wipe the new run's flag.
    waiting_ = false;
    notifyDidFinish();
}

KXXMLElement KXMovieControllerAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    // A number without a name is lost here: 7 is written as "play" and comes back as 0.
    element.setAttribute("commandType", stringForXMLStoringFromMovieControllerCommandType(movieCommand_));
    return element;
}

void KXMovieControllerAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    const std::string* name = element.attribute("commandType");
    // Unlike the pause's import, a missing attribute does not keep the current setting but sets
    // Play.
    setMovieCommand(name ? movieControllerCommandTypeFromStringForXMLStoring(*name) : Play);
}

plat::Value KXMovieControllerAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return representation;
    // The number is written as text and not limited to known commands: PlayPause gives "5", and 7
    // would give "7".
    representation.mutableDictionary().set("command", plat::format("%i", { int64_t(movieCommand_) }));
    return representation;
}

std::vector<std::string> KXMovieControllerAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "movieCommand" });
    return keys;
}
