// Listening for spoken commands: a recognizer holds the command phrases it listens for and tells
// its delegate which one it heard. The run context makes one when a speech-recognition action
// first registers commands, and runs the actions of the object whose name was spoken.
//
// The speech floor installs the maker of recognizers that listen (KXSpeechCommandRecognizer,
// PocketSphinx on the default sound input) when the library loads; this class is their base and
// only holds its commands. Tests install a maker of their own and report commands with
// `recognizeCommand`. Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <string>
#include <vector>

class KXSpeechRecognizer;

class KXSpeechRecognizerDelegate {
public:
    virtual void speechRecognizerDidRecognizeCommand(KXSpeechRecognizer* recognizer, const std::string& command) = 0;

protected:
    virtual ~KXSpeechRecognizerDelegate() = default;
};

class KXSpeechRecognizer : public plat::Object {
    QUOR_OBJECT(KXSpeechRecognizer, plat::Object)
public:
    // A new recognizer from the installed maker (one that only holds its commands without one).
    static plat::Ref<KXSpeechRecognizer> makeRecognizer();
    using Maker = std::function<plat::Ref<KXSpeechRecognizer>()>;
    // Installs the maker a backend (or a test) provides; an empty one goes back to the default.
    // Answers the previous maker.
    static Maker setMaker(Maker maker);

    const std::vector<std::string>& commands() const { return commands_; }
    virtual void setCommands(std::vector<std::string> commands) { commands_ = std::move(commands); }
    virtual void startListening() { listening_ = true; }
    virtual void stopListening() { listening_ = false; }
    bool isListening() const { return listening_; }
    // Not retained.
    KXSpeechRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXSpeechRecognizerDelegate* delegate) { delegate_ = delegate; }

    // What a backend calls when it heard one of its commands: the delegate is told while the
    // recognizer listens and the phrase is one of its commands.
    void recognizeCommand(const std::string& command);

    KXSpeechRecognizer() = default;

protected:
    ~KXSpeechRecognizer() override = default;

private:
    std::vector<std::string> commands_;
    bool listening_ = false;
    KXSpeechRecognizerDelegate* delegate_ = nullptr;
};
