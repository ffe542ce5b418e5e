// Spoken commands out of 16 kHz mono samples: PocketSphinx with a grammar of exactly the given
// commands, utterances cut by its voice detector. Plain C++, no threads of its own: the caller
// feeds samples from one thread at a time (the recognizer's streaming thread, a test, the bench).
//
// A command is matched without regard to case and to the blanks between its words. A word the
// model's dictionary does not hold gets a pronunciation from espeak-ng's phonemes; a command with
// a word that still has none is left out of the grammar, and logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class SpeechCommandDecoder {
public:
    // Where the acoustic model and dictionary are read from: a folder holding "en-us/" (the model)
    // and "cmudict-en-us.dict". Tests point it elsewhere to see a missing model handled; answers
    // the previous folder. Used by decoders made afterwards.
    static std::string setModelFolder(std::string folder);
    static std::string modelFolder();

    // How a word unknown to the dictionary is spelled in espeak-ng's phoneme names ("_" between
    // names); nothing when it cannot be. The default asks espeak-ng.
    using Phonemizer = std::function<std::optional<std::string>(const std::string& word)>;

    // Loads the model (the failure, when it cannot be, is logged and `isReady` stays false).
    explicit SpeechCommandDecoder(Phonemizer phonemizer = {});
    ~SpeechCommandDecoder();
    SpeechCommandDecoder(const SpeechCommandDecoder&) = delete;
    SpeechCommandDecoder& operator=(const SpeechCommandDecoder&) = delete;

    // The model is loaded.
    bool isLoaded() const;
    // Loaded and listening for at least one command.
    bool isReady() const;

    // Replaces the commands. An utterance under way is dropped. Answers the commands the grammar
    // holds (each as given, in the given order, once).
    const std::vector<std::string>& setCommands(const std::vector<std::string>& commands);
    const std::vector<std::string>& acceptedCommands() const;

    // Feeds samples; answers the commands of the utterances that ended in them, in order. Nothing
    // is heard before the commands are set.
    std::vector<std::string> processSamples(const int16_t* samples, size_t count);
    // The end of the input: an utterance under way ends now.
    std::vector<std::string> finish();

    // The grammar text for a list of command word lists (what the decoder gives PocketSphinx).
    static std::string grammarText(const std::vector<std::vector<std::string>>& commandWords);
    // A command's words as the dictionary spells them: lower case, split at white space, stray
    // punctuation around each word removed. Empty when nothing is left.
    static std::vector<std::string> commandWords(const std::string& command);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// espeak-ng's phonemes of a text (words separated by blanks, "_" between phoneme names);
// nothing when espeak-ng cannot be started or gives nothing.
std::optional<std::string> espeakPhonemesOfText(const std::string& text);

} // namespace plat
