// The document and the stack package: layout, round trips from the zip and the folder form, the
// version table, the error codes, autosave placement and the save faults that lost edits.
#include "DocumentTestSupport.h"
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCardGroup.h"
#include "deckcore/model/KXRunTimeEditorUndoManager.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/storage/KXDataArchiver.h"
#include "deckcore/storage/KXZipDirectoryWrapper.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/undo/KXUndoManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/RunProgram.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace documenttest;

namespace {

// A path that cannot be opened leaves the stream without data, so the result is an empty string
// and no error. Two missing files would therefore compare equal, which is why a test checks the
// size or the save result before it relies on the bytes.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A null wrapper, or a file whose contents are not a dictionary, gives an empty dictionary. The
// result of fileWrapperNamed can be passed straight in: a missing file then shows up as a failed
// expectation about a key and not as a crash here.
plat::Dictionary plistAt(plat::FileWrapper* file)
{
    if (!file) return {};
    plat::Value value = plat::PropertyList::read(file->regularFileContents());
    return value.isDictionary() ? value.asDictionary() : plat::Dictionary();
}

// Gives the suite its name. Inside the test bodies the plain name Document means this fixture, so
// the platform's class has to be written plat::Document throughout.
class Document : public DocumentTestBase { };

// Counts the deflated forms of earlier saves that a save finds again.
class FormCountingDocument : public ThumbnailDocument {
    QUOR_OBJECT(FormCountingDocument, ThumbnailDocument)
public:
    // Passes the base class's answer on unchanged and counts it when it is not null, so the save
    // behaves as it would in ThumbnailDocument.
    std::shared_ptr<const KXZipDeflatedForm> deflatedFormForFileWrapper(
        const plat::FileWrapper& wrapper, KXZipWrapper& zipWrapper) override
    {
        auto form = ThumbnailDocument::deflatedFormForFileWrapper(wrapper, zipWrapper);
        if (form) ++found;
        return form;
    }
    // Adds up over successive saves. A test sets it back to 0 just before the save it wants to
    // measure.
    int found = 0;
};

} // namespace

QUOR_DEFINE_CLASS(ThumbnailDocument, "ThumbnailDocument")
QUOR_DEFINE_CLASS(FailingDocument, "FailingDocument")
QUOR_DEFINE_CLASS(FormCountingDocument, "FormCountingDocument")
QUOR_DEFINE_CLASS(DocumentTestPicture, "DocumentTestPicture", [](plat::Class& c) {
    // Registers the field under its name with a getter and a setter. The round-trip test stores a
    // media UID here as text, which ties a picture to the photo it shows.
    c.key<DocumentTestPicture>(
        "imageUIDText", [](const DocumentTestPicture& p) { return p.imageUIDText; },
        [](DocumentTestPicture& p, const std::string& text) { p.imageUIDText = text; });
})

TEST_F(Document, ANewDocumentSavesThePackageLayout)
{
    auto document = makeDocument();
    // The stack of a new document already holds one card, so index 0 is valid without adding
    // anything. With the untitled card below that makes the two entries expected in Info.plist.
    KXCard* first = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    first->setTitle("Start");
    auto untitled = KXUserObject::defaultObject<KXCard>(); // no title: still listed
    document->stack()->addChild(untitled.get());

    const fs::path path = folder.path / "T.stack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();
    EXPECT_FALSE(document->isDocumentEdited());

    const std::string bytes = fileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    // A zip file normally starts with the letters PK and the bytes 3 and 4. The package keeps the
    // two bytes but has KX for the letters, so ordinary zip tools do not recognise it until they
    // are put back.
    EXPECT_EQ(bytes.substr(0, 4), std::string("KX\x03\x04", 4));

    auto zip = KXZipWrapper::zipWrapperWithPath(path);
    ASSERT_TRUE(zip);
    // The expected bytes come from the storing class itself, so this check needs no change when
    // the content of Version.plist does.
    plat::Ref<plat::FileWrapper> version = KXDocumentStoring::versionPlistWrapper();
    ASSERT_TRUE(version);
    ASSERT_TRUE(zip->fileWrapperNamed("Version.plist"));
    EXPECT_EQ(zip->fileWrapperNamed("Version.plist")->regularFileContents(), version->regularFileContents());
    plat::FileWrapper* contents = zip->fileWrapperNamed("Contents");
    ASSERT_TRUE(contents);
    ASSERT_TRUE(contents->fileWrapperNamed("Resources"));
    EXPECT_TRUE(contents->fileWrapperNamed("Resources")->fileWrapperNamed("MediaAccessor"));
    // The name occurs twice, one inside the other: Stack.kxstack in Contents is the folder of the
    // node tree, and the file of the same name in it belongs to the stack object itself.
    plat::FileWrapper* tree = contents->fileWrapperNamed("Stack.kxstack");
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->fileWrapperNamed("Stack.kxstack"));

    plat::FileWrapper* quicklook = contents->fileWrapperNamed("quicklook");
    ASSERT_TRUE(quicklook);
    plat::Dictionary info = plistAt(quicklook->fileWrapperNamed("Info.plist"));
    EXPECT_EQ(info["stack"].asDictionary()["cardsize"].asString(), "{640, 480}");
    const plat::Array& cards = info["cards"].asArray();
    ASSERT_EQ(cards.size(), 2u); // the untitled card does not end the list
    EXPECT_EQ(cards[0].asDictionary()["name"].asString(), "Start");
    EXPECT_EQ(cards[1].asDictionary()["name"].asString(), "");
    for (const plat::Value& card : cards) {
        // The thumbnail's file name is built from the card's UID: a UID of "A1" gives
        // "thumb_A1.jpg". The name in the list and the file in the folder are checked separately,
        // since either could go wrong alone.
        const std::string thumb = "thumb_" + card.asDictionary()["uid"].asString() + ".jpg";
        EXPECT_EQ(card.asDictionary()["thumbnail"].asString(), thumb);
        plat::FileWrapper* jpeg = quicklook->fileWrapperNamed(thumb);
        ASSERT_TRUE(jpeg) << thumb;
        // The three bytes FF D8 FF open a JPEG stream, so this tells a real image from an empty or
        // wrongly encoded file. The length is passed because the comparison is by bytes.
        EXPECT_EQ(jpeg->regularFileContents().view().substr(0, 3), std::string("\xFF\xD8\xFF", 3));
    }
    // Reading the package gives every card its thumbnail back.
    {
        auto reopened = openDocument(path, &error);
        ASSERT_TRUE(reopened) << error.description();
        ASSERT_EQ(reopened->stack()->quorCount(), 2u);
        for (const plat::Ref<KXNode>& card : reopened->stack()->quorChildren())
            EXPECT_TRUE(reopened->thumbnailImageForCard(plat::objectCast<KXCard>(card.get())));
    }

    // Contents.plist as another reader sees it, "PK" put back for the standard tools.
    if (std::string_view(QUOR_PYTHON).empty()) GTEST_SKIP() << "no Python to read the package with";
    std::string pk = bytes;
    // Two bytes at the very start are all that changes. Python can list the entries and read
    // Contents.plist from the copy just because the rest of the archive is in the standard form.
    pk[0] = 'P', pk[1] = 'K';
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the file.
    std::ofstream(folder.path / "T.zip", std::ios::binary) << pk;
    std::optional<std::string> python = testsupport::runPython({ "-c",
        "import plistlib, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "d = plistlib.loads(z.read('Contents.plist'))\n"
        "print(d['KXDocumentVersion'], d['KXDocumentCompatibilityVersion'], d['KXDocumentCreatorVersion'])\n"
        "print(sorted(n for n in z.namelist() if n.startswith('Contents/Resources')))\n",
        (folder.path / "T.zip").string() });
    ASSERT_TRUE(python);
    // The first line holds the three version numbers in the order printed. In the second, the
    // trailing slashes mark folder entries: MediaAccessor is recorded in the archive although this
    // document has no media to put in it.
    EXPECT_EQ(*python, "5.1 5.0 5.1\n['Contents/Resources/', 'Contents/Resources/MediaAccessor/']\n");
}

TEST_F(Document, ThreeCardsWithMediaReadBackEqualFromTheZipAndTheFolderForm)
{
    auto document = makeDocument();
    KXStack* stack = document->stack();
    // Takes out the card a new document comes with, so the positions 0, 1 and 2 are the three
    // cards added below.
    stack->removeChild(stack->quorChildAtIndex(0));
    // One photo serves all three pictures. The reopened document must therefore list one medium
    // and not three.
    auto photo = KXNewMedia::initWithDataNameType(mediatest::pngBytes(5, 4), "Photo.png", "png");
    for (const char* title : { "Welcome", "Map", "End" }) {
        auto card = KXUserObject::defaultObject<KXCard>();
        card->setTitle(title);
        auto picture = KXUserObject::defaultObject<DocumentTestPicture>();
        picture->imageUIDText = photo->mediaUID()->stringValue();
        picture->setName(std::string(title) + " picture");
        card->addChild(picture.get());
        stack->addChild(card.get());
    }
    // The new card size and the card group go into one undo group, which the matching end call
    // closes after the loop. An unbalanced pair would leave the group open during the save.
    document->undoManager()->beginUndoGrouping();
    stack->setQuorCardSize({ 800, 600 });
    // "Welcome" and "Map" are a grouped pair: the first founds the group, the second joins it.
    plat::Ref<KXUID> groupUID = KXUID::UID();
    for (size_t index : { 0, 1 })
        plat::objectCast<KXCard>(stack->quorChildAtIndex(index))->makeGroupCardWithGroupUID(groupUID.get());
    document->undoManager()->endUndoGrouping();
    ASSERT_EQ(stack->cardGroups().size(), 1u);
    // Taken after the last change to the stack and before the first save, so each form read back
    // later is compared with the same text.
    const std::string expected = summary(stack);
    const std::string bytes(photo->mediaData()->view());
    // Which cards belong to the group, by position.
    auto grouped = [](KXStack* s) {
        // A card counts as a member if it is a group card, the stack has exactly one group and the
        // UIDs of both agree. Should reading split the pair into two groups, every entry would be
        // false, so the expected true, true, false also proves that one group came back.
        std::vector<bool> members;
        for (const plat::Ref<KXNode>& child : s->quorChildren()) {
            auto* card = plat::objectCast<KXCard>(child.get());
            members.push_back(card && card->isGroupCard() && s->cardGroups().size() == 1
                && card->cardGroupUID()->isEqual(s->cardGroups()[0]->groupUID()));
        }
        return members;
    };
    ASSERT_EQ(grouped(stack), (std::vector<bool> { true, true, false }));

    const fs::path zipPath = folder.path / "Three.stack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(zipPath, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();

    // The folder form of the same package.
    const fs::path folderPath = folder.path / "Folder.stack";
    // The wrapper read from the zip writes itself out as a plain folder through writeToPath. The
    // two packages thus hold the same files and differ in their form alone.
    auto zip = KXZipWrapper::zipWrapperWithPath(zipPath);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->writeToPath(folderPath, plat::FileWrapper::WritingAtomic, &error)) << error.description();

    for (const fs::path& path : { zipPath, folderPath }) {
        SCOPED_TRACE(path.string());
        // One pool for each form, so autoreleased objects of the first document are gone before
        // the second is opened.
        plat::AutoreleasePool pool;
        auto reopened = openDocument(path, &error);
        ASSERT_TRUE(reopened) << error.description();
        EXPECT_EQ(summary(reopened->stack()), expected);
        EXPECT_EQ(reopened->stack()->quorCardSize(), plat::Size(800, 600));
        EXPECT_EQ(grouped(reopened->stack()), (std::vector<bool> { true, true, false }));
        ASSERT_EQ(reopened->documentMedia().size(), 1u);
        EXPECT_EQ(reopened->documentMedia()[0]->mediaUID()->stringValue(), photo->mediaUID()->stringValue());
        EXPECT_EQ(reopened->documentMedia()[0]->mediaData()->view(), bytes);
        // Reading builds the stack through the same objects that editing uses, but it must not
        // leave the document marked as edited.
        EXPECT_FALSE(reopened->isDocumentEdited());
        reopened->close();
    }

    // The data form, and the gzip form of a serialized tree that is tried when the bytes are no
    // data form.
    std::optional<plat::Data> dataForm = document->dataOfType(KXDocumentType, &error);
    ASSERT_TRUE(dataForm) << error.description();
    ASSERT_GE(dataForm->size(), 4u);
    EXPECT_EQ(dataForm->view().substr(0, 4), std::string_view("KX\x03\x04", 4));
    auto package = KXZipWrapper::zipWrapperWithPath(zipPath);
    std::optional<plat::Data> serialized = package->serializedRepresentation(&error);
    ASSERT_TRUE(serialized) << error.description();
    // The compressor is given the serialized tree of the package, not the zip's bytes. The result
    // has no KX header, so reading it has to go past the data form to the second attempt.
    std::optional<plat::Data> gzipForm = plat::make<KXDataArchiver>()->compressData(*serialized);
    ASSERT_TRUE(gzipForm);
    for (const plat::Data& form : { *dataForm, *gzipForm }) {
        plat::AutoreleasePool pool;
        // Reading from data works on an existing document: the default stack made here has to be
        // replaced completely, or the summary below would differ.
        auto reopened = makeDocument();
        ASSERT_TRUE(reopened->readFromData(form, KXDocumentType, &error)) << error.description();
        EXPECT_EQ(summary(reopened->stack()), expected);
        EXPECT_EQ(grouped(reopened->stack()), (std::vector<bool> { true, true, false }));
        EXPECT_EQ(reopened->stack()->quorCardSize(), plat::Size(800, 600));
        ASSERT_EQ(reopened->documentMedia().size(), 1u);
        EXPECT_EQ(reopened->documentMedia()[0]->mediaData()->view(), bytes);
        // The bytes were unpacked into a copy of the document's own, which goes when it closes.
        const fs::path copy = reopened->fileNameSource();
        EXPECT_TRUE(fs::exists(copy));
        // The path of the copy was fetched before this call because it is needed afterwards, to
        // see that closing removed the file.
        reopened->close();
        EXPECT_FALSE(fs::exists(copy));
    }
    // Plain text is neither of the two forms, so both attempts fail and the read must return
    // false.
    auto refused = makeDocument();
    EXPECT_FALSE(refused->readFromData(plat::Data(std::string_view("not a package")), KXDocumentType, &error));
}

// A saved package is altered in memory, written out, opened by a document and saved again under
// another name. What the second save contains shows which foreign parts were carried through the
// document and which were left behind.
TEST_F(Document, ResavingKeepsWhatItDoesNotKnowAndDropsTheTabletStack)
{
    const fs::path first = savedPackage("First.stack");
    auto zip = KXZipWrapper::zipWrapperWithPath(first);
    ASSERT_TRUE(zip);
    plat::FileWrapper* contents = zip->fileWrapperNamed("Contents");
    auto extra = plat::FileWrapper::directoryWithFileWrappers({});
    // The preferred name is the key under which the parent folder files the wrapper, so it has to
    // be set before the wrapper is added to Contents.
    extra->setPreferredFilename("Extra");
    extra->addRegularFileWithContents(plat::Data("kept"), "notes.txt");
    contents->addFileWrapper(extra);
    auto tablet = plat::FileWrapper::directoryWithFileWrappers({});
    tablet->setPreferredFilename("iPadStack");
    tablet->addRegularFileWithContents(plat::Data("<x/>"), "document.xml");
    contents->addFileWrapper(tablet);
    plat::Dictionary attributes = plistAt(zip->fileWrapperNamed("Contents.plist"));
    attributes.set("KXCustomKey", plat::Value("custom"));
    // Three entries go in and two are expected back. The data value under NSArchivedObject is the
    // probe: it must be dropped although its neighbours in the same dictionary survive.
    attributes.set(KXDocumentPrintInfoDictionaryAttributeKey,
        plat::Value(plat::Dictionary { { KXDocumentPrintCurrentCardKey, plat::Value(true) },
            { "NSOrientation", plat::Value(1) }, { "NSArchivedObject", plat::Value(plat::Data("graph")) } }));
    // The old entry is taken out before the changed one goes in under the same name, so the
    // package ends up with a single Contents.plist.
    zip->removeFileWrapper(zip->fileWrapperNamed("Contents.plist"));
    zip->addRegularFileWithContents(plat::PropertyList::writeXML(plat::Value(attributes)), "Contents.plist");
    const fs::path edited = folder.path / "Edited.stack";
    plat::Error error;
    ASSERT_TRUE(zip->writeToPath(edited, plat::FileWrapper::WritingAtomic, &error));

    auto document = openDocument(edited, &error);
    ASSERT_TRUE(document) << error.description();
    const fs::path second = folder.path / "Second.stack";
    ASSERT_TRUE(document->saveToURL(second, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();
    auto resaved = KXZipWrapper::zipWrapperWithPath(second);
    ASSERT_TRUE(resaved);
    plat::FileWrapper* resavedContents = resaved->fileWrapperNamed("Contents");
    ASSERT_TRUE(resavedContents->fileWrapperNamed("Extra"));
    EXPECT_EQ(resavedContents->fileWrapperNamed("Extra")->fileWrapperNamed("notes.txt")->regularFileContents().view(),
        "kept");
    EXPECT_FALSE(resavedContents->fileWrapperNamed("iPadStack"));
    plat::Dictionary written = plistAt(resaved->fileWrapperNamed("Contents.plist"));
    EXPECT_EQ(written["KXCustomKey"].asString(), "custom");
    // Print settings: the known keys only, never an archived object.
    EXPECT_EQ(written[KXDocumentPrintInfoDictionaryAttributeKey].asDictionary(),
        (plat::Dictionary {
            { KXDocumentPrintCurrentCardKey, plat::Value(true) }, { "NSOrientation", plat::Value(1) } }));
}

TEST_F(Document, VersionsAreCheckedAgainstTheDeclaredLimits)
{
    // One package and the limits it is opened under. The limits are put in force for the document
    // class before the open, and the keys are the version attributes the package is given.
    struct Row {
        const char* what;
        const char* min;
        const char* max;
        plat::Dictionary keys;
        int64_t code; // 0: opens
    };
    // A version below the minimum or no version at all gives 20519, a newer one 20522. Parts are
    // compared as numbers: with the limits 5.9 to 5.10, the version 5.10 passes because 10 is
    // greater than 9, while a comparison as text or as a decimal would put it below the minimum.
    // KXEditorVersion standing alone is held against both limits, so 4.1 fails under a minimum of
    // 4.2 and also over a maximum of 4.0.
    const std::vector<Row> rows = {
        { "within the limits", "5.0", "5.1",
            { { "KXDocumentVersion", "5.0.3" }, { "KXDocumentCompatibilityVersion", "5.0" } }, 0 },
        { "newer compatibility", "5.0", "5.1",
            { { "KXDocumentVersion", "5.0.3" }, { "KXDocumentCompatibilityVersion", "5.2" } }, 20522 },
        { "numeric order", "5.9", "5.10",
            { { "KXDocumentVersion", "5.10" }, { "KXDocumentCompatibilityVersion", "5.10" } }, 0 },
        { "editor version alone, too old", "4.2", "5.1", { { "KXEditorVersion", "4.1" } }, 20519 },
        { "editor version alone, passes", "4.1", "4.1", { { "KXEditorVersion", "4.1" } }, 0 },
        { "editor version alone, newer", "4.0", "4.0", { { "KXEditorVersion", "4.1" } }, 20522 },
        { "no version keys", "0.1", "5.1", {}, 20519 },
    };
    const fs::path base = savedPackage("Base.stack");
    auto controller = plat::make<KXApplicationController>();
    plat::DocumentController::setSharedDocumentController(controller.get());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Has to come before the open, which reads the limits in force at that moment. Each row
        // replaces those of the row before.
        KXDocument::setDocumentTypeDeclarationOverride(declaration(row.min, row.max));
        const fs::path path = packageWithAttributes(base, row.keys, folder.path / "Row.stack");
        plat::Error error;
        auto document = openDocument(path, &error);
        if (row.code == 0) {
            EXPECT_TRUE(document) << error.description();
            continue;
        }
        ASSERT_FALSE(document);
        EXPECT_EQ(error.domain, KXCompatibilityErrorDomain);
        EXPECT_EQ(error.code, row.code);
        // A document that is too new is the case the user can do something about, so this error
        // carries choices. Their order matters: the position of a choice is the index handed to
        // attemptRecoveryFromError, and 0 means opening anyway.
        if (row.code == 20522) {
            const plat::Array& options = error.userInfo[plat::LocalizedRecoveryOptionsKey].asArray();
            ASSERT_EQ(options.size(), 2u);
            EXPECT_EQ(options[0].asString(), "Open It Anyway");
            EXPECT_EQ(options[1].asString(), "Update Now");
            EXPECT_TRUE(error.userInfo.contains("KXCompatibilityDocumentVersion"));
            EXPECT_EQ(error.userInfo["KXCompatibilityMaxVersion"].asString(), row.max);
        }
    }
}

TEST_F(Document, OpenItAnywayReopensUncheckedAndRestoresTheSwitch)
{
    auto controller = plat::make<KXApplicationController>();
    // The controller can open a path only if it knows the type for the extension and has a factory
    // for the document, so both are set before the first open.
    controller->registerTypeForExtension(KXDocumentType, "stack");
    controller->setDocumentFactory([](const std::string&) { return plat::Ref<plat::Document>(makeDocument()); });
    plat::DocumentController::setSharedDocumentController(controller.get());
    KXDocument::setDocumentTypeDeclarationOverride(declaration("5.0", "5.1"));
    // The compatibility version 5.2 lies above the declared maximum of 5.1, which makes the first
    // open fail with the error that offers recovery.
    const fs::path path = packageWithAttributes(savedPackage("Base.stack"),
        { { "KXDocumentVersion", "5.3" }, { "KXDocumentCompatibilityVersion", "5.2" } }, folder.path / "New.stack");

    plat::Error error;
    plat::Ref<plat::Document> refused = controller->openDocumentWithContentsOfURL(path, true, &error);
    ASSERT_FALSE(refused);
    ASSERT_EQ(error.code, 20522);
    // The object that can recover is itself a KXDocument and travels in the error's userInfo. It
    // reopens whatever its file path names, so the path is set before each attempt.
    auto* attempter = error.userInfo[plat::RecoveryAttempterKey].asObject<KXDocument>();
    ASSERT_TRUE(attempter);
    attempter->setFilePath(path);
    // Recovery opens the document through the controller, so success shows there and not in the
    // result, which is false.
    EXPECT_FALSE(attempter->attemptRecoveryFromError(error, 0)); // a document was opened
    EXPECT_TRUE(controller->documentForPath(path));
    // The switch turns the version check off for the whole controller. Left on after the recovery,
    // it would let later documents of any version through.
    EXPECT_FALSE(controller->ignoreVersioning());

    // Failing to open restores the switch too.
    controller->setIgnoreVersioning(false);
    // Nothing exists at this path, so the reopening fails. The result is then true, the reverse of
    // the successful attempt above.
    attempter->setFilePath(folder.path / "Gone.stack");
    EXPECT_TRUE(attempter->attemptRecoveryFromError(error, 0));
    EXPECT_FALSE(controller->ignoreVersioning());
}

TEST_F(Document, DamagedPackagesGiveTheirErrors)
{
    const fs::path base = savedPackage("Base.stack");
    struct Row {
        const char* what;
        // Changes the wrapper tree in memory. The base file on disk is not touched and is read
        // afresh for each row, so the damages do not add up.
        std::function<void(plat::FileWrapper& package)> damage;
        // Compared only when a code is expected; a row that opens leaves it empty.
        const char* domain;
        int64_t code; // 0: opens
    };
    const std::vector<Row> rows = {
        { "no node tree in Contents",
            [](plat::FileWrapper& p) {
                // Removes the folder of the node tree as a whole. This is the one row answered
                // with a Cocoa error, whereas a tree that is there but cannot be read gives the
                // program's own code.
                plat::FileWrapper* contents = p.fileWrapperNamed("Contents");
                contents->removeFileWrapper(contents->fileWrapperNamed("Stack.kxstack"));
            },
            plat::CocoaErrorDomain, 259 },
        { "Contents.plist is no property list",
            [](plat::FileWrapper& p) {
                p.removeFileWrapper(p.fileWrapperNamed("Contents.plist"));
                p.addRegularFileWithContents(plat::Data("<plist><dict>"), "Contents.plist");
            },
            KXSpecificErrorDomain, 20520 },
        { "the stack's own file is unreadable",
            [](plat::FileWrapper& p) {
                plat::FileWrapper* tree = p.fileWrapperNamed("Contents")->fileWrapperNamed("Stack.kxstack");
                tree->removeFileWrapper(tree->fileWrapperNamed("Stack.kxstack"));
                tree->addRegularFileWithContents(plat::Data("not a property list"), "Stack.kxstack");
            },
            KXSpecificErrorDomain, 20002 },
        { "the stack's own file is cut short",
            [](plat::FileWrapper& p) {
                plat::FileWrapper* tree = p.fileWrapperNamed("Contents")->fileWrapperNamed("Stack.kxstack");
                // The contents are held in a local before the wrapper is removed, because half of
                // them is written back under the same name. The first half still starts like a
                // good file, so the damage appears only while parsing.
                const plat::Data whole = tree->fileWrapperNamed("Stack.kxstack")->regularFileContents();
                tree->removeFileWrapper(tree->fileWrapperNamed("Stack.kxstack"));
                tree->addRegularFileWithContents(plat::Data(whole.bytes(), whole.size() / 2), "Stack.kxstack");
            },
            KXSpecificErrorDomain, 20002 },
        { "a malformed Version.plist is not read",
            [](plat::FileWrapper& p) {
                p.removeFileWrapper(p.fileWrapperNamed("Version.plist"));
                p.addRegularFileWithContents(plat::Data("<<<"), "Version.plist");
            },
            "", 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto zip = KXZipWrapper::zipWrapperWithPath(base);
        ASSERT_TRUE(zip);
        row.damage(*zip);
        const fs::path path = folder.path / "Damaged.stack";
        // The previous row left a folder under this name, and the next one must not be mixed with
        // its files.
        fs::remove_all(path);
        plat::Error error;
        ASSERT_TRUE(zip->writeToPath(path, plat::FileWrapper::WritingAtomic, &error));
        // Listed after the damage and before the open, so a difference later can only come from
        // reading.
        const std::string before = treeListing(path);
        auto document = openDocument(path, &error);
        EXPECT_EQ(bool(document), row.code == 0) << error.description();
        if (row.code) {
            EXPECT_EQ(error.domain, row.domain);
            EXPECT_EQ(error.code, row.code);
            // What the alert says names the stack and is the code's own sentence.
            plat::Ref<KXError> shown = KXError::errorWithError(error);
            // The name in the message is the file name without its extension: Damaged.stack
            // appears as "Damaged" in quotes.
            EXPECT_NE(shown->localizedDescription().find("\"Damaged\""), std::string::npos)
                << shown->localizedDescription();
            EXPECT_TRUE(shown->localizationForSuffix("RecoverySuggestion"));
        }
        EXPECT_EQ(treeListing(path), before); // reading never touches the package
    }
}

TEST_F(Document, SaveErrorsAreTranslatedAndTheOldFileStays)
{
    const fs::path path = savedPackage("Kept.stack");
    const std::string old = fileBytes(path);
    // Each pair holds the Cocoa code the save is made to fail with and the code the caller must
    // see. The domain changes with it, from Cocoa's to the program's own.
    for (auto [given, expected] : { std::pair<int64_t, int64_t> { 640, 20527 }, { 513, 20526 }, { 512, 20528 } }) {
        SCOPED_TRACE(given);
        auto document = makeDocument<FailingDocument>();
        document->failure = plat::Error(plat::CocoaErrorDomain, given);
        plat::Error error;
        EXPECT_FALSE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error));
        EXPECT_EQ(error.domain, KXSpecificErrorDomain);
        EXPECT_EQ(error.code, expected);
        // The save goes to a path that already holds a good package, so a failure may neither
        // shorten nor replace it. The next check adds that no half-written file stays beside it.
        EXPECT_EQ(fileBytes(path), old);
        EXPECT_EQ(hiddenLeftovers(folder.path), 0u);
    }
}

// A save writes the files in the order of the last one, but a card taken out shifts every file
// after it: their kept forms must still be found.
TEST_F(Document, ASaveFindsTheKeptFormsOfUnchangedFilesAfterARemovedCard)
{
    auto document = makeDocument<FormCountingDocument>();
    KXStack* stack = document->stack();
    for (int i = 0; i < 5; ++i) {
        auto card = KXUserObject::defaultObject<KXCard>();
        card->setTitle("Card " + std::to_string(i));
        card->addChild(KXUserObject::defaultObject<DocumentTestPicture>().get());
        stack->addChild(card.get());
    }
    const fs::path path = folder.path / "Forms.stack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error));
    // Discards whatever the first save counted. The second save changes nothing in the stack, so
    // its count is the measure for an unchanged document.
    document->found = 0;
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveOperationSave, &error));
    const int unchanged = document->found;
    EXPECT_GE(unchanged, 5); // the five objects' files at least

    // Index 0 is the card that came with the document, so this removes "Card 0". The files of
    // "Card 1" to "Card 4" move up, and a search by position alone would miss them. If 12 forms
    // were found before, at least 11 must be found now.
    stack->removeChild(stack->quorChildAtIndex(1));
    document->found = 0;
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveOperationSave, &error));
    EXPECT_GE(document->found, unchanged - 1); // all but the removed card's object's
    auto reopened = openDocument(path, &error);
    ASSERT_TRUE(reopened) << error.description();
    EXPECT_EQ(summary(reopened->stack()), summary(stack));
}

TEST_F(Document, LeftoversOfAnInterruptedSaveAreHiddenAndTheNextSaveRemovesThem)
{
    const fs::path path = savedPackage("Doc.stack");
    // The names are made from the prefix the save itself uses for this path, once as a file and
    // once as a folder, since a package can be written in either form.
    std::ofstream(folder.path / (plat::Document::temporaryNamePrefixForPath(path) + "abc")) << "half";
    fs::create_directory(folder.path / (plat::Document::temporaryNamePrefixForPath(path) + "def"));
    EXPECT_EQ(hiddenLeftovers(folder.path), 2u);
    // Not the document that wrote the package: the clean-up goes by the path being saved to, so a
    // fresh document has to find the leftovers too.
    auto document = makeDocument();
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error));
    EXPECT_EQ(hiddenLeftovers(folder.path), 0u);
}

TEST_F(Document, AutosavesGoBesideTheDocumentOrIntoTheDataFolder)
{
    // Points the data folder into the test's own folder, so the fallback location can be checked
    // without writing to the user's.
    testsupport::ScopedEnv data("XDG_DATA_HOME", (folder.path / "data").c_str());
    const fs::path shelf = folder.path / "Shelf";
    fs::create_directory(shelf);
    auto document = makeDocument();
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(shelf / "Trip.stack", KXDocumentType, plat::Document::SaveAsOperation, &error));
    // Called for its side effect, the result is not used: it chooses the path for autosaving. It
    // has to run again after the folder has changed, as the path is not worked out anew by the
    // getter.
    document->autosavingFileType();
    EXPECT_EQ(document->autosavedContentsFilePath(), (shelf / "Trip (Autosaved).stack").string());

    // A folder that takes no new files (root ignores the mode bits, so the folder goes instead).
    ::chmod(shelf.c_str(), 0555);
    // With mode 0555 a normal user gets a refusal here and the folder stays. If writing is still
    // possible the mode proves nothing, so the folder is removed and the same fallback is reached
    // that way.
    if (::access(shelf.c_str(), W_OK) == 0) {
        ::chmod(shelf.c_str(), 0755);
        fs::remove_all(shelf);
    }
    document->autosavingFileType();
    const fs::path expected = folder.path / "data" / "Autosave Information" / "Trip (Autosaved).stack";
    EXPECT_EQ(document->autosavedContentsFilePath(), expected.string());
    // Gives the autosave something to write; hasUnautosavedChanges below must be false again
    // afterwards.
    document->updateChangeCount(plat::Document::ChangeDone);
    ASSERT_TRUE(document->autosaveDocument(&error)) << error.description();
    // The test does not create the folders "data" and "Autosave Information", so the file can
    // exist only if the program made them.
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_FALSE(document->hasUnautosavedChanges());
    ::chmod(shelf.c_str(), 0755);
}

TEST_F(Document, AFailedAutosaveIsReportedAndBackupsStayOffUntilTurnedOn)
{
    auto document = makeDocument<FailingDocument>();
    // This document has not been saved, so it has no file to derive the autosave path from and
    // gets one by hand.
    document->setAutosavedContentsFilePath(folder.path / "Auto.stack");
    document->failure = plat::Error(plat::CocoaErrorDomain, 640);
    document->updateChangeCount(plat::Document::ChangeDone);
    plat::Error error;
    EXPECT_FALSE(document->autosaveDocument(&error));
    EXPECT_EQ(error.code, 20023);
    // The failed attempt must not count as done, or the edits would not be offered to the next
    // autosave.
    EXPECT_TRUE(document->hasUnautosavedChanges());
    ASSERT_TRUE(document->attemptRecoveryFromAutosaveError(error, 0)); // "Turn Backup Off"

    document->failure.reset();
    // The injected failure is gone, so what keeps the file from appearing is the disabled backup.
    // Skipping it is reported as success, otherwise the user would go on getting alerts about a
    // feature turned off.
    EXPECT_TRUE(document->autosaveDocument(&error));
    EXPECT_FALSE(fs::exists(folder.path / "Auto.stack"));
    ASSERT_TRUE(
        document->saveToURL(folder.path / "Saved.stack", KXDocumentType, plat::Document::SaveAsOperation, &error));
    document->updateChangeCount(plat::Document::ChangeDone);
    document->setAutosavedContentsFilePath(folder.path / "Auto.stack");
    EXPECT_TRUE(document->autosaveDocument(&error));
    EXPECT_FALSE(fs::exists(folder.path / "Saved (Autosaved).stack")); // a save did not turn backups back on
    document->setAutosavingDisabled(false);
    // The file does not land at the path set by hand above. The name is derived again from the
    // saved document, so Saved.stack gives "Saved (Autosaved).stack" in the same folder.
    EXPECT_TRUE(document->autosaveDocument(&error));
    EXPECT_TRUE(fs::exists(folder.path / "Saved (Autosaved).stack")); // beside the saved document
}

TEST_F(Document, ACancelledSaveKeepsTheDocumentOpenWithItsEdits)
{
    auto document = makeDocument();
    document->updateChangeCount(plat::Document::ChangeDone);
    // The runners are static and stand in for the alert and the panel for all documents. This one
    // answers Save, which leads on to the save panel as the document has no file yet.
    plat::Document::setCloseAlertRunner([](plat::Document&) { return plat::Document::CloseChoice::Save; });
    // An empty result is a cancelled panel.
    plat::Document::setSavePanelRunner([](plat::Document&, plat::Document::SaveOperation) { return std::nullopt; });
    // Empty until the completion runs, so a completion that was not called can be told from one
    // that was called with false. It is checked right after the call, which means the answer has
    // to come before the call returns.
    std::optional<bool> shouldClose;
    document->canCloseDocumentWithCompletion([&](bool close) { shouldClose = close; });
    ASSERT_TRUE(shouldClose);
    EXPECT_FALSE(*shouldClose);
    EXPECT_TRUE(document->isDocumentEdited());

    const fs::path path = folder.path / "Chosen.stack";
    plat::Document::setSavePanelRunner([&](plat::Document&, plat::Document::SaveOperation) { return path.string(); });
    // The same document is asked again. Its edits survived the cancelled attempt, so the alert and
    // the panel run once more, this time with a path.
    document->canCloseDocumentWithCompletion([&](bool close) { shouldClose = close; });
    EXPECT_TRUE(*shouldClose);
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(Document, OnlyFilesInsideTheTemporaryFolderAreCleanedUp)
{
    testsupport::ScopedEnv tmp("TMPDIR", (folder.path / "tmp").c_str());
    fs::create_directories(folder.path / "tmp" / "inside");
    fs::create_directories(folder.path / "tmpfoo");
    fs::create_directories(folder.path / "outside");
    // A link that lies inside the temporary folder and leads out of it, used by the fourth row.
    fs::create_symlink(folder.path / "outside", folder.path / "tmp" / "link");
    for (const char* name : { "tmp/inside/a.stack", "tmpfoo/b.stack", "outside/c.stack" })
        std::ofstream(folder.path / name) << "x";
    struct Row {
        fs::path path;
        bool removed;
    };
    // The third and fourth rows name the same file, outside/c.stack, by two detours whose text
    // begins with the temporary folder. Both must be resolved before the check, or a file
    // elsewhere would be deleted. The last row is the folder itself, which does not count as lying
    // inside.
    const std::vector<Row> rows = {
        { folder.path / "tmp" / "inside" / "a.stack", true },
        { folder.path / "tmpfoo" / "b.stack", false }, // a text prefix, not a folder
        { folder.path / "tmp" / ".." / "outside" / "c.stack", false },
        { folder.path / "tmp" / "link" / "c.stack", false },
        { folder.path / "tmp", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string());
        KXDocument::cleanTemporaryFileAtPath(row.path);
        EXPECT_EQ(!fs::exists(row.path), row.removed);
    }
}

// The temporary folder is the shared /tmp, where people keep files: a stack opened from there is
// the user's, and closing it must not delete it.
TEST_F(Document, AStackOpenedFromTheTemporaryFolderStaysWhenClosed)
{
    // Makes the test's folder the temporary folder, so the package saved next lies inside it and
    // location alone would qualify it for deletion.
    testsupport::ScopedEnv tmp("TMPDIR", folder.path.c_str());
    const fs::path path = savedPackage("Kept.stack");
    {
        // The pool ends before the file is checked, so the destruction of the document is covered
        // as well as its close.
        plat::AutoreleasePool pool;
        plat::Error error;
        auto opened = documenttest::openDocument(path, &error);
        ASSERT_TRUE(opened) << error.description();
        opened->close();
    }
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(Document, InstallingStacksPostsWhatChanged)
{
    auto document = plat::make<ThumbnailDocument>(); // no stack yet
    std::vector<std::string> posted;
    auto& center = plat::NotificationCenter::defaultCenter();
    // The empty name filter lets every notification of this document through, so the exact
    // comparisons below also catch one that should not have been posted.
    center.addObserver(
        &posted, [&](const plat::Notification& n) { posted.push_back(n.name()); }, {}, document.get());
    auto first = KXUserObject::defaultObject<KXStack>();
    document->setStack(first.get());
    EXPECT_EQ(posted, (std::vector<std::string> { KXDocumentDidChangeCurrentStack }));
    posted.clear();
    // Setting the stack that is already installed is no change, so nobody is notified.
    document->setStack(first.get());
    EXPECT_TRUE(posted.empty());
    auto protectedStack = KXUserObject::defaultObject<KXStack>();
    protectedStack->setQuorPassword(std::string("secret"));
    // False holds back the notification about the stack. The change from an unprotected to a
    // protected one is still posted, since it is a separate fact that observers must learn.
    document->setStackNotify(protectedStack.get(), false);
    EXPECT_EQ(posted, (std::vector<std::string> { KXDocumentDidChangeProtectionNotification }));
    // The observer writes into a local vector and the center is shared, so it has to be removed
    // before the test returns.
    center.removeObserver(&posted);
}

TEST_F(Document, RemovingAnEditModesStepsCountsThemUndone)
{
    // Three edits in place, the second undone and redone through the document, then the end of
    // the edit: no placeholder stays and the count is back where it started.
    auto document = makeDocument();
    plat::UndoManager* undo = document->undoManager();
    ASSERT_TRUE(plat::objectCast<KXUndoManager>(undo));
    // With automatic grouping off, each begin and end pair is exactly one undo step, and three
    // edits make three steps.
    undo->setGroupsByEvent(false);
    auto editUndo = plat::make<KXRunTimeEditorUndoManager>();
    editUndo->setGroupsByEvent(false);
    auto helper = plat::make<KXEditModeUndoHelper>(document.get(), undo, editUndo.get(), nullptr);
    // One edit as the edit mode reports it: the helper registers itself as the target in the
    // document's undo manager, inside a group of its own.
    auto edit = [&] {
        undo->beginUndoGrouping();
        helper->duplicateAction();
        undo->endUndoGrouping();
    };
    for (int i = 0; i < 3; ++i) edit();
    EXPECT_EQ(document->changeCount(), 3);
    EXPECT_EQ(document->targetCount(helper.get()), 3u);
    // The undone step leaves the undo stack, so the helper's count falls from 3 to 2, and the redo
    // brings it back. The document's change count follows and is 3 again after the redo.
    undo->undo();
    EXPECT_EQ(document->targetCount(helper.get()), 2u);
    undo->redo();
    EXPECT_EQ(document->targetCount(helper.get()), 3u);
    EXPECT_EQ(document->changeCount(), 3);

    // Removes the helper's three steps from the document's undo manager. Each counts as undone, so
    // the change count goes from 3 to 0. Empty groups left behind would appear to the user as undo
    // steps that do nothing.
    helper->finishDuplicating(true);
    EXPECT_EQ(undo->undoGroupCount(), 0u);
    EXPECT_EQ(undo->redoGroupCount(), 0u);
    EXPECT_EQ(document->targetCount(helper.get()), 0u);
    EXPECT_EQ(document->changeCount(), 0);
    EXPECT_FALSE(document->isDocumentEdited());

    // Another target's removal changes nothing.
    auto other = plat::make<plat::Object>();
    undo->beginUndoGrouping();
    undo->registerUndo(other.get(), [] {});
    undo->endUndoGrouping();
    // The counterpart to the helper: this step is removed too, but the change it stood for has
    // still happened. The count went from 0 to 1 when the group closed and stays there.
    undo->removeAllActionsWithTarget(other.get());
    EXPECT_EQ(document->changeCount(), 1);
}

TEST_F(Document, TheLastDocumentIsNotKeptAlive)
{
    auto controller = plat::make<KXApplicationController>();
    {
        // The inner scope holds the reference that keeps the document alive. The controller must
        // not add one of its own, and it must answer null afterwards instead of a pointer to a
        // destroyed document.
        auto document = makeDocument();
        controller->setLastDocument(document.get());
        EXPECT_EQ(controller->lastCreatedDocument(), document.get());
    }
    EXPECT_EQ(controller->lastCreatedDocument(), nullptr);
}
