// Cards and objects of a stack that cannot be read (a file cut short, a file nobody may read, a
// kind unknown here): the stack opens without them, one alert after opening names them (ten at
// most, then how many more), and saving keeps their stored bytes where and as they were, from the
// zip and from the folder form of a package. A file that cannot be read at all fails the save
// rather than being left out of it.
#include "DocumentTestSupport.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/app/KXUnreadablePartsAlert.h"
#include "deckcore/storage/KXZipWrapper.h"

#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace documenttest;

namespace {

// The cards of the stack the tests damage, with the names of their objects.
const std::vector<std::pair<std::string, std::vector<std::string>>> kCards
    = { { "Welcome", { "Logo", "Caption" } }, { "Dusk", { "Sun" } }, { "Dawn", {} }, { "", { "Star" } } };

// Titles and object names of the stack's cards: "Welcome[Logo Caption] Dusk[Sun] ...".
std::string contents(KXStack* stack)
{
    std::string out;
    for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
        auto* card = plat::objectCast<KXCard>(child.get());
        out += (out.empty() ? "" : " ") + (card ? card->quorTitle() : child->className()) + "[";
        std::string names;
        for (const plat::Ref<KXNode>& object : child->quorChildren())
            if (auto* picture = plat::objectCast<DocumentTestPicture>(object.get()))
                names += (names.empty() ? "" : " ") + picture->quorName();
        out += names + "]";
    }
    return out;
}

// One line per part: "card <file> <stored name>" or "object <file> <stored name> on <title>/<number>".
std::string describe(const std::vector<KXUnreadablePart>& parts)
{
    std::string out;
    for (const KXUnreadablePart& part : parts) {
        out += part.isCard ? "card " + part.fileName + " " + part.storedName
                           : "object " + part.fileName + " " + part.storedName + " on " + part.cardTitle + "/"
                + std::to_string(part.cardNumber);
        out += "\n";
    }
    return out;
}

// The bytes of the file at `components` below `root`, or nothing.
std::optional<std::string> bytesAt(plat::FileWrapper* root, const std::vector<std::string>& components)
{
    plat::FileWrapper* item = root;
    for (const std::string& name : components) item = item ? item->fileWrapperNamed(name) : nullptr;
    if (!item || !item->isRegularFile()) return std::nullopt;
    return std::string(item->regularFileContents().view());
}

bool isReadable(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// Keeps the calling thread from reading files its permissions do not allow, root included (whose
// capabilities read anything): the thread's effective capabilities to pass over permissions are
// dropped, and given back at the end.
class WithoutPassingOverPermissions {
public:
    WithoutPassingOverPermissions()
    {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = { saved_[0], saved_[1] };
        for (int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPassingOverPermissions()
    {
        if (dropped_) syscall(SYS_capset, &header_, saved_);
    }
    WithoutPassingOverPermissions(const WithoutPassingOverPermissions&) = delete;
    WithoutPassingOverPermissions& operator=(const WithoutPassingOverPermissions&) = delete;

private:
    __user_cap_header_struct header_ { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved_[2] {};
    bool dropped_ = false;
};

class DocumentUnreadableParts : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        previousPresenter_ = KXAlert::setPresenter(&alerts);
    }
    void TearDown() override
    {
        KXAlert::setPresenter(previousPresenter_);
        DocumentTestBase::TearDown();
    }

    // The zip of a saved stack of `kCards`, read back as a tree, with the entry names of the
    // cards and objects by title and name.
    plat::Ref<KXZipWrapper> savedTree()
    {
        auto document = makeDocument();
        KXStack* stack = document->stack();
        stack->removeChild(stack->quorChildAtIndex(0));
        for (const auto& [title, objects] : kCards) {
            auto card = KXUserObject::defaultObject<KXCard>();
            if (!title.empty()) card->setTitle(title);
            for (const std::string& name : objects) {
                auto picture = KXUserObject::defaultObject<DocumentTestPicture>();
                picture->setName(name);
                card->addChild(picture.get());
            }
            stack->addChild(card.get());
        }
        const fs::path path = folder.path / "Saved.stack";
        plat::Error error;
        EXPECT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        document->close();
        auto zip = KXZipWrapper::zipWrapperWithPath(path);
        EXPECT_TRUE(zip);
        if (!zip) return zip;
        // Which entry holds which card or object: the file holding the title or name.
        plat::FileWrapper* tree = zip->fileWrapperNamed("Contents")->fileWrapperNamed("Stack.kxstack");
        for (const auto& [cardName, card] : tree->fileWrappers()) {
            if (!card->isDirectory()) continue;
            const std::string own(card->fileWrapperNamed(cardName)->regularFileContents().view());
            for (const auto& [title, objects] : kCards)
                if (!title.empty() && own.find("<string>" + title + "</string>") != std::string::npos)
                    cardEntries[title] = cardName;
            for (const auto& [objectName, object] : card->fileWrappers()) {
                if (objectName == cardName) continue;
                const std::string bytes(object->regularFileContents().view());
                for (const auto& [title, objects] : kCards)
                    for (const std::string& name : objects)
                        if (bytes.find("<string>" + name + "</string>") != std::string::npos)
                            objectEntries[name] = { cardName, objectName };
            }
        }
        EXPECT_EQ(cardEntries.size(), 3u);
        EXPECT_EQ(objectEntries.size(), 4u);
        return zip;
    }

    // Where the file of a card or object lies in the package, by title or name.
    std::vector<std::string> cardFile(const std::string& title)
    {
        return { "Contents", "Stack.kxstack", cardEntries[title], cardEntries[title] };
    }
    std::vector<std::string> objectFile(const std::string& name)
    {
        return { "Contents", "Stack.kxstack", objectEntries[name].first, objectEntries[name].second };
    }

    // Replaces the file at `components` with `bytes`.
    static void replaceFile(plat::FileWrapper* root, const std::vector<std::string>& components, std::string bytes)
    {
        plat::FileWrapper* parent = root;
        for (size_t i = 0; i + 1 < components.size(); ++i) parent = parent->fileWrapperNamed(components[i]);
        ASSERT_TRUE(parent);
        parent->removeFileWrapper(parent->fileWrapperNamed(components.back()));
        parent->addRegularFileWithContents(plat::Data(std::string_view(bytes)), components.back());
    }
    static void cutShort(plat::FileWrapper* root, const std::vector<std::string>& components)
    {
        std::optional<std::string> bytes = bytesAt(root, components);
        ASSERT_TRUE(bytes);
        replaceFile(root, components, bytes->substr(0, bytes->size() / 2));
    }
    // Gives the stored node another class, one no program knows: its file reads, its node does not.
    static void makeUnknown(plat::FileWrapper* root, const std::vector<std::string>& components)
    {
        std::optional<std::string> bytes = bytesAt(root, components);
        ASSERT_TRUE(bytes);
        plat::Value plist = plat::PropertyList::read(plat::Data(std::string_view(*bytes)));
        ASSERT_TRUE(plist.isDictionary());
        plist.mutableDictionary().set("EXClassName", plat::Value("KXNodeOfALaterVersion"));
        replaceFile(root, components, std::string(plat::PropertyList::writeXML(plist).view()));
    }

    std::map<std::string, std::string> cardEntries;
    std::map<std::string, std::pair<std::string, std::string>> objectEntries;
    KXScriptedAlertPresenter alerts;

private:
    KXAlertPresenter* previousPresenter_ = nullptr;
};

} // namespace

TEST_F(DocumentUnreadableParts, CutShortPartsAreNamedAndASaveKeepsTheirBytesFromTheZipAndTheFolderForm)
{
    plat::Ref<KXZipWrapper> tree = savedTree();
    ASSERT_TRUE(tree);
    cutShort(tree.get(), cardFile("Dusk"));
    cutShort(tree.get(), objectFile("Caption"));
    const std::string damagedCard = *bytesAt(tree.get(), cardFile("Dusk"));
    const std::string damagedObject = *bytesAt(tree.get(), objectFile("Caption"));

    for (const bool zipped : { true, false }) {
        SCOPED_TRACE(zipped ? "zip" : "folder");
        plat::AutoreleasePool pool;
        const fs::path path = folder.path / (zipped ? "Zipped.stack" : "Folder.stack");
        plat::Error error;
        if (zipped)
            ASSERT_TRUE(tree->writeToFile(path, true, false));
        else
            ASSERT_TRUE(tree->writeToPath(path, plat::FileWrapper::WritingAtomic, &error)) << error.description();

        auto document = openDocument(path, &error);
        ASSERT_TRUE(document) << error.description();
        EXPECT_EQ(contents(document->stack()), "Welcome[Logo] Dawn[] [Star]");
        const std::string expected
            = "card " + cardEntries["Dusk"] + " \nobject " + objectEntries["Caption"].second + "  on Welcome/1\n";
        EXPECT_EQ(describe(document->unreadableParts()), expected);

        // An edit on the card that holds the damaged object: its folder is written anew around it.
        plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0))->setTitle("Hello");
        ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveOperationSave, &error))
            << error.description();
        document->close();

        auto saved = KXZipWrapper::zipWrapperWithPath(path);
        ASSERT_TRUE(saved);
        EXPECT_EQ(bytesAt(saved.get(), cardFile("Dusk")), damagedCard);
        EXPECT_EQ(bytesAt(saved.get(), objectFile("Caption")), damagedObject);
        auto again = openDocument(path, &error);
        ASSERT_TRUE(again) << error.description();
        EXPECT_EQ(contents(again->stack()), "Hello[Logo] Dawn[] [Star]");
        EXPECT_EQ(describe(again->unreadableParts()),
            "card " + cardEntries["Dusk"] + " \nobject " + objectEntries["Caption"].second + "  on Hello/1\n");
        again->close();
    }
}

// A file nobody may read cannot go into the saved package, and leaving it out would lose it: the
// save fails naming it and the package stays as it was. Once it may be read again, a save
// carries its bytes.
TEST_F(DocumentUnreadableParts, AnObjectThatMayNotBeReadFailsTheSaveUntilItMay)
{
    plat::Ref<KXZipWrapper> tree = savedTree();
    ASSERT_TRUE(tree);
    const fs::path path = folder.path / "Folder.stack";
    plat::Error error;
    ASSERT_TRUE(tree->writeToPath(path, plat::FileWrapper::WritingAtomic, &error)) << error.description();
    fs::path caption = path;
    for (const std::string& component : objectFile("Caption")) caption /= component;
    const std::string stored = *bytesAt(tree.get(), objectFile("Caption"));
    fs::permissions(caption, fs::perms::none);
    plat::Ref<KXDocumentStoring> document;
    {
        WithoutPassingOverPermissions unprivileged;
        ASSERT_FALSE(isReadable(caption)) << "the file can still be read";
        document = openDocument(path, &error);
        ASSERT_TRUE(document) << error.description();
        EXPECT_EQ(contents(document->stack()), "Welcome[Logo] Dusk[Sun] Dawn[] [Star]");
        EXPECT_EQ(
            describe(document->unreadableParts()), "object " + objectEntries["Caption"].second + "  on Welcome/1\n");

        const std::string before = treeListing(path);
        EXPECT_FALSE(document->saveToURL(path, KXDocumentType, plat::Document::SaveOperationSave, &error));
        EXPECT_EQ(error.code, 257) << error.description();
        const plat::Value* named = error.userInfo.find(plat::FilePathErrorKey);
        ASSERT_TRUE(named) << error.description();
        EXPECT_EQ(named->asString(), caption.string());
        EXPECT_EQ(treeListing(path), before);
        EXPECT_EQ(hiddenLeftovers(folder.path), 0u);
    }
    fs::permissions(caption, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveOperationSave, &error))
        << error.description();
    document->close();
    auto saved = KXZipWrapper::zipWrapperWithPath(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(bytesAt(saved.get(), objectFile("Caption")), stored);
    auto again = openDocument(path, &error);
    ASSERT_TRUE(again) << error.description();
    EXPECT_EQ(contents(again->stack()), "Welcome[Logo Caption] Dusk[Sun] Dawn[] [Star]");
    EXPECT_TRUE(again->unreadableParts().empty());
    again->close();
}

// Opened for the user, the stack's damaged parts are named in one alert: a card by its title, an
// object by its name and card (an untitled card by its number), each by its file when its file
// does not tell; a stack without damage opens without one.
TEST_F(DocumentUnreadableParts, OpeningForTheUserShowsOneAlertNamingTheParts)
{
    plat::Ref<KXZipWrapper> tree = savedTree();
    ASSERT_TRUE(tree);
    const fs::path intact = folder.path / "Intact.stack";
    ASSERT_TRUE(tree->writeToFile(intact, true, false));
    makeUnknown(tree.get(), cardFile("Dusk"));
    cutShort(tree.get(), objectFile("Caption"));
    makeUnknown(tree.get(), objectFile("Star"));
    const fs::path damaged = folder.path / "Damaged.stack";
    ASSERT_TRUE(tree->writeToFile(damaged, true, false));

    auto controller = plat::make<TakeawayController>();
    controller->registerTypeForExtension(KXDocumentType, "stack");
    controller->setDocumentFactory([](const std::string&) { return plat::make<ThumbnailDocument>(); });
    plat::DocumentController::setSharedDocumentController(controller.get());

    plat::Error error;
    plat::Ref<plat::Document> document = controller->openDocumentWithContentsOfURL(intact, true, &error);
    ASSERT_TRUE(document) << error.description();
    EXPECT_TRUE(alerts.shown().empty());
    document->close();

    document = controller->openDocumentWithContentsOfURL(damaged, true, &error);
    ASSERT_TRUE(document) << error.description();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Some parts of the stack \"Damaged\" could not be read.");
    const std::string& informative = alerts.shown()[0].informative;
    const std::string list = informative.substr(informative.find("\n\n") + 2);
    EXPECT_EQ(list,
        "The card \"Dusk\"\nAn object stored as \"" + objectEntries["Caption"].second
            + "\" on the card \"Welcome\"\nThe object \"Star\" on card 3");
    EXPECT_EQ(alerts.shown()[0].buttons, std::vector<std::string> { "OK" });
    document->close();
}

TEST_F(DocumentUnreadableParts, TheAlertNamesTenPartsAtMostThenHowManyMore)
{
    auto part = [](bool isCard, std::string stored, std::string file) {
        KXUnreadablePart made;
        made.isCard = isCard;
        made.storedName = std::move(stored);
        made.fileName = std::move(file);
        made.cardTitle = "Map";
        made.cardNumber = 2;
        return made;
    };
    std::vector<KXUnreadablePart> parts = { part(true, "", "Card_3.kxcard"), part(true, "Dusk", "Card_4.kxcard") };
    for (int i = 1; i <= 10; ++i)
        parts.push_back(
            part(false, i % 2 ? "" : "Shape " + std::to_string(i), "Object_" + std::to_string(i) + ".kxobject"));
    const struct {
        size_t count;
        std::vector<std::string> lines; // after the explanation
    } rows[] = {
        { 1, { "A card stored as \"Card_3.kxcard\"" } },
        { 10,
            { "A card stored as \"Card_3.kxcard\"", "The card \"Dusk\"",
                "An object stored as \"Object_1.kxobject\" on the card \"Map\"",
                "The object \"Shape 2\" on the card \"Map\"",
                "An object stored as \"Object_3.kxobject\" on the card \"Map\"",
                "The object \"Shape 4\" on the card \"Map\"",
                "An object stored as \"Object_5.kxobject\" on the card \"Map\"",
                "The object \"Shape 6\" on the card \"Map\"",
                "An object stored as \"Object_7.kxobject\" on the card \"Map\"",
                "The object \"Shape 8\" on the card \"Map\"" } },
        { 12,
            { "A card stored as \"Card_3.kxcard\"", "The card \"Dusk\"",
                "An object stored as \"Object_1.kxobject\" on the card \"Map\"",
                "The object \"Shape 2\" on the card \"Map\"",
                "An object stored as \"Object_3.kxobject\" on the card \"Map\"",
                "The object \"Shape 4\" on the card \"Map\"",
                "An object stored as \"Object_5.kxobject\" on the card \"Map\"",
                "The object \"Shape 6\" on the card \"Map\"",
                "An object stored as \"Object_7.kxobject\" on the card \"Map\"",
                "The object \"Shape 8\" on the card \"Map\"", "and 2 more" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        const KXUnreadablePartsAlertTexts texts = KXUnreadablePartsAlertTextsFor(
            "Trip", std::vector<KXUnreadablePart>(parts.begin(), parts.begin() + long(row.count)));
        EXPECT_EQ(texts.message, "Some parts of the stack \"Trip\" could not be read.");
        const size_t listed = texts.informative.find("\n\n");
        ASSERT_NE(listed, std::string::npos) << texts.informative;
        std::vector<std::string> lines;
        std::istringstream in(texts.informative.substr(listed + 2));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_EQ(lines, row.lines);
    }

    // Names come from the stack's files: each stays one line of sensible length.
    std::string longName = "Line\nbreak";
    while (longName.size() < 200) longName += " and more";
    const std::string text
        = KXUnreadablePartsAlertTextsFor("Trip", { part(true, longName, "Card.kxcard") }).informative;
    const std::string line = text.substr(text.find("\n\n") + 2);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(line.starts_with("The card \"Line break and more")) << line;
    EXPECT_NE(line.find("\u2026\""), std::string::npos) << line;
    EXPECT_LT(line.size(), 90u) << line;
}
