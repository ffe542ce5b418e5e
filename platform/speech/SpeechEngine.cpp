/*
 * Keeps espeak-ng on one worker thread and delivers reports on another. Starting the engine
 * initialises it and copies its voice list once; after that, synthesis is queued and returns at
 * once, while turning text into phonemes queues the work and waits. During synthesis espeak-ng
 * calls back on the same thread, and the callback finds the running job through a global and
 * passes on its samples and word marks. Synthesis does not start the engine itself: a job that
 * runs before a successful start only reports that it was not completed.
 */
#include "platform/speech/SpeechEngine.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <espeak-ng/speak_lib.h>
#include <future>
#include <glib.h>
#include <mutex>
#include <thread>

namespace plat::speech {

namespace {

// A thread that runs work handed to it, one piece after another, for the life of the process.
class WorkThread {
public:
    // The detached thread uses `this` with no way to stop, so the object must live as long as the
    // process. The name is kept as a pointer and should be a literal.
    explicit WorkThread(const char* name)
    {
        std::thread([this, name] {
            pthread_setname_np(pthread_self(), name);
            for (;;) {
                std::function<void()> work;
                {
                    std::unique_lock lock(mutex_);
                    ready_.wait(lock, [this] { return !queue_.empty(); });
                    // The work is taken out under the lock but run after it is released, so work
                    // may post more work to the same thread.
                    work = std::move(queue_.front());
                    queue_.pop_front();
                }
                work();
            }
        }).detach();
    }
    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        ready_.notify_one();
    }
    // Runs `work` on the thread and waits for its answer.
    template <class Answer> Answer call(std::function<Answer()> work)
    {
        // Capturing locals by reference works because this call blocks until the answer is set.
        // Calling it from the work thread itself would wait forever.
        std::promise<Answer> promise;
        std::future<Answer> future = promise.get_future();
        post([&] { promise.set_value(work()); });
        return future.get();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

// The job being synthesised; only the engine thread touches it (the synthesis callback runs
// there, inside espeak_Synth).
SynthesisJob* gCurrentJob = nullptr;
// Refilled for each callback, so the reference a job receives holds its marks only during that
// call.
std::vector<uint64_t> gWordMarks;

// Answers 0 to let espeak-ng go on and 1 to make it stop. The cancelled flag is read on each call,
// so a long text can be cut off between two blocks of samples.
int synthesisCallback(short* samples, int count, espeak_EVENT* events)
{
    SynthesisJob* job = gCurrentJob;
    if (!job) return 1;
    if (job->cancelled && job->cancelled->load()) return 1;
    gWordMarks.clear();
    for (espeak_EVENT* event = events; event && event->type != espeakEVENT_LIST_TERMINATED; ++event)
        if (event->type == espeakEVENT_WORD && event->sample >= 0)
            gWordMarks.push_back(static_cast<uint64_t>(event->sample));
    // A block without samples is still passed on, with a count of 0, when it carries word marks.
    if (count <= 0 && gWordMarks.empty()) return 0;
    bool goOn = job->samples(samples, count > 0 ? static_cast<size_t>(count) : 0, gWordMarks);
    return goOn ? 0 : 1;
}

std::string firstLanguage(const char* languages)
{
    // A list of (priority byte, NUL-terminated tag) pairs, ended by a zero priority.
    if (!languages || !languages[0]) return {};
    // Skips the priority byte; the copy then ends at the NUL after the first tag, so a priority
    // byte followed by "en-gb" gives "en-gb".
    return std::string(languages + 1);
}

int espeakGender(unsigned char gender)
{
    switch (gender) {
    case 1:
        return SpeechGenderMale;
    case 2:
        return SpeechGenderFemale;
    default:
        return SpeechGenderNeuter;
    }
}

} // namespace

struct Engine::Impl {
    WorkThread engine { "quor-espeak" };
    // Linux limits a thread name to 15 characters, which this one fills exactly.
    WorkThread reports { "quor-speech-out" };
    std::once_flag started;
    // The voice and numbers last given to the engine, so a voice is loaded only when it changes.
    std::string loadedVoice;
    bool voiceLoaded = false;

    // Engine thread.
    bool loadVoice(const std::string& identifier)
    {
        const std::string& name = identifier.empty() ? std::string("en") : identifier;
        if (voiceLoaded && loadedVoice == name) return true;
        if (espeak_SetVoiceByName(name.c_str()) != EE_OK) {
            // After a failure the engine's voice is not taken as known, so the next request loads
            // one even if its name equals loadedVoice.
            voiceLoaded = false;
            return false;
        }
        loadedVoice = name;
        voiceLoaded = true;
        return true;
    }
};

Engine::Engine()
    : impl_(std::make_unique<Impl>())
{
}

Engine& Engine::shared()
{
    // Never freed: its threads live as long as the process.
    static Engine* engine = new Engine();
    return *engine;
}

int Engine::start()
{
    // Callers that arrive during the start wait for it to finish, and a failed start is not tried
    // again: later calls get the same status.
    std::call_once(impl_->started, [this] {
        impl_->engine.call<int>([this] {
            // Synchronous output makes espeak_Synth return only after the callback has received
            // everything. DONT_EXIT makes missing voice data an error answer instead of ending the
            // process.
            int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
            if (rate <= 0) {
                std::fprintf(stderr, "Speech: espeak-ng could not start (no voice data?)\n");
                status_ = SpeechNoEngine;
                return 0;
            }
            sampleRate_ = rate;
            espeak_SetSynthCallback(synthesisCallback);
            const espeak_VOICE** list = espeak_ListVoices(nullptr);
            uint32_t place = 0;
            for (const espeak_VOICE** voice = list; voice && *voice; ++voice) {
                SpeechVoiceDescription description;
                // Identities count from 1, so the voice at voices_[0] gets id 1; voiceForSpec
                // subtracts the 1 again.
                description.spec = { SpeechEspeakVoiceCreator, ++place };
                description.name = (*voice)->name ? (*voice)->name : "";
                description.identifier = (*voice)->identifier ? (*voice)->identifier : "";
                description.languageTag = firstLanguage((*voice)->languages);
                description.gender = espeakGender((*voice)->gender);
                description.age = (*voice)->age;
                voices_.push_back(std::move(description));
            }
            // The default voice is the one espeak-ng speaks when none is chosen: the voice
            // its name "en" loads.
            if (impl_->loadVoice({}))
                if (espeak_VOICE* current = espeak_GetCurrentVoice(); current && current->identifier)
                    for (size_t i = 0; i < voices_.size(); ++i)
                        if (voices_[i].identifier == current->identifier) defaultVoiceIndex_ = static_cast<int>(i);
            // When no entry matches the voice that "en" loaded, the first in the list serves as
            // the default. With an empty list the index stays -1 and voiceForSpec answers null.
            if (defaultVoiceIndex_ < 0 && !voices_.empty()) defaultVoiceIndex_ = 0;
            status_ = SpeechNoError;
            return 0;
        });
    });
    return status_;
}

const SpeechVoiceDescription* Engine::voiceForSpec(const SpeechVoiceSpec* spec) const
{
    if (!spec || spec->isNone())
        return defaultVoiceIndex_ >= 0 ? &voices_[static_cast<size_t>(defaultVoiceIndex_)] : nullptr;
    // The range check comes before the subtraction below: id 0 with a valid creator is refused
    // here, and id 3 reads voices_[2].
    if (spec->creator != SpeechEspeakVoiceCreator || spec->id < 1 || spec->id > voices_.size()) return nullptr;
    return &voices_[spec->id - 1];
}

void Engine::synthesize(SynthesisJob job)
{
    // The job must outlive this call, and std::function needs work it can copy, so the lambda
    // holds the job through a shared pointer.
    auto shared = std::make_shared<SynthesisJob>(std::move(job));
    impl_->engine.post([this, shared] {
        bool completed = false;
        if (status_ == SpeechNoError && !(shared->cancelled && shared->cancelled->load())) {
            const SynthesisSettings& settings = shared->settings;
            // A voice that cannot be loaded is replaced by the default one, so the text is still
            // spoken.
            if (!impl_->loadVoice(settings.voiceIdentifier)) impl_->loadVoice({});
            // These settings are global to espeak-ng, so each job sets all four again. The final 0
            // marks the values as absolute, not relative.
            espeak_SetParameter(espeakRATE, settings.rate, 0);
            espeak_SetParameter(espeakPITCH, settings.pitch, 0);
            espeak_SetParameter(espeakRANGE, settings.range, 0);
            espeak_SetParameter(espeakVOLUME, settings.volume, 0);
            gCurrentJob = shared.get();
            // The size includes the terminating NUL. espeakPHONEMES makes espeak-ng read "[[x]]"
            // as phonemes.
            espeak_ERROR error = espeak_Synth(shared->text.c_str(), shared->text.size() + 1, 0, POS_CHARACTER, 0,
                espeakCHARS_UTF8 | espeakPHONEMES | espeakENDPAUSE, nullptr, nullptr);
            gCurrentJob = nullptr;
            // A job cancelled midway counts as not completed, whatever espeak_Synth answered.
            completed = error == EE_OK && !(shared->cancelled && shared->cancelled->load());
        }
        if (shared->done) shared->done(completed);
    });
}

// The work may refer to the caller's arguments because the call waits for it. If the engine cannot
// start, `phonemes` is left untouched.
int Engine::textToPhonemes(
    const std::string& text, const std::string& voiceIdentifier, int phonemeMode, std::string* phonemes)
{
    if (int status = start(); status != SpeechNoError) return status;
    std::string input = engineText(text);
    return impl_->engine.call<int>([&] {
        if (!impl_->loadVoice(voiceIdentifier)) impl_->loadVoice({});
        std::string answer;
        const void* position = input.c_str();
        // One clause at a time; the engine moves the position on and clears it at the end.
        while (position && *static_cast<const char*>(position)) {
            const void* before = position;
            const char* clause = espeak_TextToPhonemes(&position, espeakCHARS_UTF8, phonemeMode);
            if (clause && *clause) {
                if (!answer.empty()) answer += ' ';
                answer += clause;
            }
            // Stops the loop if espeak-ng did not move on, which would otherwise repeat the same
            // clause forever.
            if (position == before) break;
        }
        *phonemes = std::move(answer);
        return static_cast<int>(SpeechNoError);
    });
}

void Engine::report(std::function<void()> work) { impl_->reports.post(std::move(work)); }

std::string engineText(const std::string& text)
{
    // NULs become blanks before validation, because g_utf8_validate rejects them when given a
    // length, and a C string would end at the first one.
    std::string clean(text);
    for (char& c : clean)
        if (c == '\0') c = ' ';
    if (!g_utf8_validate(clean.data(), static_cast<gssize>(clean.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(clean.data(), static_cast<gssize>(clean.size()));
        clean = valid;
        g_free(valid);
    }
    return speechTextForEngine(clean);
}

} // namespace plat::speech
