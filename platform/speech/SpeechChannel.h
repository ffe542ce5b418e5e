// Speaking channels and the installed voices, over espeak-ng: the stand-in for the speech
// manager of the original platform (voices counted and described, channels opened for a voice,
// text spoken, stopped, paused and continued, text turned into phonemes, the four numbers of a
// voice read and set).
//
// One espeak-ng engine serves the whole process, on one thread of its own (espeak-ng keeps its
// state in globals): every call below that needs the engine hands its work to that thread and
// waits for it. A channel keeps its own voice and numbers and gives them to the engine before
// each text it speaks. Samples (22,050 Hz, mono, 16 bits) go through a GStreamer app source to the
// default sound output, the element plat::Movie::defaultAudioSink() names (tests set it as for
// sounds).
//
// Voices are espeak-ng's, in the order espeak_ListVoices gives them: a voice's identity is
// the creator 'espk' and its place in that list, from 1. The default voice is the one espeak-ng
// speaks when nothing is chosen ("en").
//
// Numbers cross as 16.16 fixed point, as the callers keep them: rate in words a minute, pitch and
// pitch modulation in espeak-ng's units (0-100, 50 normal), volume 0 to 1. The engine takes each
// as an integer truncated toward zero (volume scaled to 0-100).
//
// Every call answers a status: 0, or one of the negative numbers below, which callers log as
// "error #%d".
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// Statuses of the speech calls.
enum SpeechStatus : int {
    SpeechNoError = 0,
    // The engine could not start (no espeak-ng data) or is gone.
    SpeechNoEngine = -240,
    // The sound output could not be made or started.
    SpeechOutputFailed = -241,
    // The channel is not usable (disposed).
    SpeechChannelClosed = -242,
    // A voice identity or index that names no installed voice.
    SpeechVoiceNotFound = -244,
    // A value out of range (a number that is not finite, an index below 1).
    SpeechBadParameter = -245,
};

// The creator of espeak-ng voices' identities, 'espk'.
inline constexpr uint32_t SpeechEspeakVoiceCreator = 0x6573706bu;

struct SpeechVoiceSpec {
    uint32_t creator = 0;
    uint32_t id = 0;
    // Both words 0: no voice.
    bool isNone() const { return creator == 0 && id == 0; }
    friend bool operator==(const SpeechVoiceSpec&, const SpeechVoiceSpec&) = default;
};

// Genders as the callers number them.
enum SpeechVoiceGender : int { SpeechGenderNeuter = 0, SpeechGenderMale = 1, SpeechGenderFemale = 2 };

struct SpeechVoiceDescription {
    SpeechVoiceSpec spec;
    // The voice's name as espeak-ng gives it ("English (Great Britain)"), UTF-8.
    std::string name;
    // espeak-ng's identifier of the voice's file ("gmw/en"), by which it is chosen.
    std::string identifier;
    // The first language the voice speaks, as a tag ("en-gb").
    std::string languageTag;
    int gender = SpeechGenderNeuter;
    // Years; 0 when the voice does not say.
    int age = 0;
};

class SpeechVoices {
public:
    static int countVoices(int* count);
    // The voice at `index` (from 1).
    static int indexedVoice(int index, SpeechVoiceSpec* spec);
    // The description of `spec`, or of the default voice when `spec` is null.
    static int voiceDescription(const SpeechVoiceSpec* spec, SpeechVoiceDescription* description);
};

// 16.16 fixed point.
using SpeechFixed = int32_t;
inline SpeechFixed speechFixedFromFloat(double value) { return static_cast<SpeechFixed>(value * 65536.0); }
inline double speechFloatFromFixed(SpeechFixed value) { return value / 65536.0; }

// Where a stop or a pause takes effect: at once, or at the end of the word being heard (the next
// word mark espeak-ng reports in the samples not yet given to the output).
enum class SpeechBoundary { Immediate, EndOfWord };

class SpeechChannel : public Object {
    QUOR_OBJECT(SpeechChannel, Object)
public:
    // What a channel reports. They run on a thread of the channel, never the caller's; they must
    // only hand work over (the speech manager posts notifications).
    struct Callbacks {
        // An error while speaking.
        std::function<void(int status)> error;
        // The text given to speakText has been heard to its end, or speaking was stopped.
        std::function<void()> speechDone;
        // The engine has taken in (synthesised) the whole text.
        std::function<void()> textDone;
    };

    // Opens a channel for `voice` (null or an empty voice identity: the default voice).
    static int open(const SpeechVoiceSpec* voice, Ref<SpeechChannel>* channel);
    // Tests: `maker` opens the channels from now on (an empty function: espeak-ng's again).
    // Answers the previous maker.
    using Maker = std::function<int(const SpeechVoiceSpec* voice, Ref<SpeechChannel>* channel)>;
    static Maker setMakerForTesting(Maker maker);

    // Installs the reports (replacing earlier ones); set them before speaking.
    virtual int setCallbacks(Callbacks callbacks) = 0;

    // Speaks `text` (UTF-8; invalid bytes are replaced, NULs become blanks); a text being spoken
    // is cut off first (its speechDone still comes). "[[inpt PHON]]x[[inpt TEXT]]" is spoken as
    // the phonemes x.
    virtual int speakText(const std::string& text) = 0;
    virtual int stopSpeechAt(SpeechBoundary where) = 0;
    int stopSpeech() { return stopSpeechAt(SpeechBoundary::Immediate); }
    virtual int pauseSpeechAt(SpeechBoundary where) = 0;
    virtual int continueSpeech() = 0;
    // Whether a text is being spoken (paused included).
    virtual bool isBusy() const = 0;

    // The phonemes of `text` for the channel's voice, in espeak-ng's phoneme mnemonics.
    virtual int textToPhonemes(const std::string& text, std::string* phonemes) = 0;

    virtual int volume(SpeechFixed* value) const = 0;
    virtual int setVolume(SpeechFixed value) = 0;
    virtual int pitch(SpeechFixed* value) const = 0;
    virtual int setPitch(SpeechFixed value) = 0;
    virtual int pitchModulation(SpeechFixed* value) const = 0;
    virtual int setPitchModulation(SpeechFixed value) = 0;
    virtual int rate(SpeechFixed* value) const = 0;
    virtual int setRate(SpeechFixed value) = 0;
    virtual int voice(SpeechVoiceSpec* spec) const = 0;
    // An empty voice identity: the default voice.
    virtual int setVoice(const SpeechVoiceSpec& spec) = 0;

    // Stops at once without reports and releases the output; later calls answer
    // SpeechChannelClosed. Freeing the channel disposes of it too.
    virtual int dispose() = 0;

protected:
    SpeechChannel() = default;
    ~SpeechChannel() override = default;
};

// The wrapped phoneme form the callers embed in text, and the form espeak-ng reads:
// "[[inpt PHON]]x[[inpt TEXT]]" becomes "[[x]]"; brackets inside x, and a wrapper left open, are
// dropped so that the text cannot end the phonemes early or leave espeak-ng reading phonemes.
std::string speechTextForEngine(const std::string& text);

// The phonemes of `text` for an espeak-ng voice (its name or identifier, "en-us"; empty: the
// default), as espeak_TextToPhonemes gives them with `phonemeMode`, clauses joined by blanks.
// Everything that asks espeak-ng goes through the one engine thread; this is the way for code
// outside the channels.
int speechEnginePhonemes(
    const std::string& text, const std::string& espeakVoice, int phonemeMode, std::string* phonemes);

// The default numbers of every voice, in engine units.
inline constexpr int SpeechDefaultRate = 175;
inline constexpr int SpeechDefaultPitch = 50;
inline constexpr int SpeechDefaultPitchModulation = 50;
inline constexpr int SpeechDefaultVolume = 100;

} // namespace plat
