// Two small actions that control time on a card.
//
// The pause holds up its queue (it is always synchronous) for its duration, or until the user
// clicks in the player or presses a key: its run makes it the context's current pause, which the
// context stops on a click or a key no responder takes. The wait is a timer in the main run loop's
// default mode only, so it does not run out during mouse tracking or a modal panel. A pause whose
// timer has fired has finished: a later stop does nothing (the context keeps pointing at it until
// the next click, key or pause). Stored key "pauseDuration" (seconds; 0.1 for a new pause); a
// duration that is no time (not finite, negative) loads as the default, with a line saying so,
// and one set in code waits no time. Exchange element "actPause" with "pauseDuration" "%.2f".
//
// The movie controller sends one transport command to the movie of the action's card (the
// movie a play-movie entry shows over the card, else the card's first movie object): 0 "play",
// 1 "stop", 2 "stepForward", 3 "stepBack", 4 "reset", 5 "playPause". A play that starts the movie
// lasts until the movie reports to its starter that it stopped or reached its end; every other
// command ends at once, and so does a play-pause that pauses a movie (whoever started it) or finds
// none, and any other command number. Stored keys "movieCommand" (and "movieUID", read and
// ignored, from stacks that named the movie). Exchange element "actMovieController" with
// "commandType" the command's name (an unknown name reads as "play"); web form "command" "%i".
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"

#include <cstdint>
#include <string>

namespace plat {
class Timer;
}

class KXPauseDurationAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMovieCommandAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXPauseAction : public KXNBAAction, public KXPauseDurationAttribute {
    QUOR_OBJECT(KXPauseAction, KXNBAAction)
public:
    static constexpr double kDefaultDuration = 0.1;
    static plat::Ref<KXPauseAction> initWithDuration(double seconds);
    KXPauseAction() = default;

    double pauseDuration() const { return pauseDuration_; }
    // Undoable ("Set Pause Duration"), announced; nothing when equal.
    void setPauseDuration(double seconds);
    bool isWaiting() const { return timer_ != nullptr; }

    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }
    bool canBeStopped() const override { return true; }
    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actPause"; }

    void startInContext(KXActionExecutionContext* context) override;
    // Ends a waiting pause at once; nothing for one that has finished.
    void stop(plat::Object* sender) override;
    void pauseTimerInvalidated(plat::Timer* timer);

    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXPauseAction() override;

private:
    friend struct KXPauseActionStoring;
    double pauseDuration_ = kDefaultDuration;
    plat::Ref<plat::Timer> timer_;
};

class KXMovieControllerAction : public KXNBAAction, public KXMovieCommandAttribute, public KXPlayableObjectStarter {
    QUOR_OBJECT(KXMovieControllerAction, KXNBAAction)
public:
    enum Command : int32_t { Play = 0, Stop = 1, StepForward = 2, StepBack = 3, Reset = 4, PlayPause = 5 };

    KXMovieControllerAction() = default;

    int32_t movieCommand() const { return movieCommand_; }
    // Undoable ("Set Command"), announced; nothing when equal.
    void setMovieCommand(int32_t command);
    // Stacks of earlier versions named the movie: the key loads without effect.
    void setMovieUID(const plat::Value&) { }

    // 1 to 5 by name, anything else "play"; and back, any other name 0.
    static std::string stringForXMLStoringFromMovieControllerCommandType(int32_t command);
    static int32_t movieControllerCommandTypeFromStringForXMLStoring(const std::string& name);

    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actMovieController"; }
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }

    void startInContext(KXActionExecutionContext* context) override;
    bool isWaiting() const { return waiting_; }
    void quorPlayableObjectDidStop(plat::Object* playable) override;
    void quorPlayableObjectDidPlayOnce(plat::Object*, uint32_t) override { }

    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXMovieControllerAction() override = default;

private:
    friend struct KXMovieControllerActionStoring;
    void finishRun();

    int32_t movieCommand_ = Play;
    bool waiting_ = false;
};
