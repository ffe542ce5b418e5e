// The import of an older stack as a whole: the document reading the older type, the passes, the
// errors and the cancel; the cards made from the card list with their groups; the state the
// recreation shares; and the post-correction steps that need only the stack.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXOldFormatReading.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/LegacyStackWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace testsupport::legacy;

namespace {

// The question's answers and the reports of one test.
struct ServicesScope {
    // Copied before the constructor body replaces the handlers, so the destructor can put back
    // exactly what was there before the test.
    KXOldFormatImportServices saved = KXOldFormatImportServices::shared();
    // The case table below shows the two answers in use: 1000 goes on with the import and 1001
    // cancels it. The handler reads this member when the question comes, so a test may change it
    // after the scope is made.
    int answer = 1000;
    int asked = 0;

    ServicesScope()
    {
        KXOldFormatImportServices& s = KXOldFormatImportServices::shared();
        // The handler keeps a pointer to this scope, so the scope must stay where it is and
        // outlive each import that may ask. That is why the tests declare it ahead of the import.
        s.confirmImport = [this](const std::string&, const std::string&, const std::vector<std::string>&) {
            ++asked;
            return answer;
        };
        s.submitReport = [](const std::string&) {};
        // Each font counts as present, so the result does not depend on what is installed on the
        // machine running the test.
        s.isFontAvailable = [](const std::string&, double) { return true; };
    }
    ~ServicesScope() { KXOldFormatImportServices::shared() = saved; }
};

// A stack on disk in a folder of its own. Whatever an import writes beside the stack, as in the
// debug test, lands in this folder too.
struct StackFile {
    testsupport::TemporaryFolder folder { "quor-legacy" };
    std::string path;

    explicit StackFile(const Bytes& bytes)
    {
        path = (folder.path / "Demo.stk").string();
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before an import opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

// A button whose script cannot come over: the problems check has something to ask about.
Bytes scriptedButton(uint16_t id)
{
    Button b;
    b.id = id;
    b.name = "Go";
    b.rect = { 10, 10, 40, 90 };
    b.items = { buttonItem(kScriptItem, Bytes { 'x' }) };
    return button(b);
}

// The stack most tests here start from. Three cards with two scripted buttons each give 3 x 2 = 6
// items, the number of progress reports the cancel test expects from a full run. A change to the
// cards or buttons must be carried over to that count.
StackWriter threeCards()
{
    StackWriter w;
    w.header.cardWidth = 600;
    w.header.cardHeight = 400;
    w.header.password = "secret";
    for (uint16_t id : { 10, 20, 30 }) {
        Card card;
        card.id = id;
        card.name = "Card " + std::to_string(id);
        // Only the middle card carries the flag, so a test can tell a mark that was read from one
        // given to all cards or to none.
        card.flags = id == 20 ? 0x80 : 0;
        card.items = { scriptedButton(1), scriptedButton(2) };
        w.cards.push_back(card);
    }
    return w;
}

std::vector<int32_t> oldIDs(KXStack* stack)
{
    std::vector<int32_t> ids;
    // Children that are not cards are skipped, and the IDs come out in stack order, so one
    // comparison checks both which cards exist and how they are ordered.
    for (const auto& child : stack->children())
        if (auto* card = plat::objectCast<KXCard>(child.get())) ids.push_back(card->cardIdOldFileFormat());
    return ids;
}

// An import that presses the progress window's Cancel from inside a progress report, and keeps
// the values the window showed.
class CancellingImport : public KXOldFormatDocument {
public:
    int reports = 0;
    int cancelAt = 2;
    std::vector<double> shown;
    void oldFormatParserProgressForParseOperationDidChange(KXOldFormatParser& parser, double offset) override
    {
        // The base class goes first because it moves the window's value; read before this call,
        // the list would hold the value of the previous report.
        KXOldFormatDocument::oldFormatParserProgressForParseOperationDidChange(parser, offset);
        if (progressDialog()) shown.push_back(progressDialog()->value());
        // The cancel is pressed at one report only, the one whose number equals cancelAt. The
        // count starts at 1, so a cancelAt of -1 is never reached and the import runs to its end.
        if (++reports != cancelAt) return;
        // With a window the cancel takes the same way as a press of its button; without one the
        // import is told directly.
        if (progressDialog())
            progressDialog()->cancel(nullptr);
        else
            cancelImport();
    }
};

} // namespace

TEST(LegacyImport, TheDocumentImportsStacksOfTheOlderType)
{
    ServicesScope services;
    StackFile file(threeCards().bytes());
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    // With alerts suppressed the question would be skipped and the count of one below could not be
    // met.
    document->setSuppressAlerts(false);
    plat::Error error;
    ASSERT_TRUE(document->readFromURL(file.path, KXNativeDocumentType, &error)) << error.description();
    EXPECT_EQ(services.asked, 1);
    EXPECT_FALSE(document->isCanceledByUser());

    KXStack* stack = document->stack();
    EXPECT_EQ(oldIDs(stack), (std::vector<int32_t> { 10, 20, 30 }));
    EXPECT_EQ(stack->quorCardSize(), (plat::Size { 600, 400 }));
    EXPECT_TRUE(stack->isPasswordCorrect(std::string("secret")));
    ASSERT_EQ(stack->children().size(), 3u);
    auto* second = plat::objectCast<KXCard>(stack->children()[1].get());
    EXPECT_EQ(second->quorTitle(), "Card 20");
    EXPECT_TRUE(second->isMarkedCard());
    EXPECT_FALSE(plat::objectCast<KXCard>(stack->children()[0].get())->isMarkedCard());
    // The import's own entries are gone, and the edits were never undoable.
    EXPECT_TRUE(second->userInfoForKey("~SlaveCard").isNull());
    // Two separate rules: nothing of the import may be left to undo, and registration must be on
    // again afterwards, or the user's own first edits could not be undone.
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_TRUE(document->undoManager()->isUndoRegistrationEnabled());
}

TEST(LegacyImport, TheProgramAsksWithAnAlertListingTheProblems)
{
    // Declared before the program's handlers are installed, so that its destructor also takes
    // those out again. Its own answer and count play no part here, since its question handler is
    // replaced on the next line.
    ServicesScope services;
    KXApplicationController::installLegacyImportServices();
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previous = KXAlert::setPresenter(&alerts);
    // The second button is Cancel in the list checked at the end, so this answer must end the read
    // with the cancel code.
    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    StackFile file(threeCards().bytes());
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Error error;
    EXPECT_FALSE(document->readFromURL(file.path, KXNativeDocumentType, &error));
    // The presenter is a local object, so the earlier one goes back before the function can
    // return. Doing it ahead of the checks keeps a failed ASSERT from leaving a dangling pointer
    // behind.
    KXAlert::setPresenter(previous);
    EXPECT_EQ(error.code, 10001);
    EXPECT_TRUE(document->isCanceledByUser());
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, KXError::errorWithKXCode(20000)->localizedDescription());
    EXPECT_EQ(alerts.shown()[0].buttons,
        (std::vector<std::string> {
            KXAlertsText("Continue"), KXAlertsText("Cancel"), KXAlertsText("Submit Request") }));
}

TEST(LegacyImport, FailuresQuestionAndCancel)
{
    // What the import answers for each file and answer, and whether it asked.
    enum Change { None, Version4, Damaged, Player };
    // The code decides most of the checks in the loop: 0 means success, 10001 a cancel by the
    // user, and the other two a file that could not be read. A new row needs only its values here,
    // unless it brings a new kind of failure.
    struct Case {
        const char* what;
        Change change;
        int answer;
        bool suppressAlerts;
        int64_t code; // 0: imported
        int asked;
    };
    const Case cases[] = {
        { "continue", None, 1000, false, 0, 1 },
        { "cancel in the question", None, 1001, false, 10001, 1 },
        { "alerts suppressed: not asked", None, 1001, true, 0, 0 },
        { "made for the player: not asked", Player, 1001, false, 0, 0 },
        { "wrong version", Version4, 1000, false, 20021, 0 },
        { "an item past the end", Damaged, 1000, true, 20520, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so the count of questions starts at 0 each time.
        ServicesScope services;
        services.answer = c.answer;
        StackWriter w = threeCards();
        if (c.change == Version4) w.header.version = 4;
        // This header value alone lets the row import without a question: alerts are not
        // suppressed there, and the answer 1001 would have cancelled.
        if (c.change == Player) w.header.newreserved2 = 0x4C50;
        Bytes bytes = w.bytes();
        if (c.change == Damaged) {
            // The first item of the last card claims more bytes than the file holds.
            const size_t item = w.cardOffset(2) + 64;
            // The damage goes into the finished bytes, after the writer has laid out the file.
            // Index 2 is the last card, so the two before it stay readable and the fault is met
            // only after good cards.
            bytes[item] = 0x00;
            bytes[item + 1] = 0xFF;
        }
        StackFile file(bytes);

        plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
        // The structure carries values both ways: the stack, path and switches go in, and whether
        // the user cancelled comes back in it.
        KXOldFormatReading reading;
        reading.stack = stack.get();
        reading.path = file.path;
        reading.suppressAlerts = c.suppressAlerts;
        // Without a progress window this test can run with no toolkit started, unlike the cancel
        // test below.
        reading.showsProgress = false;
        plat::Error error;
        const bool ok = KXOldFormatDocument::readOldFormatStack(reading, &error);
        EXPECT_EQ(services.asked, c.asked);
        EXPECT_EQ(ok, c.code == 0);
        // A cancel is told apart from a failure: the version and damage rows return false too, but
        // must leave this flag unset.
        EXPECT_EQ(reading.isCanceledByUser, c.code == 10001);
        if (c.code) {
            EXPECT_EQ(error.code, c.code);
        }
        if (c.code == 10001) {
            EXPECT_TRUE(error.userInfo[KXUserCancelledImportKey].asBool());
        }
        // Errors about the file name it by its full path; a cancel is not held to this.
        if (c.code == 20520 || c.code == 20021) {
            EXPECT_EQ(error.userInfo["NSFilePath"].asString(), file.path);
        }
    }
}

TEST(LegacyImport, CancelWhileTheItemsAreReadSkipsThePostCorrection)
{
    ServicesScope services;
    // This import keeps its progress window, which needs a running toolkit and the application
    // object. The other tests that drive the import class directly and read a file turn the window
    // off.
    ASSERT_TRUE(plat::startToolkit());
    plat::Application::shared();
    StackFile file(threeCards().bytes());
    CancellingImport import;
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    import.setStack(stack.get());
    plat::Error error;
    EXPECT_FALSE(import.readFromFile(file.path, &error));
    EXPECT_EQ(error.code, 10001);
    EXPECT_TRUE(import.isCanceledByUser());
    EXPECT_FALSE(import.isPostCorrected());
    // Both are 2: no further report came after the cancel, so reading stopped at that item and did
    // not run through the remaining four.
    EXPECT_EQ(import.reports, import.cancelAt);
    EXPECT_FALSE(import.progressDialog());

    // The same stack without the cancel ends in the post-correction; the window's value follows
    // the items forward only, into the second half.
    CancellingImport whole;
    whole.cancelAt = -1;
    // The stack is the one the cancelled import was given, so this also shows that a cancel leaves
    // it fit for another import.
    whole.setStack(stack.get());
    EXPECT_TRUE(whole.readFromFile(file.path, &error));
    EXPECT_TRUE(whole.isPostCorrected());
    // One report per button: three cards with two buttons each.
    EXPECT_EQ(whole.reports, 6);
    ASSERT_EQ(whole.shown.size(), 6u);
    EXPECT_TRUE(std::is_sorted(whole.shown.begin(), whole.shown.end()));
    // Even the first item's value lies past the middle, so the items fill only the upper half of
    // the bar. The last of the six must come close to the end without passing it.
    EXPECT_GT(whole.shown.front(), 0.5);
    EXPECT_LE(whole.shown.back(), 1.0);
    EXPECT_GT(whole.shown.back(), 0.95);
}

TEST(LegacyImport, DebugModeAsksNothingAndLeavesTheParseBesideTheStack)
{
    ServicesScope services;
    // This answer would cancel the import if the question were asked, so the success below shows
    // that it was not.
    services.answer = 1001;
    StackFile file(threeCards().bytes());
    // The flag's path is handed to the import further down, so the test neither needs nor disturbs
    // a flag elsewhere on the machine.
    const std::string flag = (file.folder.path / "KXDebug.flag").string();
    std::ofstream(flag) << "";
    KXOldFormatDocument import;
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    import.setStack(stack.get());
    import.setShowsProgress(false);
    import.setDebugFlagPath(flag);
    EXPECT_TRUE(import.readFromFile(file.path));
    EXPECT_TRUE(import.debugFlag());
    EXPECT_EQ(services.asked, 0);
    // The suffix is added to the whole path, extension included, which gives Demo.stk.0.plist and
    // Demo.stk.result.plist.
    EXPECT_TRUE(std::filesystem::is_regular_file(file.path + ".0.plist"));
    EXPECT_TRUE(std::filesystem::is_regular_file(file.path + ".result.plist"));
    // The cards of the stack, then the card with a button of each old style.
    ASSERT_EQ(stack->children().size(), 4u);
    // The extra card comes after the three imported ones, so it is the last child; the lasso
    // button is in turn the last of its eight.
    KXCard* styles = plat::objectCast<KXCard>(stack->children().back().get());
    ASSERT_EQ(styles->children().size(), 8u);
    auto* lasso = plat::objectCast<KXButtonObject>(styles->children().back().get());
    ASSERT_TRUE(lasso);
    EXPECT_EQ(lasso->backgroundStyle(), KXButtonObjectShapeBackgroundStyle);
}

TEST(LegacyImport, CardsAreMadeInListOrderEachGroupHeadedByItsFirstCard)
{
    struct Case {
        const char* what;
        // A master of 0 means no group. Otherwise it names the group by a card ID, which need not
        // be the first card's: with 1, 2 and 3 all naming 2, card 1 still becomes the head because
        // it comes first in the list.
        std::vector<std::pair<int32_t, int32_t>> cards; // ID, master
        std::vector<int32_t> order; // old IDs in the stack
        std::string groups; // per card in stack order: 'h' heads a group, 's' later member, '-' none
    };
    const Case cases[] = {
        { "no groups", { { 1, 0 }, { 2, 0 } }, { 1, 2 }, "--" },
        { "own ID heads its group", { { 5, 5 }, { 6, 5 }, { 7, 0 }, { 8, 5 } }, { 5, 6, 7, 8 }, "hs-s" },
        { "master later than a member", { { 1, 2 }, { 2, 2 }, { 3, 2 } }, { 1, 2, 3 }, "hss" },
        { "a plain card named as master later", { { 1, 0 }, { 2, 1 }, { 3, 1 } }, { 1, 2, 3 }, "hss" },
        { "master nobody has", { { 1, 9 }, { 2, 9 } }, { 1, 2 }, "--" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Ref<KXDocument> document = plat::make<KXDocument>();
        KXStack* stack = document->stack();
        KXOldFormatDocument import;
        import.setStack(stack);
        // A new document's stack already has a card, which would otherwise be counted among the
        // made ones.
        stack->removeAllChildren();
        for (const auto& [id, master] : c.cards) {
            auto entry = plat::make<KXOldFormatCard>();
            entry->setCardId(id);
            entry->setMaster(master);
            // Taken before the entry is added, so it is the zero-based place in the list.
            entry->setIndex(int32_t(import.cards().size()));
            import.cards().push_back(entry);
            import.cardsById()[id] = entry;
        }
        // A count larger than the card list makes only the listed cards.
        import.makeCards(512, 342, int32_t(c.cards.size()) + 5);
        ASSERT_EQ(stack->children().size(), c.cards.size());
        EXPECT_EQ(stack->quorCardSize(), (plat::Size { 512, 342 }));

        // The cards in stack order are the list's entries' cards.
        std::vector<int32_t> order;
        std::string groups;
        // Holds the group of the last head seen. This works because a head stands before its later
        // members in stack order; a member met first would be compared with null and fail.
        KXUID* group = nullptr;
        for (const auto& child : stack->children()) {
            auto* card = plat::objectCast<KXCard>(child.get());
            // Cards are matched with entries by identity. A card no entry points to adds nothing
            // to the order, so the comparison after the loop fails.
            for (const auto& entry : import.cards())
                if (entry->recreatedCard() == card) order.push_back(entry->cardId());
            // The mark can still be seen here because only the making of cards has run; a whole
            // import removes it, as the first test checks.
            const bool slave = card->userInfoForKey("~SlaveCard") == plat::Value("YES");
            const bool heads = std::any_of(import.firstGroupCards().begin(), import.firstGroupCards().end(),
                [&](const plat::Ref<KXCard>& first) { return first.get() == card; });
            groups += slave ? 's' : heads ? 'h' : '-';
            if (heads) group = card->cardGroupUID();
            if (slave) {
                EXPECT_EQ(card->cardGroupUID(), group);
            }
            if (heads || slave) {
                EXPECT_TRUE(card->isGroupCard());
            }
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(groups, c.groups);
    }
}

TEST(LegacyImport, PasswordWithOrWithoutItsLengthByte)
{
    struct Case {
        const char* what;
        // The first byte is dropped only if it equals the number of characters after it. In the
        // first row 6 matches "secret" and goes; in the third, 9 is followed by three characters,
        // so it stays as text, and character 9 is a tab.
        Bytes field; // the header's 32 bytes at 48, zero-padded
        std::optional<std::string> password; // nothing: the stack keeps none
    };
    const Case cases[] = {
        { "length byte and text", { 6, 's', 'e', 'c', 'r', 'e', 't' }, "secret" },
        { "text without its length byte", { 's', 'e', 'c', 'r', 'e', 't' }, "secret" },
        { "a length byte that says otherwise", { 9, 's', 'e', 'c' }, "\tsec" },
        { "empty", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServicesScope services;
        Bytes bytes = threeCards().bytes();
        // The writer has already put a password here. Clearing all 32 bytes first keeps its tail
        // from showing behind a shorter field.
        std::fill(bytes.begin() + 48, bytes.begin() + 80, 0);
        std::copy(c.field.begin(), c.field.end(), bytes.begin() + 48);
        StackFile file(bytes);
        KXOldFormatDocument import;
        plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
        import.setStack(stack.get());
        import.setShowsProgress(false);
        ASSERT_TRUE(import.readFromFile(file.path));
        if (c.password) {
            EXPECT_TRUE(stack->isPasswordCorrect(*c.password));
        } else {
            // A stack without a password accepts the absence of one, which is how the test sees
            // that an all-zero field set none.
            EXPECT_TRUE(stack->isPasswordCorrect(std::nullopt));
        }
    }
}

TEST(LegacyImport, SharedStateOfTheRecreation)
{
    KXOldFormatDocument import;
    // Each call uses up a number, so a caller needing the same suffix twice must keep the string.
    EXPECT_EQ(import.uniqueImportedIndexString(), "_1");
    EXPECT_EQ(import.uniqueImportedIndexString(), "_2");

    // Equal PNG forms are one media item.
    const Bytes pngA = { 0x89, 'P', 'N', 'G', 1 };
    // Differs from the first only in its last byte, so a comparison by length or by the leading
    // bytes would wrongly merge the two.
    const Bytes pngB = { 0x89, 'P', 'N', 'G', 2 };
    KXNewMedia* a = import.mediaForPNGData(plat::Data(pngA.data(), pngA.size()));
    ASSERT_TRUE(a);
    EXPECT_EQ(import.mediaForPNGData(plat::Data(pngA.data(), pngA.size())), a);
    EXPECT_NE(import.mediaForPNGData(plat::Data(pngB.data(), pngB.size())), a);
    EXPECT_FALSE(import.mediaForPNGData(plat::Data()));

    // File names of the warnings: quoted, once.
    import.addFilesForWarnings1("a.aiff");
    import.addFilesForWarnings1("a.aiff");
    import.addFilesForWarnings2("a.aiff");
    // Doubles are dropped within one list only: the same name is still taken into the second list.
    EXPECT_EQ(import.filesForWarnings1(), (std::vector<std::string> { "\"a.aiff\"" }));
    EXPECT_EQ(import.filesForWarnings2().size(), 1u);
}

TEST(LegacyPostCorrection, NoClickDropOffAndButtonsByName)
{
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    KXStack* stack = document->stack();
    // The card a new document starts with; the buttons are added to it directly, with no file
    // read.
    KXCard* card = plat::objectCast<KXCard>(stack->children().front().get());
    std::vector<plat::Ref<KXButtonObject>> buttons;
    for (const char* name : { "Go", "Stop", "Go", "Go" }) {
        plat::Ref<KXButtonObject> b = KXUserObject::defaultObject<KXButtonObject>();
        b->setQuorName(name);
        card->addChild(b.get());
        buttons.push_back(b);
    }
    // The first button gets both marks to show which one wins: drop-off is set and no-click is
    // not. The second has no-click alone and keeps it.
    buttons[0]->setUserInfoForKey(plat::Value("YES"), "KXOldFormatDropOffKey");
    buttons[0]->setUserInfoForKey(plat::Value("YES"), "KXOldFormatNoClickKey");
    buttons[1]->setUserInfoForKey(plat::Value("YES"), "KXOldFormatNoClickKey");

    KXOldFormatDocument import;
    import.setStack(stack);
    import.processPostCorrectionNoClickAndDropOff();
    // Puts both attributes into one string, so a button wrongly given both would read "dn" and
    // fail.
    auto flags = [](KXButtonObject* b) {
        auto* attributes = plat::query<KXCardObjectAttributes>(b);
        return std::string(attributes->isDropOffOnly() ? "d" : "") + (attributes->isNoClick() ? "n" : "");
    };
    EXPECT_EQ(flags(buttons[0].get()), "d");
    EXPECT_EQ(flags(buttons[1].get()), "n");
    EXPECT_EQ(flags(buttons[2].get()), "");

    // Two equal names give the first two buttons of that name in tree order; a name no button
    // has stays null.
    plat::Array uids = import.buttonUIDsFromButtonNames({ "Go", "Nobody", "Go", "Stop" });
    // The result has one entry per name asked for, with null holding the place of the unknown one,
    // so callers can match by position. The second "Go" skips past "Stop" to the third button, and
    // the fourth button is not used.
    ASSERT_EQ(uids.size(), 4u);
    EXPECT_EQ(uids[0].asObject(), buttons[0]->quorUID());
    EXPECT_TRUE(uids[1].isNull());
    EXPECT_EQ(uids[2].asObject(), buttons[2]->quorUID());
    EXPECT_EQ(uids[3].asObject(), buttons[1]->quorUID());
    EXPECT_TRUE(import.buttonUIDsFromButtonNames({}).empty());
}

TEST(LegacyPostCorrection, ActionRecordsCardNumberLinksAndGroups)
{
    // Action resources 7 (next card) and 8 (previous card); the stack runs 7 on arriving, the
    // first card 8 on leaving, the second card (a later card of the first one's group) 7 on
    // arriving, which it does not get. A button of the third card links to card ID 1 at speed 8,
    // another at speed 32 marks the stack as made on Windows; a shared button of the first card
    // becomes a group object.
    StackWriter w;
    w.header.openStkActionID = 7;
    Button next;
    // The two highest link values stand for next and previous card; small ones, such as 1 further
    // down, are card IDs.
    next.linktocard = 65535;
    Button previous;
    previous.linktocard = 65534;
    w.blobs.push_back({ fourCC("Actn"), 7, "", button(next) });
    w.blobs.push_back({ fourCC("Actn"), 8, "", button(previous) });
    Card first;
    first.id = 1;
    // A card that names its own ID as master heads the group, and the second card joins it by
    // naming the same ID.
    first.master = 1;
    first.closeCdActionID = 8;
    Button shared;
    shared.id = 4;
    shared.name = "Shared";
    shared.itemstatflags = kSharedFlag;
    shared.rect = { 0, 0, 20, 20 };
    first.items = { button(shared) };
    Card second;
    second.id = 2;
    second.master = 1;
    second.openCdActionID = 7;
    Card third;
    third.id = 3;
    Button toFirst;
    toFirst.id = 5;
    toFirst.name = "To first";
    toFirst.rect = { 0, 0, 20, 20 };
    toFirst.linktocard = 1;
    toFirst.transition = 2;
    toFirst.transspeed = 8;
    // A copy, so it keeps the transition and differs in link and speed. It stands after the
    // linking button on the card, so that link's duration has to come out right although the
    // Windows sign is met later.
    Button windows = toFirst;
    windows.id = 6;
    windows.name = "Windows";
    windows.linktocard = 65535;
    windows.transspeed = 32;
    // A link to card number 2 of another stack: the stack link item opens that stack.
    Button elsewhere = toFirst;
    elsewhere.id = 7;
    elsewhere.name = "Elsewhere";
    elsewhere.linktocard = 2;
    elsewhere.items = { pathItem(kStackLinkItem, "HD:Stacks:Other") };
    third.items = { button(toFirst), button(windows), button(elsewhere) };
    w.cards = { first, second, third };

    ServicesScope services;
    StackFile file(w.bytes());
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    document->setSuppressAlerts(true);
    plat::Error error;
    ASSERT_TRUE(document->readFromURL(file.path, KXNativeDocumentType, &error)) << error.description();
    KXStack* stack = document->stack();
    ASSERT_EQ(stack->children().size(), 3u);
    auto cardAt = [&](size_t i) { return plat::objectCast<KXCard>(stack->children()[i].get()); };
    // An object that takes no actions gives an empty list, so the size checks fail cleanly where a
    // null pointer would crash.
    auto actions = [](plat::Object* object, KXActionEvent* event) {
        KXActor* actor = plat::query<KXActor>(object);
        return actor ? actor->quorActionsForEvent(event) : KXActor::Actions();
    };

    KXActor::Actions arriving = actions(stack, KXActionEvent::arrive());
    ASSERT_EQ(arriving.size(), 1u);
    EXPECT_TRUE(plat::objectCast<KXNextCardAction>(arriving[0].get()));
    KXActor::Actions leaving = actions(cardAt(0), KXActionEvent::leave());
    ASSERT_EQ(leaving.size(), 1u);
    EXPECT_TRUE(plat::objectCast<KXPreviousCardAction>(leaving[0].get()));
    // Only the next-card action is ruled out; the test does not claim that the card has no
    // arriving actions at all.
    for (const auto& action : actions(cardAt(1), KXActionEvent::arrive()))
        EXPECT_FALSE(plat::objectCast<KXNextCardAction>(action.get()));

    // The card-number link goes to the card with old ID 1; its 1.25 s became 0.5 s once the stack
    // turned out to come from Windows.
    KXNode* linking = nullptr;
    for (const auto& child : cardAt(2)->children())
        if (plat::query<KXObjectAttributes>(child.get())->quorName() == "To first") linking = child.get();
    ASSERT_TRUE(linking);
    KXOtherCardAction* link = nullptr;
    for (const auto& action : actions(linking, KXActionEvent::click()))
        if (auto* other = plat::objectCast<KXOtherCardAction>(action.get())) link = other;
    ASSERT_TRUE(link);
    // The old number has been resolved to the new card's own identifier, so the link no longer
    // depends on old IDs.
    EXPECT_EQ(link->destinationCardUID(), cardAt(0)->quorUID());
    ASSERT_TRUE(link->transition());
    EXPECT_DOUBLE_EQ(link->transition()->duration(), 0.5);

    // The other stack's link goes to its card with old ID 2, in place of the open-stack action.
    KXNode* opening = nullptr;
    for (const auto& child : cardAt(2)->children())
        if (plat::query<KXObjectAttributes>(child.get())->quorName() == "Elsewhere") opening = child.get();
    ASSERT_TRUE(opening);
    KXActor::Actions clicks = actions(opening, KXActionEvent::click());
    // Exactly one action: had the card link been added beside the open-stack action, a click would
    // run both.
    ASSERT_EQ(clicks.size(), 1u);
    auto* into = plat::objectCast<KXOtherCardAction>(clicks[0].get());
    ASSERT_TRUE(into);
    // A card in another stack is still named by its old number, together with the stored location
    // of that stack.
    EXPECT_EQ(into->cardIdOldFileFormat(), 2);
    ASSERT_TRUE(into->storedURL());
    EXPECT_NE(into->storedURL()->path().find("Other"), std::string::npos);

    // The shared button is the first card's only item, so it is expected as the front child.
    auto* sharedButton = plat::query<KXCardObjectAttributes>(cardAt(0)->children().front().get());
    ASSERT_TRUE(sharedButton);
    EXPECT_TRUE(sharedButton->isGroupObject());
}
