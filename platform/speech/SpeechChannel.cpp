/*
 * Speaks text through the shared speech engine, one utterance at a time per channel, and offers
 * the engine's voices by index or spec. A channel holds a voice, four fixed-point settings and a
 * set of callbacks; speakText hands these to a new utterance, so later changes apply to the next
 * text. Stop, pause and continue act on the current utterance. Once disposed, a channel answers
 * its status-returning calls with SpeechChannelClosed. The last function rewrites embedded
 * commands in a text into the form meant for the engine.
 */
#include "platform/speech/SpeechChannel.h"

#include "platform/speech/SpeechEngine.h"
#include "platform/speech/SpeechOutput.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>

QUOR_DEFINE_CLASS(plat::SpeechChannel, "SpeechChannel")

namespace plat {

namespace {

// Guards the maker below, which replaces the engine-backed channel in tests.
std::mutex gMakerMutex;
SpeechChannel::Maker& testingMaker()
{
    static SpeechChannel::Maker maker;
    return maker;
}

// Needs `at` to be no greater than the text's size, or the unsigned subtraction would wrap;
// findNoCase keeps to that.
bool startsWithNoCase(const std::string& text, size_t at, std::string_view prefix)
{
    if (text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i]))
            != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

size_t findNoCase(const std::string& text, std::string_view what, size_t from)
{
    for (size_t at = from; at + what.size() <= text.size(); ++at)
        if (startsWithNoCase(text, at, what)) return at;
    return std::string::npos;
}

// An embedded command's words, blanks folded: "inpt PHON".
std::string commandWords(const std::string& command)
{
    std::string words;
    bool blank = false;
    for (char c : command) {
        if (c == ' ' || c == '\t') {
            // A blank is only noted here and written before the next word's first letter, so
            // leading and trailing blanks vanish: "  INPT \t PHON " becomes "inpt phon".
            blank = !words.empty();
            continue;
        }
        if (blank) words += ' ';
        blank = false;
        words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return words;
}

constexpr std::string_view kTextMode = "[[inpt TEXT]]";

// Drops the fraction of a fixed-point number in which 65536 is 1.0. Division rounds toward zero:
// 98304 (1.5) gives 1 and -98304 gives -1, where a right shift would give -2.
int truncated(SpeechFixed value) { return value / 65536; }

// A channel over the espeak-ng engine and one sound output per text spoken.
class EspeakChannel final : public SpeechChannel {
    QUOR_OBJECT(EspeakChannel, SpeechChannel)
public:
    explicit EspeakChannel(const SpeechVoiceDescription& voice)
        : voice_(voice)
    {
    }

    int setCallbacks(Callbacks callbacks) override
    {
        if (closed_) return SpeechChannelClosed;
        // Makes a new set instead of changing the old one: an utterance already started holds the
        // old set and goes on reporting to it.
        callbacks_ = std::make_shared<Callbacks>(std::move(callbacks));
        return SpeechNoError;
    }

    int speakText(const std::string& text) override
    {
        if (closed_) return SpeechChannelClosed;
        // A channel speaks one text at a time, so an unfinished one is cut off before the next
        // starts.
        if (utterance_ && !utterance_->isFinished()) utterance_->stopAt(SpeechBoundary::Immediate);
        speech::Utterance::Reports reports;
        // The reports capture the shared callbacks and not the channel, so they remain usable even
        // if the channel goes away first.
        std::shared_ptr<Callbacks> callbacks = callbacks_;
        reports.speechDone = [callbacks](bool) {
            if (callbacks && callbacks->speechDone) callbacks->speechDone();
        };
        reports.textDone = [callbacks] {
            if (callbacks && callbacks->textDone) callbacks->textDone();
        };
        reports.error = [callbacks](int status) {
            if (callbacks && callbacks->error) callbacks->error(status);
        };
        int status = SpeechNoError;
        utterance_ = speech::Utterance::start(speech::engineText(text), settings(), {}, std::move(reports), &status);
        return status;
    }

    int stopSpeechAt(SpeechBoundary where) override
    {
        if (closed_) return SpeechChannelClosed;
        if (utterance_) utterance_->stopAt(where);
        return SpeechNoError;
    }

    int pauseSpeechAt(SpeechBoundary where) override
    {
        if (closed_) return SpeechChannelClosed;
        if (utterance_) utterance_->pauseAt(where);
        return SpeechNoError;
    }

    int continueSpeech() override
    {
        if (closed_) return SpeechChannelClosed;
        if (utterance_) utterance_->resume();
        return SpeechNoError;
    }

    bool isBusy() const override { return utterance_ && !utterance_->isFinished(); }

    int textToPhonemes(const std::string& text, std::string* phonemes) override
    {
        if (closed_) return SpeechChannelClosed;
        return speech::Engine::shared().textToPhonemes(text, voice_.identifier, 0, phonemes);
    }

    int volume(SpeechFixed* value) const override { return get(volume_, value); }
    int setVolume(SpeechFixed value) override { return set(volume_, value); }
    int pitch(SpeechFixed* value) const override { return get(pitch_, value); }
    int setPitch(SpeechFixed value) override { return set(pitch_, value); }
    int pitchModulation(SpeechFixed* value) const override { return get(modulation_, value); }
    int setPitchModulation(SpeechFixed value) override { return set(modulation_, value); }
    int rate(SpeechFixed* value) const override { return get(rate_, value); }
    int setRate(SpeechFixed value) override { return set(rate_, value); }

    int voice(SpeechVoiceSpec* spec) const override
    {
        if (closed_) return SpeechChannelClosed;
        *spec = voice_.spec;
        return SpeechNoError;
    }
    // An unknown spec leaves the current voice as it was. The description is copied into the
    // channel.
    int setVoice(const SpeechVoiceSpec& spec) override
    {
        if (closed_) return SpeechChannelClosed;
        const SpeechVoiceDescription* voice = speech::Engine::shared().voiceForSpec(&spec);
        if (!voice) return SpeechVoiceNotFound;
        voice_ = *voice;
        return SpeechNoError;
    }

    int dispose() override
    {
        if (closed_) return SpeechChannelClosed;
        closed_ = true;
        // Silenced explicitly, because the utterance is shared and dropping the channel's
        // reference need not end it.
        if (utterance_) utterance_->silence();
        utterance_.reset();
        return SpeechNoError;
    }

protected:
    ~EspeakChannel() override
    {
        // For a channel released without dispose; after dispose the pointer is already null.
        if (utterance_) utterance_->silence();
    }

private:
    int get(SpeechFixed field, SpeechFixed* value) const
    {
        if (closed_) return SpeechChannelClosed;
        *value = field;
        return SpeechNoError;
    }
    int set(SpeechFixed& field, SpeechFixed value)
    {
        if (closed_) return SpeechChannelClosed;
        field = value;
        return SpeechNoError;
    }
    // Converts the fields to the engine's integers when a text starts. Volume is widened to 64
    // bits before it is multiplied: 32768 (one half) becomes 32768 * 100 / 65536 = 50.
    speech::SynthesisSettings settings() const
    {
        speech::SynthesisSettings settings;
        settings.voiceIdentifier = voice_.identifier;
        settings.rate = truncated(rate_);
        settings.pitch = truncated(pitch_);
        settings.range = truncated(modulation_);
        // 0 to 1 → 0 to 100, truncated toward zero.
        settings.volume = static_cast<int>(static_cast<int64_t>(volume_) * 100 / 65536);
        return settings;
    }

    SpeechVoiceDescription voice_;
    std::shared_ptr<Callbacks> callbacks_;
    std::shared_ptr<speech::Utterance> utterance_;
    // Volume runs from 0 to 1, so its default is given in hundredths. The other three defaults are
    // whole numbers.
    SpeechFixed volume_ = SpeechDefaultVolume * 65536 / 100;
    SpeechFixed pitch_ = SpeechDefaultPitch * 65536;
    SpeechFixed modulation_ = SpeechDefaultPitchModulation * 65536;
    SpeechFixed rate_ = SpeechDefaultRate * 65536;
    bool closed_ = false;
};

} // namespace

} // namespace plat

QUOR_DEFINE_CLASS(plat::EspeakChannel, "EspeakChannel")

namespace plat {

// Like the other voice queries, starts the engine before looking at its voices and passes on a
// failed start. The output is written only on success.
int SpeechVoices::countVoices(int* count)
{
    speech::Engine& engine = speech::Engine::shared();
    if (int status = engine.start(); status != SpeechNoError) return status;
    *count = static_cast<int>(engine.voices().size());
    return SpeechNoError;
}

// Indexes count from 1: with three voices, 1 to 3 are valid, 0 is SpeechBadParameter and 4 is
// SpeechVoiceNotFound. Ruling out values below 1 first keeps the cast to an unsigned type from
// wrapping.
int SpeechVoices::indexedVoice(int index, SpeechVoiceSpec* spec)
{
    speech::Engine& engine = speech::Engine::shared();
    if (int status = engine.start(); status != SpeechNoError) return status;
    if (index < 1) return SpeechBadParameter;
    if (static_cast<size_t>(index) > engine.voices().size()) return SpeechVoiceNotFound;
    *spec = engine.voices()[static_cast<size_t>(index) - 1].spec;
    return SpeechNoError;
}

int SpeechVoices::voiceDescription(const SpeechVoiceSpec* spec, SpeechVoiceDescription* description)
{
    speech::Engine& engine = speech::Engine::shared();
    if (int status = engine.start(); status != SpeechNoError) return status;
    const SpeechVoiceDescription* voice = engine.voiceForSpec(spec);
    if (!voice) return SpeechVoiceNotFound;
    *description = *voice;
    return SpeechNoError;
}

int SpeechChannel::open(const SpeechVoiceSpec* voice, Ref<SpeechChannel>* channel)
{
    {
        // The lock is held while the maker runs, so a maker must not call open or
        // setMakerForTesting itself. It is released before the engine is used.
        std::lock_guard lock(gMakerMutex);
        if (testingMaker()) return testingMaker()(voice, channel);
    }
    speech::Engine& engine = speech::Engine::shared();
    if (int status = engine.start(); status != SpeechNoError) return status;
    const SpeechVoiceDescription* description = engine.voiceForSpec(voice);
    if (!description) return SpeechVoiceNotFound;
    *channel = adopt<SpeechChannel>(new EspeakChannel(*description));
    return SpeechNoError;
}

SpeechChannel::Maker SpeechChannel::setMakerForTesting(Maker maker)
{
    std::lock_guard lock(gMakerMutex);
    // Returns the previous maker so that a test can put it back; an empty one brings back the
    // engine-backed channel.
    return std::exchange(testingMaker(), std::move(maker));
}

int speechEnginePhonemes(
    const std::string& text, const std::string& espeakVoice, int phonemeMode, std::string* phonemes)
{
    return speech::Engine::shared().textToPhonemes(text, espeakVoice, phonemeMode, phonemes);
}

// Scans once from left to right. "a[[rate 200]]b" becomes "ab", and "[[inpt PHON]]hEH[lOW[[inpt
// TEXT]] Bob" becomes "[[hEHlOW]] Bob".
std::string speechTextForEngine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        // compare stops at the end of the text, so a single bracket in last place does not match
        // and is copied as an ordinary character.
        if (text.compare(at, 2, "]]") == 0) {
            at += 2; // a command's end without its start: not spoken
            continue;
        }
        if (text.compare(at, 2, "[[") != 0) {
            out += text[at++];
            continue;
        }
        const size_t close = text.find("]]", at + 2);
        if (close == std::string::npos) {
            at += 2; // a command left open: its brackets are dropped, its words spoken
            continue;
        }
        const std::string command = commandWords(text.substr(at + 2, close - at - 2));
        at = close + 2;
        if (command != "inpt phon") continue; // other embedded commands are not spoken
        // Phonemes run up to the switch back to text mode, in upper or lower case, or to the end
        // of the text when there is none.
        const size_t end = findNoCase(text, kTextMode, at);
        std::string phonemes = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Brackets inside the phonemes would end the engine's "[[...]]" block early or open
        // another.
        std::erase_if(phonemes, [](char c) { return c == '[' || c == ']'; });
        out += "[[";
        out += phonemes;
        out += "]]";
        at = end == std::string::npos ? text.size() : end + kTextMode.size();
    }
    return out;
}

} // namespace plat
