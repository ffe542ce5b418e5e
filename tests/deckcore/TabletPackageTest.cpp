// Tablet packages: the exporter's layout, media names and list, card-size rule, checks and alerts; the
// importer's lookups, media registration and cards; and packages that are damaged or hostile.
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

std::string attribute(const KXXMLElement& element, const std::string& key)
{
    const std::string* value = element.attribute(key);
    return value ? *value : std::string("<none>");
}

plat::Ref<plat::FileWrapper> xmlFile(const KXXMLElement& root) { return ziptest::file(KXXMLTextFromElement(root)); }

KXXMLElement element(std::string name, std::vector<std::pair<std::string, std::string>> attributes,
    std::vector<KXXMLElement> children = {})
{
    return KXXMLElement { std::move(name), std::move(attributes), std::move(children) };
}

// A package of the export's layout: "document.xml" with a stack of card references (the targets, and for the
// first references the "size" of `sizes`), and "media.xml" listing `items` (UID text, target); `extra` files
// go into "Contents".
plat::Ref<plat::FileWrapper> packageOf(const std::vector<std::string>& cardTargets,
    const std::vector<std::pair<std::string, std::string>>& items,
    std::map<std::string, plat::Ref<plat::FileWrapper>> extra = {}, const std::vector<std::string>& sizes = {})
{
    KXXMLElement stack = element("stack", { { "uid", KXUID::UID()->stringValue() } });
    for (size_t i = 0; i < cardTargets.size(); ++i) {
        KXXMLElement reference = element("cardref", { { "target", cardTargets[i] } });
        if (i < sizes.size()) {
            KXXMLElement size = element("size", {});
            size.text = sizes[i];
            reference.children.push_back(std::move(size));
        }
        stack.children.push_back(std::move(reference));
    }
    KXXMLElement document = element("document", { { "version", "5.1" } },
        { stack, element("resourceref", { { "refId", "x" }, { "target", "media.xml" } }) });
    KXXMLElement list = element("resource", {});
    for (const auto& [uid, target] : items)
        list.children.push_back(element("mediaItem", { { "uid", uid }, { "target", target } }));
    extra["document.xml"] = xmlFile(document);
    extra["media.xml"] = xmlFile(list);
    return ziptest::folder({ { "Contents", ziptest::folder(extra) } });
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

TEST_F(TabletPackage, ThePackageHoldsOneFilePerCardTheListsAndTheVersionsAllStored)
{
    addCard();
    const std::filesystem::path path = folder.path / "Two.zip";
    plat::Ref<KXZipWrapper> package = exporter->fileWrapperForDocument(document.get());
    ASSERT_TRUE(package);
    ASSERT_TRUE(package->writeToFile(path.string(), true, false));

    auto read = KXZipWrapper::zipWrapperWithPath(path.string());
    ASSERT_TRUE(read);
    std::map<std::string, std::string> entries = ziptest::flatten(*read);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : entries) names.push_back(name);
    EXPECT_EQ(names,
        (std::vector<std::string> { "Contents/", "Contents/Info.plist", "Contents/Resources/", "Contents/card0.xml",
            "Contents/card1.xml", "Contents/document.xml", "Contents/media.xml" }));

    // Every XML file is a document of its own in UTF-8.
    for (const char* name : { "Contents/card0.xml", "Contents/document.xml", "Contents/media.xml" })
        EXPECT_EQ(entries[name].rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << name;
    plat::Value info = plat::PropertyList::read(plat::Data(std::string_view(entries["Contents/Info.plist"])));
    ASSERT_TRUE(info.isDictionary());
    EXPECT_EQ(info.asDictionary()["CompatibilityVersionNumber"].asString(), "5.1");
    EXPECT_EQ(info.asDictionary()["KXDocumentCreatorVersion"].asString(), "5.1");

    // The stack's card references name the card files; the document names the media list.
    KXXMLElement root = parsed(read->fileWrapperNamed("Contents")->fileWrapperNamed("document.xml"));
    EXPECT_EQ(root.name, "document");
    EXPECT_EQ(attribute(root, "version"), "5.1");
    EXPECT_EQ(attribute(root, "revision"), "0");
    const KXXMLElement* resourceRef = root.firstChild("resourceref");
    ASSERT_TRUE(resourceRef);
    EXPECT_EQ(attribute(*resourceRef, "target"), "media.xml");
    EXPECT_EQ(attribute(*resourceRef, "refId"), exporter->mediaXMLElementUID()->stringValue());

    // Entries are stored: "PK" put back in the first header, a standard tool accepts the archive and lists no
    // deflated entry.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(bytes.substr(0, 4), std::string("KX\x03\x04", 4));
    bytes[0] = 'P';
    bytes[1] = 'K';
    const std::filesystem::path standard = folder.path / "Standard.zip";
    std::ofstream(standard, std::ios::binary) << bytes;
    EXPECT_TRUE(testsupport::runProgram({ "unzip", "-tq", standard }));
    std::optional<std::string> listing = testsupport::runProgram({ "zipinfo", "-v", standard });
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->find("compression method:                             deflated"), std::string::npos);
}

TEST_F(TabletPackage, TwoExportsUseTwoMediaListAndDocumentUIDs)
{
    std::vector<std::pair<std::string, std::string>> uids;
    for (int i = 0; i < 2; ++i) {
        plat::Ref<KXZipWrapper> package = writtenPackage("Out" + std::to_string(i) + ".zip");
        ASSERT_TRUE(package);
        plat::FileWrapper* contents = package->fileWrapperNamed("Contents");
        KXXMLElement document = parsed(contents->fileWrapperNamed("document.xml"));
        KXXMLElement list = parsed(contents->fileWrapperNamed("media.xml"));
        // One package's two files agree on the media list's UID.
        ASSERT_TRUE(document.firstChild("resourceref"));
        EXPECT_EQ(attribute(*document.firstChild("resourceref"), "refId"), attribute(list, "uid"));
        uids.emplace_back(attribute(document, "uid"), attribute(list, "uid"));
    }
    EXPECT_NE(uids[0].first, uids[1].first);
    EXPECT_NE(uids[0].second, uids[1].second);
}

// MARK: Media

TEST_F(TabletPackage, MediaAreListedOnceAndNamedAsPlainFilesOfResources)
{
    const plat::Data bytes(std::string_view("picture bytes"));
    struct Row {
        const char* name;
        const char* type;
        const char* file;
    };
    // A name that names a place outside "Resources" keeps only its last component.
    const Row rows[] = {
        { "Photo.JPG", "jpg", "photo.jpg" },
        { "", "png", "media.png" },
        { "Plain", "png", "plain.png" },
        { "../x", "png", "x.png" },
        { "..", "png", "media 2.png" },
        { "a/b/../../c", "gif", "c.gif" },
        { "..\\..\\evil", "png", "evil.png" },
        { "photo.jpg", "jpg", "photo 2.jpg" },
    };
    std::vector<plat::Ref<KXNewMedia>> media;
    for (const Row& row : rows)
        media.push_back(KXNewMedia::initWithDataNameType(bytes, std::string(row.name), row.type));
    // The first item three times over: listed and stored once.
    media.push_back(media[0]);
    media.push_back(media[0]);

    plat::FileWrapper* resources = nullptr;
    KXXMLElement list = mediaList(media, &resources);
    ASSERT_EQ(list.children.size(), std::size(rows));
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->fileWrappers().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const KXXMLElement& item = list.children[i];
        EXPECT_EQ(item.name, "mediaItem");
        EXPECT_EQ(attribute(item, "uid"), media[i]->mediaUID()->stringValue());
        EXPECT_EQ(attribute(item, "target"), std::string("iPadStack/Resources/") + rows[i].file);
        EXPECT_TRUE(resources->fileWrapperNamed(rows[i].file));
    }
    EXPECT_EQ(attribute(list.children[0], "mimetype"), "image/jpeg");
    EXPECT_EQ(attribute(list.children[1], "mimetype"), "image/png");
}

TEST_F(TabletPackage, VideoTypesAreMarkedCompatibleUnlessConvertedAndUnknownTypesHaveNoMIMEType)
{
    const plat::Data bytes(std::string_view("bytes"));
    auto movie = KXNewMedia::initWithDataNameType(bytes, std::string("Clip.MOV"), "mov");
    auto converted = KXNewMedia::initWithDataNameType(bytes, std::string("Other.mov"), "mov");
    auto odd = KXNewMedia::initWithDataNameType(bytes, std::string("thing"), "qqq");
    auto context = plat::make<KXiPadExportContext>();
    for (auto* item : { movie.get(), converted.get(), odd.get() }) context->addMedia(item);
    context->setConvertedMediaForKey(converted.get(), "other.mov");

    KXXMLElement list = mediaListOf(context.get());
    ASSERT_EQ(list.children.size(), 3u);
    EXPECT_EQ(attribute(list.children[0], "mimetype"), "video/quicktime/Compatible");
    EXPECT_EQ(attribute(list.children[1], "mimetype"), "video/quicktime");
    EXPECT_EQ(attribute(list.children[2], "mimetype"), "");
    EXPECT_EQ(attribute(list.children[2], "target"), "iPadStack/Resources/thing.qqq");
}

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

TEST_F(TabletPackage, ImportedMediaReuseRegisteredItemsAndReadTheirFilesOtherwise)
{
    auto registered
        = KXNewMedia::initWithDataNameType(plat::Data(std::string_view("kept")), std::string("kept.png"), "png");
    const std::string keptUID = registered->mediaUID()->stringValue();
    const std::string plainUID = KXUID::UID()->stringValue(), exportedUID = KXUID::UID()->stringValue();
    auto resources = ziptest::folder({ { "a.png", ziptest::file("first") }, { "b.PNG", ziptest::file("second") },
        { "kept.png", ziptest::file("other bytes") } });
    auto package = packageOf({},
        { { keptUID, "Resources/kept.png" }, { plainUID, "Resources/a.png" },
            { exportedUID, "iPadStack/Resources/b.PNG" } },
        { { "Resources", resources } });

    std::vector<plat::Ref<KXNewMedia>> media;
    plat::Ref<KXStack> imported = KXiPadImporter::importIPadStackFromFileWrapper(package.get(), &media);
    ASSERT_TRUE(imported);
    ASSERT_EQ(media.size(), 3u);
    KXNewMediaAccessor* accessor = KXNewMediaAccessor::sharedMediaAccessor();
    // A registered UID is used as it is: its bytes are not replaced by the file's.
    EXPECT_EQ(media[0].get(), registered.get());
    EXPECT_EQ(std::string(registered->mediaData()->view()), "kept");
    // Targets inside "Contents", and those the export wrote (beginning "iPadStack"), find their files: items
    // named after them, of their extension's type, registered under the list's UID.
    struct Row {
        std::string uid, name, bytes;
    };
    const Row rows[] = { { plainUID, "a.png", "first" }, { exportedUID, "b.PNG", "second" } };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        KXNewMedia* item = media[i + 1].get();
        EXPECT_EQ(item->mediaUID()->stringValue(), rows[i].uid);
        EXPECT_EQ(item->mediaName().value_or(""), rows[i].name);
        EXPECT_EQ(item->mediaType(), "png");
        EXPECT_EQ(std::string(item->mediaData()->view()), rows[i].bytes);
        EXPECT_EQ(accessor->mediaForUID(item->mediaUID()).get(), item);
    }
}

TEST_F(TabletPackage, CardReferencesMakeCardsInOrderAndPathsNeverLeaveContents)
{
    const std::string uids[]
        = { KXUID::UID()->stringValue(), KXUID::UID()->stringValue(), KXUID::UID()->stringValue() };
    auto package = packageOf({ "card0.xml", "card1.xml", "sub/card2.xml" }, {},
        { { "card0.xml", xmlFile(element("card", { { "uid", uids[0] } })) },
            { "card1.xml", xmlFile(element("card", { { "uid", uids[1] } })) },
            { "sub", ziptest::folder({ { "card2.xml", xmlFile(element("card", { { "uid", uids[2] } })) } }) } },
        { "800,600", "1024,768" });
    plat::Ref<KXStack> imported = KXiPadImporter::importIPadStackFromFileWrapper(package.get());
    ASSERT_TRUE(imported);
    ASSERT_EQ(cardCount(imported.get()), 3u);
    for (size_t i = 0; i < 3; ++i) {
        auto* card = plat::objectCast<KXCard>(imported->quorChildAtIndex(i));
        ASSERT_TRUE(card && card->UID());
        EXPECT_EQ(card->UID()->stringValue(), uids[i]) << i;
    }
    // The card size is the first reference's; the later ones are not read.
    EXPECT_EQ(imported->quorCardSize(), plat::Size(800, 600));

    // References whose file cannot be found still make cards, which read an absent element.
    auto damaged = packageOf({ "card0.xml", "card0.xml", "../card0.xml", "", "missing.xml" }, {},
        { { "card0.xml", xmlFile(element("card", {})) } });
    imported = KXiPadImporter::importIPadStackFromFileWrapper(damaged.get());
    ASSERT_TRUE(imported);
    EXPECT_EQ(cardCount(imported.get()), 5u);

    plat::FileWrapper* contents = damaged->fileWrapperNamed("Contents");
    for (const char* path : { "../Contents/card0.xml", "./card0.xml", "card0.xml/", "/card0.xml", "a//b", ".." })
        EXPECT_FALSE(KXiPadImporter::fileWrapperAtPathInFileWrapper(path, contents)) << path;
    EXPECT_TRUE(KXiPadImporter::fileWrapperAtPathInFileWrapper("card0.xml", contents));
    EXPECT_FALSE(KXiPadImporter::fileWrapperAtPathInFileWrapper("card0.xml", contents->fileWrapperNamed("card0.xml")));
}

TEST_F(TabletPackage, DamagedPackagesGiveAnEmptyStackWithoutReadingOutside)
{
    // A file beside the package that a ".." target would reach if lookups left "Contents".
    const std::string secretUID = KXUID::UID()->stringValue();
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
                    ziptest::file("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY "
                                  "a \"aaaaaaaaaa\"><!ENTITY b "
                                  "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY "
                                  "c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                                  "<document><stack><name>&c;&c;&c;</name></"
                                  "stack></document>") } }) } }),
            0 },
        { "outside targets",
            packageOf(
                { "../secret.xml" }, { { secretUID, "../secret.png" }, { secretUID, "Resources/../../secret.png" } }),
            1 },
    };
    for (const Row& row : packages) {
        SCOPED_TRACE(row.label);
        plat::Ref<KXStack> imported = KXiPadImporter::importIPadStackFromFileWrapper(row.package.get());
        ASSERT_TRUE(imported);
        // A reference whose file is outside still makes a card, which reads an absent element.
        EXPECT_EQ(cardCount(imported.get()), row.cards);
    }
    auto secret = KXUID::UIDWithString(secretUID);
    EXPECT_FALSE(KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(secret.get()));
}

// MARK: The test tool

TEST_F(TabletPackage, ExportStackWritesAPackageThatImportsBackInANewProcess)
{
    stack->setQuorCardSize({ 800, 600 });
    card(0)->setQuorName("One");
    addCard()->setQuorName("Two");
    auto ball = addObject(card(0));
    ball->setQuorName("Ball");
    const std::filesystem::path source = folder.path / "Source.stack", tablet = folder.path / "Tablet.zip",
                                back = folder.path / "Back.stack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(source, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();

    ASSERT_TRUE(testsupport::runProgram({ QUOR_EXPORT_STACK, source, "--tablet", tablet }));
    ASSERT_TRUE(testsupport::runProgram({ QUOR_EXPORT_STACK, "--import-tablet", tablet, back }));
    plat::Ref<KXDocumentStoring> reopened = openDocument(back, &error);
    ASSERT_TRUE(reopened) << error.description();
    KXStack* read = reopened->stack();
    EXPECT_EQ(read->quorCardSize(), plat::Size(800, 600));
    ASSERT_EQ(cardCount(read), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto* original = card(i);
        auto* copy = plat::objectCast<KXCard>(read->quorChildAtIndex(i));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->quorName(), original->quorName());
        EXPECT_EQ(copy->UID()->stringValue(), original->UID()->stringValue());
    }
    auto* first = plat::objectCast<KXCard>(read->quorChildAtIndex(0));
    ASSERT_EQ(first->quorChildren().size(), 1u);
    auto* object = plat::objectCast<KXUserObject>(first->quorChildAtIndex(0));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->quorName(), "Ball");
    EXPECT_EQ(object->UID()->stringValue(), ball->UID()->stringValue());
    reopened->close();

    // A failure is said and ends with a non-zero status.
    EXPECT_FALSE(testsupport::runProgram({ QUOR_EXPORT_STACK, folder.path / "None.stack", "--tablet", tablet }));
    EXPECT_FALSE(testsupport::runProgram({ QUOR_EXPORT_STACK, "--import-tablet", folder.path / "None.zip", back }));
}
