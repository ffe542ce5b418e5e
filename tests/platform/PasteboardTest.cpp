// The in-process pasteboard and the serialized form of file wrappers that carries copied cards.
#include "platform/ui/Pasteboard.h"

#include "platform/foundation/FileWrapper.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using plat::FileWrapper;
using plat::Pasteboard;
using plat::Value;

namespace {

TEST(Pasteboard, ChangeCountRisesWithDeclaringAndClearingOnly)
{
    Pasteboard* board = Pasteboard::pasteboardWithUniqueName();
    const int64_t start = board->changeCount();
    // A declaration raises the count by one however many types it names, and the repeated "A" is
    // listed once.
    EXPECT_EQ(board->declareTypes({ "A", "B", "A" }), start + 1);
    EXPECT_EQ(board->types(), (std::vector<std::string> { "A", "B" }));
    EXPECT_TRUE(board->setStringForType("text", "A"));
    // Adding types extends the current declaration, so the count returned is the one already
    // reached.
    EXPECT_EQ(board->addTypes({ "C" }), start + 1);
    EXPECT_EQ(board->changeCount(), start + 1);
    EXPECT_EQ(board->stringForType("A"), "text");

    EXPECT_EQ(board->clearContents(), start + 2);
    EXPECT_TRUE(board->types().empty());
    EXPECT_EQ(board->stringForType("A"), std::nullopt);
    // Declaring no types is still a declaration and raises the count.
    EXPECT_EQ(board->declareTypes({}), start + 3);
    board->releaseGlobally();
}

TEST(Pasteboard, OnlyDeclaredTypesTakeDataAndTheFirstKnownTypeIsFound)
{
    Pasteboard* board = Pasteboard::pasteboardWithUniqueName();
    board->declareTypes({ "KXCardPasteboardType", plat::StringPasteboardType });
    // The refused write leaves nothing behind, as the read that follows shows.
    EXPECT_FALSE(board->setDataForType(plat::Data(std::string_view("x")), "Undeclared"));
    EXPECT_EQ(board->dataForType("Undeclared"), std::nullopt);
    // The order of the array asked about decides, not the order declared: the string type was
    // declared second but is asked about before the card type.
    EXPECT_EQ(board->availableTypeFromArray({ "Other", plat::StringPasteboardType, "KXCardPasteboardType" }),
        plat::StringPasteboardType);
    EXPECT_EQ(board->availableTypeFromArray({ "Other" }), std::nullopt);
    // Declared but not set yet: nothing to read.
    EXPECT_EQ(board->dataForType("KXCardPasteboardType"), std::nullopt);
    EXPECT_TRUE(board->propertyListForType("KXCardPasteboardType").isNull());
    // A property list that no XML form can carry is refused.
    EXPECT_FALSE(board->setPropertyListForType(Value(), "KXCardPasteboardType"));
    board->releaseGlobally();
}

TEST(Pasteboard, EachFormReadsInTheOthers)
{
    Pasteboard* board = Pasteboard::pasteboardWithUniqueName();
    board->declareTypes({ "plist", "bytes", "string", "junk" });
    // A nested value, so that arrays inside dictionaries have to survive the XML form too.
    plat::Dictionary cards { { "KXSerializedCardsKey", Value(plat::Array { Value("card") }) } };
    ASSERT_TRUE(board->setPropertyListForType(Value(cards), "plist"));
    std::optional<plat::Data> xml = board->dataForType("plist");
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->view().find("<plist"), std::string_view::npos);

    // The XML bytes stored as plain data under another type must parse to the same list, so it
    // makes no difference which setter was used.
    ASSERT_TRUE(board->setDataForType(*xml, "bytes"));
    EXPECT_EQ(board->propertyListForType("bytes"), Value(cards));
    ASSERT_TRUE(board->setStringForType("café", "string"));
    EXPECT_EQ(board->dataForType("string")->view(), "café");
    ASSERT_TRUE(board->setDataForType(plat::Data(std::string_view("\x01\x02 not a list")), "junk"));
    EXPECT_TRUE(board->propertyListForType("junk").isNull());
    board->releaseGlobally();
}

TEST(Pasteboard, NamedPasteboardsAreSharedUntilReleased)
{
    Pasteboard* general = Pasteboard::generalPasteboard();
    EXPECT_EQ(general, Pasteboard::pasteboardWithName(plat::GeneralPasteboardName));
    general->releaseGlobally(); // the general pasteboard stays
    EXPECT_EQ(general, Pasteboard::generalPasteboard());

    Pasteboard* named = Pasteboard::pasteboardWithName("quor-test-board");
    EXPECT_EQ(named, Pasteboard::pasteboardWithName("quor-test-board"));
    EXPECT_NE(Pasteboard::pasteboardWithUniqueName(), Pasteboard::pasteboardWithUniqueName());
    // Holds the old board past its release. This also makes the pointer comparison below sound:
    // while the old object lives, a new board cannot be given its address.
    plat::Ref<Pasteboard> kept(named);
    named->declareTypes({ "A" });
    named->releaseGlobally();
    // Release frees the name, so asking for it again makes a new, empty board, while the one still
    // held keeps its types.
    Pasteboard* fresh = Pasteboard::pasteboardWithName("quor-test-board");
    EXPECT_NE(fresh, kept.get());
    EXPECT_TRUE(fresh->types().empty());
    EXPECT_EQ(kept->types(), (std::vector<std::string> { "A" }));
    fresh->releaseGlobally();
}

// MARK: Serialized file wrappers

// Same kinds, names, attributes, contents and children, deeply.
void expectSameTree(const FileWrapper& a, const FileWrapper& b, const std::string& where = "/")
{
    // Each level adds its path to the trace, so a failure deep in the tree names the wrapper it
    // came from.
    SCOPED_TRACE(where);
    ASSERT_EQ(a.kind(), b.kind());
    EXPECT_EQ(a.preferredFilename(), b.preferredFilename());
    EXPECT_EQ(a.filename(), b.filename());
    EXPECT_EQ(a.fileAttributes()[plat::FilePosixPermissions], b.fileAttributes()[plat::FilePosixPermissions]);
    EXPECT_EQ(a.fileAttributes()[plat::FileModificationDate], b.fileAttributes()[plat::FileModificationDate]);
    EXPECT_EQ(a.regularFileContents(), b.regularFileContents());
    EXPECT_EQ(a.symbolicLinkDestination(), b.symbolicLinkDestination());
    // With equal counts, finding each of a's names in b proves that both have the same set of
    // names. A failed ASSERT leaves only this call, and the caller goes on with the next child.
    ASSERT_EQ(a.fileWrappers().size(), b.fileWrappers().size());
    for (const auto& [name, child] : a.fileWrappers()) {
        FileWrapper* other = b.fileWrapperNamed(name);
        ASSERT_TRUE(other) << name;
        expectSameTree(*child, *other, where + name + "/");
    }
}

// Builds a folder with the cases the serialized form must carry: files with and without contents,
// an empty folder, a symbolic link, and file attributes on one child.
plat::Ref<FileWrapper> sampleCardTree()
{
    auto node = FileWrapper::regularFileWithContents(plat::Data(std::string_view("<plist>card</plist>")));
    // The date has a fraction that binary holds exactly, so it can be compared for equality after
    // the trip.
    node->setFileAttributes(plat::Dictionary {
        { plat::FilePosixPermissions, Value(0644) },
        { plat::FileModificationDate, Value(plat::Date { 700000000.125 }) },
    });
    // The length is given because the bytes begin with a zero, which would otherwise end the
    // string at once.
    auto object = FileWrapper::regularFileWithContents(plat::Data(std::string_view("\0\xff\x01", 3)));
    // Differs from the name "Shape_2.kxobject" it gets in the folder below, so a form that kept
    // only one of the two names would be caught.
    object->setPreferredFilename("Shape.kxobject");
    auto card = FileWrapper::directoryWithFileWrappers({
        { "Card.kxcard", node },
        { "Shape_2.kxobject", object },
        { "empty", FileWrapper::directoryWithFileWrappers({}) },
        { "link", FileWrapper::symbolicLinkWithDestination("Card.kxcard") },
        { "nothing", FileWrapper::regularFileWithContents({}) },
    });
    card->setPreferredFilename("Card.kxcard");
    return card;
}

TEST(SerializedFileWrapper, TreeReadsBackEqual)
{
    auto card = sampleCardTree();
    plat::Error error;
    std::optional<plat::Data> bytes = card->serializedRepresentation(&error);
    ASSERT_TRUE(bytes) << error.description();
    auto read = FileWrapper::createWithSerializedRepresentation(bytes->span(), &error);
    ASSERT_TRUE(read) << error.description();
    expectSameTree(*card, *read);
    // One tree, one form: writing what was read gives the same bytes.
    EXPECT_EQ(read->serializedRepresentation(), bytes);
}

TEST(SerializedFileWrapper, TreeReadLazilyFromDiskTravelsWhole)
{
    testsupport::TemporaryFolder tmp;
    // The temporary folder stays in scope for the whole test, so the files are still there if
    // contents are fetched only when the tree is serialized.
    const std::string path = (std::filesystem::path(tmp.path) / "Card.kxcard").string();
    plat::Error error;
    ASSERT_TRUE(sampleCardTree()->writeToPath(path, FileWrapper::WritingAtomic, &error)) << error.description();
    auto lazy = FileWrapper::readFromPath(path, 0, &error);
    ASSERT_TRUE(lazy);
    auto bytes = lazy->serializedRepresentation(&error);
    ASSERT_TRUE(bytes) << error.description();
    // From here on only the bytes are used: contents, link and empty folder must all have
    // travelled in them.
    auto read = FileWrapper::createWithSerializedRepresentation(bytes->span());
    ASSERT_TRUE(read);
    EXPECT_EQ(
        read->fileWrapperNamed("Shape_2.kxobject")->regularFileContents().view(), std::string_view("\0\xff\x01", 3));
    EXPECT_EQ(read->fileWrapperNamed("link")->symbolicLinkDestination(), "Card.kxcard");
    EXPECT_TRUE(read->fileWrapperNamed("empty")->isDirectory());
}

TEST(SerializedFileWrapper, HostileFormsAreRefusedWithAReason)
{
    auto card = sampleCardTree();
    std::optional<plat::Data> bytes = card->serializedRepresentation();
    ASSERT_TRUE(bytes);
    const std::string good(bytes->view());

    // An empty folder: "QFWR" 1, kind 0, flags 0, two empty names, then the child count.
    auto folder = [](std::string children) { return std::string("QFWR\x01\x00\x00\x00\x00", 9) + children; };
    // Writes a child as name length, name and item. The length is a single byte, which holds for
    // names under 128 bytes; longer ones would need a second byte.
    auto child = [](const std::string& name, std::string item) { return char(name.size()) + name + item; };
    // A file in its smallest form: kind 1, flags 0, two empty names and a content length of 0.
    // Explicit lengths are needed throughout, as the zero bytes would cut the literals short.
    const std::string emptyFile("\x01\x00\x00\x00\x00", 5);
    std::string deep = std::string("QFWR\x01", 5);
    // Each turn adds a folder header with a child count of 1 and the child name "x", so the next
    // turn's folder becomes its child. The 300 levels exceed the limit of 256, and an empty file
    // ends the chain.
    for (int i = 0; i < 300; ++i) deep += std::string("\x00\x00\x00\x00\x01\x01x", 7);
    deep += emptyFile;

    // Each row pairs damaged bytes with words expected in the error. Numbers carry seven bits a
    // byte, lowest first: 80 00 is zero written in two bytes, ff ff 03 claims 65535 children where
    // none follow, and ten ff bytes hold more than 64 bits. A name length of 7f asks for 127 bytes
    // with none left. Names must strictly ascend, so a repeated name breaks the same rule as a
    // wrong order.
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        { "empty", "", "does not start" },
        { "other magic", "PK\x03\x04\x01", "does not start" },
        { "unknown version", std::string("QFWR\x02", 5) + emptyFile, "version 2" },
        { "cut", good.substr(0, good.size() - 3), "runs past the end" },
        { "trailing bytes", good + "x", "follow the tree" },
        { "unknown kind", std::string("QFWR\x01\x07\x00\x00\x00", 9), "kind 7" },
        { "unknown flags", std::string("QFWR\x01\x01\x08\x00\x00", 9), "flags 8" },
        { "length past the end", std::string("QFWR\x01\x01\x00\x7f", 8), "runs past the end" },
        { "padded number", std::string("QFWR\x01\x01\x00\x80\x00", 9), "shortest form" },
        { "overlong number", std::string("QFWR\x01\x01\x00", 7) + std::string(10, '\xff'), "64 bits" },
        { "too many children", folder("\xff\xff\x03"), "claims" },
        { "parent name", folder(std::string("\x01", 1) + child("..", emptyFile)), "cannot name" },
        { "slash in a name", folder(std::string("\x01", 1) + child("a/b", emptyFile)), "cannot name" },
        { "duplicate names", folder(std::string("\x02", 1) + child("a", emptyFile) + child("a", emptyFile)),
            "ascending" },
        { "permissions beyond mode bits", std::string("QFWR\x01\x01\x01\x00\x00\x00\x01\x00\x00\x00", 14),
            "permissions" },
        { "nested too deeply", deep, "deeper than 256" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Error error;
        // The size comes from the string object, so zero bytes within the form are counted.
        auto span = std::span(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_FALSE(FileWrapper::createWithSerializedRepresentation(span, &error));
        EXPECT_EQ(error.code, plat::FileReadCorruptFileError);
        // Matching the reason, not just the refusal, shows that the intended check fired and not
        // an earlier one.
        EXPECT_NE(error.description().find(c.reason), std::string::npos) << error.description();
    }
}

} // namespace
