// The record parser of older stacks: its rules over small hand-made layouts, and the real layouts
// over stacks the writer makes.
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatDocumentValidation.h"
#include "deckcore/legacy/KXOldFormatHandlers.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatStructures.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/Color.h"
#include "tests/support/LegacyStackWriter.h"

#include <gtest/gtest.h>

using namespace testsupport::legacy;

namespace {

// Makes one entry of a layout. The type is either the name of a type or an array of further nodes,
// which makes the entry a nested record. Entries in more are set last, so they can carry size,
// offset or count and would replace a name or type given twice.
plat::Value node(
    std::string name, plat::Value type, std::initializer_list<std::pair<std::string, plat::Value>> more = {})
{
    plat::Dictionary d { { "name", plat::Value(std::move(name)) }, { "type", std::move(type) } };
    for (const auto& [k, v] : more) d.set(k, v);
    return plat::Value(std::move(d));
}

// One simple value as the delegate heard of it. The parent is the name of the enclosing node, and
// empty for fields directly under the root.
struct ParsedReport {
    std::string parent, name;
    plat::Value value;
};

// Keeps every simple value, and the first-appearance calls of the dispatch rule.
class RecordingDelegate : public KXOldFormatDispatchingDelegate<RecordingDelegate> {
public:
    static const KXOldFormatHandlers<RecordingDelegate>& handlers()
    {
        static const KXOldFormatHandlers<RecordingDelegate> table {
            { "processFirstParentAppearanceWithParser:value:forName:parentName:parameters:",
                &RecordingDelegate::firstAppearance },
        };
        return table;
    }
    // Tells the parser which reports this delegate answers. The callbacks overridden below depend
    // on it: simple values fill reports, derived values raise nodes.
    unsigned answeredReports() const override
    {
        return StartReport | SimpleValueReport | ProgressReport | DerivedValueReport;
    }
    void oldFormatParserDidDeriveSimpleValue(KXOldFormatParser& parser, const plat::Value& value,
        const std::string& name, const std::string& parentName, const plat::Value& parameters) override
    {
        // Recorded before the base class sees the value, so the list keeps the order in which the
        // parser reads, repeated fields included.
        reports.push_back({ parentName, name, value });
        if (stopAfter && reports.size() == stopAfter) parser.setKernelBreak(true);
        // The override stands in front of the base class's dispatch to the handler table, so the
        // report has to be passed on for the table to be used.
        KXOldFormatDispatchingDelegate::oldFormatParserDidDeriveSimpleValue(
            parser, value, name, parentName, parameters);
    }
    void oldFormatParserDidDeriveValue(KXOldFormatParser&, const plat::Value&, const plat::Value&) override { ++nodes; }
    void oldFormatParserProgressForParseOperationDidChange(KXOldFormatParser&, double offset) override
    {
        progress.push_back(offset);
    }
    void firstAppearance(const KXOldFormatHandlerCall& call) { firstParents.push_back(call.parentName); }

    std::vector<ParsedReport> reports;
    std::vector<std::string> firstParents;
    std::vector<double> progress;
    size_t nodes = 0;
    size_t stopAfter = 0;

    // Needs both names, because the same field name may occur in several records. Values come in
    // reading order, one for each copy of a counted field, and the result is empty if the field
    // was never reported.
    std::vector<plat::Value> valuesOf(const std::string& parent, const std::string& name) const
    {
        std::vector<plat::Value> found;
        for (const ParsedReport& r : reports)
            if (r.parent == parent && r.name == name) found.push_back(r.value);
        return found;
    }
};

plat::Data dataOf(const Bytes& bytes) { return plat::Data(bytes.data(), bytes.size()); }

// Sets up a parser but reads nothing yet: the parse runs when a test asks for resultDictionary(),
// or node by node through valueForType(). The delegate is passed as a plain pointer, so the tests
// declare it before the parser and it outlives it.
std::unique_ptr<KXOldFormatParser> parserOver(
    const Bytes& bytes, plat::Value tree, std::string root, KXOldFormatParserDelegate* delegate)
{
    auto parser = std::make_unique<KXOldFormatParser>(dataOf(bytes));
    parser->setTypesTree(std::move(tree));
    parser->setParsingType(std::move(root));
    parser->setDelegate(delegate);
    return parser;
}

} // namespace

TEST(LegacyParser, RecordsPlaceFieldsBySizeOffsetAndCount)
{
    // A record at 100 whose layout says 20 bytes though its fields cover 12; a field placed at 4
    // inside it, the next one right after; a count of 0 read once, a count of 3 three times.
    plat::Value inner = node("inner",
        plat::Value(plat::Array { node("a", plat::Value("long")),
            node("b", plat::Value("short"), { { "offset", plat::Value(4) } }), node("c", plat::Value("short")),
            node("d", plat::Value("short"), { { "count", plat::Value(0) } }),
            node("e", plat::Value("UInt8"), { { "count", plat::Value(3) } }) }));
    plat::Dictionary tree;
    // The same field list is entered twice: here under the type name "Inner", and below written
    // directly into the root's "rec" node. The test compares how counts are treated in the two
    // forms.
    tree.set("Inner", plat::Value(plat::Dictionary { { "size", plat::Value(20) }, { "type", inner["type"] } }));
    tree.set("_Root",
        plat::Value(plat::Dictionary { { "type",
            plat::Value(plat::Array { node("pad", plat::Value("data"), { { "size", plat::Value(100) } }),
                node("rec", inner["type"], { { "size", plat::Value(20) } }),
                node("after", plat::Value("short")) }) } }));
    // Large enough that no field here meets the end of the data. Bytes not set below stay 0, as do
    // the four of field a at 100 to 103.
    Bytes bytes(200, 0);
    bytes[104] = 0x12, bytes[105] = 0x34; // b, at 100 + 4
    bytes[106] = 0x00, bytes[107] = 0x07; // c, right after b
    bytes[108] = 0xFF, bytes[109] = 0xFE; // d
    bytes[110] = 1, bytes[111] = 2, bytes[112] = 3; // e × 3
    bytes[120] = 0x00, bytes[121] = 0x2A; // after, at 100 + 20

    RecordingDelegate delegate;
    auto parser = parserOver(bytes, plat::Value(tree), "_Root", &delegate);
    const plat::Value& result = parser->resultDictionary();
    // The check only means something after resultDictionary() above, which is what runs the parse.
    ASSERT_FALSE(parser->hasKernelError()) << plat::Value(parser->kernelErrors()).description();
    // 100 bytes of padding, 20 for the record and 2 for the last field. The fields of the record
    // end at 113, so a sum over the fields instead of the stated size would give another total and
    // misplace "after".
    EXPECT_EQ(result["size"].asInt(), 122);
    // Keys in the buffer are the parent's name, ".type." and the field's name. The root's fields
    // have an empty parent name, which is why their keys below start with a dot.
    EXPECT_EQ(parser->valuesBufferObjectForKey("rec.type.b").asInt(), 0x1234);
    EXPECT_EQ(parser->valuesBufferObjectForKey("rec.type.c").asInt(), 7);
    EXPECT_EQ(delegate.valuesOf("rec", "d").size(), 1u);
    // 0xFF 0xFE is big-endian and signed: 0xFFFE reads as -2.
    EXPECT_EQ(parser->valuesBufferObjectForKey("rec.type.d").asInt(), -2);
    std::vector<plat::Value> e = delegate.valuesOf("rec", "e");
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[2].asInt(), 3);
    EXPECT_EQ(parser->valuesBufferObjectForKey(".type.after").asInt(), 42);
    // Byte blocks reach the delegate but not the buffer.
    EXPECT_EQ(delegate.valuesOf("", "pad").size(), 1u);
    EXPECT_TRUE(parser->valuesBufferObjectForKey(".type.pad").isNull());
    // No node of the root refers to "Inner", so this value can only come from the layout itself:
    // the sizes of named types can be looked up without parsing such a record.
    EXPECT_EQ(parser->valuesBufferObjectForKey("Inner.size").asInt(), 20);

    // The same fields as a named record type: its counts are not expanded.
    RecordingDelegate named;
    auto again = parserOver(bytes, plat::Value(tree), "_Root", &named);
    // Reads one node directly at offset 100, without going through the root. The stated size of 20
    // still holds, but field e is reported once although its count is 3.
    plat::Value record
        = again->valueForType(plat::Value("Inner"), node("rec", plat::Value("Inner")), plat::Value(), 100);
    EXPECT_EQ(record["size"].asInt(), 20);
    EXPECT_EQ(named.valuesOf("rec", "e").size(), 1u);
}

TEST(LegacyParser, EndOfDataAndFaults)
{
    plat::Dictionary tree;
    tree.set("_Root",
        plat::Value(plat::Dictionary { { "type", plat::Value(plat::Array { node("x", plat::Value("short")) }) } }));
    Bytes bytes(10, 0);
    RecordingDelegate delegate;
    auto parser = parserOver(bytes, plat::Value(tree), "_Root", &delegate);

    // At exactly the end: value "none" and the type, nothing else, no report.
    plat::Value end = parser->valueForType(plat::Value("short"), node("x", plat::Value("short")), plat::Value(), 10);
    // Only "value" and "type" are present, no "size". Offset 10 equals the data's length and
    // counts as a normal end, not as a fault.
    EXPECT_EQ(end.count(), 2u);
    EXPECT_EQ(end["value"].asString(), "none");
    EXPECT_EQ(end["type"].asString(), "short");
    EXPECT_EQ(delegate.nodes, 0u);

    // The last byte is an offset the parser takes; a short there reads past the end, a fault.
    plat::Value lastByte
        = parser->valueForType(plat::Value("UInt8"), node("x", plat::Value("UInt8")), plat::Value(), 9);
    EXPECT_FALSE(parser->hasKernelError());
    EXPECT_EQ(lastByte["value"].asInt(), 0);
    // Offset 11 lies beyond the 10 bytes, so it is a fault, where 10 gave "none". The limit is
    // thus the length itself, not the last byte.
    plat::Value past = parser->valueForType(plat::Value("short"), node("x", plat::Value("short")), plat::Value(), 11);
    EXPECT_TRUE(parser->hasKernelError());
    EXPECT_EQ(past["type"].asString(), "kernelError");
    EXPECT_EQ(parser->kernelErrors()["offset_error"].asString(), "offset parameter greatest then data length.");
    // The error entries carry the numbers behind the fault, here the length the offset was
    // compared with.
    EXPECT_EQ(parser->kernelErrors()["data length"].asInt(), 10);
    // Once set, the fault answers every later node.
    EXPECT_EQ(parser->valueForType(plat::Value("UInt8"), node("x", plat::Value("UInt8")), plat::Value(), 0)["type"]
                  .asString(),
        "kernelError");
}

TEST(LegacyParser, CountsAndTypesFromTheFileAreChecked)
{
    // A count the remaining bytes cannot hold is a fault before any copy is made (2^31 copies
    // would exhaust memory); a type without parser or layout ends the parse; so does a loop in
    // the layouts.
    struct Case {
        const char* what;
        plat::Value field;
        // Further layouts for the tree, needed only by the loop case; the other cases leave it
        // empty.
        plat::Dictionary extra;
        const char* key;
    };
    // The first case takes its count from the data: the string ".type.count" is a buffer key, and
    // the field read just before put 0x7FFFFFFF there. With four bytes left, that many one-byte
    // copies cannot fit. In the last case "Loop" names itself as its type, so only a limit on
    // depth ends the search.
    const Case cases[] = {
        { "huge count", node("n", plat::Value("UInt8"), { { "count", plat::Value(".type.count") } }), {},
            "count_error" },
        { "unknown type", node("n", plat::Value("nothing such")), {}, "selector_error" },
        { "alias loop", node("n", plat::Value("Loop")),
            plat::Dictionary { { "Loop", node("loop", plat::Value("Loop")) } }, "depth_error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the case's own layouts and adds the root to them, so a case can define any
        // named type except "_Root", which is replaced.
        plat::Dictionary tree = c.extra;
        tree.set("_Root",
            plat::Value(plat::Dictionary { { "type",
                plat::Value(plat::Array { node("count", plat::Value("unsigned long")),
                    node("list", plat::Value(plat::Array { c.field })) }) } }));
        // Four bytes for the count field and four that remain for the list. The other two cases
        // read the count as well but make no use of it.
        Bytes bytes { 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0 };
        RecordingDelegate delegate;
        auto parser = parserOver(bytes, plat::Value(tree), "_Root", &delegate);
        // A fault deep inside the list has to replace the whole result; no partly filled
        // dictionary is returned.
        EXPECT_EQ(parser->resultDictionary()["type"].asString(), "kernelError");
        EXPECT_TRUE(parser->kernelErrors().contains(c.key)) << plat::Value(parser->kernelErrors()).description();
    }
}

TEST(LegacyParser, SimpleTypes)
{
    struct Case {
        const char* type;
        // A negative size means the node states none and the type's own width applies. It is then
        // expected to equal the number of bytes in the case.
        int size;
        Bytes bytes;
        plat::Value expected;
    };
    // A Rect holds four signed shorts: top, left, bottom, right. 10, 20, 110, 220 becomes origin
    // {20, 10} and size {220 - 20, 110 - 10}. In the second one 0xFFF6 is -10 and 0xFFEC is -20,
    // giving origin {-20, -10} and size {20, 10}. The string literal for "È" is split because a
    // following b would be read as part of the hex escape.
    const Case cases[] = {
        { "char", -1, { 0xFF }, plat::Value(-1) },
        { "unsigned char", -1, { 0xFF }, plat::Value(255) },
        { "short", -1, { 0x80, 0x00 }, plat::Value(-32768) },
        { "unsigned short", -1, { 0x80, 0x00 }, plat::Value(32768) },
        { "long", -1, { 0xFF, 0xFF, 0xFF, 0xFE }, plat::Value(-2) },
        { "unsigned long", -1, { 0xFF, 0xFF, 0xFF, 0xFE }, plat::Value(int64_t(0xFFFFFFFE)) },
        { "FourCharCode", 4, { 'S', 'n', 'd', ' ' }, plat::Value("Snd ") },
        { "Rect", 8, { 0, 10, 0, 20, 0, 110, 0, 220 }, plat::Value("{{20, 10}, {200, 100}}") },
        { "Rect", 8, { 0xFF, 0xF6, 0xFF, 0xEC, 0, 0, 0, 0 }, plat::Value("{{-20, -10}, {20, 10}}") },
        // A control character becomes a blank; Mac OS Roman 0xE9 is "È".
        { "ConstStr255Param", 6, { 4, 'a', '\t', 0xE9, 'b', 0 },
            plat::Value("a \xC3\x88"
                        "b") },
        // A length byte that claims more than the field holds reads what the field holds.
        { "ConstStr255Param", 3, { 200, 'x', 'y' }, plat::Value("xy") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Bytes bytes = c.bytes;
        bytes.push_back(0);
        // Neither a layout tree nor a delegate is set: simple types are read without either.
        KXOldFormatParser parser(dataOf(bytes));
        plat::Value field = c.size < 0 ? node("f", plat::Value(c.type))
                                       : node("f", plat::Value(c.type), { { "size", plat::Value(c.size) } });
        plat::Value parsed = parser.valueForType(plat::Value(c.type), field, plat::Value(), 0);
        EXPECT_FALSE(parser.hasKernelError());
        EXPECT_EQ(parsed["value"], c.expected) << parsed["value"].description();
        // For a string this is the size of the field, not of the text: the first one reports 6
        // though its length byte says 4, so that the field after it is found in the right place.
        EXPECT_EQ(parsed["size"].asInt(), int64_t(c.size < 0 ? c.bytes.size() : size_t(c.size)));
    }

    // 300 bytes of a string field are more than a length byte and 255 characters.
    Bytes big(301, 'a');
    // The data holds 301 bytes, so the field does not run past the end. The fault must come from
    // its stated size alone: 1 + 255 = 256 bytes is the most such a string can take.
    KXOldFormatParser parser(dataOf(big));
    parser.valueForType(plat::Value("ConstStr255Param"),
        node("f", plat::Value("ConstStr255Param"), { { "size", plat::Value(300) } }), plat::Value(), 0);
    EXPECT_TRUE(parser.hasKernelError());
}

TEST(LegacyValidation, HeaderChecks)
{
    struct Case {
        const char* what;
        // Applied to a fresh writer before the bytes are made. A plain function pointer is enough,
        // as the lambdas capture nothing.
        void (*change)(StackWriter&);
        int extraBytes; // added to or removed from the written file
        // Added to the file's length to get the resource offset: 0 points exactly at the end,
        // which is allowed, and 1 a byte beyond it, which is not.
        int64_t offsetToBlobsDelta;
        bool valid;
    };
    const Case cases[] = {
        { "as written", [](StackWriter&) {}, 0, 0, true },
        { "version 4", [](StackWriter& w) { w.header.version = 4; }, 0, 0, false },
        { "version 0", [](StackWriter& w) { w.header.version = 0; }, 0, 0, false },
        { "width 2000", [](StackWriter& w) { w.header.cardWidth = 2000; }, 0, 0, true },
        { "width 2001", [](StackWriter& w) { w.header.cardWidth = 2001; }, 0, 0, false },
        { "height 2001", [](StackWriter& w) { w.header.cardHeight = 2001; }, 0, 0, false },
        { "depth 32", [](StackWriter& w) { w.header.stackDepth = 32; }, 0, 0, true },
        { "depth 33", [](StackWriter& w) { w.header.stackDepth = 33; }, 0, 0, false },
        { "locked 1", [](StackWriter& w) { w.header.locked = 1; }, 0, 0, true },
        { "locked 2", [](StackWriter& w) { w.header.locked = 2; }, 0, 0, false },
        { "auto save 2", [](StackWriter& w) { w.header.autoSaveOn = 2; }, 0, 0, false },
        { "resources at the end", [](StackWriter&) {}, 0, 0, true },
        { "resources a byte past the end", [](StackWriter&) {}, 0, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StackWriter writer;
        // One card makes the file longer than the bare 128-byte header, which would be refused for
        // its size before any header field is looked at.
        writer.cards.push_back(Card {});
        c.change(writer);
        Bytes bytes = writer.bytes();
        // Bytes 8 to 11 hold the offset of the resources, highest byte first. It is replaced in
        // each case, so the cases that change a header field all keep a valid offset and can fail
        // only through that field.
        const uint32_t offset = uint32_t(bytes.size() + c.offsetToBlobsDelta);
        bytes[8] = uint8_t(offset >> 24), bytes[9] = uint8_t(offset >> 16), bytes[10] = uint8_t(offset >> 8),
        bytes[11] = uint8_t(offset);
        KXOldFormatDocumentValidation validation;
        EXPECT_EQ(validation.isOldFileFormatValidForData(dataOf(bytes)), c.valid)
            << plat::Value(validation.validationErrors()).description();
    }

    // The version that failed is kept (the import tells a wrong version from a damaged file).
    StackWriter writer;
    writer.header.version = 4;
    writer.cards.push_back(Card {});
    KXOldFormatDocumentValidation validation;
    EXPECT_FALSE(validation.isOldFileFormatValidForData(dataOf(writer.bytes())));
    EXPECT_EQ(validation.validationErrors()["version"].asInt(), 4);

    // 128 bytes are refused unread; 129 are parsed.
    Bytes header = StackWriter().bytes();
    // Without cards the writer gives the header alone. The assertion guards the boundary checked
    // here: if the header grew, the two sizes below would no longer be 128 and 129.
    ASSERT_EQ(header.size(), 128u);
    KXOldFormatDocumentValidation shortFile;
    EXPECT_FALSE(shortFile.isOldFileFormatValidForData(dataOf(header)));
    EXPECT_TRUE(shortFile.validationErrors().contains("dataSizeError"));
    // The refusal comes before a parser is made, so code that asks for the parser after a failed
    // check has to expect nullptr.
    EXPECT_EQ(shortFile.parser(), nullptr);
    header.push_back(0);
    KXOldFormatDocumentValidation longEnough;
    EXPECT_TRUE(longEnough.isOldFileFormatValidForData(dataOf(header)));
    // The file is valid, yet the dictionary has an entry: it keeps the header values that were
    // read, so its being non-empty does not mean the check failed. 512 is the writer's default
    // width.
    EXPECT_EQ(longEnough.validationErrors()["cardWidth"].asInt(), 512);
}

TEST(LegacyValidation, FailuresBecomeTheImportsErrors)
{
    struct Case {
        const char* what;
        int16_t version;
        size_t length; // 0: as written
        // Version 4 has a code of its own. Version 0 shares the general code with a file that is
        // too short, so it is treated as damage and not as another version.
        int64_t code; // 0: no error
    };
    const Case cases[] = {
        { "valid", 5, 0, 0 },
        { "version 4", 4, 0, 20021 },
        { "version 0", 0, 0, 20520 },
        { "128 bytes", 5, 128, 20520 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StackWriter writer;
        writer.header.version = c.version;
        writer.cards.push_back(Card {});
        Bytes bytes = writer.bytes();
        // Cuts the file down to its header. A length of 0 leaves the bytes as written, so 0 cannot
        // be used to test an empty file.
        if (c.length) bytes.resize(c.length);
        // The content is handed over as data; the path is passed along to be reported back in the
        // error's user info.
        plat::Ref<KXError> error = KXOldFormatDocument::validationErrorForData(dataOf(bytes), "/stacks/Demo.stk");
        if (!c.code) {
            // Valid data gives a null reference. The continue is needed, since the checks below
            // read from the error.
            EXPECT_FALSE(error);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->domain(), KXSpecificErrorDomain);
        EXPECT_EQ(error->userInfo()["NSFilePath"].asString(), "/stacks/Demo.stk");
    }
    // Cancelling has its own code and a flag in the user info, so a caller can tell it from a file
    // that could not be imported.
    plat::Ref<KXError> cancelled = KXOldFormatDocument::cancelledImportError();
    EXPECT_EQ(cancelled->code(), 10001);
    EXPECT_TRUE(cancelled->userInfo()[KXUserCancelledImportKey].asBool());
}

TEST(LegacyParser, ValuesBufferForSaveLeavesOutTheImportsOwnEntries)
{
    // What a debug import writes beside the stack: the values read, without the import's own
    // "~" entries and without objects (colours, images), which a property list cannot hold.
    KXOldFormatParser parser { plat::Data() };
    // Empty data will do, because the entries are stored directly and nothing is parsed.
    parser.setValuesBufferObject(plat::Value(5), "stackHeader.type.version");
    parser.setValuesBufferObject(plat::Value("x"), "~fontByID_2");
    parser.setValuesBufferObject(plat::Value("y"), "card~clicking");
    parser.setValuesBufferObject(plat::Value(plat::Color::black()), "tbAttributes.type.scrpColor");
    parser.setValuesBufferObject(plat::Value(plat::Data(std::string_view("ab"))), "blob.type.blobBody");
    plat::Dictionary saved = parser.valuesBufferForSave();
    // Five entries go in and one is left. "~fontByID_2" and "card~clicking" drop out for the "~",
    // which counts anywhere in the key and not just at its start; the colour and the block of
    // bytes drop out for their values.
    EXPECT_EQ(saved.size(), 1u) << plat::Value(saved).description();
    EXPECT_EQ(saved["stackHeader.type.version"].asInt(), 5);
    EXPECT_TRUE(plat::PropertyList::isValid(plat::Value(saved), plat::PropertyListFormat::XML));
    // Storing nothing removes a key.
    parser.setValuesBufferObject(plat::Value(), "stackHeader.type.version");
    // The one entry that was saved above is gone, and the four left in the buffer are still held
    // back, so the result is empty.
    EXPECT_TRUE(parser.valuesBufferForSave().empty());
}
