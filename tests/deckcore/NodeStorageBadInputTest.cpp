// Stored trees that cannot be read as they are: a clear error naming the file, never a crash,
// and nothing that was read is lost at the next save.
#include "NodeStorageTestSupport.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "platform/foundation/PropertyList.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

// A card object that stores a shadow.
class ShadowedTestObject : public StorageTestObject {
    QUOR_OBJECT(ShadowedTestObject, StorageTestObject)
public:
    // The stored keys are the base class's keys plus "shadow". The base is asked first so that the
    // text and the other entries of a plain object are still written. The string has to match the
    // key registered in QUOR_DEFINE_CLASS below, which supplies the getter and setter for it.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override
    {
        auto keys = StorageTestObject::keysForExtraStoringWithCodingContext(context);
        keys.push_back("shadow");
        return keys;
    }
    // Null until a test or the key's setter assigns it. The Ref keeps the shadow alive, while the
    // getter below hands out only the raw pointer.
    plat::Ref<KXShadow> shadow;
};

// The registered name is what a stored file carries as EXClassName, so a reopened object comes
// back as this class and the cast in the shadow test succeeds.
QUOR_DEFINE_CLASS(ShadowedTestObject, "ShadowedTestObject", [](plat::Class& c) {
    c.key<ShadowedTestObject>(
        "shadow", [](const ShadowedTestObject& o) { return o.shadow.get(); },
        [](ShadowedTestObject& o, KXShadow* shadow) { o.shadow = shadow; });
})

namespace {

using NodeStorageBadInput = NodeStorageTestBase;

// A well-formed property list whose root is an array: it parses, so a case using it tests the
// check of the root's kind and not the parser.
const char* kArrayPlist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                          "version=\"1.0\">\n<array><string>x</string></array>\n</plist>\n";

// Builds the smallest node file that names a class. Both arguments go into the XML unescaped, and
// `extra` has to be whole key and value elements because it lands inside the dictionary. The calls
// here leave it empty, so the class name is the only entry.
std::string plistWithClass(const std::string& className, const std::string& extra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>EXClassName</key><string>"
        + className + "</string>\n" + extra + "</dict>\n</plist>\n";
}

// Replaces the first `from` in a file by `to`.
void replaceInFile(const std::string& path, const std::string& from, const std::string& to)
{
    std::string contents = fileContents(path);
    size_t at = contents.find(from);
    // A failed assertion leaves only this helper, with the file unchanged. The test itself goes
    // on, but is marked as failed, so a text that is no longer in the file cannot pass as damage
    // done.
    ASSERT_NE(at, std::string::npos) << from;
    writeFileContents(path, contents.replace(at, from.size(), to));
}

// Writes a node file again as a binary property list, with one entry changed.
void rewriteAsBinary(const std::string& path, const std::string& key, plat::Value value)
{
    // Reads the file in whatever format it has, sets one entry at the top level and writes the
    // result in binary form. An existing key gets the new value and another key is added beside
    // the rest. Nested entries are out of its reach.
    plat::Value plist = plat::PropertyList::readFile(path);
    ASSERT_TRUE(plist.isDictionary());
    plist.mutableDictionary().set(key, std::move(value));
    plat::Data binary = plat::PropertyList::writeBinary(plist);
    ASSERT_FALSE(binary.empty());
    // The length is passed along because binary data can hold NUL bytes, at which a plain C string
    // would end.
    writeFileContents(path, std::string(reinterpret_cast<const char*>(binary.bytes()), binary.size()));
}

// The tags belong to the search text, so only a string that is exactly this class name matches and
// not a longer name that begins with it.
const std::string kNodeDataClass = "<string>KXNodeData</string>";

// A saved stack with three cards (the second holding two objects), its path.
std::string savedStack(const StorageTestFolder& folder)
{
    // The cards lie in Card.kxcard, Card_2.kxcard and Card_3.kxcard and are named "card 0" to
    // "card 2", so the folder Card_2.kxcard holds "card 1" with c1o0 and c1o1. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    std::string path = folder / "Stack.kxstack";
    plat::Error error;
    EXPECT_TRUE(KXNodePackage::saveRootNodeToPath(makeStack({ 1, 2, 1 }).get(), path, &error)) << error.description();
    return path;
}

// Expects nothing itself, since some callers want the opening to fail: they test the returned
// reference and look into `error`. Callers that leave `error` out get only the reference.
plat::Ref<KXNode> nodeStorageBadInputOpen(const std::string& path, plat::Error* error = nullptr)
{
    return KXNodePackage::openRootNodeAtPath(StorageTestStack::classObject(), path, nullptr, error);
}

// Checks one reading problem: its domain and code, the path in its user info and its readable
// text. The path is compared by its end, so callers need not know where the temporary folder lies.
void expectProblemNaming(const plat::Error& problem, const std::string& file)
{
    EXPECT_EQ(problem.domain, plat::CocoaErrorDomain);
    EXPECT_EQ(problem.code, 259);
    const plat::Value* path = problem.userInfo.find(plat::FilePathErrorKey);
    // Stops here when the path is absent, because the next line dereferences it.
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->asString().ends_with(file)) << path->asString();
    EXPECT_NE(problem.description().find(file), std::string::npos) << problem.description();
}

// One way to spoil the second card. The test writes a fresh stack for each entry, so damages do
// not add up.
struct Damage {
    // Shown when a check fails, but also compared at the end of the test to find the link case.
    // Renaming that entry means changing the comparison too.
    const char* name;
    std::function<void(const std::string& card)> apply; // the folder of the second card
    // Empty when the problem names the card's folder itself. The value "/Object_3.kxobject" also
    // selects the expectations for a damaged object inside a readable card.
    const char* namedFile; // what the problem names, below the card
};

// Each round saves a good stack, spoils the second card, opens the stack, checks what was read and
// reported, then changes something else and saves to the same place. The files before and after
// that save are compared.
TEST_F(NodeStorageBadInput, ACardThatCannotBeReadIsKeptAsItIs)
{
    // The folder's name and also the name of the node file inside it, as a card's node file is
    // called like its folder.
    const std::string card = "Card_2.kxcard";
    const Damage damages[] = {
        { "no node file", [](const std::string& c) { std::filesystem::remove(c + "/Card_2.kxcard"); }, "" },
        { "empty node file", [](const std::string& c) { writeFileContents(c + "/Card_2.kxcard", ""); },
            "/Card_2.kxcard" },
        { "not a property list",
            [](const std::string& c) { writeFileContents(c + "/Card_2.kxcard", "\x01\x02 not a plist {"); },
            "/Card_2.kxcard" },
        { "truncated XML",
            [](const std::string& c) {
                // Half of the text ends before the closing tags, so the parser meets the end of
                // the file inside an open element.
                std::string contents = fileContents(c + "/Card_2.kxcard");
                writeFileContents(c + "/Card_2.kxcard", contents.substr(0, contents.size() / 2));
            },
            "/Card_2.kxcard" },
        { "not a dictionary", [](const std::string& c) { writeFileContents(c + "/Card_2.kxcard", kArrayPlist); },
            "/Card_2.kxcard" },
        { "unknown class",
            [](const std::string& c) { writeFileContents(c + "/Card_2.kxcard", plistWithClass("KXFutureCard")); },
            "/Card_2.kxcard" },
        { "a class that is no node",
            [](const std::string& c) { writeFileContents(c + "/Card_2.kxcard", plistWithClass("_KXCFUUID")); },
            "/Card_2.kxcard" },
        { "no class name",
            [](const std::string& c) {
                // A proper dictionary with a name but no EXClassName, so nothing tells which class
                // to make.
                writeFileContents(c + "/Card_2.kxcard",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key><string>x</string>"
                    "</dict></plist>");
            },
            "/Card_2.kxcard" },
        { "node file is a link",
            [](const std::string& c) {
                // The file has to go first, as a link cannot be created at a path that exists. The
                // target is relative to the link's own folder and leads to the first card's node
                // file, which is readable, so only the link itself can be the reason for refusing.
                std::filesystem::remove(c + "/Card_2.kxcard");
                // Even to a node file of the same package: links are never followed.
                std::filesystem::create_symlink("../Card.kxcard/Card.kxcard", c + "/Card_2.kxcard");
            },
            "" },
        // Loading would give the card new node data of a new identity, and the stored one would be lost.
        { "node data of an unknown class",
            [](const std::string& c) {
                // Only the class name of the nested node data changes. The card's own class stays
                // known, and the card is still kept back as a whole.
                replaceInFile(c + "/Card_2.kxcard", kNodeDataClass, "<string>KXFutureCardData</string>");
            },
            "/Card_2.kxcard" },
        { "node data of a class that is no node data",
            [](const std::string& c) {
                replaceInFile(c + "/Card_2.kxcard", kNodeDataClass, "<string>NSShadow</string>");
            },
            "/Card_2.kxcard" },
        { "node data that is no dictionary",
            [](const std::string& c) { rewriteAsBinary(c + "/Card_2.kxcard", "localNodeData", plat::Value("data")); },
            "/Card_2.kxcard" },
        // Values that a binary file carries and XML cannot: the card could never be saved again.
        { "a NUL character from a binary file",
            [](const std::string& c) {
                // The length 7 counts c, a, r, d, NUL, space and 1. Without it the string would
                // end at the NUL and be plain "card". The space also keeps the 1 out of the octal
                // escape.
                rewriteAsBinary(c + "/Card_2.kxcard", "name", plat::Value(std::string("card\0 1", 7)));
            },
            "/Card_2.kxcard" },
        { "a NUL character in a key",
            [](const std::string& c) {
                // Five bytes with the NUL in the middle. This is a different key from "name", so
                // the card's real name stays in the file beside it.
                rewriteAsBinary(c + "/Card_2.kxcard", std::string("na\0me", 5), plat::Value("card 1"));
            },
            "/Card_2.kxcard" },
        { "a keyed-archive UID from a binary file",
            [](const std::string& c) { rewriteAsBinary(c + "/Card_2.kxcard", "name", plat::Value(plat::Uid { 3 })); },
            "/Card_2.kxcard" },
        { "an object stored as a folder",
            [](const std::string& c) {
                // Builds a folder with a node file of the same name inside, which is how a card is
                // stored but not an object. The card has Object and Object_2, so the name Object_3
                // is free, and the copied content itself is readable.
                std::filesystem::create_directory(c + "/Object_3.kxobject");
                std::filesystem::copy_file(c + "/Object.kxobject", c + "/Object_3.kxobject/Object_3.kxobject");
            },
            "/Object_3.kxobject" },
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Declared before the folder and the stack, the pool is destroyed after them at the end of
        // the round, so autoreleased objects do not pile up over the table.
        plat::AutoreleasePool pool;
        StorageTestFolder folder;
        std::string path = savedStack(folder);
        damage.apply(path + "/" + card);
        // Taken after the damage and before the opening: this is the state that the later save has
        // to preserve.
        const auto damaged = fileTree(path);
        // In this one case the card itself is readable and only something inside it is not, so the
        // card appears in the tree and holds the problem. In the others the card is missing and
        // the stack holds it.
        const bool objectCase = std::string(damage.namedFile) == "/Object_3.kxobject";

        // One unreadable card does not keep the stack from opening. The problem is recorded on the
        // node whose folder holds the bad entry.
        plat::Ref<KXNode> stack = nodeStorageBadInputOpen(path);
        ASSERT_TRUE(stack);
        std::vector<plat::Error> problems;
        if (objectCase) {
            // The summary comes before the look at the problems because children are read only
            // when asked for. Walking the tree reads the card's folder, where the bad object is
            // met.
            EXPECT_EQ(treeSummary(stack.get()), "card 0[c0o0] card 1[c1o0 c1o1] card 2[c2o0]");
            problems = stack->quorChildAtIndex(1)->storageRecord()->problems;
        } else {
            // "card 1" is left out and the other two keep their order.
            EXPECT_EQ(treeSummary(stack.get()), "card 0[c0o0] card 2[c2o0]");
            problems = stack->storageRecord()->problems;
        }
        ASSERT_EQ(problems.size(), 1u);
        // With an empty `namedFile` the path has to end in "Card_2.kxcard", the folder. Otherwise
        // it ends in, for example, "Card_2.kxcard/Card_2.kxcard".
        expectProblemNaming(problems[0], card + damage.namedFile);
        // The count over the whole tree has to be one as well, so the same damage is not reported
        // again by another node.
        EXPECT_EQ(KXNodePackage::readingProblemsInTree(stack.get()).size(), 1u);

        // Saved after a change elsewhere, the damaged entry is written back exactly as read.
        plat::objectCast<StorageTestCard>(stack->quorChildAtIndex(0))->setName("changed");
        // A new card needs a folder name, which would collide with the kept folder if names were
        // chosen only from the cards in the tree.
        auto added = KXNode::node<StorageTestCard>();
        stack->addChild(added.get());
        stack->quorChildAtIndex(objectCase ? 1 : 0)->quorChildAtIndex(0);
        plat::Error error;
        ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();
        auto after = fileTree(path);
        // Leaves out the card's node file and first object, which are compared below where the
        // whole card was refused. What remains is, for instance, Object_2.kxobject, or the content
        // of the folder Object_3.kxobject. A file that vanished comes out of `after` as an empty
        // value and so differs from stored content.
        for (const auto& [file, contents] : damaged)
            if (file.starts_with(card + "/") && file != card + "/Object.kxobject" && file != card + "/Card_2.kxcard") {
                EXPECT_EQ(after[file], contents) << file;
            }
        // Here the whole card was refused, so its own files have to match too. Card and Card_3
        // belong to nodes in the tree and Card_2 to the kept folder, which leaves Card_4 for the
        // new card.
        if (!objectCase) {
            EXPECT_EQ(after[card + "/Object.kxobject"], damaged.at(card + "/Object.kxobject"));
            // Where the damage was to delete the node file there is no earlier entry, and at()
            // would throw.
            if (damaged.contains(card + "/Card_2.kxcard")) {
                EXPECT_EQ(after[card + "/Card_2.kxcard"], damaged.at(card + "/Card_2.kxcard"));
            }
            // The new card does not take the kept card's name.
            EXPECT_TRUE(std::filesystem::exists(path + "/Card_4.kxcard/Card_4.kxcard"));
        }
        // Works both ways: the link is still a link and was not replaced by the file it leads to,
        // and in the other cases no link has appeared.
        EXPECT_EQ(std::filesystem::is_symlink(path + "/" + card + "/Card_2.kxcard"),
            std::string(damage.name) == "node file is a link");
    }
}

// A bad weight costs a card only its place. The card is still read, goes behind its siblings, and
// the problem is recorded on the stack, whose children are being ordered.
TEST_F(NodeStorageBadInput, UnusableWeightsAreReportedAndPlacedLast)
{
    const struct {
        const char* name;
        const char* storedWeight; // the whole entry, so that other kinds than strings are tried
    } weights[] = {
        { "letters", "<string>abc</string>" },
        { "negative", "<string>-5</string>" },
        { "past 32 bits", "<string>99999999999</string>" },
        { "empty component", "<string>5..6</string>" },
        { "empty", "<string></string>" },
        { "a number", "<integer>12</integer>" },
        { "an array", "<array/>" },
        { "missing", nullptr },
    };
    for (const auto& weight : weights) {
        SCOPED_TRACE(weight.name);
        plat::AutoreleasePool pool;
        StorageTestFolder folder;
        std::string path = savedStack(folder);
        std::string file = path + "/Card.kxcard/Card.kxcard";
        std::string contents = fileContents(file);
        size_t start = contents.find("<key>quorOrderWeight</key>");
        ASSERT_NE(start, std::string::npos);
        // The key element is 26 characters long, so the search starts right behind it and finds
        // the opening tag of the value.
        size_t valueStart = contents.find('<', start + 26);
        // The 9 is the length of the closing tag, so the range covers the whole element. That lets
        // a row replace the string with an integer or an array. For a missing weight the key is
        // erased along with the value.
        size_t valueEnd = contents.find("</string>", valueStart) + 9;
        if (weight.storedWeight)
            contents.replace(valueStart, valueEnd - valueStart, weight.storedWeight);
        else
            contents.erase(start, valueEnd - start);
        writeFileContents(file, contents);

        plat::Ref<KXNode> stack = nodeStorageBadInputOpen(path);
        // "card 0" was first when saved and is now behind "card 2", though its folder still has
        // the first name.
        EXPECT_EQ(treeSummary(stack.get()), "card 1[c1o0 c1o1] card 2[c2o0] card 0[c0o0]");
        ASSERT_EQ(stack->storageRecord()->problems.size(), 1u);
        expectProblemNaming(stack->storageRecord()->problems[0], "Card.kxcard/Card.kxcard");

        // The new weight is stored: the order reads back without a problem.
        plat::Error error;
        ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();
        plat::Ref<KXNode> again = nodeStorageBadInputOpen(path);
        EXPECT_EQ(treeSummary(again.get()), "card 1[c1o0 c1o1] card 2[c2o0] card 0[c0o0]");
        // Were the bad weight kept in the file, the same problem would come back at each opening.
        EXPECT_TRUE(again->storageRecord()->problems.empty());
    }
}

// For the root there is no parent that could keep the entry and record the problem, so opening
// gives no node and reports through `error`.
TEST_F(NodeStorageBadInput, AStackThatCannotBeReadIsNoStack)
{
    const struct {
        const char* name;
        std::function<void(const std::string& stack)> apply;
        // Starts at the package: "Stack.kxstack" alone is the folder, named when its node file is
        // gone, and the doubled form is the node file inside it.
        const char* namedFile;
    } damages[] = {
        { "no node file", [](const std::string& s) { std::filesystem::remove(s + "/Stack.kxstack"); },
            "Stack.kxstack" },
        { "not a property list", [](const std::string& s) { writeFileContents(s + "/Stack.kxstack", "garbage"); },
            "Stack.kxstack/Stack.kxstack" },
        { "not a dictionary", [](const std::string& s) { writeFileContents(s + "/Stack.kxstack", kArrayPlist); },
            "Stack.kxstack/Stack.kxstack" },
        { "unknown class",
            [](const std::string& s) { writeFileContents(s + "/Stack.kxstack", plistWithClass("KXNoSuchStack")); },
            "Stack.kxstack/Stack.kxstack" },
        { "node data of an unknown class",
            [](const std::string& s) {
                replaceInFile(s + "/Stack.kxstack", kNodeDataClass, "<string>KXFutureStackData</string>");
            },
            "Stack.kxstack/Stack.kxstack" },
        { "a NUL character from a binary file",
            [](const std::string& s) {
                rewriteAsBinary(s + "/Stack.kxstack", "comment", plat::Value(std::string("a\0b", 3)));
            },
            "Stack.kxstack/Stack.kxstack" },
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        StorageTestFolder folder;
        std::string path = savedStack(folder);
        damage.apply(path);
        const auto damaged = fileTree(path);
        plat::Error error;
        EXPECT_FALSE(nodeStorageBadInputOpen(path, &error));
        expectProblemNaming(error, damage.namedFile);
        // A failed opening leaves the files as they were, the damaged one included.
        EXPECT_EQ(fileTree(path), damaged);
    }
    // The problem names the file where it is, also for a package path given with a slash.
    {
        StorageTestFolder folder;
        std::string path = savedStack(folder);
        writeFileContents(path + "/Stack.kxstack", "garbage");
        plat::Error error;
        // The reported path is compared in full below, so a slash doubled by joining the folder
        // and the file name would fail.
        EXPECT_FALSE(nodeStorageBadInputOpen(path + "/", &error));
        const plat::Value* named = error.userInfo.find(plat::FilePathErrorKey);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->asString(), path + "/Stack.kxstack");
    }
    // Nothing there at all.
    plat::Error error;
    // Only the code is checked: a path with nothing at it is told apart from a package that is
    // there but unreadable.
    EXPECT_FALSE(nodeStorageBadInputOpen("/nonexistent/Stack.kxstack", &error));
    EXPECT_EQ(error.code, plat::FileNoSuchFileError);
}

// The counterpart of the binary cases above: those cards are refused for a value that XML cannot
// hold, not for the binary format. With an ordinary string the same rewriting gives a card that
// reads without a problem and can be saved.
TEST_F(NodeStorageBadInput, ABinaryNodeFileThatXMLCanCarryIsRead)
{
    StorageTestFolder folder;
    std::string path = savedStack(folder);
    rewriteAsBinary(path + "/Card_2.kxcard/Card_2.kxcard", "name", plat::Value("binary card"));
    plat::Ref<KXNode> stack = nodeStorageBadInputOpen(path);
    EXPECT_EQ(treeSummary(stack.get()), "card 0[c0o0] binary card[c1o0 c1o1] card 2[c2o0]");
    EXPECT_TRUE(KXNodePackage::readingProblemsInTree(stack.get()).empty());
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();
}

// A stored shadow colour that gives no colour is written back as it was stored: left out, it
// would read back as the default colour.
TEST_F(NodeStorageBadInput, AShadowColourThatCannotBeReadSurvivesARoundTrip)
{
    // Each value is put into the file in place of the shadow's proper colour.
    const struct {
        const char* name;
        plat::Value stored;
    } colours[] = {
        { "a pattern without an image", plat::Value::dict({ { "EXClassName", "NSColor" }, { "colorType", 1 } }) },
        { "a pattern whose image is not one",
            plat::Value::dict({ { "EXClassName", "NSColor" }, { "colorType", 1 },
                { "patternImagePNGRepresentation", plat::Value(plat::Data("not a picture", 13)) } }) },
        { "not a dictionary", plat::Value("red") },
    };
    for (const auto& colour : colours) {
        SCOPED_TRACE(colour.name);
        plat::AutoreleasePool pool;
        StorageTestFolder folder;
        // The card starts empty, so the object added next is its first child and is stored as
        // Object.kxobject.
        auto stack = makeStack({ 0 });
        auto object = KXNode::node<ShadowedTestObject>();
        // A proper red goes in first, so that the file has a complete shadow in which just the
        // colour is exchanged.
        object->shadow = plat::make<KXShadow>(plat::Size { 2, -2 }, 3.0, plat::Color::createSRGB(1, 0, 0, 1));
        stack->quorChildAtIndex(0)->addChild(object.get());
        std::string path = folder / "Stack.kxstack";
        plat::Error error;
        ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(stack.get(), path, &error)) << error.description();

        const std::string file = path + "/Card.kxcard/Object.kxobject";
        plat::Value plist = plat::PropertyList::readFile(file);
        // Points into `plist`, so setting the colour below changes the tree that is written back.
        // The entry lies one level down, where rewriteAsBinary cannot reach it.
        plat::Value* shadow = plist.mutableDictionary().find("shadow");
        ASSERT_TRUE(shadow && shadow->isDictionary());
        shadow->mutableDictionary().set("shadowColor", colour.stored);
        plat::Data xml = plat::PropertyList::writeXML(plist);
        writeFileContents(file, std::string(reinterpret_cast<const char*>(xml.bytes()), xml.size()));

        plat::Ref<KXNode> opened = nodeStorageBadInputOpen(path);
        auto* read = plat::objectCast<ShadowedTestObject>(opened->quorChildAtIndex(0)->quorChildAtIndex(0));
        ASSERT_TRUE(read && read->shadow);
        // The colour is null and not some default, while the rest of the shadow was read.
        EXPECT_FALSE(read->shadow->shadowColor());
        // Something else changes, so the object is written again.
        read->shadow->setShadowBlurRadius(5);
        ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(opened.get(), path, &error)) << error.description();
        plat::Value saved = plat::PropertyList::readFile(file)["shadow"];
        // The radius was 3 when first saved. Finding 5 proves that the file was written anew, so
        // the colour compared next was carried over and not just left in an untouched file.
        EXPECT_EQ(saved["shadowBlurRadius"].asDouble(), 5);
        EXPECT_EQ(saved["shadowColor"], colour.stored);

        // A colour set since replaces what was kept.
        read->shadow->setShadowColor(plat::Color::createSRGB(0, 0, 1, 1));
        ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(opened.get(), path, &error)) << error.description();
        EXPECT_EQ(plat::PropertyList::readFile(file)["shadow"]["shadowColor"]["blueComponent"].asDouble(), 1);
    }
}

} // namespace
