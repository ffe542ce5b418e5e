// Text to sound files: a 1,000-word text turned into AIFF files of 32 words each through the
// text-to-file converter (espeak-ng in its worker, GStreamer's AIFF muxer, the run loop carrying
// the reports), against calling espeak-ng (the program, one call per component, as each file must
// sound as espeak-ng says its words alone) and writing the same files directly. The samples of
// each pair of files are compared first: a benchmark of different sounds measures nothing. Times
// are wall-clock per whole text; the peak resident set of this process is printed at the end (the
// speaking processes are apart from it).
#include "RatioReporter.h"
#include "deckcore/speech/KXTextToMovieConverter.h"
#include "tests/speech/AiffSamples.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/SpokenCommands.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Builds one fixed text and has it spoken two ways, each way returning the paths of its sound
// files in component order so that file i of one can be set against file i of the other. The
// direct way cuts the text with the converter's own word splitter and component size, so both
// speak the same pieces. main points TMPDIR at a shared folder, runs both ways once and compares
// them, and only then registers and runs the two timed loops. Each loop deletes its files with the
// clock stopped.
std::string thousandWords()
{
    const char* const sentence = "Speech turns the words of a card into sound so that a reader who cannot see the "
                                 "screen still hears every line of the story as it is told";
    std::string text;
    size_t words = 0;
    // The sentence has 29 words, so 34 full rounds give 986 words and the last round stops after
    // its 14th, "who".
    while (words < 1000) {
        std::string word;
        for (const char* c = sentence;; ++c) {
            if (*c == ' ' || *c == '\0') {
                // The separator goes before every word but the first, so the text neither starts
                // nor ends with a space.
                text += (words ? " " : "") + word;
                word.clear();
                // The count comes first in the condition so that a word ended by the terminator is
                // counted too. Leaving at the terminator also keeps c from stepping past the end
                // of the sentence.
                if (++words == 1000 || *c == '\0') break;
            } else {
                word += *c;
            }
        }
    }
    return text;
}

const std::string& text()
{
    // Built once, on the first call, so later calls do not pay for it.
    static const std::string t = thousandWords();
    return t;
}

std::vector<std::string> components()
{
    std::vector<std::string> out;
    const std::vector<std::string> words = KXTextToMovieConverter::wordsOfText(text());
    for (size_t i = 0; i < words.size(); i += KXTextToMovieConverter::componentWordCount) {
        std::string component;
        // The bound is cut to the word count because the last component is short: with 32 words
        // each, 1,000 words give 31 full components and one of 8.
        for (size_t j = i; j < std::min(words.size(), i + KXTextToMovieConverter::componentWordCount); ++j)
            component += (j == i ? "" : " ") + words[j];
        out.push_back(component);
    }
    return out;
}

// An AIFF file of 16-bit mono samples at 22,050 Hz, written by hand.
void writeAiff(const std::string& path, const std::vector<int16_t>& samples)
{
    // Appends the low `bytes` bytes of value, highest first, as AIFF numbers are big-endian: 18 in
    // 4 bytes becomes 00 00 00 12.
    auto be = [](std::string& out, uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "FORM";
    // The size counts what follows this field: 4 for "AIFF", 26 for the COMM chunk (8 of header,
    // 18 of content), 16 for the SSND header with its two fields, then the samples. 1,000 samples
    // give 2,046.
    be(out, 4 + 26 + 16 + dataBytes, 4);
    out += "AIFFCOMM";
    be(out, 18, 4);
    be(out, 1, 2);
    be(out, static_cast<uint32_t>(samples.size()), 4);
    be(out, 16, 2);
    // 22,050 as an 80-bit extended number.
    out += std::string("\x40\x0D\xAC\x44\x00\x00\x00\x00\x00\x00", 10);
    out += "SSND";
    // The chunk's size includes the two 4-byte fields below, offset and block size, both zero
    // here.
    be(out, 8 + dataBytes, 4);
    be(out, 0, 4);
    be(out, 0, 4);
    for (int16_t sample : samples) be(out, static_cast<uint16_t>(sample), 2);
    // The temporary stream closes at the end of this statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << out;
}

// Collects the paths in the order they are reported; `ended` is what the wait in throughConverter
// watches.
struct Reports : KXTextToMovieConverterDelegate {
    std::vector<std::string> files;
    bool ended = false;
    void converterDidFinishConvertingComponentToFile(const std::string& path) override { files.push_back(path); }
    void converterDidfinishConvertingAllComponents() override { ended = true; }
};

std::vector<std::string> throughConverter()
{
    auto synthesizer = plat::SpeechSynthesizer::makeWithVoice({});
    auto converter = KXTextToMovieConverter::makeWithSpeechSynthesizer(synthesizer.get(), text());
    Reports reports;
    converter->setDelegate(&reports);
    converter->startConverting();
    quortest::runMainUntil([&] { return reports.ended; }, 600);
    // reports is destroyed before converter, being declared after it, so the pointer is taken back
    // first.
    converter->setDelegate(nullptr);
    return reports.files;
}

std::vector<std::string> directly(const std::string& folder)
{
    std::vector<std::string> files;
    int index = 0;
    for (const std::string& component : components()) {
        std::optional<std::string> wav = testsupport::runProgram({ "espeak-ng", "--stdout", component });
        // The index keeps the names of one run apart; the next run uses the same names again.
        files.push_back(folder + "/direct-" + std::to_string(index++) + ".aiff");
        // When the program gives no output, a file without samples is still written, so later
        // files keep their place in the list.
        writeAiff(files.back(), wav ? testsupport::wavDataSamples(*wav) : std::vector<int16_t>());
    }
    return files;
}

testsupport::TemporaryFolder& folder()
{
    static testsupport::TemporaryFolder f("speech-bench");
    return f;
}

void removeAll(const std::vector<std::string>& files)
{
    for (const std::string& file : files) std::remove(file.c_str());
}

void BM_TextToFilesThroughTheConverter(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::string> files = throughConverter();
        benchmark::DoNotOptimize(files.data());
        // Deleting files is not part of the work compared.
        state.PauseTiming();
        removeAll(files);
        state.ResumeTiming();
    }
}

void BM_TextToFilesCallingEspeakNgDirectly(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::string> files = directly(folder().path.string());
        benchmark::DoNotOptimize(files.data());
        state.PauseTiming();
        removeAll(files);
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the first converter is made, since the setting reaches only what reads it later,
    // child processes included.
    setenv("TMPDIR", folder().path.c_str(), 1);
    const long startKiB = bench::peakResidentKiB();
    {
        const std::vector<std::string> ours = throughConverter();
        const std::vector<std::string> theirs = directly(folder().path.string());
        // Equal counts alone would let both sides be wrong alike, so the number expected from
        // 1,000 words is checked too.
        if (ours.size() != theirs.size() || ours.size() != 32) {
            std::fprintf(
                stderr, "the converter wrote %zu files, espeak-ng %zu: not timed\n", ours.size(), theirs.size());
            return 1;
        }
        // Samples are compared rather than file bytes, as two different writers made the headers.
        for (size_t i = 0; i < ours.size(); ++i)
            if (testsupport::aiffSamples(ours[i]) != testsupport::aiffSamples(theirs[i])) {
                std::fprintf(stderr, "component %zu sounds different through the converter: not timed\n", i + 1);
                return 1;
            }
        removeAll(ours);
        removeAll(theirs);
    }
    benchmark::RegisterBenchmark("TextToFilesThroughTheConverter", BM_TextToFilesThroughTheConverter)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TextToFilesCallingEspeakNgDirectly", BM_TextToFilesCallingEspeakNgDirectly)
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    const double a = reporter.time("TextToFilesThroughTheConverter");
    const double b = reporter.time("TextToFilesCallingEspeakNgDirectly");
    // A benchmark without a time, such as one left out of the run, gives no ratio.
    if (a > 0 && b > 0)
        std::printf(
            "TextToFilesThroughTheConverter / TextToFilesCallingEspeakNgDirectly: %.3f (goal: at most 1.2)\n", a / b);
    std::printf("peak resident set: %ld KiB (%ld KiB before the runs)\n", bench::peakResidentKiB(), startKiB);
    return 0;
}
