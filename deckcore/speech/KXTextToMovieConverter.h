// Turns a text into a sequence of sound files, one AIFF file in the temporary folder per
// component of at most 32 words, by letting a speech synthesizer speak each component into its
// file. Every finished file is reported at once, so that the first component can play while the
// later ones are converted; the end of the text is reported separately.
//
// Words are the pieces of the text between single blanks (U+0020): consecutive blanks give empty
// words, which are kept, so a component joined with single blanks keeps its spacing. Line breaks
// and other white space stay inside words.
//
// Order of reports: one file report per component, in text order, then one end report. After
// stopConverting no further component starts; the report of the one being spoken still comes. A
// component the synthesizer cannot start is reported all the same (its file is missing), and the
// conversion goes on. The files stay: the converter never deletes them.
//
// Main thread only; the synthesizer reports on the main run loop.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/speech/SpeechSynthesizer.h"

#include <string>
#include <vector>

class KXTextToMovieConverterDelegate {
public:
    virtual ~KXTextToMovieConverterDelegate() = default;
    virtual void converterDidFinishConvertingComponentToFile(const std::string& path) = 0;
    virtual void converterDidfinishConvertingAllComponents() = 0;
};

class KXTextToMovieConverter : public plat::Object, public plat::SpeechSynthesizerDelegate {
    QUOR_OBJECT(KXTextToMovieConverter, plat::Object)
public:
    // The most words of one component.
    static constexpr size_t componentWordCount = 32;

    // Becomes the synthesizer's delegate; takes the words of `text`.
    static plat::Ref<KXTextToMovieConverter> makeWithSpeechSynthesizer(
        plat::SpeechSynthesizer* synthesizer, const std::string& text);
    // The words of `text` as the converter splits it.
    static std::vector<std::string> wordsOfText(const std::string& text);

    // Converts the whole text from its first word.
    void startConverting();
    // No further component starts; the synthesizer is told to stop.
    void stopConverting();
    bool isConverting() const { return isConverting_; }

    KXTextToMovieConverterDelegate* delegate() const { return delegate_; }
    void setDelegate(KXTextToMovieConverterDelegate* delegate) { delegate_ = delegate; }
    plat::SpeechSynthesizer* speechSynthesizer() const { return speechSynthesizer_.get(); }
    // The old synthesizer forgets the converter as its delegate; the new one takes it.
    void setSpeechSynthesizer(plat::SpeechSynthesizer* synthesizer);
    const std::vector<std::string>& initialWords() const { return initialWords_; }
    void setInitialWords(std::vector<std::string> words) { initialWords_ = std::move(words); }
    const std::vector<std::string>& notConvertedWords() const { return notConvertedWords_; }
    void setNotConvertedWords(std::vector<std::string> words) { notConvertedWords_ = std::move(words); }
    const std::string& currentlyConvertingComponentFilePath() const { return currentPath_; }
    void setCurrentlyConvertingComponentFilePath(std::string path) { currentPath_ = std::move(path); }

    // The temporary folder, a new unique identifier as the name, the extension "aiff".
    std::string uniqueTemporaryMoviePath() const;
    // Takes the next (at most 32) words off the not-converted list.
    std::vector<std::string> nextComponentWords();
    // Starts the next component, or reports the end when no words are left.
    void convertNextComponent();

    void speechSynthesizerDidFinishSpeaking(plat::SpeechSynthesizer* synthesizer, bool success) override;

protected:
    KXTextToMovieConverter() = default;
    ~KXTextToMovieConverter() override;

private:
    std::vector<std::string> initialWords_;
    std::vector<std::string> notConvertedWords_;
    plat::Ref<plat::SpeechSynthesizer> speechSynthesizer_;
    std::string currentPath_;
    KXTextToMovieConverterDelegate* delegate_ = nullptr;
    bool isConverting_ = false;
    // A start that failed is reported from the run loop; this counts the reports still to come, so
    // a stop or a restart cancels them.
    uint64_t generation_ = 0;
};
