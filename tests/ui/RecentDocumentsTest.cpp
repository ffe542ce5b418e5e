/*
 * Checks two behaviours of the document controller's surroundings: the recent-documents list kept
 * in the desktop's shared bookmark file, and the questioning of edited documents before closing.
 * The first test seeds that file in a temporary folder, runs a separate probe process against it
 * and reads the resulting order from the probe's output lines. The review tests run in this
 * process with documents that log their names to a shared vector and either answer at once or hold
 * the completion until the test calls it.
 */
#include "ApplicationProbe.h"
#include "platform/ui/DocumentController.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// An ISO 8601 time `daysAgo` days before now, as the desktop's list stores it.
std::string daysAgo(int days)
{
    // Whole days are taken off in seconds, so 2 gives 172800 seconds earlier; the result is
    // formatted in UTC, which the trailing Z in the text promises.
    std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - days * 86400;
    std::tm utc {};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// One xbel entry whose added, modified and visited times are all `when`. The path and application
// go in unescaped, so they must hold no XML special characters.
std::string bookmark(const std::string& path, const std::string& application, const std::string& when)
{
    return "<bookmark href=\"file://" + path + "\" added=\"" + when + "\" modified=\"" + when + "\" visited=\"" + when
        + "\"><info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
          "<bookmark:applications><bookmark:application name=\""
        + application + "\" exec=\"x %f\" modified=\"" + when
        + "\" count=\"1\"/></bookmark:applications></metadata></info></bookmark>\n";
}

} // namespace

TEST(RecentDocuments, NotedPathsComeBackNewestFirstAndOtherProgramsEntriesNever)
{
    testsupport::TemporaryFolder folder("quor-recent");
    const std::filesystem::path data = folder.path / "data";
    const std::filesystem::path bundle = folder.path / "Probe";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                            "<key>CFBundleName</key><string>ProbeApp</string></dict></plist>";
    // Indexes matter below: 0 to 2 are handed to the probe, 3 is seeded as our older entry and 4
    // as the other program's.
    std::vector<std::string> paths;
    for (const char* name : { "a.stack", "b.stack", "c.stack", "older.stack", "theirs.stack" }) {
        paths.push_back((folder.path / name).string());
        std::ofstream(paths.back()) << "x";
    }
    // An entry of ours from an earlier run, and one of another program's.
    std::ofstream(data / "recently-used.xbel")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
           "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
           "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        << bookmark(paths[3], "ProbeApp", daysAgo(2)) << bookmark(paths[4], "SomeoneElse", daysAgo(1)) << "</xbel>\n";

    // The environment points the probe at the seeded data folder and at a bundle named ProbeApp,
    // the name the older entry carries.
    ProbeProcess probe("recent", { paths[0], paths[1], paths[2] },
        { { "XDG_DATA_HOME", data.string() }, { "QUOR_MAIN_BUNDLE", bundle.string() } });
    std::optional<int> status = probe.finish();
    ASSERT_TRUE(status) << probe.errors();
    std::vector<std::string> recent;
    // 7 is the length of "recent ", so only the path is kept.
    for (const std::string& line : probe.lines())
        if (line.rfind("recent ", 0) == 0) recent.push_back(line.substr(7));
    EXPECT_EQ(recent, (std::vector<std::string> { paths[2], paths[1], paths[0], paths[3] })) << probe.errors();
}

namespace {

// A document that answers the closing question as told, and records being asked.
class AskedDocument : public Document {
    QUOR_OBJECT(AskedDocument, Document)
public:
    bool agrees = true;
    bool answerLater = false;
    // Holds the completion when `answerLater` is set; the review stays suspended until the test
    // calls it.
    std::function<void(bool)> pending;
    // Not owned and not checked for null: set it before a review, to a vector that outlives the
    // questions.
    std::vector<std::string>* asked = nullptr;
    std::string name;
    void canCloseDocumentWithCompletion(std::function<void(bool)> completion) override
    {
        // Recorded before answering, because the completion can ask the next document before it
        // returns; logging afterwards would reverse the order.
        asked->push_back(name);
        if (answerLater)
            pending = std::move(completion);
        else
            completion(agrees);
    }
};

} // namespace

QUOR_DEFINE_CLASS(AskedDocument, "RecentDocumentsTestAskedDocument")

TEST(UnsavedDocumentsReview, EditedDocumentsAreAskedInTurnAndARefusalEndsACancellableReview)
{
    struct Case {
        bool cancellable;
        std::vector<bool> edited, agrees;
        std::vector<std::string> asked;
        bool answer;
    };
    // In the first case document 1 is unedited, so only "0" and "2" are asked. In the last nothing
    // is edited, so the refusals are never consulted and the answer is true.
    const Case cases[] = {
        { true, { true, false, true }, { true, true, true }, { "0", "2" }, true },
        { true, { true, true, true }, { true, false, true }, { "0", "1" }, false },
        // Not cancellable: everyone is still asked; the answer tells that one refused.
        { false, { true, true, true }, { true, false, true }, { "0", "1", "2" }, false },
        { true, { false, false }, { false, false }, {}, true },
    };
    for (const Case& c : cases) {
        auto controller = make<DocumentController>();
        std::vector<std::string> asked;
        for (size_t i = 0; i < c.edited.size(); ++i) {
            auto document = make<AskedDocument>();
            document->asked = &asked;
            document->name = std::to_string(i);
            document->agrees = c.agrees[i];
            if (c.edited[i]) document->updateChangeCount(Document::ChangeDone);
            controller->addDocument(document.get());
        }
        // Empty until the handler runs, which tells a missing answer from a refusal.
        std::optional<bool> answer;
        controller->reviewUnsavedDocuments(c.cancellable, [&](bool all) { answer = all; });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(answer, std::optional<bool>(c.answer));
    }
}

TEST(UnsavedDocumentsReview, AnAnswerGivenLaterContinuesTheReview)
{
    auto controller = make<DocumentController>();
    std::vector<std::string> asked;
    // Keeps the documents reachable so that the test can call their held completions.
    std::vector<Ref<AskedDocument>> documents;
    for (const char* name : { "first", "second" }) {
        auto document = make<AskedDocument>();
        document->asked = &asked;
        document->name = name;
        document->answerLater = true;
        document->updateChangeCount(Document::ChangeDone);
        controller->addDocument(document.get());
        documents.push_back(document);
    }
    // A count rather than a flag, so a second final answer would show.
    int answers = 0;
    controller->reviewUnsavedDocuments(true, [&](bool all) {
        ++answers;
        EXPECT_TRUE(all);
    });
    EXPECT_EQ(asked, std::vector<std::string> { "first" });
    documents[0]->pending(true);
    EXPECT_EQ(asked, (std::vector<std::string> { "first", "second" }));
    EXPECT_EQ(answers, 0);
    documents[1]->pending(true);
    EXPECT_EQ(answers, 1);
}
