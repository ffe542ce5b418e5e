// Spoken commands: a WAV file of 20 commands (espeak-ng's speech, 16 kHz) heard through the
// recognizer (GStreamer reading the file, the decoder on the streaming thread, reports on the main
// run loop) against PocketSphinx's ps_process_raw on the same samples with the same grammar and
// the same cutting into utterances. Both must hear the same commands before anything is timed;
// the peak memory of each side is measured in a child process of its own.
//
//   speech_recognition_bench            (release build; needs espeak-ng, the program)
#include "bench/RatioReporter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/speech/SpeechCommandDecoder.h"
#include "platform/speech/SpeechRecognizer.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/SpokenCommands.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <jsgf.h>
#include <pocketsphinx.h>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kCommands { "next card", "go back", "first card", "last card", "stop the movie" };

struct Fixture {
    std::vector<int16_t> samples; // 16 kHz
    fs::path wav;
    std::vector<std::string> spoken;
};

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture made;
        for (int i = 0; i < 20; ++i) made.spoken.push_back(kCommands[size_t(i) % kCommands.size()]);
        made.samples = testsupport::resampled(
            testsupport::spokenCommandSamples(made.spoken, 0.8), testsupport::kSpokenRate, 16000);
        made.wav = fs::temp_directory_path() / "quor-speech-bench-commands.wav";
        std::ofstream(made.wav, std::ios::binary) << testsupport::wavBytes(made.samples, 16000);
        return made;
    }();
    return f;
}

// PocketSphinx directly: the same model and dictionary, the same grammar, pieces of 1,024
// samples, an utterance ending when the voice detector leaves speech.
struct Direct {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    Direct()
    {
        const std::string folder = plat::SpeechCommandDecoder::modelFolder();
        config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (folder + "/en-us").c_str(), "-dict",
            (folder + "/cmudict-en-us.dict").c_str(), "-logfn", "/dev/null", nullptr);
        decoder = ps_init(config);
    }
    ~Direct()
    {
        ps_free(decoder);
        cmd_ln_free_r(config);
    }
    void setGrammar()
    {
        std::vector<std::vector<std::string>> words;
        for (const std::string& command : kCommands) words.push_back(plat::SpeechCommandDecoder::commandWords(command));
        const std::string text = plat::SpeechCommandDecoder::grammarText(words);
        jsgf_t* grammar = jsgf_parse_string(text.c_str(), nullptr);
        fsg_model_t* model = jsgf_build_fsg(
            grammar, jsgf_get_public_rule(grammar), ps_get_logmath(decoder), float(cmd_ln_float_r(config, "-lw")));
        ps_set_fsg(decoder, "commands", model);
        ps_set_search(decoder, "commands");
        fsg_model_free(model);
        jsgf_grammar_free(grammar);
    }
    std::vector<std::string> decode(const std::vector<int16_t>& samples)
    {
        std::vector<std::string> heard;
        bool speech = false;
        ps_start_utt(decoder);
        auto end = [&] {
            ps_end_utt(decoder);
            int32 score = 0;
            if (const char* hypothesis = ps_get_hyp(decoder, &score); hypothesis && speech)
                heard.emplace_back(hypothesis);
            speech = false;
        };
        for (size_t at = 0; at < samples.size(); at += 1024) {
            ps_process_raw(decoder, samples.data() + at, std::min<size_t>(1024, samples.size() - at), FALSE, FALSE);
            if (ps_get_in_speech(decoder)) {
                speech = true;
            } else if (speech) {
                end();
                ps_start_utt(decoder);
            }
        }
        end();
        return heard;
    }
};

std::vector<std::string> recognize()
{
    plat::SpeechRecognizer::setDefaultAudioSource("filesrc location=\"" + fixture().wav.string() + "\" ! wavparse");
    auto recognizer = plat::make<plat::SpeechRecognizer>();
    std::vector<std::string> heard;
    recognizer->setCommandHandler([&](const std::string& command) { heard.push_back(command); });
    recognizer->setCommands(kCommands);
    recognizer->startListening();
    quortest::runMainUntil([&] { return recognizer->hasReachedEnd(); }, 600);
    return heard;
}

void BM_RecognizerOurs(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(recognize());
}
BENCHMARK(BM_RecognizerOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PocketSphinxDirect(benchmark::State& state)
{
    static Direct direct;
    for (auto _ : state) {
        direct.setGrammar();
        benchmark::DoNotOptimize(direct.decode(fixture().samples));
    }
}
BENCHMARK(BM_PocketSphinxDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

void recognizeOnce() { recognize(); }
void decodeOnce()
{
    Direct direct;
    direct.setGrammar();
    direct.decode(fixture().samples);
}

} // namespace

int main(int argc, char** argv)
{
    Fixture& f = fixture();
    if (f.samples.empty()) {
        std::fprintf(stderr, "speech_recognition_bench: espeak-ng (the program) did not speak\n");
        return 1;
    }
    // Peak memory first, each side in a child process of its own (before this process starts any
    // threads of GStreamer or the speech engine).
    const long oursPeak = bench::peakGrowthKiB(recognizeOnce);
    const long directPeak = bench::peakGrowthKiB(decodeOnce);
    const std::vector<std::string> ours = recognize();
    Direct direct;
    direct.setGrammar();
    const std::vector<std::string> yardstick = direct.decode(f.samples);
    std::printf(
        "heard %zu of %zu commands (ours), %zu (ps_process_raw)\n", ours.size(), f.spoken.size(), yardstick.size());
    if (ours != yardstick) {
        std::fprintf(stderr, "speech_recognition_bench: the recognizer and ps_process_raw heard different commands\n");
        return 1;
    }
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("20 commands, recognizer / ps_process_raw", "BM_RecognizerOurs", "BM_PocketSphinxDirect", 1.1);
    std::printf("peak memory growth: recognizer %ld KiB, ps_process_raw %ld KiB\n", oursPeak, directPeak);
    std::remove(f.wav.c_str());
    return 0;
}
