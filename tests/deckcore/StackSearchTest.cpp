// The search for moved stacks: the converted-extension rule, the order of the local candidates
// around the document's folder, the user's folders and the "files" folder, stored paths too long
// for the file system, the remote candidates asked for their headers only, and the home stack.
#include "deckcore/app/KXHomeStackController.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TemporaryFolder.h"

#include <climits>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class StackSearch : public ::testing::Test {
protected:
    void TearDown() override { KXNavigationController::setFileExistsCheckForTesting(nullptr); }

    // Every question the search asks of the file system, answered from `existing`.
    void answerFrom(std::set<std::string> existing)
    {
        existing_ = std::move(existing);
        KXNavigationController::setFileExistsCheckForTesting([this](const std::string& path) {
            asked.push_back(path);
            return existing_.count(path) > 0;
        });
    }

    std::string file(const std::string& relative)
    {
        const fs::path path = root.path / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "stack";
        return path.string();
    }

    testsupport::TemporaryFolder root;
    std::vector<std::string> asked;

private:
    std::set<std::string> existing_;
};

} // namespace

TEST_F(StackSearch, AConvertedStackIsFoundFirstAndAnExistingPathComesBackUnsearched)
{
    const std::string old = file("Lessons/Old.stk");
    const std::string converted = file("Lessons/Old.stack");
    EXPECT_EQ(KXNavigationController::findFile(old, (root.path / "Lessons").string()), converted);

    // A path that exists: one question, no search.
    const std::string quiz = file("Lessons/Quiz.stack");
    std::set<std::string> existing { quiz };
    answerFrom(existing);
    EXPECT_EQ(KXNavigationController::findFile(quiz, "/elsewhere"), quiz);
    EXPECT_EQ(asked, (std::vector<std::string> { quiz }));

    // A path that is only the root names no file; one search around a folder answers it as is.
    EXPECT_EQ(KXNavigationController::findFile("/", "/elsewhere"), std::nullopt);
    EXPECT_EQ(KXNavigationController::privateFindFile("/", "/elsewhere"), std::string("/"));
}

TEST_F(StackSearch, CandidatesComeUnderTheBaseAndEachFolderAboveThenTheUsersFoldersThenTheFilesFolder)
{
    const std::string r = root.path.string();
    const std::string base = r + "/Users/a/Lessons";
    const std::string stored = r + "/Users/b/Lessons/Unit1/Quiz.stack";
    answerFrom({});
    EXPECT_EQ(KXNavigationController::findFile(stored, base), std::nullopt);

    // The remainder after the shared leading folders is b/Lessons/Unit1/Quiz.stack.
    auto under = [](const std::string& folder) {
        return std::vector<std::string> { folder + "/Quiz.stack", folder + "/b/Quiz.stack",
            folder + "/Unit1/Quiz.stack", folder + "/b/Lessons/Quiz.stack", folder + "/Lessons/Unit1/Quiz.stack",
            folder + "/b/Lessons/Unit1/Quiz.stack" };
    };
    std::vector<std::string> expected { stored };
    for (const std::string& folder : { base, r + "/Users/a", r + "/Users" }) {
        std::vector<std::string> more = under(folder);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    ASSERT_GE(asked.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + ptrdiff_t(expected.size())), expected);
    // ... up to the root.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/b/Lessons/Unit1/Quiz.stack"), asked.end());

    // Then the candidate <base>/Quiz.stack around each of the user's folders, in their order.
    std::vector<size_t> places;
    for (const std::string& folder : KXNavigationController::userSearchFolders()) {
        SCOPED_TRACE(folder);
        auto found = std::find(asked.begin(), asked.end(), folder + "/Quiz.stack");
        ASSERT_NE(found, asked.end());
        places.push_back(size_t(found - asked.begin()));
    }
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));

    // A base whose name ends in "files" adds grandfolder/Quiz/Quiz.files, searched last.
    const std::string filesBase = r + "/x/Lessons files";
    const std::string inFiles = r + "/Quiz/Quiz.files/Quiz.stack";
    asked.clear();
    answerFrom({ inFiles });
    EXPECT_EQ(KXNavigationController::findFile(stored, filesBase), inFiles);
    EXPECT_EQ(asked.back(), inFiles);
    const std::string lastUserFolder = KXNavigationController::userSearchFolders().back();
    EXPECT_NE(std::find(asked.begin(), asked.end(), lastUserFolder + "/Quiz.stack"), asked.end());
}

TEST_F(StackSearch, AStoredPathOfThousandsOfPartsTriesNothingTooLongAndEnds)
{
    std::string stored;
    for (int i = 0; i < 5000; ++i) stored += "/p" + std::to_string(i);
    stored += "/Quiz.stack";
    answerFrom({});
    EXPECT_EQ(KXNavigationController::findFile(stored, root.path.string()), std::nullopt);
    EXPECT_GT(asked.size(), 1u);
    for (size_t i = 1; i < asked.size(); ++i) ASSERT_LT(asked[i].size(), size_t(PATH_MAX)) << i;
}

TEST_F(StackSearch, RemoteCandidatesAreAskedForTheirHeadersAndAcceptedByNameAndLength)
{
    using Server = testsupport::LoopbackHTTPServer;
    auto answer
        = [](const std::string& headers) { return "HTTP/1.1 200 OK\r\n" + headers + "Connection: close\r\n\r\n"; };
    struct Row {
        const char* what;
        std::map<std::string, Server::Route> routes;
        double timeout;
        std::string expectedPath; // empty: the action's URL comes back
    };
    const std::vector<Row> rows = {
        { "another suggested name, then no length, then the right one",
            {
                { "/x/Quiz/Quiz.files/Quiz.stack",
                    { answer("Content-Disposition: attachment; filename=\"Other.stack\"\r\nContent-Length: 5\r\n")
                        + "stack" } },
                { "/x/Lessons/Quiz.stack", { answer("") + "stack" } },
                { "/x/Quiz.stack", { answer("Content-Length: 5\r\n") + "stack" } },
            },
            5, "/x/Quiz.stack" },
        { "an error page with the right name and a length",
            { { "/x/Quiz/Quiz.files/Quiz.stack",
                { "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found" } } },
            5, "" },
        { "a silent server times out", { { "/x/Quiz/Quiz.files/Quiz.stack", { "", true } } }, 0.5, "" },
        // The body is announced and never sent: only a search that stops at the headers answers.
        { "a large stack is accepted from its headers",
            { { "/x/Lessons/Quiz.stack", { answer("Content-Length: 20971520\r\n") + "stack", true } } }, 5,
            "/x/Lessons/Quiz.stack" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Server server(row.routes);
        ASSERT_TRUE(server.ready());
        const std::string action = server.url("/old/Quiz.stack");
        const std::string found = KXNavigationController::privateFindUsingActionURLBaseURL(
            action, server.url("/x/Lessons/doc.stack"), row.timeout);
        EXPECT_EQ(found, row.expectedPath.empty() ? action : server.url(row.expectedPath));
        // The same address is not asked twice; the action's own address is never asked.
        EXPECT_LE(server.requests(), 3);
    }

    // A file base takes the local search: nothing found gives the action's URL unchanged.
    answerFrom({});
    EXPECT_EQ(KXNavigationController::findURLUsingActionURLBaseURL(
                  "file:///nowhere/Quiz.stack", "file://" + root.path.string()),
        "file:///nowhere/Quiz.stack");
}

TEST_F(StackSearch, WithoutAHomeStackTheUserIsToldAndNothingHappens)
{
    KXHomeStackController* home = KXHomeStackController::sharedHomeStackController();
    plat::Ref<KXURL> before = home->homeStackURL();
    home->setHomeStackURLStoreInDefaults(nullptr, false);
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previous = KXAlert::setPresenter(&alerts);
    EXPECT_FALSE(KXNavigationController::goToHomeStackFromDocument(nullptr));
    KXAlert::setPresenter(previous);
    home->setHomeStackURLStoreInDefaults(before.get(), false);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message,
        KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
            "CannotGoToHomeStackAlertTitle", "", "Alerts"));
    EXPECT_EQ(alerts.shown()[0].style, int(KXAlert::ApplicationIconStyle));
}
