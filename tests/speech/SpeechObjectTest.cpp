// The script-visible speech object, called by name as scripts call it, and the text-to-file
// converter writing components of 32 words through espeak-ng.
#include "../support/CapturingAudioSink.h"
#include "../support/MainLoopWaiting.h"
#include "../support/TemporaryFolder.h"
#include "ScriptedSpeechChannel.h"
#include "deckcore/speech/KXSpeechObject.h"
#include "deckcore/speech/KXTextToMovieConverter.h"
#include "deckcore/speech/VLMSpeechManager.h"
#include "deckcore/speech/VLMSpeechSettings.h"
#include "deckcore/speech/VLMSpeechVoice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numeric>

namespace {

// Calls the speech object by method name, as a script would, and then tests the converter that
// turns a long text into a row of sound files. Going through invokeUndefinedMethodFromWebScript,
// the tests see the very values a script gets back, and look at the object's settings for the
// effect. Both parts depend on the main run loop: a waiting say lets it run, and the converter's
// reports are awaited with runMainUntil. One fixture resets the shared speech manager around each
// test, the other points TMPDIR at a folder of its own and restores it.
plat::Value call(KXSpeechObject* speech, const std::string& name, plat::Array arguments = {})
{
    return speech->invokeUndefinedMethodFromWebScript(name, arguments);
}

class SpeechObject : public ::testing::Test {
protected:
    void SetUp() override { VLMSpeechManager::sharedSpeechManager()->resetForTesting(); }
    void TearDown() override
    {
        // Let go first, so that the reset and the final pass run after the fixture has given up
        // its speech object.
        speech = nullptr;
        VLMSpeechManager::sharedSpeechManager()->resetForTesting();
        quortest::runMainPass();
    }
    plat::Ref<KXSpeechObject> speech = KXSpeechObject::make();
};

TEST_F(SpeechObject, SettersClampToTheScriptScaleAndRefuseWhatIsNoNumber)
{
    // The setter returns the clamped value on the script's scale of 0 to 9.9, while the settings
    // hold the engine's value: 12 becomes 9.9 for the script and a volume of 1.0.
    EXPECT_FLOAT_EQ(call(speech.get(), "setVolume", { 12 }).asFloat(), 9.9f);
    EXPECT_FLOAT_EQ(speech->mutableSpeechSettings()->volume(), 1.0f);
    EXPECT_FLOAT_EQ(call(speech.get(), "setVolume", { -1 }).asFloat(), 0.0f);
    EXPECT_FLOAT_EQ(speech->mutableSpeechSettings()->volume(), 0.0f);
    EXPECT_FLOAT_EQ(call(speech.get(), "setSpeed", { 0 }).asFloat(), 0.0f);
    EXPECT_FLOAT_EQ(speech->mutableSpeechSettings()->rate(), 35.0f);
    call(speech.get(), "setSpeed", { 9.9 });
    // Both ends fit 35 + 30 times the speed: 0 gives 35, and 9.9 gives 35 + 297 = 332.
    EXPECT_FLOAT_EQ(speech->mutableSpeechSettings()->rate(), 332.0f);
    // 1e300 is beyond the range of a float, so this also shows that an overflowing number ends at
    // the top of the scale.
    EXPECT_FLOAT_EQ(call(speech.get(), "setSpeed", { "1e300" }).asFloat(), 9.9f) << "a numeric string";

    const float pitch = call(speech.get(), "getPitch").asFloat();
    EXPECT_FLOAT_EQ(pitch, 5.0f) << "espeak-ng's normal pitch, 50";
    // A refused argument leaves the pitch alone, and the setter returns the current one. NaN is a
    // case of its own, because comparisons with it are false and clamping alone may let it
    // through.
    for (plat::Value refused : { plat::Value("x"), plat::Value(), plat::Value(std::nan("")) })
        EXPECT_FLOAT_EQ(call(speech.get(), "setPitch", { refused }).asFloat(), pitch);
    EXPECT_FLOAT_EQ(call(speech.get(), "setPitch").asFloat(), pitch);
}

TEST_F(SpeechObject, VoicesAreChosenByConstantOrExactName)
{
    plat::Array voices = call(speech.get(), "getVoices").asArray();
    ASSERT_GT(voices.size(), 10u);
    // The three constants lead the list and the voices' own names follow, so index 5 below is a
    // real voice name.
    EXPECT_EQ(voices[0].asString(), "Male");
    EXPECT_EQ(voices[1].asString(), "Female");
    EXPECT_EQ(voices[2].asString(), "Child");
    EXPECT_FALSE(call(speech.get(), "getVoice").isNull()) << "the default voice at first";

    const std::string named = voices[5].asString();
    EXPECT_EQ(call(speech.get(), "setVoice", { named }).asString(), named);
    EXPECT_EQ(call(speech.get(), "setVoice", { 3 }).asString(), named) << "not a name: unchanged";
    auto male = speech->voiceForConstant("Male");
    ASSERT_TRUE(male);
    EXPECT_EQ(male->gender(), plat::SpeechGenderMale);
    EXPECT_EQ(call(speech.get(), "setVoice", { "Male" }).asString(), male->name());
    // espeak-ng's voices (not its variants) may hold no female one: then the constant names none.
    auto female = speech->voiceForConstant("Female");
    EXPECT_EQ(call(speech.get(), "setVoice", { "Female" }), female ? plat::Value(female->name()) : plat::Value());
    // An unknown name is still a string and clears the voice, unlike the number above, which left
    // it unchanged.
    EXPECT_TRUE(call(speech.get(), "setVoice", { "Nobody" }).isNull());
    EXPECT_TRUE(call(speech.get(), "getVoice").isNull());
    EXPECT_TRUE(call(speech.get(), "noSuchMethod").isNull());
}

TEST_F(SpeechObject, SaysThroughItsDictionaryAndWaitsForTheEnd)
{
    testsupport::ScopedScriptedChannels channels;
    EXPECT_TRUE(call(speech.get(), "putDict", { "Dr." }).isNull());
    call(speech.get(), "putDict", { "Dr.", 5 });
    call(speech.get(), "putDict", { 5, "Doctor" });
    // None of the three calls above counts: an entry needs two arguments, and both must be
    // strings.
    EXPECT_TRUE(speech->speechDictionary().empty());
    call(speech.get(), "putDict", { "Dr.", "Doctor" });
    call(speech.get(), "putDict", { "St", "Saint" });
    EXPECT_EQ(speech->speechDictionary().size(), 2u);
    EXPECT_TRUE(call(speech.get(), "say", { 5 }).isNull());
    EXPECT_EQ(channels.opened, 0);

    // The channel ends its text from the run loop, which the waiting say lets run.
    plat::RunLoop::main()->performBlock([&] {
        // This block is queued before say is called, because say does not return until the text
        // has ended. It runs inside say's own wait, when the channel already exists.
        ASSERT_TRUE(channels.speaker());
        channels.speaker()->finish();
    });
    EXPECT_TRUE(call(speech.get(), "say", { "Dr. Who and St. Paul" }).asBool());
    EXPECT_FALSE(speech->isSpeaking());
    // The key "Dr." includes its dot, so the dot is replaced too. The key "St" does not, so the
    // dot after it stays in "Saint. Paul".
    EXPECT_EQ(channels.speaker()->spoken, std::vector<std::string>({ "Doctor Who and Saint. Paul" }));

    call(speech.get(), "eraseDict");
    EXPECT_TRUE(speech->speechDictionary().empty()) << "its own dictionary is cleared";
    EXPECT_EQ(call(speech.get(), "toPhonetic", { "hi" }).asString(), "[[inpt PHON]]~hi~[[inpt TEXT]]");
}

TEST_F(SpeechObject, SayReturnsWhenSpeakingCannotStart)
{
    testsupport::ScopedScriptedChannels channels;
    channels.failOpening = true;
    // No channel means no end report will ever come, so say has to return false and not wait for
    // one.
    EXPECT_FALSE(call(speech.get(), "say", { "nobody hears this" }).asBool());
    EXPECT_FALSE(speech->isSpeaking());
}

TEST_F(SpeechObject, SaysThroughEspeakNg)
{
    testsupport::ScopedCapturingAudioSink sink;
    testsupport::clearCapturedSamples();
    call(speech.get(), "setSpeed", { 9.9 });
    EXPECT_TRUE(call(speech.get(), "say", { "Hello." }).asBool());
    // Needs no further waiting, since say returns only after the speech has ended.
    EXPECT_EQ(testsupport::capturedStreamEnds(), 1);
    EXPECT_GT(testsupport::capturedSamples().size(), 1000u);
    EXPECT_NE(call(speech.get(), "toPhonetic", { "hello" }).asString().find("[[inpt PHON]]h@l"), std::string::npos);
}

// MARK: The converter

struct ConverterReports : KXTextToMovieConverterDelegate {
    std::vector<std::string> files;
    int ends = 0;
    std::function<void()> onFile;
    void converterDidFinishConvertingComponentToFile(const std::string& path) override
    {
        files.push_back(path);
        // Called after the path is stored, so a hook that looks at `files` already finds the new
        // one counted.
        if (onFile) onFile();
    }
    void converterDidfinishConvertingAllComponents() override { ++ends; }
};

// Builds exactly `count` words with single blanks between them and none at the end: 3 gives "w0 w1
// w2".
std::string wordsText(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " w" : "w") + std::to_string(i);
    return text;
}

class TextToMovieConverter : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tmp = std::getenv("TMPDIR")) saved = tmp;
        setenv("TMPDIR", folder.path.c_str(), 1);
    }
    void TearDown() override
    {
        // An unset TMPDIR and an empty one are both kept as an empty string, and both end up unset
        // here.
        if (saved.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", saved.c_str(), 1);
    }
    std::string saved;
    testsupport::TemporaryFolder folder { "converter" };
};

TEST_F(TextToMovieConverter, SplitsIntoComponentsOf32WordsAndKeepsSpacing)
{
    struct Case {
        std::string text;
        std::vector<size_t> components;
    } cases[] = {
        { wordsText(70), { 32, 32, 6 } }, { wordsText(32), { 32 } }, { std::string(5000, 'x'), { 1 } },
        { "a  b\nc", { 3 } }, // an empty word between two blanks; the line break stays inside a word
    };
    for (const Case& c : cases) {
        // Splitting needs no synthesizer, so null will do.
        auto converter = KXTextToMovieConverter::makeWithSpeechSynthesizer(nullptr, c.text);
        EXPECT_EQ(converter->initialWords().size(), std::accumulate(c.components.begin(), c.components.end(), 0u));
        // nextComponentWords takes its words from the front of this list, so the list has to be
        // filled before the first call.
        converter->setNotConvertedWords(converter->initialWords());
        std::string rejoined;
        for (size_t expected : c.components) {
            auto words = converter->nextComponentWords();
            EXPECT_EQ(words.size(), expected);
            // Joining with one blank restores the text only if empty words are kept: "a", "" and
            // "b\nc" give "a  b\nc". A case whose first word is empty would not work here, as the
            // blank after it would be left out.
            for (const std::string& word : words) rejoined += (rejoined.empty() ? "" : " ") + word;
        }
        EXPECT_TRUE(converter->notConvertedWords().empty());
        EXPECT_EQ(rejoined, c.text);
    }
}

TEST_F(TextToMovieConverter, WritesOneFilePerComponentThenReportsTheEnd)
{
    auto synthesizer = plat::SpeechSynthesizer::makeWithVoice({});
    ASSERT_TRUE(synthesizer);
    auto converter = KXTextToMovieConverter::makeWithSpeechSynthesizer(synthesizer.get(), wordsText(70));
    // Making the converter also sets it as the synthesizer's delegate; its destruction has to undo
    // that, as checked at the end.
    EXPECT_EQ(synthesizer->delegate(), converter.get());
    ConverterReports reports;
    converter->setDelegate(&reports);
    converter->startConverting();
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.ends == 1; }));
    ASSERT_EQ(reports.files.size(), 3u);
    for (const std::string& file : reports.files) {
        EXPECT_EQ(std::filesystem::path(file).parent_path(), folder.path);
        EXPECT_EQ(std::filesystem::path(file).extension(), ".aiff");
        EXPECT_GT(std::filesystem::file_size(file), 1000u);
    }
    EXPECT_NE(reports.files[0], reports.files[1]);
    // The first file holds 32 words and the third only the remaining 70 - 64 = 6, so their sizes
    // show that the components were written in order.
    EXPECT_GT(std::filesystem::file_size(reports.files[0]), std::filesystem::file_size(reports.files[2]));

    // Started again: the whole text from its first word.
    reports.files.clear();
    converter->startConverting();
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.ends == 2; }));
    EXPECT_EQ(reports.files.size(), 3u);
    converter = nullptr;
    EXPECT_EQ(synthesizer->delegate(), nullptr);
}

TEST_F(TextToMovieConverter, AStopInTheSecondComponentReportsItAndNothingMore)
{
    auto synthesizer = plat::SpeechSynthesizer::makeWithVoice({});
    auto converter = KXTextToMovieConverter::makeWithSpeechSynthesizer(synthesizer.get(), wordsText(5 * 32));
    ConverterReports reports;
    reports.onFile = [&] {
        // The stop is posted and not called inside the report, so it runs on the main loop once
        // the converter has returned from reporting the first file and gone on to the second.
        if (reports.files.size() == 1) plat::RunLoop::main()->performBlock([&] { converter->stopConverting(); });
    };
    converter->setDelegate(&reports);
    converter->startConverting();
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.files.size() == 2; }));
    const std::string second = reports.files[1];
    // The condition is never true, so the loop runs to its 0.5 limit and gives a third file or an
    // end report the chance to show up.
    quortest::runMainUntil([] { return false; }, 0.5);
    EXPECT_EQ(reports.files.size(), 2u);
    EXPECT_EQ(reports.ends, 0);
    EXPECT_FALSE(converter->isConverting());
}

TEST_F(TextToMovieConverter, AComponentThatCannotStartIsReportedAndTheConversionGoesOn)
{
    // A temporary folder that is a file: no component file can be made.
    const std::string notAFolder = (folder.path / "file").string();
    std::ofstream(notAFolder) << "x";
    // Replaces the folder set by the fixture, whose TearDown still restores the original value.
    setenv("TMPDIR", notAFolder.c_str(), 1);
    auto synthesizer = plat::SpeechSynthesizer::makeWithVoice({});
    auto converter = KXTextToMovieConverter::makeWithSpeechSynthesizer(synthesizer.get(), wordsText(40));
    ConverterReports reports;
    converter->setDelegate(&reports);
    converter->startConverting();
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.ends == 1; }));
    // 40 words make components of 32 and 8. Both fail, yet each is reported with its path and the
    // end follows, so a delegate cannot take a reported path as proof that the file exists.
    ASSERT_EQ(reports.files.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(reports.files[0]));
}

} // namespace
