// Listening for spoken commands: the default sound input (or a source tests name) through
// GStreamer, turned into 16 kHz mono and decoded by a `SpeechCommandDecoder` on GStreamer's
// streaming thread. A command heard is reported on the main run loop, while the recognizer
// listens and the phrase is still one of its commands.
//
// Nothing here fails loudly: a missing model, a source that cannot start (no input device) or
// commands without a pronunciation are logged, and the recognizer hears nothing more.
// Main thread only, but for the decoding.
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class SpeechRecognizer : public Object {
    QUOR_OBJECT(SpeechRecognizer, Object)
public:
    // The source the recognizers made afterwards listen to, as a GStreamer pipeline fragment
    // ("pulsesrc", the sound server's default input, unless set). Tests give a file
    // ("filesrc location=... ! wavparse") or a device. Answers the previous one.
    static std::string setDefaultAudioSource(std::string description);
    static std::string defaultAudioSource();

    SpeechRecognizer();

    // Replaces the commands; answers those the grammar could take (see SpeechCommandDecoder).
    std::vector<std::string> setCommands(const std::vector<std::string>& commands);
    const std::vector<std::string>& commands() const { return commands_; }
    std::vector<std::string> acceptedCommands() const;

    // Listening runs the source while there is a command to hear.
    void startListening();
    void stopListening();
    bool isListening() const { return listening_; }
    // The source is running.
    bool isCapturing() const;
    // The source came to its end (a file) or failed since listening last started.
    bool hasReachedEnd() const { return reachedEnd_; }

    using CommandHandler = std::function<void(const std::string& command)>;
    void setCommandHandler(CommandHandler handler) { handler_ = std::move(handler); }

protected:
    ~SpeechRecognizer() override;

private:
    struct Listening;
    void updateCapture();
    void stopCapture();
    void deliver(const std::vector<std::string>& heard, bool ended);

    std::vector<std::string> commands_;
    bool listening_ = false;
    bool reachedEnd_ = false;
    CommandHandler handler_;
    std::shared_ptr<Listening> listening;
};

} // namespace plat
