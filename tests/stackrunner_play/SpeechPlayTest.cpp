// Spoken commands as a user meets them in the built program, on a sound server of the test's own
// whose null sink is the default output and its monitor the default input: espeak-ng's "go back"
// on card 1 changes nothing (that shape is on card 2), "next card" shows card 2 and "go back"
// card 1, each window equal to render_cards' card; then the button "Say" speaks "next card"
// (text to speech, to the default output) and the program, hearing itself, shows card 2.
#include "PlayTestSupport.h"
#include "tests/support/PulseServer.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SpokenCommands.h"

namespace {

using namespace playtest;

class SpeechPlay : public PlayFixture {
protected:
    // render_cards draws no system controls: card 1 is compared outside its button "Say" (and a
    // margin for the button's shadow).
    Pixels outsideButton(Pixels pixels) const
    {
        const demostack::Frame b = demostack::kSayButtonFrame;
        for (int y = int(b.y) - 4; y < int(b.y + b.height) + 4; ++y)
            for (int x = int(b.x) - 4; x < int(b.x + b.width) + 4; ++x)
                if (x >= 0 && y >= 0 && x < pixels.width && y < pixels.height)
                    pixels.rgb[size_t(y) * size_t(pixels.width) + size_t(x)] = 0;
        return pixels;
    }
    int waitForCardOne(::Window window, double seconds = 15)
    {
        const Pixels expected = outsideButton(cards[0]);
        int difference = 256;
        quortest::runUntil(
            [&] {
                difference = quortest::largestDifference(outsideButton(cardShown(window)), expected);
                return difference <= kTolerance;
            },
            seconds);
        return difference;
    }
    std::vector<Pixels> cards;
};

// Whether a program records from the sound server (the recognizer listens).
bool someoneRecords()
{
    std::optional<std::string> outputs = testsupport::runProgram({ "pactl", "list", "short", "source-outputs" });
    return outputs && !outputs->empty();
}

TEST_F(SpeechPlay, SpokenNamesChangeCardsAndTheProgramHearsItself)
{
    quortest::PulseServer server({ { "quor_speech_out", "Quor Speech Output", 2, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.setDefaultSource("quor_speech_out.monitor"));

    const fs::path stack = folder.path / "Speech.stack";
    ASSERT_TRUE(makeDemoStack({ "--speech" }, stack, folder.path)) << readFile(folder.path / "make_demo_stack.txt");
    cards = renderedCards(stack, folder.path);
    ASSERT_EQ(cards.size(), 2u) << readFile(folder.path / "render_cards.txt");
    ASSERT_GT(quortest::largestDifference(cards[0], cards[1]), 2);
    const fs::path goBack = folder.path / "go-back.wav", nextCard = folder.path / "next-card.wav";
    ASSERT_TRUE(testsupport::writeSpokenCommands(goBack.string(), { demostack::kGoBackCommand }, 0.5));
    ASSERT_TRUE(testsupport::writeSpokenCommands(nextCard.string(), { demostack::kNextCardCommand }, 0.5));
    auto say = [&](const fs::path& wav) {
        return testsupport::runProgram({ "paplay", "--device=quor_speech_out", wav.string() }).has_value();
    };

    Child program;
    // GStreamer's start-up leaks are excused only by the slow unwinder (see MoviesPlay).
    ASSERT_TRUE(startProgram(program, { stack.string() }, {}, { "ASAN_OPTIONS=detect_leaks=0" }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_TRUE(bringForward(window));
    ASSERT_LE(waitForCardOne(window), kTolerance);
    // Card 1's arrive action has the recognizer listen (its model loads first).
    ASSERT_TRUE(quortest::runUntil(someoneRecords, 60)) << "the program said:\n" << readFile(output());

    // "go back" names card 2's shape: heard on card 1, it does nothing.
    ASSERT_TRUE(say(goBack));
    const Pixels cardOne = outsideButton(cards[0]);
    EXPECT_FALSE(quortest::runUntil(
        [&] { return quortest::largestDifference(outsideButton(cardShown(window)), cardOne) > kTolerance; }, 3))
        << "\"go back\" on card 1 changed the card";

    ASSERT_TRUE(say(nextCard));
    EXPECT_LE(waitForCard(window, cards[1]), kTolerance) << "the program said:\n" << readFile(output());
    ASSERT_TRUE(say(goBack));
    EXPECT_LE(waitForCardOne(window), kTolerance) << "the program said:\n" << readFile(output());

    // The program speaks "next card" to the default output and hears it through the monitor.
    const demostack::Frame button = demostack::kSayButtonFrame;
    clickCard(window, button.midX(), button.midY());
    EXPECT_LE(waitForCard(window, cards[1], 30), kTolerance) << "the program said:\n" << readFile(output());
}

} // namespace
