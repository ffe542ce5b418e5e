// Changing cards in the player: a 50-card stack (640 × 480, each card a few filled shapes in
// colours of its own) saved as a package, opened as a player document and shown in its player
// window. Timed, 500 moves a run:
//
// - BM_NextCardThroughNavigation: the document's next-card command, run to its end (the
//   navigation controller's operation through all its stages until the controller has none, the
//   main loop run while one is under way), then the window's display pass; against
//   BM_NextCardDirect: the player card view given the same next card, then the same display pass;
// - BM_BackThroughNavigation: the back command after 500 next moves (those untimed), against
//   BM_BackDirect: the card view given the same cards in the same order.
//
// The card view's OpenGL surface is switched off, on both sides: it is drawn outside the display
// pass, where neither the pass nor the backing store sees it. Setting cards directly keeps what
// the card view built for every card shown (the process grows to some 770 MB over the runs),
// where navigation lets a card's go when it is left (about 150 MB): the yardstick has warm
// caches the player does not.
//
// Goal: at most 1.15x on each pair. Equal work first: one move of each kind must leave the
// window's card area with the same pixels and the same card shown on both sides; main() refuses
// to time otherwise. `--first-open <package>` only opens the package in its player window, prints
// how long that took and exits: main runs it in fresh processes before the timed runs, so that the
// first open is measured without anything warm.
//
// Peak memory (goal: at most 200 MB through navigation): after the timed runs main starts two
// more fresh processes, `--side-peak navigation|direct <package>`, each of which opens the package
// and makes the moves of all the timed runs of one side alone (ten times 500 next moves, ten times
// 500 next and 500 back), then prints its peak resident set (VmHWM: the rusage figure survives
// the exec and would be the parent's); so each side's figure is its own, not the other side's
// caches. Needs a display: run it under xvfb-run.
#include "bench/PlayerBench.h"
#include "bench/RatioReporter.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kCards = 50, kMoves = 500, kFreshOpens = 3;
constexpr double kCardWidth = 640, kCardHeight = 480;

using playerbench::Clock;
using playerbench::drainMainLoop;
using playerbench::millisecondsSince;
using playerbench::openInPlayer;
using playerbench::runUntil;

// Card `c`: a background panel, an oval and a small square, each in a colour of the card's own.
plat::Ref<KXCard> makeCard(int c)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    card->setTitle("Card " + std::to_string(c + 1));
    const double t = double(c) / kCards;
    struct ShapeSpec {
        bool oval;
        plat::Rect frame;
        double r, g, b;
    };
    const ShapeSpec shapes[] = {
        { false, { 20, 20, 600, 440 }, 0.2 + 0.6 * t, 0.8 - 0.6 * t, 0.5 },
        { true, { 60 + 8.0 * c, 80, 220, 160 }, 0.9, 0.3 + 0.5 * t, 0.1 + 0.8 * t },
        { false, { 400, 260 - 3.0 * c, 120, 120 }, 0.1 + 0.8 * t, 0.2, 0.9 - 0.7 * t },
    };
    for (const ShapeSpec& s : shapes) {
        const plat::Rect bounds { { 0, 0 }, s.frame.size };
        auto path = s.oval ? plat::BezierPath::bezierPathWithOvalInRect(bounds)
                           : plat::BezierPath::bezierPathWithRect(bounds);
        auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), s.frame.origin);
        auto fill = plat::make<KXColor>();
        fill->setClear(false);
        fill->setStartColor(plat::Color::createDeviceRGB(s.r, s.g, s.b, 1));
        shape->setBackgroundGraphics(fill.get());
        shape->setStrokeColor(nullptr);
        card->addChild(shape.get());
    }
    return card;
}

// Writes the stack as a package at `path`.
bool saveStack(const std::string& path)
{
    plat::AutoreleasePool pool;
    auto document = plat::make<KXDocumentStoring>();
    document->setFileType(KXDocumentType);
    KXStack* stack = document->stack();
    stack->setQuorCardSize(plat::Size(kCardWidth, kCardHeight));
    while (stack->quorChildren().size() > 0) stack->removeChild(stack->quorChildAtIndex(0));
    for (int c = 0; c < kCards; ++c) stack->addChild(makeCard(c).get());
    return playerbench::savePackage(document.get(), path);
}

struct Player {
    plat::Ref<KXPlayerDocument> document;
    plat::Window* window = nullptr;
    KXPlayerCardView* cardView = nullptr;
    KXNavigationController* navigation = nullptr;
    std::vector<KXCard*> cards;
    size_t finished = 0; // did-finish notices of the navigation controller
};

Player* gPlayer = nullptr;

size_t indexOfCard(const KXCard* card)
{
    auto it = std::find(gPlayer->cards.begin(), gPlayer->cards.end(), card);
    return size_t(it - gPlayer->cards.begin());
}

// Runs the operation the command started to its end: until the controller has posted its
// did-finish notice and holds no operation any more. A move that never ends stops the benchmark
// (the figures would be of something else).
void waitForNavigation(size_t finishedBefore)
{
    Player& p = *gPlayer;
    auto ended = [&] { return p.finished > finishedBefore && !p.navigation->isNavigationOperationRunning(); };
    if (ended()) return;
    if (!runUntil(ended)) {
        std::fprintf(stderr, "a card change did not finish\n");
        std::exit(1);
    }
}

void nextThroughNavigation()
{
    const size_t before = gPlayer->finished;
    gPlayer->document->goToNextCard(nullptr);
    waitForNavigation(before);
    gPlayer->window->displayIfNeeded();
}

void backThroughNavigation()
{
    const size_t before = gPlayer->finished;
    gPlayer->document->goBack(nullptr);
    waitForNavigation(before);
    gPlayer->window->displayIfNeeded();
}

void showDirectly(KXCard* card)
{
    gPlayer->cardView->setCard(card);
    gPlayer->window->displayIfNeeded();
}

KXCard* cardAfter(const KXCard* card) { return gPlayer->cards[(indexOfCard(card) + 1) % kCards]; }
KXCard* cardBefore(const KXCard* card) { return gPlayer->cards[(indexOfCard(card) + kCards - 1) % kCards]; }

// The card view and the document show the document's current card again (after a direct run,
// which moves the card view alone).
void showDocumentCard()
{
    showDirectly(gPlayer->document->currentCard());
    drainMainLoop();
}

void BM_NextCardThroughNavigation(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        for (int i = 0; i < kMoves; ++i) nextThroughNavigation();
        state.PauseTiming();
        drainMainLoop();
        state.ResumeTiming();
    }
}

void BM_NextCardDirect(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        for (int i = 0; i < kMoves; ++i) showDirectly(cardAfter(gPlayer->cardView->card()));
        state.PauseTiming();
        drainMainLoop();
        state.ResumeTiming();
    }
    showDocumentCard();
}

void BM_BackThroughNavigation(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        state.PauseTiming();
        for (int i = 0; i < kMoves; ++i) nextThroughNavigation();
        drainMainLoop();
        state.ResumeTiming();
        for (int i = 0; i < kMoves; ++i) backThroughNavigation();
        state.PauseTiming();
        drainMainLoop();
        state.ResumeTiming();
    }
}

// The cards going back visits after 500 next moves: the previous card each time.
void BM_BackDirect(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        state.PauseTiming();
        KXCard* card = gPlayer->cardView->card();
        for (int i = 0; i < kMoves; ++i) card = cardAfter(card);
        showDirectly(card);
        drainMainLoop();
        state.ResumeTiming();
        for (int i = 0; i < kMoves; ++i) showDirectly(cardBefore(gPlayer->cardView->card()));
        state.PauseTiming();
        drainMainLoop();
        state.ResumeTiming();
    }
    showDocumentCard();
}

// The window's card area as premultiplied pixels.
std::vector<uint32_t> cardArea()
{
    KXPlayerCardView* view = gPlayer->cardView;
    plat::Ref<plat::Image> image = gPlayer->window->copyImageFromRect(view->convertRectToView(view->bounds(), nullptr));
    return image ? image->copyPremultipliedPixels() : std::vector<uint32_t>();
}

struct Shown {
    std::vector<uint32_t> pixels;
    KXCard* card;
};

Shown shown() { return { cardArea(), gPlayer->cardView->card() }; }

// One move of each kind on both sides, from the same card to the same card: the same pixels in
// the card area and the same card in the card view (and, through navigation, as the document's
// current card). Answers the reason when they differ.
const char* checkEqualWork()
{
    Player& p = *gPlayer;
    KXCard* first = p.document->currentCard();
    if (!first || p.cardView->card() != first) return "the player does not show the document's card";
    const Shown start = shown();
    KXCard* second = cardAfter(first);

    nextThroughNavigation();
    const Shown navigatedNext = shown();
    if (p.document->currentCard() != second || navigatedNext.card != second) return "next card went elsewhere";
    if (navigatedNext.pixels.size() != size_t(kCardWidth * kCardHeight)) return "the card area is not the card's size";
    if (navigatedNext.pixels == start.pixels) return "two cards look the same: the card area shows no change";
    showDirectly(first);
    showDirectly(second);
    const Shown directNext = shown();
    if (directNext.card != navigatedNext.card || directNext.pixels != navigatedNext.pixels)
        return "the next card looks different through navigation and set directly";

    backThroughNavigation();
    const Shown navigatedBack = shown();
    if (p.document->currentCard() != first || navigatedBack.card != first) return "back went elsewhere";
    showDirectly(second);
    showDirectly(first);
    const Shown directBack = shown();
    if (directBack.card != navigatedBack.card || directBack.pixels != navigatedBack.pixels)
        return "the card gone back to looks different through navigation and set directly";
    if (directBack.pixels != start.pixels) return "going back does not show the first card as it was";
    drainMainLoop();
    return nullptr;
}

// Opens the package in its player window and fills `player`; false (with the reason printed)
// when that fails.
bool openPlayer(Player& player, const std::string& package)
{
    gPlayer = &player;
    player.document = openInPlayer(package);
    if (!player.document) return false;
    player.window = player.document->playerWindow();
    auto* controller = plat::objectCast<KXPlayerWindowController>(player.document->mainWindowController());
    player.cardView = controller ? controller->playerView()->cardView() : nullptr;
    player.navigation = player.document->navigationController();
    for (const plat::Ref<KXNode>& node : player.document->stack()->quorChildren())
        player.cards.push_back(plat::objectCast<KXCard>(node.get()));
    if (!player.cardView || player.cards.size() != size_t(kCards)) {
        std::fprintf(stderr, "the player has no card view or the stack lost cards\n");
        return false;
    }
    // The card view's OpenGL surface is drawn outside the display pass (by autodisplay, read back
    // at the flush), where neither the pass nor the backing store sees it: the card is drawn by
    // the display pass into the backing store instead, on both sides alike.
    player.cardView->disableOpenGLSurfaceDetachingImmediately(true);
    player.cardView->setNeedsDisplay(true);
    player.window->displayIfNeeded();
    plat::NotificationCenter::defaultCenter().addObserver(
        &player, [&player](const plat::Notification&) { ++player.finished; },
        KXNavigationControllerDidFinishNavigationOperationNotification, player.navigation);
    return true;
}

void closePlayer(Player& player)
{
    plat::NotificationCenter::defaultCenter().removeObserver(&player);
    if (player.document) player.document->close();
    gPlayer = nullptr;
}

constexpr const char* kSidePeakOption = "--side-peak";
// The timed runs' moves: five repetitions of two iterations each.
constexpr int kTimedRounds = 10;

// `--side-peak navigation|direct <package>`: the moves of every timed run of one side, alone in
// this process, then its peak resident set.
int sidePeakMain(const std::string& side, const std::string& package)
{
    const bool navigation = side == "navigation";
    if (!navigation && side != "direct") {
        std::fprintf(stderr, "%s takes navigation or direct\n", kSidePeakOption);
        return 1;
    }
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "no display: run the navigation benchmark under xvfb-run\n");
        return 1;
    }
    Player player;
    if (!openPlayer(player, package)) return 1;
    const long openKiB = bench::highWaterMarkKiB();
    for (int round = 0; round < kTimedRounds; ++round) {
        plat::AutoreleasePool pool;
        for (int i = 0; i < kMoves; ++i)
            navigation ? nextThroughNavigation() : showDirectly(cardAfter(gPlayer->cardView->card()));
        drainMainLoop();
    }
    for (int round = 0; round < kTimedRounds; ++round) {
        plat::AutoreleasePool pool;
        for (int i = 0; i < kMoves; ++i)
            navigation ? nextThroughNavigation() : showDirectly(cardAfter(gPlayer->cardView->card()));
        drainMainLoop();
        for (int i = 0; i < kMoves; ++i)
            navigation ? backThroughNavigation() : showDirectly(cardBefore(gPlayer->cardView->card()));
        drainMainLoop();
    }
    std::printf("%s alone: peak resident set %ld KiB (%ld KiB after opening)\n", side.c_str(),
        bench::highWaterMarkKiB(), openKiB);
    closePlayer(player);
    return 0;
}

// Runs `--side-peak <side> <package>` in a fresh process and waits for it.
void runSidePeak(const char* side, const std::string& package)
{
    std::fflush(stdout);
    std::string program = "navigation_bench", option = kSidePeakOption, which = side, argument = package;
    char* args[] = { program.data(), option.data(), which.data(), argument.data(), nullptr };
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0 || waitpid(pid, &status, 0) != pid
        || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "the %s side's peak run failed\n", side);
}

int runBenchmarks(int argc, char** argv, const std::string& package)
{
    const long startKiB = bench::peakResidentKiB();
    Player player;
    if (!openPlayer(player, package)) return 1;
    const long openKiB = bench::peakResidentKiB();

    int result = 0;
    if (const char* reason = checkEqualWork()) {
        std::fprintf(stderr, "equal work check failed (%s): not timed\n", reason);
        result = 1;
    } else {
        std::printf("equal work: one next and one back move show the same card and pixels on both sides\n");
        using Timed = std::pair<const char*, void (*)(benchmark::State&)>;
        for (auto [name, function] : { Timed { "BM_NextCardThroughNavigation", BM_NextCardThroughNavigation },
                 Timed { "BM_NextCardDirect", BM_NextCardDirect },
                 Timed { "BM_BackThroughNavigation", BM_BackThroughNavigation },
                 Timed { "BM_BackDirect", BM_BackDirect } })
            benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->Iterations(2);
        bench::RatioReporter reporter;
        if (!bench::runRepeated(argc, argv, reporter, 5)) {
            result = 1;
        } else {
            using Pair = std::pair<const char*, const char*>;
            for (auto [ours, direct] : { Pair { "BM_NextCardThroughNavigation", "BM_NextCardDirect" },
                     Pair { "BM_BackThroughNavigation", "BM_BackDirect" } }) {
                const double a = reporter.time(ours), b = reporter.time(direct);
                if (a > 0 && b > 0)
                    std::printf("%s / %s: %.3f (goal: at most 1.15); per move %.1f us against %.1f us\n", ours, direct,
                        a / b, a * 1e3 / kMoves, b * 1e3 / kMoves);
            }
        }
    }
    std::printf("peak resident set of both sides in one process: %ld KiB (%ld KiB before opening, %ld KiB after)\n",
        bench::peakResidentKiB(), startKiB, openKiB);
    closePlayer(player);
    if (result == 0)
        for (const char* side : { "navigation", "direct" }) runSidePeak(side, package);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == kSidePeakOption) return sidePeakMain(argv[2], argv[3]);
    return playerbench::playerBenchMain(
        argc, argv, "navigation", "Navigation.stack", kFreshOpens, saveStack, runBenchmarks);
}
