// Importing older stacks. This part: the record passes over the writer's 300-card stack (a
// background, five buttons with their actions, two text boxes and a graphic on each card, fonts
// and sounds among the resources): the problems check, the card pass and the record pass with a
// delegate that takes every value, as the import runs them before it builds anything. The
// figure is the time per pass and per card; the import's own goal (at most twice building the
// same stack with the model's calls) is measured once the recreation stands on these passes.
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatImportProblemsChecker.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatStructures.h"
#include "tests/support/LegacyStackWriter.h"

#include <benchmark/benchmark.h>

using namespace testsupport::legacy;

namespace {

constexpr int kCards = 300;

Bytes gStack;

Bytes makeStack()
{
    StackWriter w;
    for (int i = 0; i < kCards; ++i) {
        Card card;
        card.id = uint16_t(100 + i);
        card.name = "Card " + std::to_string(i + 1);
        Background bg;
        bg.palette = std::vector<PaletteEntry>(256, { 0x8000, 0x4000, 0x2000 });
        Bytes rows(512 * 342);
        for (size_t p = 0; p < rows.size(); ++p) rows[p] = uint8_t((p / 512) * 255 / 342);
        bg.packtype = 4;
        bg.packedPixels = packBits(rows);
        card.items.push_back(background(bg));
        for (int b = 0; b < 5; ++b) {
            Button button;
            button.id = uint16_t(b + 1);
            button.name = "Button " + std::to_string(b + 1);
            button.rect = { int16_t(20 + 40 * b), 20, int16_t(50 + 40 * b), 140 };
            button.textFont = 2;
            button.linktocard = uint16_t(i + 2 <= kCards ? i + 2 : 1);
            button.items = { buttonItem(kScriptItem, Bytes { 'g', 'o' }), soundResourceItem(9, 4, 0) };
            card.items.push_back(testsupport::legacy::button(button));
        }
        for (int t = 0; t < 2; ++t) {
            TextBox box;
            box.id = uint16_t(10 + t);
            box.name = "Text " + std::to_string(t + 1);
            box.rect = { int16_t(60 + 100 * t), 200, int16_t(150 + 100 * t), 500 };
            box.records.push_back({ card.id, "The quick brown fox jumps over the lazy dog.",
                { { 0, 18, 14, 2, 0, 0, 0, 0 }, { 10, 18, 14, 2, 1, 0xFFFF, 0, 0 } } });
            card.items.push_back(textBox(box));
        }
        Graphic g;
        g.id = 20;
        g.name = "Logo";
        g.rect = { 300, 400, 332, 432 };
        g.pixels = packBits(Bytes(32 * 32, 7));
        g.mask = maskBlock(32, 32, std::vector<bool>(32 * 32, true));
        card.items.push_back(graphic(g));
        w.cards.push_back(std::move(card));
    }
    w.blobs.push_back({ fourCC("FntL"), 0, "", fontList({ { 2, "DejaVu Sans" } }) });
    w.blobs.push_back({ fourCC("Snd "), 9, "Beep", soundResource(Bytes(8000, 0x80), 22050u << 16) });
    return w.bytes();
}

// Takes every value, as the recreation does before it looks at them.
class TakingDelegate : public KXOldFormatParserDelegate {
public:
    void oldFormatParserDidDeriveSimpleValue(
        KXOldFormatParser&, const plat::Value&, const std::string&, const std::string&, const plat::Value&) override
    {
        ++values;
    }
    size_t values = 0;
};

void parse(benchmark::State& state, const char* root, bool check)
{
    const plat::Data data(gStack.data(), gStack.size());
    for (auto _ : state) {
        KXOldFormatParser parser(data);
        parser.setTypesTree(KXOldFormatLoadStructures());
        parser.setParsingType(root);
        KXOldFormatDocument document;
        KXOldFormatImportProblemsChecker checker(&document);
        TakingDelegate taking;
        if (check) {
            parser.setDelegate(&checker);
            checker.setParser(&parser);
        } else {
            parser.setDelegate(&taking);
        }
        benchmark::DoNotOptimize(parser.resultDictionary());
        if (parser.hasKernelError()) state.SkipWithError("the stack did not parse");
    }
    state.counters["cards"] = kCards;
    state.counters["per card"] = benchmark::Counter(
        double(kCards), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ProblemsCheck(benchmark::State& state) { parse(state, "_Stack", true); }
void BM_CardPass(benchmark::State& state) { parse(state, "_StackForward", false); }
void BM_RecordPass(benchmark::State& state) { parse(state, "_Stack", false); }

BENCHMARK(BM_ProblemsCheck)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CardPass)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecordPass)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    KXOldFormatImportServices::shared().findFile
        = [](const std::string&, const std::string&) -> std::optional<std::string> { return std::nullopt; };
    gStack = makeStack();
    std::printf("stack: %zu bytes, %d cards\n", gStack.size(), kCards);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
