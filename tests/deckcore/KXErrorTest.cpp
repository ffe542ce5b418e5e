/*
 * Checks how an error gets its domain and texts, how the error manager shows and queues errors and
 * passes the chosen button on for recovery, and how document packages and status exceptions are
 * recognised. The tests that need texts share a fixture that points process-wide state (language,
 * main bundle, resource provider, alert presenter) at a sample bundle and a scripted presenter,
 * and puts it back afterwards. The scripted presenter records each alert; a sheet stays open until
 * the test ends it, which is how the tests bring about a queue. The package and exception tests
 * work on values in memory and need no fixture.
 */
#include "deckcore/util/errors/KXError.h"

#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/util/errors/KXErrorManager.h"
#include "deckcore/util/errors/KXErrorRecoveryAttempting.h"
#include "deckcore/util/errors/NSException+EXOSStatusError.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

using plat::Value;

namespace {

const std::string kSample = std::string(QUOR_FIXTURES_DIR) + "/bundles/Sample.app";

// Texts from the sample program's English tables; its bundle is also the main bundle.
class ErrorTexts : public testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string before the variable is overwritten, since the pointer from getenv
        // may no longer be valid after setenv.
        if (const char* v = std::getenv("LANGUAGE")) savedLanguage_ = v;
        ::setenv("LANGUAGE", "en", 1);
        plat::Bundle* sample = plat::Bundle::bundleWithPath(kSample);
        ASSERT_TRUE(sample);
        // The main bundle matters for the texts as well: one placeholder is filled with its name,
        // "Sample".
        plat::Bundle::setMainBundle(sample);
        KXExecutableResourceProvider::sharedInstance()->setExecutableBundle(sample);
        // The presenter is installed as a raw pointer to a member, and the earlier one is kept so
        // that TearDown can put it back.
        previous_ = KXAlert::setPresenter(&presenter_);
    }
    void TearDown() override
    {
        // Must happen before the fixture is destroyed, or KXAlert would be left pointing at a dead
        // presenter.
        KXAlert::setPresenter(previous_);
        KXExecutableResourceProvider::sharedInstance()->setExecutableBundle(nullptr);
        plat::Bundle::setMainBundle(nullptr);
        if (savedLanguage_)
            ::setenv("LANGUAGE", savedLanguage_->c_str(), 1);
        else
            ::unsetenv("LANGUAGE");
    }
    KXScriptedAlertPresenter presenter_;
    KXAlertPresenter* previous_ = nullptr;
    // Empty means that the variable was not set at all, in which case TearDown removes it instead
    // of setting it to an empty string.
    std::optional<std::string> savedLanguage_;
};

// Gives the sheet calls an object to name as their window; no behaviour is needed.
class Window : public plat::Object { };

// Records the option index from each route separately, so a test can tell whether the modal or the
// sheet call was used.
class Attempter : public plat::Object, public KXErrorRecoveryAttempting {
public:
    bool handlesSheets = false;
    std::vector<int64_t> modalIndexes, sheetIndexes;
    bool attemptRecoveryFromErrorOptionIndex(KXError&, int64_t index) override
    {
        modalIndexes.push_back(index);
        return true;
    }
    bool attemptRecoveryFromErrorOptionIndexWithHandler(
        KXError&, int64_t index, std::function<void(bool)> didRecover) override
    {
        // Declines without calling the handler. When it does accept, it calls the handler itself
        // before returning, so the caller is told once.
        if (!handlesSheets) return false;
        sheetIndexes.push_back(index);
        didRecover(true);
        return true;
    }
};

// Picks the domain as the error class does: 259 falls in the Cocoa domain, 20519 in the specific
// one. Building from a dictionary leaves each test in control of the user info.
plat::Ref<KXError> errorWith(int64_t code, plat::Dictionary info)
{
    return plat::make<KXError>(code > 9999 ? KXSpecificErrorDomain : KXCocoaErrorDomain, code, std::move(info));
}

TEST_F(ErrorTexts, ConstructorsPickTheDomainByCodeAndCarryTheFile)
{
    // The two codes sit on either side of the boundary: 9999 is the last Cocoa code and 10000 the
    // first specific one.
    auto low = KXError::fileErrorWithKXCodeFilePath(9999, "/Users/ann/My Trip.stack");
    auto high = KXError::fileErrorWithKXCodeFilePath(10000, "/Users/ann/My Trip.stack");
    EXPECT_EQ(low->domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(high->domain(), "KXSpecificErrorDomain");
    // The URL form escapes the space as %20, while the path entry below keeps it as typed.
    EXPECT_EQ(high->userInfo()[KXURLErrorKey].asString(), "file:///Users/ann/My%20Trip.stack");
    EXPECT_EQ(high->userInfo()[KXFilePathErrorKey].asString(), "/Users/ann/My Trip.stack");
    // Without a file there is no URL entry, and a URL that is not a file URL adds no path entry.
    EXPECT_FALSE(KXError::errorWithKXCode(10000)->userInfo().contains(KXURLErrorKey));
    EXPECT_FALSE(
        KXError::fileErrorWithKXCodeURL(10000, "https://example.invalid/a")->userInfo().contains(KXFilePathErrorKey));
    // The texts travel in the user info too.
    EXPECT_TRUE(high->userInfo().contains(KXLocalizedDescriptionKey));
}

TEST_F(ErrorTexts, TextsComeFromTheAlertsTableWithPlaceholdersFilled)
{
    // The additional info contains a placeholder itself, to show that inserted text is not
    // expanded a second time.
    auto trip = errorWith(20519,
        { { KXFilePathErrorKey, Value("/Users/ann/Projects/My Trip.stack") }, { KXDisplayNameErrorKey, Value("Ann") },
            { KXAdditionalInfo1ErrorKey, Value("the %2$@ key") } });
    // The name comes from the last part of the path without its .stack ending, and the folder from
    // the part before it.
    EXPECT_EQ(trip->localizedDescription(), "The stack \"My Trip\" in \"Projects\" cannot be opened.");
    // %1$@ quoted, %10$@ the main bundle's name, %8$@ as it is (and never expanded again).
    EXPECT_EQ(trip->localizedRecoverySuggestion(), "Ask \"Ann\" in Sample about the %2$@ key.");

    // The .png ending is kept, unlike .stack above.
    auto photo = errorWith(20519, { { KXFilePathErrorKey, Value("/pictures/photo.png") } });
    EXPECT_EQ(photo->localizedDescription(), "The stack \"photo.png\" in \"pictures\" cannot be opened.");

    // Missing values become empty; a missing path empties %2$@.
    auto bare = errorWith(20519, {});
    // The quotation marks disappear along with the value, which leaves just the two spaces around
    // each gap.
    EXPECT_EQ(bare->localizedDescription(), "The stack  in  cannot be opened.");
    EXPECT_EQ(errorWith(20521, {})->localizedDescription(), " holds ");

    // No entry, or an entry equal to its key: the platform's own text.
    auto unknown = errorWith(20600, { { KXLocalizedDescriptionKey, Value("Own text") } });
    EXPECT_EQ(unknown->localizedDescription(), "Own text");
    EXPECT_FALSE(unknown->localizationForSuffix("Description"));
    EXPECT_FALSE(errorWith(20520, {})->localizationForSuffix("Description"));
    EXPECT_NE(
        errorWith(20520, {})->localizedDescription().find("KXSpecificErrorDomain error 20520"), std::string::npos);

    // The wrapper's user info holds the finished texts, so they can be read without another table
    // lookup. The failure reason key stays absent instead of holding an empty text.
    auto wrapped = KXError::errorWithError(trip->error());
    EXPECT_EQ(wrapped->userInfo()[KXLocalizedDescriptionKey].asString(), trip->localizedDescription());
    EXPECT_EQ(
        wrapped->userInfo()[KXLocalizedRecoverySuggestionErrorKey].asString(), *trip->localizedRecoverySuggestion());
    EXPECT_FALSE(wrapped->userInfo().contains(KXLocalizedFailureReasonErrorKey));
}

TEST_F(ErrorTexts, ManagerShowsOneErrorAtATimeAndQueuesTheNext)
{
    auto manager = plat::make<KXErrorManager>();
    auto window = plat::make<Window>();
    std::vector<std::string> ended;

    // Code 10001 is not shown even though a window is given, and a null error is accepted the same
    // way; neither reaches the presenter.
    EXPECT_EQ(manager->presentErrorWithOutcome(errorWith(10001, {}).get(), window.get()),
        KXErrorManager::Presentation::NotShown);
    EXPECT_EQ(manager->presentErrorWithOutcome(nullptr, nullptr), KXErrorManager::Presentation::NotShown);
    EXPECT_TRUE(presenter_.shown().empty());

    auto first = errorWith(20600, { { KXLocalizedDescriptionKey, Value("First") } });
    auto second = errorWith(20601, { { KXLocalizedDescriptionKey, Value("Second") } });
    auto third = errorWith(20602, { { KXLocalizedDescriptionKey, Value("Third") } });
    // The sheet stays open after this call returns, so the errors offered next find the manager
    // busy.
    EXPECT_TRUE(manager->presentErrorInWindow(first.get(), window.get(), [&](bool) { ended.push_back("first"); }));
    EXPECT_TRUE(manager->isErrorPresent());
    // Offered while the first is on screen: queued, and said so.
    EXPECT_EQ(manager->presentErrorWithOutcome(second.get(), window.get(), [&](bool) { ended.push_back("second"); }),
        KXErrorManager::Presentation::Queued);
    EXPECT_FALSE(manager->presentError(third.get())); // a modal one waits too
    // Counts the waiting errors; the one on screen is not included.
    EXPECT_EQ(manager->queuedErrorCount(), 2u);
    ASSERT_EQ(presenter_.shown().size(), 1u);
    EXPECT_EQ(presenter_.shown()[0].message, "First");
    EXPECT_EQ(presenter_.shown()[0].buttons, std::vector<std::string> { "OK" });
    EXPECT_EQ(presenter_.shown()[0].style, 5);

    // Ending the sheet calls the first handler and shows the next error within the same call, so
    // the second one is already recorded below.
    EXPECT_TRUE(presenter_.endSheet());
    EXPECT_EQ(ended, std::vector<std::string> { "first" });
    ASSERT_EQ(presenter_.shown().size(), 2u);
    EXPECT_EQ(presenter_.shown()[1].message, "Second");
    EXPECT_TRUE(presenter_.shown()[1].sheet);
    EXPECT_TRUE(manager->isErrorPresent());

    EXPECT_TRUE(presenter_.endSheet()); // then the modal one runs and ends at once
    EXPECT_EQ(ended, (std::vector<std::string> { "first", "second" }));
    ASSERT_EQ(presenter_.shown().size(), 3u);
    EXPECT_EQ(presenter_.shown()[2].message, "Third");
    EXPECT_FALSE(presenter_.shown()[2].sheet);
    EXPECT_FALSE(manager->isErrorPresent());
    // The third error was modal and ended by itself, so both the queue and the screen are empty
    // without another endSheet.
    EXPECT_EQ(manager->queuedErrorCount(), 0u);
}

TEST_F(ErrorTexts, ChosenButtonReachesTheRecoveryAttempterCountedFromZero)
{
    auto manager = plat::make<KXErrorManager>();
    auto attempter = plat::make<Attempter>();
    // The second option is "Open It Anyway" but its button reads "Open Anyway" below: the titles
    // are replaced before the alert is shown.
    plat::Dictionary info { { KXLocalizedDescriptionKey, Value("Old document") },
        { KXLocalizedRecoveryOptionsErrorKey, Value::array({ "Cancel", "Open It Anyway" }) },
        { KXRecoveryAttempterErrorKey, Value(attempter) } };
    auto error = errorWith(20700, info);

    presenter_.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    EXPECT_FALSE(manager->presentError(error.get()));
    // The manager keeps the alert's own code, 1001 for the second button, while the attempter gets
    // it as index 1, the position in the options array.
    EXPECT_EQ(manager->lastResult(), 1001);
    EXPECT_EQ(attempter->modalIndexes, std::vector<int64_t> { 1 });
    EXPECT_EQ(presenter_.shown().back().buttons, (std::vector<std::string> { "Cancel", "Open Anyway" }));

    // A sheet reports the same index; an attempter that handles sheets tells the caller itself.
    attempter->handlesSheets = true;
    auto window = plat::make<Window>();
    // Starts without a value, so a handler that is not called differs from one called with false.
    std::optional<bool> recovered;
    manager->presentErrorInWindow(error.get(), window.get(), [&](bool r) { recovered = r; });
    presenter_.endSheet(KXAlert::SecondButtonReturn);
    EXPECT_EQ(attempter->sheetIndexes, std::vector<int64_t> { 1 });
    EXPECT_EQ(recovered, true);

    // Without an attempter the caller hears that recovery did not happen.
    recovered.reset();
    // The temporary reference to the error ends with this statement while the sheet is still open,
    // so the manager must keep what it needs until endSheet.
    manager->presentErrorInWindow(errorWith(20701, {}).get(), window.get(), [&](bool r) { recovered = r; });
    presenter_.endSheet();
    EXPECT_EQ(recovered, false);
}

TEST_F(ErrorTexts, CorruptImageFilesGetTheImageText)
{
    auto manager = plat::make<KXErrorManager>();
    // The picture text is chosen by code and file ending together, and the capital letters in .JPG
    // do not prevent the match.
    manager->presentError(KXError::fileErrorWithKXCodeFilePath(259, "/pictures/Holiday.JPG").get());
    EXPECT_EQ(presenter_.shown().back().informative, "The picture Holiday.JPG cannot be read.");
    // Another file gets the code's own sentence of the "Alerts" table, before the error's own.
    manager->presentError(errorWith(259,
        { { KXFilePathErrorKey, Value("/a/notes.txt") },
            { KXLocalizedRecoverySuggestionErrorKey, Value("Try again") } })
                              .get());
    // The error brought its own suggestion, "Try again", but the table's sentence for code 259
    // wins.
    EXPECT_NE(presenter_.shown().back().informative.find("missing or cannot be understood"), std::string::npos)
        << presenter_.shown().back().informative;
}

TEST(KXErrorManager, PackageChecksLookAtNamesAndKinds)
{
    using plat::FileWrapper;
    // The content is a dummy; the checks look at names and at whether an entry is a file or a
    // folder.
    auto file = [] { return FileWrapper::regularFileWithContents(plat::Data(std::string_view("x"))); };
    auto folder = [](std::map<std::string, plat::Ref<FileWrapper>> children) {
        return FileWrapper::directoryWithFileWrappers(children);
    };
    // Nests the given entries as Contents/Stack.kxstack, beside the usual companions, so a test
    // varies nothing but what the stack folder holds.
    auto stackWith = [&](std::map<std::string, plat::Ref<FileWrapper>> stackChildren) {
        return folder({ { "Info.plist", file() },
            { "Contents", folder({ { "Stack.kxstack", folder(stackChildren) }, { "Resources", folder({}) } }) } });
    };
    EXPECT_TRUE(KXErrorManager::isCorrectDocumentFileWrapper(stackWith({ { "Card.kxcard", folder({}) } }).get()));
    // With a stack folder present, it must hold a card; a text file in its place is not enough.
    EXPECT_FALSE(KXErrorManager::isCorrectDocumentFileWrapper(stackWith({ { "Card.txt", file() } }).get()));
    // A package without a stack folder passes through another route: here a .stack file at the top
    // and something inside Contents.
    EXPECT_TRUE(KXErrorManager::isCorrectDocumentFileWrapper(
        folder({ { "Doc.stack", file() }, { "Contents", folder({ { "Other.bin", file() } }) } }).get()));
    // An empty Contents folder is refused, and so is a package without any Contents.
    EXPECT_FALSE(KXErrorManager::isCorrectDocumentFileWrapper(folder({ { "Contents", folder({}) } }).get()));
    EXPECT_FALSE(KXErrorManager::isCorrectDocumentFileWrapper(folder({ { "Info.plist", file() } }).get()));

    auto tablet = [&](std::map<std::string, plat::Ref<FileWrapper>> contents) {
        return folder({ { "Contents", folder(contents) } });
    };
    EXPECT_TRUE(KXErrorManager::isCorrectIPadDocumentFileWrapper(
        tablet({ { "card1.xml", file() }, { "document.xml", file() }, { "media.xml", file() } }).get()));
    // The document and media files alone do not make a tablet document; the numbered card file is
    // needed too.
    EXPECT_FALSE(KXErrorManager::isCorrectIPadDocumentFileWrapper(
        tablet({ { "document.xml", file() }, { "media.xml", file() } }).get()));
}

TEST(EXOSStatusError, StatusTravelsInTheException)
{
    try {
        // The arguments fill the placeholders in order, the text for %@ and the number for %d. The
        // status is passed separately as the first argument.
        extraRaiseErrorNameFormat(-2048, EXOSStatusErrorExceptionName, "Movie %@ failed (%d)", { "intro.mov", -2048 });
        FAIL() << "nothing raised";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.name(), "OSStatusError");
        EXPECT_EQ(e.reason(), "Movie intro.mov failed (-2048)");
        EXPECT_EQ(extraStatusError(e), -2048);
    }
    // An exception without a status reads as 0, so callers cannot tell it from one that carries a
    // status of 0.
    EXPECT_EQ(extraStatusError(plat::Exception("Other", "no status")), 0);
}

} // namespace
