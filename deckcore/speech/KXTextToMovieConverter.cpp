/*
 * Cuts a list of words into components and has the synthesizer speak them into files one after
 * another. Each accepted finish report passes the file's path to the delegate and then starts the
 * next component, so the chain drives itself from startConverting until no words are left. A
 * counter raised at each start tells a delayed failure report of an earlier run from one of the
 * present run.
 */
#include "deckcore/speech/KXTextToMovieConverter.h"

#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXTextToMovieConverter, "KXTextToMovieConverter")

plat::Ref<KXTextToMovieConverter> KXTextToMovieConverter::makeWithSpeechSynthesizer(
    plat::SpeechSynthesizer* synthesizer, const std::string& text)
{
    plat::Ref<KXTextToMovieConverter> converter = plat::adopt(new KXTextToMovieConverter());
    converter->setSpeechSynthesizer(synthesizer);
    converter->initialWords_ = wordsOfText(text);
    return converter;
}

std::vector<std::string> KXTextToMovieConverter::wordsOfText(const std::string& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        const size_t blank = text.find(' ', start);
        if (blank == std::string::npos) {
            // The piece after the last blank is added even when empty: an empty text gives one
            // empty word, and "a " gives "a" and "".
            words.push_back(text.substr(start));
            return words;
        }
        words.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

KXTextToMovieConverter::~KXTextToMovieConverter()
{
    ++generation_;
    if (speechSynthesizer_ && speechSynthesizer_->delegate() == this) speechSynthesizer_->setDelegate(nullptr);
}

void KXTextToMovieConverter::setSpeechSynthesizer(plat::SpeechSynthesizer* synthesizer)
{
    // The delegate is cleared only while it is still this converter, so another object that has
    // taken the synthesizer over keeps its reports.
    if (speechSynthesizer_ && speechSynthesizer_->delegate() == this) speechSynthesizer_->setDelegate(nullptr);
    speechSynthesizer_ = plat::Ref(synthesizer);
    if (speechSynthesizer_) speechSynthesizer_->setDelegate(this);
}

void KXTextToMovieConverter::startConverting()
{
    // Voids a failure report still queued from an earlier start, which would otherwise move the
    // new conversion on by one component.
    ++generation_;
    isConverting_ = true;
    notConvertedWords_ = initialWords_;
    convertNextComponent();
}

void KXTextToMovieConverter::stopConverting()
{
    isConverting_ = false;
    if (speechSynthesizer_) speechSynthesizer_->stopSpeaking();
}

std::string KXTextToMovieConverter::uniqueTemporaryMoviePath() const
{
    std::string folder = KXPathsProvider::sharedPathsProvider()->temporaryFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + KXUID::UID()->stringValue() + ".aiff";
}

std::vector<std::string> KXTextToMovieConverter::nextComponentWords()
{
    // 70 words give components of 32, 32 and 6.
    const size_t count = std::min(componentWordCount, notConvertedWords_.size());
    std::vector<std::string> words(notConvertedWords_.begin(), notConvertedWords_.begin() + count);
    notConvertedWords_.erase(notConvertedWords_.begin(), notConvertedWords_.begin() + count);
    return words;
}

void KXTextToMovieConverter::convertNextComponent()
{
    if (notConvertedWords_.empty()) {
        if (delegate_) delegate_->converterDidfinishConvertingAllComponents();
        return;
    }
    // Set before the synthesizer starts, because the finish report reads the path from this
    // member.
    currentPath_ = uniqueTemporaryMoviePath();
    std::string component;
    const std::vector<std::string> words = nextComponentWords();
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) component += ' ';
        component += words[i];
    }
    if (speechSynthesizer_ && speechSynthesizer_->startSpeakingStringToFile(component, currentPath_)) return;
    // The synthesizer did not start: the component is reported all the same (its file is missing,
    // which the player skips) from the run loop, and the conversion goes on.
    plat::logFormat("The text-to-speech component for %@ could not be started.", { currentPath_ });
    // The block holds the converter alive until it runs. Going through the run loop also keeps a
    // row of failed components from nesting ever deeper calls.
    plat::Ref<KXTextToMovieConverter> self(this);
    const uint64_t generation = generation_;
    plat::RunLoop::main()->performBlock([self, generation] {
        // The null synthesizer lets this report pass the isSpeaking test.
        if (generation == self->generation_) self->speechSynthesizerDidFinishSpeaking(nullptr, false);
    });
}

void KXTextToMovieConverter::speechSynthesizerDidFinishSpeaking(plat::SpeechSynthesizer* synthesizer, bool)
{
    // The late report of a component stopped by a restart, while the next one is being written.
    if (synthesizer && synthesizer->isSpeaking()) return;
    // The delegate may release the converter in its callback; isConverting_ is read after that, so
    // a stop made there takes effect.
    plat::Ref<KXTextToMovieConverter> keep(this);
    if (delegate_) delegate_->converterDidFinishConvertingComponentToFile(currentPath_);
    if (isConverting_) convertNextComponent();
}
