/*
 * Checks the path from a command's text to its recognition: text is split into words, words get
 * phones from a dictionary or from espeak-ng, and the commands that can be pronounced form a
 * grammar that 16 kHz samples are decoded against. The first tests need no audio, as they compare
 * the phone mapping, the word splitting and the grammar text with fixed results. The later ones
 * feed synthesized speech to a decoder and expect the commands back in the spelling they were set
 * with. Commands have to be set before samples are fed, and finish() has to follow to get an
 * utterance that is still open.
 */
#include "platform/speech/SpeechCommandDecoder.h"

#include "../support/SpokenCommands.h"
#include "../support/TemporaryFolder.h"
#include "platform/speech/SpeechPhones.h"

#include <gtest/gtest.h>

using plat::SpeechCommandDecoder;

namespace {

// Speech is synthesized at kSpokenRate and brought to the 16000 samples a second that the decoder
// is fed here. An empty result means that no speech was made, so callers check for it before they
// judge the decoder.
std::vector<int16_t> spokenAt16k(const std::vector<std::string>& texts)
{
    return testsupport::resampled(testsupport::spokenCommandSamples(texts), testsupport::kSpokenRate, 16000);
}

// Utterances that ended within the samples come from processSamples, and one still open at the end
// comes from finish(). Appending in this order keeps the commands in the order spoken.
std::vector<std::string> decode(SpeechCommandDecoder& decoder, const std::vector<int16_t>& samples)
{
    std::vector<std::string> heard = decoder.processSamples(samples.data(), samples.size());
    for (std::string& more : decoder.finish()) heard.push_back(std::move(more));
    return heard;
}

} // namespace

TEST(SpeechPhones, EspeakPhonemesBecomeTheModelsPhones)
{
    // Underscores part the phonemes and the stress marks ' and , are dropped. One phoneme may give
    // two phones: in "k_'A@_d" the "A@" becomes "AA R", so the whole reads "K AA R D".
    const struct {
        const char* espeak;
        const char* phones; // null: no pronunciation
    } cases[] = {
        { "n_'E_k_s_t", "N EH K S T" },
        { "k_'A@_d", "K AA R D" },
        { "g_,oU b_'a_k", "G OW B AE K" },
        { "t_'u:", "T UW" },
        { "b_'0_t#_@L", "B AA T AH L" }, // variant marks fall back to the plain name
        { "n_,i@3_r", "N IH R R" },
        { "b_'V_?_n-", "B AH T N" },
        { "h_@_l_'oU_:_", "HH AH L OW" }, // a pause is no phone
        { "k_*_q", nullptr }, // a name the model has no phone for
        { "'_,_", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases) {
        std::optional<std::string> phones = plat::modelPhonesForEspeakPhonemes(c.espeak);
        if (c.phones)
            EXPECT_EQ(phones, std::optional<std::string>(c.phones)) << c.espeak;
        else
            EXPECT_FALSE(phones) << c.espeak << " gave " << phones.value_or("");
    }
}

TEST(SpeechCommandDecoder, CommandWordsIgnoreCaseBlanksAndPunctuation)
{
    using Words = std::vector<std::string>;
    EXPECT_EQ(SpeechCommandDecoder::commandWords("  Next   CARD! "), (Words { "next", "card" }));
    // Apostrophes and hyphens stay when they are inside a word, while quotes, semicolons and
    // brackets only part words.
    EXPECT_EQ(SpeechCommandDecoder::commandWords("don't-stop \"now\"; (go)"), (Words { "don't-stop", "now", "go" }));
    // The length is given because a plain C string would end at the zero byte. That byte parts
    // words as a blank does.
    EXPECT_EQ(SpeechCommandDecoder::commandWords(std::string("a\0b", 3)), (Words { "a", "b" }));
    // Marks without a letter make no word, not even the apostrophes and hyphens that a word may
    // hold.
    EXPECT_EQ(SpeechCommandDecoder::commandWords("'' -- ..."), Words {});
    EXPECT_EQ(SpeechCommandDecoder::grammarText({ { "go", "back" }, { "public" } }),
        "#JSGF V1.0;\ngrammar commands;\npublic <command> = (go back) | (public);\n");
}

TEST(SpeechCommandDecoder, TheGrammarHoldsEachPronounceableCommandOnce)
{
    // The stand-in for espeak-ng knows one word only.
    SpeechCommandDecoder decoder([](const std::string& word) -> std::optional<std::string> {
        if (word == "quorvane") return "k_w_'o@_v_eI_n";
        return std::nullopt;
    });
    ASSERT_TRUE(decoder.isLoaded());
    EXPECT_FALSE(decoder.isReady());
    // "next  CARD" has the same words as "Next card", so only the first spelling is kept. In
    // "zzqxv card" one word without a pronunciation is enough to drop the command. "next", "card"
    // and "public" are accepted although the function above does not know them, so it is not the
    // only source of pronunciations.
    const std::vector<std::string> accepted = decoder.setCommands(
        { "Next card", "next  CARD", "Quorvane", "zzqxv card", "", "...", std::string(100000, 'x'), "public" });
    EXPECT_EQ(accepted, (std::vector<std::string> { "Next card", "Quorvane", "public" }));
    EXPECT_TRUE(decoder.isReady());
    // None of the commands can be said: the decoder is loaded but hears nothing.
    EXPECT_TRUE(decoder.setCommands({ "zzqxv" }).empty());
    // Readiness follows the latest setCommands: the commands accepted before must not stay in
    // force, which the samples of "next card" then confirm.
    EXPECT_FALSE(decoder.isReady());
    const std::vector<int16_t> samples = spokenAt16k({ "next card" });
    ASSERT_FALSE(samples.empty());
    EXPECT_TRUE(decode(decoder, samples).empty());
}

TEST(SpeechCommandDecoder, HearsTheCommandsSpokenInTheirOrder)
{
    SpeechCommandDecoder decoder;
    // "two" is spelled "2" in the command: the dictionary has no such word, espeak-ng says it.
    decoder.setCommands({ "Next card", "go back", "card 2" });
    ASSERT_EQ(decoder.acceptedCommands().size(), 3u);
    const std::vector<int16_t> samples = spokenAt16k({ "go back", "next card", "card two" });
    ASSERT_FALSE(samples.empty()) << "espeak-ng did not run";
    // What is reported is the text handed to setCommands, not the words heard: "card two" comes
    // back as "card 2", and "next card" with its capital.
    EXPECT_EQ(decode(decoder, samples), (std::vector<std::string> { "go back", "Next card", "card 2" }));
    // Silence alone is no utterance.
    const std::vector<int16_t> silence(16000 * 3, 0);
    EXPECT_TRUE(decode(decoder, silence).empty());
}

TEST(SpeechCommandDecoder, ChangingTheCommandsDropsTheUtteranceUnderWay)
{
    SpeechCommandDecoder decoder;
    decoder.setCommands({ "next card" });
    const std::vector<int16_t> samples = spokenAt16k({ "next card" });
    ASSERT_FALSE(samples.empty());
    // Half of the words, then new commands: the half utterance is not reported.
    decoder.processSamples(samples.data(), samples.size() * 2 / 3);
    decoder.setCommands({ "go back" });
    EXPECT_TRUE(decoder.finish().empty());
    // Dropping the old utterance must leave the decoder usable, with the new command recognized
    // from its start.
    EXPECT_EQ(decode(decoder, spokenAt16k({ "go back" })), std::vector<std::string> { "go back" });
}

TEST(SpeechCommandDecoder, WithoutItsModelItLoadsNothingAndHearsNothing)
{
    testsupport::TemporaryFolder folder("quor-no-model");
    // The folder is shared by all decoders made later, so it is put back as soon as this one is
    // constructed. The checks below then also show that a decoder that found no model does not
    // pick one up afterwards.
    const std::string previous = SpeechCommandDecoder::setModelFolder(folder.path.string());
    SpeechCommandDecoder decoder;
    SpeechCommandDecoder::setModelFolder(previous);
    EXPECT_FALSE(decoder.isLoaded());
    EXPECT_TRUE(decoder.setCommands({ "next card" }).empty());
    // One second of a constant level. Without a model, feeding and finishing must still be allowed
    // and give empty results.
    const std::vector<int16_t> samples(16000, 100);
    EXPECT_TRUE(decoder.processSamples(samples.data(), samples.size()).empty());
    EXPECT_TRUE(decoder.finish().empty());
}
