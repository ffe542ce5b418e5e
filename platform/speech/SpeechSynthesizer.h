// The speech synthesizer objects the actions hold: one voice, a rate and a base pitch, and text
// spoken to the default sound output or into an AIFF file (22,050 Hz, mono, 16 bits, written
// through GStreamer's FFmpeg AIFF muxer). The stand-in for the original toolkit's synthesizer,
// over the espeak-ng engine of SpeechChannel.h.
//
// Voices are named by identifiers "org.quorvane.speech.espeak-ng.<espeak-ng identifier>.<name>",
// so an identifier holds the voice's name. The empty identifier is the default voice.
//
// The delegate hears, on the main run loop, that a text is done: heard to its end (or written to
// its file), or stopped (success NO). A start that fails answers false and brings no report.
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

class SpeechSynthesizer;

class SpeechSynthesizerDelegate {
public:
    virtual ~SpeechSynthesizerDelegate() = default;
    virtual void speechSynthesizerDidFinishSpeaking(SpeechSynthesizer* synthesizer, bool success) { }
};

class SpeechSynthesizer : public Object {
    QUOR_OBJECT(SpeechSynthesizer, Object)
public:
    // A synthesizer for `voiceIdentifier` (empty: the default voice); null when the identifier
    // names no installed voice or the engine cannot start.
    static Ref<SpeechSynthesizer> makeWithVoice(const std::string& voiceIdentifier);

    // The identifiers of the installed voices, in espeak-ng's order, and of the default voice.
    static std::vector<std::string> availableVoices();
    static std::string defaultVoice();
    // The identifier of the voice espeak-ng knows as `espeakIdentifier` ("gmw/en") and `name`.
    static std::string voiceIdentifierFor(const std::string& espeakIdentifier, const std::string& name);

    std::string voice() const;
    // False, and the voice unchanged, when the identifier names no installed voice.
    bool setVoice(const std::string& voiceIdentifier);

    // Not retained.
    SpeechSynthesizerDelegate* delegate() const;
    void setDelegate(SpeechSynthesizerDelegate* delegate);

    // Words a minute, and the base pitch in espeak-ng's units (50 normal). They apply from the
    // next text on.
    float rate() const;
    void setRate(float wordsPerMinute);
    float pitchBase() const;
    void setPitchBase(float pitch);
    float volume() const;
    void setVolume(float volume);

    // Speaks `text` to the default sound output; a text being spoken is stopped first (its report
    // comes, with success NO).
    bool startSpeakingString(const std::string& text);
    // Speaks `text` into an AIFF file at `path` (replacing it); false when the file cannot be
    // made. The report comes once the file is complete.
    bool startSpeakingStringToFile(const std::string& text, const std::string& path);
    // Stops what is being spoken or written at once; the report follows with success NO.
    void stopSpeaking();
    bool isSpeaking() const;

protected:
    ~SpeechSynthesizer() override;

private:
    SpeechSynthesizer();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace plat
