// Tablet packages: the exporter's layout, media names and list, card-size rule, checks and alerts;
// the importer's lookups, media registration and cards; and packages that are damaged or hostile.
#include "DocumentTestSupport.h"
#include "ZipTestSupport.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/document/KXiPadExporter.h"
#include "deckcore/document/KXiPadImporter.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/util/coding/KXXMLElementText.h"
#include "deckcore/util/interface/KXAlert.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/RunProgram.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace documenttest;

namespace {

// An action the tablet does not run (the base answers so).
class TabletUnsupportedAction : public KXAction {
    QUOR_OBJECT(TabletUnsupportedAction, KXAction)
};

std::string text(const plat::FileWrapper* file)
{
    return file && file->isRegularFile() ? std::string(file->regularFileContents().view()) : std::string();
}

KXXMLElement parsed(const plat::FileWrapper* file)
{
    std::string error;
    std::optional<KXXMLElement> root = KXXMLElementFromText(text(file), &error);
    EXPECT_TRUE(root) << error;
    return root.value_or(KXXMLElement {});
}

size_t cardCount(KXStack* stack)
{
    size_t count = 0;
    for (const plat::Ref<KXNode>& child : stack->quorChildren())
        if (plat::objectCast<KXCard>(child.get())) ++count;
    return count;
}

class TabletPackage : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        previousPresenter = KXAlert::setPresenter(&alerts);
        document = makeDocument();
        stack = document->stack();
    }
    void TearDown() override
    {
        KXAlert::setPresenter(previousPresenter);
        document->close();
        DocumentTestBase::TearDown();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    KXCard* addCard()
    {
        auto added = KXUserObject::defaultObject<KXCard>();
        stack->addChild(added.get());
        return added.get();
    }
    plat::Ref<KXShadowedObject> addObject(KXCard* to)
    {
        auto object = KXUserObject::defaultObject<KXShadowedObject>();
        to->addChild(object.get());
        return object;
    }
    // The media list of a context holding `media` in this order.
    KXXMLElement mediaList(const std::vector<plat::Ref<KXNewMedia>>& media, plat::FileWrapper** resources = nullptr)
    {
        auto context = plat::make<KXiPadExportContext>();
        for (const auto& item : media) context->addMedia(item.get());
        return mediaListOf(context.get(), resources);
    }
    KXXMLElement mediaListOf(KXiPadExportContext* context, plat::FileWrapper** resources = nullptr)
    {
        auto wrappers = exporter->resourcesWrappersWithContextWithResFolder(context, nullptr);
        keptResources = wrappers["Resources"];
        if (resources) *resources = keptResources.get();
        return parsed(wrappers["media.xml"].get());
    }
    // The package written to a file and read back.
    plat::Ref<KXZipWrapper> writtenPackage(const std::string& name = "Out.zip")
    {
        plat::Ref<KXZipWrapper> package = exporter->fileWrapperForDocument(document.get());
        EXPECT_TRUE(package);
        if (!package) return nullptr;
        const std::filesystem::path path = folder.path / name;
        EXPECT_TRUE(package->writeToFile(path.string(), true, false));
        return KXZipWrapper::zipWrapperWithPath(path.string());
    }

    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    plat::Ref<KXDocumentStoring> document;
    KXStack* stack = nullptr;
    plat::Ref<KXiPadExporter> exporter = plat::make<KXiPadExporter>();
    plat::Ref<plat::FileWrapper> keptResources;
};

} // namespace

QUOR_DEFINE_CLASS(TabletUnsupportedAction, "TabletUnsupportedAction")

// MARK: The package

// MARK: Media

// MARK: Checks

TEST_F(TabletPackage, CardsLargerThanTheTabletScaleToFitWithinNearEquality)
{
    struct Row {
        plat::Size card;
        bool tooBig;
        plat::Size scaled;
    };
    const Row rows[] = {
        { { 1280, 960 }, true, { 1024, 768 } },
        { { 2048, 768 }, true, { 1024, 384 } },
        { { 1024.4, 768 }, false, { 1024, 768 } },
        { { 1025, 768 }, true, { 1024, 767 } },
        { { 800, 600 }, false, { 1024, 768 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.card.width << " x " << row.card.height);
        stack->setQuorCardSize(row.card);
        plat::Size scaled;
        EXPECT_EQ(exporter->cardsShouldBeScaledDownBeforeExportDocumentToSize(document.get(), &scaled), row.tooBig);
        EXPECT_EQ(scaled.width, row.scaled.width);
        EXPECT_EQ(scaled.height, row.scaled.height);
    }
}

TEST_F(TabletPackage, TheCardSizeAlertScalesCancelsOrExportsAsIsAndIsNotShownUnlessAsked)
{
    stack->setQuorCardSize({ 1280, 960 });
    // Not asked: no alert, no scaling.
    EXPECT_TRUE(exporter->documentCanBeExportedShowAlertIfNeeded(document.get(), false));
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(stack->quorCardSize(), plat::Size(1280, 960));

    struct Row {
        int answer;
        bool goesOn;
        plat::Size after;
    };
    for (const Row& row : { Row { KXAlert::SecondButtonReturn, false, { 1280, 960 } },
             Row { KXAlert::ThirdButtonReturn, true, { 1280, 960 } },
             Row { KXAlert::FirstButtonReturn, true, { 1024, 768 } } }) {
        SCOPED_TRACE(row.answer);
        alerts.scriptModalAnswers({ row.answer });
        EXPECT_EQ(exporter->documentCanBeExportedShowAlertIfNeeded(document.get(), true), row.goesOn);
        EXPECT_EQ(stack->quorCardSize(), row.after);
    }
    ASSERT_EQ(alerts.shown().size(), 3u);
    EXPECT_EQ(alerts.shown()[0].buttons.size(), 3u);
}

TEST_F(TabletPackage, ThreePlayMovieActionsOnACardAreReportedTwoAreNot)
{
    KXCard* first = card(0);
    auto object = addObject(first);
    auto play = [] { return plat::make<KXPlayMovieAction>(); };
    first->actor()->addQuorActionForEvent(play().get(), KXActionEvent::click());
    first->actor()->addQuorActionForEvent(play().get(), KXActionEvent::click());
    EXPECT_FALSE(exporter->isStackHasMoreThanThreePlayMovieActionsPerCardInDocument(document.get()));
    object->actor()->addQuorActionForEvent(play().get(), KXActionEvent::click());
    EXPECT_TRUE(exporter->isStackHasMoreThanThreePlayMovieActionsPerCardInDocument(document.get()));

    // Asked, the alert's second button ends the check.
    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    EXPECT_FALSE(exporter->documentCanBeExportedShowAlertIfNeeded(document.get(), true));
}

TEST_F(TabletPackage, ActionsTheTabletCannotRunAreNamedWithTheirHoldersAndAskedAbout)
{
    KXCard* first = card(0);
    first->setQuorName("Start");
    auto object = addObject(first);
    object->setQuorName("Ball");
    first->actor()->addQuorActionForEvent(plat::make<TabletUnsupportedAction>().get(), KXActionEvent::click());
    object->actor()->addQuorActionForEvent(plat::make<TabletUnsupportedAction>().get(), KXActionEvent::click());
    EXPECT_TRUE(exporter->doesDocumentContainActionsThatCannotBeRun(document.get()));

    std::vector<std::string> holders;
    std::vector<std::string> names = exporter->actionsInDocumentThatCannotBeRunForObjects(document.get(), &holders);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "\"" + plat::make<TabletUnsupportedAction>()->localizedName() + "\"");
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0], first->quorKindDisplayName() + " 1 \"Start\"");
    EXPECT_EQ(holders[1], object->quorKindDisplayName() + " \"Ball\" at " + first->quorKindDisplayName() + " 1");

    // One text per distinct action, shown even when no alert is asked for; cancel ends it.
    std::vector<std::string> texts;
    EXPECT_TRUE(exporter->containsDocumentIPadUnsupportedActions(document.get(), &texts));
    EXPECT_EQ(texts, (std::vector<std::string> { "Action " + names[0] }));
    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn, KXAlert::FirstButtonReturn });
    EXPECT_FALSE(exporter->documentCanBeExportedShowAlertIfNeeded(document.get(), false));
    EXPECT_TRUE(exporter->documentCanBeExportedShowAlertIfNeeded(document.get(), false));
    EXPECT_EQ(alerts.shown().size(), 2u);
}

TEST_F(TabletPackage, APreviewOfTooBigCardsLeavesTheCardSizeAndTheUndoStackAsTheyWere)
{
    stack->setQuorCardSize({ 2048, 1536 });
    plat::UndoManager* undo = document->undoManager();
    const bool couldUndo = undo && undo->canUndo();
    const std::string undoName = undo ? undo->undoActionName() : std::string();
    alerts.scriptModalAnswers({ KXAlert::FirstButtonReturn });
    plat::Ref<KXZipWrapper> package = exporter->previewFileWrapperForDocument(document.get());
    ASSERT_TRUE(package);
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(stack->quorCardSize(), plat::Size(2048, 1536));
    if (undo) {
        EXPECT_EQ(undo->canUndo(), couldUndo);
        EXPECT_EQ(undo->undoActionName(), undoName);
    }
    // The cancel button gives no package.
    alerts.scriptModalAnswers({ KXAlert::SecondButtonReturn });
    EXPECT_FALSE(exporter->previewFileWrapperForDocument(document.get()));
}

// MARK: Import

TEST_F(TabletPackage, DamagedPackagesGiveAnEmptyStackWithoutReadingOutside)
{
    struct Row {
        std::string label;
        plat::Ref<plat::FileWrapper> package;
        size_t cards;
    };
    const std::vector<Row> packages {
        { "nothing", nullptr, 0 },
        { "a file", ziptest::file("PK"), 0 },
        { "no Contents", ziptest::folder({ { "document.xml", ziptest::file("<document/>") } }), 0 },
        { "no document", ziptest::folder({ { "Contents", ziptest::folder({}) } }), 0 },
        { "bad XML",
            ziptest::folder(
                { { "Contents", ziptest::folder({ { "document.xml", ziptest::file("<document><stack>") } }) } }),
            0 },
        { "entity bomb",
            ziptest::folder({ { "Contents",
                ziptest::folder({ { "document.xml",
                    ziptest::file("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                                  "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                                  "<document><stack><name>&c;&c;&c;</name></stack></document>") } }) } }),
            0 },
    };
    for (const Row& row : packages) {
        SCOPED_TRACE(row.label);
        plat::Ref<KXStack> imported = KXiPadImporter::importIPadStackFromFileWrapper(row.package.get());
        ASSERT_TRUE(imported);
        EXPECT_EQ(cardCount(imported.get()), row.cards);
    }
}

// MARK: The test tool
