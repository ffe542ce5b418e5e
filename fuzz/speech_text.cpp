// Text on its way to speech: the speech dictionaries' parser, the wrapped phonemes as the engine
// reads them, long runs cut into words, and the text-to-file converter's split into components
// of 32 words. Any bytes are taken without harm; the parser gives back a paragraph it did not
// change; the engine's form never leaves a phoneme section open; cutting long runs only adds
// blanks; the components, joined with single blanks, give back the text.
#include "deckcore/speech/KXTextToMovieConverter.h"
#include "deckcore/speech/VLMSpeechSimpleParser.h"
#include "fuzz/FuzzSupport.h"
#include "platform/speech/SpeechChannel.h"
#include "platform/speech/SpeechEngine.h"

#include <algorithm>

namespace {

std::string withoutBlanks(std::string text)
{
    std::erase(text, ' ');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    static plat::Ref<VLMSpeechSimpleParser> parser = [] {
        plat::Ref<VLMSpeechSimpleParser> made = VLMSpeechSimpleParser::make();
        made->setReplacementWords(VLMSpeechSimpleParser::ReplacementWords {
            { "Dr.", "Doctor" }, { "St", "Saint" }, { "x", "[[inpt PHON]]Eks[[inpt TEXT]]" }, { "", "empty" } });
        return made;
    }();
    const std::optional<std::string> replaced = parser->replacedParagraph(text);
    const std::string parsed = parser->parseParagraphAsString(text);
    if (!replaced && parsed != text) fuzz::failTexts("an unchanged paragraph came back changed", text, parsed);
    if (replaced && *replaced != parsed) fuzz::failTexts("the two forms of the parser differ", *replaced, parsed);
    static plat::Ref<VLMSpeechSimpleParser> empty = VLMSpeechSimpleParser::make();
    if (empty->parseParagraphAsString(text) != text) fuzz::fail("a parser without words changed a paragraph");

    for (const std::string& spoken : { text, parsed }) {
        const std::string engine = plat::speechTextForEngine(spoken);
        for (size_t open = engine.find("[["); open != std::string::npos; open = engine.find("[[", open + 2)) {
            const size_t close = engine.find("]]", open + 2);
            if (close == std::string::npos) fuzz::failTexts("a phoneme section is left open", spoken, engine);
            open = close;
        }
        const std::string cut = plat::speech::breakLongWords(engine);
        if (withoutBlanks(cut) != withoutBlanks(engine)) fuzz::failTexts("cutting long runs lost bytes", engine, cut);
    }

    plat::Ref<KXTextToMovieConverter> converter = KXTextToMovieConverter::makeWithSpeechSynthesizer(nullptr, text);
    converter->setNotConvertedWords(converter->initialWords());
    std::string joined;
    bool first = true;
    while (!converter->notConvertedWords().empty()) {
        const std::vector<std::string> words = converter->nextComponentWords();
        if (words.empty() || words.size() > KXTextToMovieConverter::componentWordCount)
            fuzz::fail("a component of no words or of more than 32");
        for (const std::string& word : words) {
            if (!first) joined += ' ';
            joined += word;
            first = false;
        }
    }
    if (joined != text) fuzz::failTexts("the components do not join back into the text", text, joined);
    return 0;
}
