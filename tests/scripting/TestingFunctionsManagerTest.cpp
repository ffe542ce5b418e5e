// The quiz answers of a stack and their results file beside the stack.
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTestingFunctions.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/player/KXPresentationSync.h"
#include "deckcore/scripting/KXTestingFunctionsManager.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A file that is not there or cannot be opened reads as an empty string, so callers that care
// about the difference have to check for existence themselves.
std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces whatever the file held. Binary mode matters on both sides, since the tests compare
// exact bytes, zeros and byte-order marks included.
void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The UTF-8 text of a results file written in UTF-16 with its byte-order mark.
std::string textOfResults(const std::string& bytes)
{
    // The casts are needed because char may be signed, and a negative value would not compare
    // equal to 0xFF. Big-endian text is rejected too: results are expected in little-endian order.
    if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xFE) return "<no byte-order mark>";
    auto text = kxtestresults::decodeText(bytes);
    if (!text) return "<not text>";
    std::string utf8;
    // Each UTF-16 unit becomes one char, so offsets and lengths in the result match the decoded
    // text. Anything outside ASCII turns into '?', which is enough as the tests look for ASCII
    // names.
    for (char16_t unit : *text) utf8.push_back(unit < 0x80 ? char(unit) : '?');
    return utf8;
}

// Empty parts in the middle are kept, but a separator at the very end adds no part: "a\nb\n" gives
// two lines. A last field that is empty would therefore be lost, and an empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Sets up a saved document whose stack has five cards with one image each, the image being the
// object an answer is recorded for. Alerts go to a scripted presenter and the clock stands still.
// Tests record through answer(), store, and then look at the results file beside the stack.
class TestingFunctionsManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The presenter in place before is remembered, since the setting is shared by the whole
        // program and has to be put back.
        previousPresenter = KXAlert::setPresenter(&alerts);
        KXTestingFunctionsManager::setClockForTesting([] { return 1.7e9; });
        document->setFileType(KXDocumentType);
        for (const char* name : { "One", "Two", "Three", "Four", "Five" }) {
            auto card = KXUserObject::defaultObject<KXCard>();
            stack->addChild(card.get());
            card->setName(name);
            auto answer = KXUserObject::defaultObject<KXImageObject>();
            card->addChild(answer.get());
            answer->setName(std::string("Answer ") + name);
            cards.push_back(card);
            objects.push_back(answer);
        }
        document->setStack(stack.get());
        // The results file goes into this path's folder, and the name without its extension,
        // "Quiz", becomes the first field of each line.
        document->setFilePath((folder.path / "Quiz.stack").string());
    }
    void TearDown() override
    {
        // The clock is set through a static function and would otherwise stay in force for later
        // tests.
        KXTestingFunctionsManager::setClockForTesting({});
        // The alerts member dies with the fixture, so the global presenter must stop pointing to
        // it first.
        KXAlert::setPresenter(previousPresenter);
    }

    KXTestingFunctions* answers() { return plat::query<KXTestingFunctions>(stack.get()); }
    // Answers are recorded by UID, not by pointer. That is why a card or object can be gone by the
    // time the results are stored.
    void answer(size_t card, bool correct)
    {
        if (correct)
            answers()->recordCorrectAnswerForObjectWithUIDCardUID(objects[card]->quorUID(), cards[card]->quorUID());
        else
            answers()->recordIncorrectAnswerForObjectWithUIDCardUID(objects[card]->quorUID(), cards[card]->quorUID());
    }
    fs::path results() const { return folder.path / "KX.Test.Results.txt"; }

    // Declared first and so destroyed last: the folder is still there while the document and its
    // stack go away.
    testsupport::TemporaryFolder folder;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    // These references keep cards and objects alive after a test takes them out of the stack.
    std::vector<plat::Ref<KXCard>> cards;
    std::vector<plat::Ref<KXImageObject>> objects;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
};

} // namespace

// Asking the stack repeatedly must lead to one and the same manager, or answers recorded through
// one query would be lost to the next. The manager in turn knows its stack.
TEST_F(TestingFunctionsManager, TheStackOwnsOneManagerAndCardsHaveNone)
{
    ASSERT_TRUE(answers());
    EXPECT_EQ(answers(), plat::query<KXTestingFunctions>(stack.get()));
    EXPECT_EQ(answers(), KXTestingFunctionsManager::managerOfStack(stack.get()));
    EXPECT_EQ(KXTestingFunctionsManager::managerOfStack(stack.get())->quorObject(), stack.get());
    EXPECT_FALSE(plat::query<KXTestingFunctions>(cards[0].get()));
}

// The card identifies an answer. The wrong answer replaces the right one on card 1, leaving one
// answer and none correct, and card 2 then makes it two with one correct.
TEST_F(TestingFunctionsManager, TwoAnswersOnACardKeepTheSecond)
{
    answer(1, true);
    answer(1, false);
    EXPECT_EQ(answers()->numberOfAnswers(), 1u);
    EXPECT_EQ(answers()->numberOfCorrectAnswers(), 0u);
    answer(2, true);
    EXPECT_EQ(answers()->numberOfAnswers(), 2u);
    EXPECT_EQ(answers()->numberOfCorrectAnswers(), 1u);
}

TEST_F(TestingFunctionsManager, ThreeOfFiveCardsGiveThreeLinesInCardOrder)
{
    answers()->setUserName("Ada");
    // Recorded in the order Four, One, Three, so lines written in the order of recording would not
    // match what is expected below.
    answer(3, false);
    answer(0, true);
    answer(2, true);
    answers()->storeTestingInformation();

    const std::string text = textOfResults(readBytes(results()));
    const std::vector<std::string> lines = split(text, '\n');
    ASSERT_EQ(lines.size(), 3u) << text;
    // Checked on the whole text because split() gives the same lines with or without the final
    // newline. The newline lets later results be appended as lines of their own.
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::pair<std::string, std::string>> expected
        = { { "One", "1" }, { "Three", "1" }, { "Four", "0" } };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> fields = split(lines[i], '\t');
        // The eight fields are the stack's file name, the user's name, two fields that must be
        // filled and differ, the card, the object, 1 or 0 for correct, and the number of answers.
        ASSERT_EQ(fields.size(), 8u) << lines[i];
        EXPECT_EQ(fields[0], "Quiz");
        EXPECT_EQ(fields[1], "Ada");
        EXPECT_FALSE(fields[2].empty());
        EXPECT_FALSE(fields[3].empty());
        EXPECT_NE(fields[2], fields[3]);
        EXPECT_EQ(fields[4], expected[i].first);
        EXPECT_EQ(fields[5], "Answer " + expected[i].first);
        EXPECT_EQ(fields[6], expected[i].second);
        // This total is the same on every line: three answers were recorded, whether right or
        // wrong.
        EXPECT_EQ(fields[7], "3");
    }
    // Stored and forgotten, the name with them.
    EXPECT_EQ(answers()->numberOfAnswers(), 0u);
    EXPECT_EQ(answers()->userName(), "");
    EXPECT_TRUE(alerts.shown().empty());
}

// Tabs and line ends separate fields and lines in the file, so within a name each becomes one
// space. "Card\twith\ntabs\r" is written as "Card with tabs ", with the space at the end kept.
TEST_F(TestingFunctionsManager, NamesKeepTheirLinesAndFieldsAndAMissingNameIsEmpty)
{
    cards[0]->setName("Card\twith\ntabs\r");
    objects[0]->setName("Object\t1");
    answer(0, true);
    // A card that is gone is skipped; an object that is gone leaves its field empty.
    answer(1, true);
    answer(2, true);
    stack->removeChild(cards[1].get());
    cards[2]->removeChild(objects[2].get());
    answers()->storeTestingInformation();

    const std::vector<std::string> lines = split(textOfResults(readBytes(results())), '\n');
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::string> fields = split(lines[0], '\t');
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[1], "");
    EXPECT_EQ(fields[4], "Card with tabs ");
    EXPECT_EQ(fields[5], "Object 1");
    // The total still counts the answer on the removed card: it says 3 although two lines are
    // written.
    EXPECT_EQ(fields[7], "3");
    // The two tabs in a row enclose the empty user name. The field stays in place so that those
    // after it keep their positions.
    EXPECT_EQ(lines[1].substr(0, 6), "Quiz\t\t");
    fields = split(lines[1], '\t');
    EXPECT_EQ(fields[4], "Three");
    EXPECT_EQ(fields[5], "");
}

// Whatever encoding the file had, it is little-endian UTF-16 with a byte-order mark afterwards.
// The old text is decoded and written again, and the new lines follow it.
TEST_F(TestingFunctionsManager, AnExistingTextFileKeepsItsLinesAndReceivesTheNewOnes)
{
    const std::string old = "Earlier\tline\n";
    // The UTF-16 texts contain zero bytes, which would end a plain C string, so their lengths are
    // given: 2 bytes for the mark and 13 characters of 2 bytes, 26 in all.
    const std::vector<std::pair<const char*, std::string>> encodings = {
        { "UTF-16, little-endian",
            std::string("\xFF\xFE", 2) + std::string("E\0a\0r\0l\0i\0e\0r\0\t\0l\0i\0n\0e\0\n\0", 26) },
        { "UTF-16, big-endian",
            std::string("\xFE\xFF", 2) + std::string("\0E\0a\0r\0l\0i\0e\0r\0\t\0l\0i\0n\0e\0\n", 26) },
        { "UTF-8", old },
        { "UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + old },
        { "empty", "" },
    };
    for (const auto& [name, bytes] : encodings) {
        SCOPED_TRACE(name);
        writeBytes(results(), bytes);
        // Storing forgets the answers, so each round has to record one again.
        answer(4, true);
        answers()->storeTestingInformation();
        const std::string text = textOfResults(readBytes(results()));
        const std::string kept = bytes.empty() ? "" : old;
        EXPECT_EQ(text.substr(0, kept.size()), kept);
        EXPECT_EQ(split(text, '\n').size(), kept.empty() ? 1u : 2u) << text;
        // The new line starts right behind the old text, with no second byte-order mark and no
        // blank line in between.
        EXPECT_EQ(text.substr(kept.size(), 5), "Quiz\t");
    }
    EXPECT_TRUE(alerts.shown().empty());
}

// Each case puts something at the results path that must not be replaced. Storing has to leave it
// as it is, show one alert and still forget the answers.
TEST_F(TestingFunctionsManager, AFileThatCannotBeReadAsTextIsLeftUntouched)
{
    // The target of the link below. Writing through the link would change a file elsewhere, which
    // the check after the loop rules out.
    const fs::path outside = folder.path / "outside.txt";
    writeBytes(outside, "Outside the stack's results\n");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // The makers run later, after the path has been cleared. Explicit lengths keep the zero bytes:
    // the surrogate case holds the mark, then D800, then 0041, which is no second half of a pair.
    const std::vector<Case> cases = {
        { "bytes that are not UTF-8", [&] { writeBytes(results(), std::string("caf\xE9\x00\xFF\n", 7)); } },
        { "odd UTF-16", [&] { writeBytes(results(), std::string("\xFF\xFE\x41", 3)); } },
        { "an unpaired surrogate", [&] { writeBytes(results(), std::string("\xFF\xFE\x00\xD8\x41\x00", 6)); } },
        { "a link", [&] { fs::create_symlink(outside, results()); } },
        { "a pipe", [&] { ASSERT_EQ(::mkfifo(results().c_str(), 0600), 0); } },
        { "a folder", [&] { fs::create_directory(results()); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Clears what the previous case left. For a link this removes the link and not its target,
        // and the error code keeps a failure from throwing.
        fs::remove_all(results(), ignored);
        c.make();
        // symlink_status looks at the link itself. Reading is limited to regular files because
        // opening a pipe with no writer would block the test.
        const std::string before = fs::is_regular_file(fs::symlink_status(results())) ? readBytes(results()) : "";
        const fs::file_type typeBefore = fs::symlink_status(results()).type();
        const size_t shown = alerts.shown().size();
        answer(0, true);
        answers()->storeTestingInformation();
        EXPECT_EQ(fs::symlink_status(results()).type(), typeBefore);
        if (typeBefore == fs::file_type::regular) {
            EXPECT_EQ(readBytes(results()), before);
        }
        // Counted from the number before this round, as the presenter collects the alerts of all
        // the cases.
        ASSERT_EQ(alerts.shown().size(), shown + 1);
        const auto& alert = alerts.shown().back();
        EXPECT_EQ(alert.message, "The test results cannot be saved in \"KX.Test.Results.txt\".");
        EXPECT_EQ(alert.buttons, (std::vector<std::string> { "OK" }));
        EXPECT_EQ(alert.style, KXAlert::ApplicationIconStyle);
        // The answers are gone even though they could not be saved, so they are not added to a
        // later attempt.
        EXPECT_EQ(answers()->numberOfAnswers(), 0u);
    }
    EXPECT_EQ(readBytes(outside), "Outside the stack's results\n");
    // No stray temporary files.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path)) ++entries;
    // What remains is outside.txt and the folder made by the last case.
    EXPECT_EQ(entries, 2u);
}

// Walks through the states of one document in turn: no answers, no path, a missing folder, and a
// stack inside the application's bundle. The steps build on each other, since the alert count is
// compared across them.
TEST_F(TestingFunctionsManager, WhereTheResultsGoAndWhenNothingIsWritten)
{
    // Without answers nothing is written and the name stays.
    answers()->setUserName("Ada");
    answers()->storeTestingInformation();
    EXPECT_FALSE(fs::exists(results()));
    EXPECT_EQ(answers()->userName(), "Ada");

    // A document never saved: the answers go, nothing is written, nothing is shown.
    document->setFilePath({});
    answer(0, true);
    // The stack's name stands for the file's.
    EXPECT_EQ(
        KXTestingFunctionsManager::managerOfStack(stack.get())->stringForStoring().substr(0, stack->name().size() + 1),
        stack->name() + "\t");
    // With no path there is no folder to write to. This is not treated as a failure, so no alert
    // appears, unlike the missing folder below.
    answers()->storeTestingInformation();
    EXPECT_EQ(answers()->numberOfAnswers(), 0u);
    EXPECT_TRUE(alerts.shown().empty());

    // A folder that is not there: the write fails and says so.
    document->setFilePath((folder.path / "gone" / "Quiz.stack").string());
    answer(0, true);
    answers()->storeTestingInformation();
    ASSERT_EQ(alerts.shown().size(), 1u);
    // The first ten characters are compared, enough to tell that the folder is named as the cause.
    EXPECT_EQ(alerts.shown()[0].informative.substr(0, 10), "The folder");

    // A stack inside the application's bundle writes beside the application; a folder whose
    // name only begins like the bundle's is not inside it.
    const fs::path app = folder.path / "Player.app";
    fs::create_directories(app / "Contents" / "Stack");
    fs::create_directories(folder.path / "Player.app2");
    plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(app.string()));
    document->setFilePath((app / "Contents" / "Stack" / "Quiz.stack").string());
    // The stack lies in Player.app/Contents/Stack, yet the file goes into the folder that holds
    // Player.app, which is the fixture's usual results path.
    EXPECT_EQ(KXTestingFunctionsManager::managerOfStack(stack.get())->resultsFilePath(), results().string());
    answer(0, true);
    answers()->storeTestingInformation();
    EXPECT_TRUE(fs::exists(results()));
    document->setFilePath((folder.path / "Player.app2" / "Quiz.stack").string());
    // "Player.app2" starts with "Player.app", so comparing paths as plain text prefixes would take
    // this stack for one inside the bundle.
    EXPECT_EQ(KXTestingFunctionsManager::managerOfStack(stack.get())->resultsFilePath(),
        (folder.path / "Player.app2" / "KX.Test.Results.txt").string());
    // The main bundle is shared by the whole program, so it must not keep pointing into a folder
    // that is about to be deleted.
    plat::Bundle::setMainBundle(nullptr);
}

// Nothing here calls storeTestingInformation(). The presentation's notice that the stack is being
// left has to cause the writing by itself.
TEST_F(TestingFunctionsManager, LeavingTheStackStoresTheAnswers)
{
    answer(0, true);
    auto sync = plat::make<KXPresentationSync>();
    sync->willLeaveStack(stack.get());
    EXPECT_TRUE(fs::exists(results()));
    EXPECT_EQ(answers()->numberOfAnswers(), 0u);
}
