// The layout resource over whole stacks the writer makes: every record reaches the delegates
// under the names the recreation looks for, and damaged files end in a fault, never outside the
// bytes.
#include "deckcore/legacy/KXOldFormatHandlers.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatStructures.h"
#include "tests/support/LegacyStackWriter.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace testsupport::legacy;

namespace {

class Recorder : public KXOldFormatDispatchingDelegate<Recorder> {
public:
    static const KXOldFormatHandlers<Recorder>& handlers()
    {
        static const KXOldFormatHandlers<Recorder> table {
            { "processFirstParentAppearance_cardHeader_WithParser:value:forName:parameters:", &Recorder::newCard },
            { "processFirstParentAppearance_stackHeader_WithParser:value:forName:parameters:", &Recorder::newStack },
        };
        return table;
    }
    void oldFormatParserDidDeriveSimpleValue(KXOldFormatParser& parser, const plat::Value& value,
        const std::string& name, const std::string& parentName, const plat::Value& parameters) override
    {
        values[parentName + "." + name].push_back(value);
        if (cancelAt == parentName + "." + name) parser.setKernelBreak(true);
        KXOldFormatDispatchingDelegate::oldFormatParserDidDeriveSimpleValue(
            parser, value, name, parentName, parameters);
    }
    void oldFormatParserProgressForParseOperationDidChange(KXOldFormatParser&, double offset) override
    {
        progress.push_back(offset);
    }
    void newCard(const KXOldFormatHandlerCall&) { ++cards; }
    void newStack(const KXOldFormatHandlerCall&) { ++stacks; }

    const plat::Value& last(const std::string& key) const
    {
        auto found = values.find(key);
        return found == values.end() || found->second.empty() ? plat::Value::null() : found->second.back();
    }
    size_t count(const std::string& key) const
    {
        auto found = values.find(key);
        return found == values.end() ? 0 : found->second.size();
    }

    std::map<std::string, std::vector<plat::Value>> values;
    std::vector<double> progress;
    std::string cancelAt;
    int cards = 0, stacks = 0;
};

plat::Data legacyStackParseDataOf(const Bytes& bytes) { return plat::Data(bytes.data(), bytes.size()); }

struct Parse {
    Recorder recorder;
    std::unique_ptr<KXOldFormatParser> parser;
};

std::unique_ptr<Parse> parse(const Bytes& bytes, const std::string& root = "_Stack",
    plat::Value tree = KXOldFormatLoadStructures(), std::function<void(KXOldFormatParser&)> setUp = {})
{
    auto p = std::make_unique<Parse>();
    p->parser = std::make_unique<KXOldFormatParser>(legacyStackParseDataOf(bytes));
    p->parser->setTypesTree(std::move(tree));
    p->parser->setParsingType(root);
    p->parser->setDelegate(&p->recorder);
    if (setUp) setUp(*p->parser);
    (void)p->parser->resultDictionary();
    return p;
}

Bytes samples(size_t n, uint8_t start = 0)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(start + i);
    return out;
}

StackWriter fullStack()
{
    StackWriter w;
    w.header.newreserved2 = 0x4C50;
    w.header.cursorID = 3;

    Card first;
    first.id = 100;
    first.name = "Start";
    Background bg;
    bg.packtype = 0;
    bg.palette = { { 0xFFFF, 0, 0 }, { 0, 0xFFFF, 0 } };
    bg.packedPixels = packBits(Bytes(64, 1));
    bg.flags = kPadFlag;
    first.items.push_back(background(bg));
    Graphic logo;
    logo.id = 7;
    logo.name = "LOGO";
    logo.rect = { 10, 20, 18, 28 };
    logo.opacity = 25;
    logo.itemstatflags = kHiddenFlag;
    logo.pixels = packBits(Bytes(64, 2));
    logo.mask = maskBlock(8, 8, std::vector<bool>(64, true));
    first.items.push_back(graphic(logo));
    testsupport::legacy::Button next;
    next.id = 1;
    next.name = "Next";
    next.kind = 4;
    next.rect = { 0, 0, 40, 60 };
    next.linktocard = 65535;
    next.transspeed = 8;
    next.items.push_back(buttonItem(kScriptItem, Bytes { 'g', 'o', ' ', 'n', 'e', 'x', 't' }));
    next.items.push_back(
        buttonItem(kPlugInActionItem, Bytes { 'x', '\\', 'a', '\r', 'y', '\\', 'b', 0 }, 77, kPadFlag));
    next.items.push_back(pathItem(kStackLinkItem, "HD:Stacks:Other"));
    next.items.push_back(launchItem("HD:Apps:Editor", "HD:Docs:Letter"));
    next.items.push_back(soundResourceItem(9, 3, 0));
    next.items.push_back(buttonItem(kWebAddressItem, Bytes { 'a', ' ', 'b', '.', 'o', 'r', 'g' }));
    first.items.push_back(button(next));
    w.cards.push_back(first);

    Card second;
    second.id = 101;
    second.master = 100;
    TextBox box;
    box.id = 5;
    box.name = "Story";
    box.rect = { 50, 50, 150, 300 };
    box.records.push_back({ 101, "Hello\nworld", { { 0, 18, 14, 2, 0, 0, 0, 0 }, { 5, 18, 14, 2, 1, 0xFFFF, 0, 0 } } });
    box.records.push_back({ 102, "Other card", {} });
    second.items.push_back(textBox(box));
    w.cards.push_back(second);

    Card empty;
    empty.id = 102;
    w.cards.push_back(empty);

    w.blobs.push_back({ fourCC("FntL"), 0, "fonts", fontList({ { 2, "DejaVu Sans" }, { 3, "Charcoal" } }) });
    w.blobs.push_back({ fourCC("Snd "), 9, "Beep", soundResource(samples(1000), 22050u << 16) });
    w.blobs.push_back(
        { fourCC("Snd "), 10, "Wide", soundResource(Bytes { 0x01, 0x02, 0x03, 0x04 }, 44100u << 16, 16) });
    w.blobs.push_back({ fourCC("Hlnk"), 1, "", link(5, "there", { buttonItem(kScriptItem, Bytes { 'x' }) }) });
    w.blobs.push_back({ fourCC("Actn"), 4, "", action({ buttonItem(kScriptItem, Bytes { 'y' }) }) });
    w.blobs.push_back({ fourCC("Midi"), 11, "Tune", Bytes { 'M', 'T', 'h', 'd' } });
    return w;
}

// The layouts with the cards' items read through the list form ("vItems"), which reads a card's
// items once the items being read are known to be a card's.
std::unique_ptr<Parse> parseItemsAsList(const Bytes& bytes)
{
    plat::Value tree = KXOldFormatLoadStructures();
    plat::Dictionary& entries = tree.mutableDictionary();
    plat::Value stack = entries["_Stack"];
    plat::Array fields = stack["type"].asArray();
    plat::Array cards = fields[2]["type"].asArray();
    cards[0].mutableDictionary().set("type", plat::Value("CardIterate"));
    fields[2].mutableDictionary().set("type", plat::Value(cards));
    stack.mutableDictionary().set("type", plat::Value(fields));
    entries.set("_Stack", stack);
    return parse(bytes, "_Stack", tree,
        [](KXOldFormatParser& parser) { parser.setValuesBufferObject(plat::Value("NO"), "ButtonItems"); });
}

} // namespace

TEST(LegacyStackParse, EveryRecordReachesItsHandlersNames)
{
    StackWriter writer = fullStack();
    Bytes bytes = writer.bytes();
    auto p = parse(bytes);
    const Recorder& r = p->recorder;
    ASSERT_FALSE(p->parser->hasKernelError()) << plat::Value(p->parser->kernelErrors()).description();

    EXPECT_EQ(r.stacks, 1);
    EXPECT_EQ(r.cards, 3);
    EXPECT_EQ(r.last("stackHeader.newreserved2").asInt(), 19536);
    EXPECT_EQ(r.last("cardHeader.ID").asInt(), 102);
    EXPECT_EQ(r.values.at("cardHeader.cardName").front().asString(), "Start");
    EXPECT_EQ(r.last("cardHeader.master").asInt(), 0);
    EXPECT_EQ(r.values.at("cardHeader.master")[1].asInt(), 100);

    // Card items: every item's status flags, then its own header and body.
    EXPECT_EQ(r.count("itemHeader.itemstatflags"), 3u + 6u + 1u);
    EXPECT_EQ(r.last("itemBackgroundHeader.packtype").asInt(), 0);
    // The background's colour table and packed pixels, without the pad byte.
    EXPECT_EQ(r.last("itemBackground.itemBackgroundBody").asData().size(), 24u + packBits(Bytes(64, 1)).size());
    EXPECT_EQ(r.last("itemGraphicHeader.name").asString(), "LOGO");
    EXPECT_EQ(r.last("itemGraphicHeader.opacity").asInt(), 25);
    EXPECT_EQ(r.last("itemGraphicHeader.rect").asString(), "{{20, 10}, {8, 8}}");
    EXPECT_EQ(r.last("itemGraphicHeader.masklen").asInt(), 24 + 8 * 4);
    EXPECT_EQ(r.last("itemGraphic.itemGraphicWhole").asData().size(),
        graphic(Graphic {}).size() + packBits(Bytes(64, 2)).size() + 56);
    EXPECT_EQ(r.last("itemGraphic.itemGraphicBody").asData().size(), packBits(Bytes(64, 2)).size() + 56);

    EXPECT_EQ(r.last("itemButtonHeader.name").asString(), "Next");
    EXPECT_EQ(r.last("itemButtonHeader.kind").asInt(), 4);
    EXPECT_EQ(r.last("itemButtonHeader.linktocard").asInt(), 65535);
    EXPECT_EQ(r.last("itemButtonHeader.transspeed").asInt(), 8);
    EXPECT_EQ(r.last("buttonScriptItem.buttonItem_SCRIPT_ITEM_body").asData(), plat::Data(std::string_view("go next")));
    EXPECT_EQ(r.last("buttonItem_NBA_ITEM_header.itemvar1").asInt(), 77);
    // A pad byte is part of the item, not of the body.
    EXPECT_EQ(
        r.last("buttonNbaItem.buttonItem_NBA_ITEM_body").asData(), plat::Data(std::string_view("x\\a\ry\\b\0", 8)));
    EXPECT_EQ(r.last("buttonConnStkItem.buttonItem_CONN_STK_ITEM_body").asString(), "HD:Stacks:Other");
    EXPECT_EQ(r.last("buttonConnApplItem.buttonItem_CONN_APPL_ITEM_body").asString(), "HD:Apps:Editor\nHD:Docs:Letter");
    EXPECT_EQ(r.last("buttonItem_SND_RES_ITEM_header.resID").asInt(), 9);
    EXPECT_EQ(r.last("buttonItem_SND_RES_ITEM_header.soundVol").asInt(), 3);
    EXPECT_EQ(r.count("buttonItem_SND_RES_ITEM_header.flags"), 1u);
    EXPECT_EQ(r.last("buttonConnUrlItem.buttonItem_CONN_URL_body").asString(), "a b.org");

    // Text records: the text with line feeds, the runs in order; a record without runs carries one.
    EXPECT_EQ(r.values.at("tbItem.tbTextText")[0].asString(), "Hello\nworld");
    EXPECT_EQ(r.values.at("tbItem.tbTextText")[1].asString(), "Other card");
    EXPECT_EQ(r.values.at("tbTextHeader.TBcard")[1].asInt(), 102);
    ASSERT_EQ(r.count("tbAttributes.scrpStartChar"), 3u);
    EXPECT_EQ(r.values.at("tbAttributes.scrpStartChar")[1].asInt(), 5);
    EXPECT_EQ(r.values.at("tbAttributes.scrpFace")[1].asInt(), 1);
    EXPECT_EQ(r.values.at("tbItem.attributesCount")[1].asInt(), 0);
    EXPECT_TRUE(r.values.at("tbAttributes.scrpColor")[1].isObject());

    // Resources.
    EXPECT_EQ(r.last("blobBody.fontCount").asInt(), 2);
    EXPECT_EQ(r.values.at("oneFont.fontName")[0].asString(), "DejaVu Sans");
    EXPECT_EQ(r.values.at("oneFont.ID")[1].asInt(), 3);
    ASSERT_EQ(r.count("blobBody.buttonItemSoundData"), 2u);
    EXPECT_EQ(r.values.at("blobBody.buttonItemSoundData")[0].asData(), plat::Data(samples(1000).data(), 1000));
    // 16-bit samples come out in the host's order.
    EXPECT_EQ(r.values.at("blobBody.buttonItemSoundData")[1].asData(), plat::Data(Bytes { 0x02, 0x01, 0x04, 0x03 }));
    EXPECT_EQ(r.values.at("buttonSoundHeaderLastPart.sampleSize")[0].asInt(), 16);
    EXPECT_EQ(r.last("blobBody.midi").asData(), plat::Data(std::string_view("MThd")));
    EXPECT_EQ(r.values.at("blobHeader.typeLong")[3].asInt(), int64_t(fourCC("Hlnk")));

    // Progress follows the items of the cards and never goes back.
    ASSERT_EQ(r.progress.size(), 3u + 1u);
    EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
    EXPECT_LE(r.progress.back(), double(writer.cardOffset(3)));
}

TEST(LegacyStackParse, CardPassSkipsTheItems)
{
    auto p = parse(fullStack().bytes(), "_StackForward");
    ASSERT_FALSE(p->parser->hasKernelError());
    EXPECT_EQ(p->recorder.cards, 3);
    EXPECT_EQ(p->recorder.count("itemHeader.itemstatflags"), 0u);
    EXPECT_EQ(p->recorder.count("blobHeader.typeLong"), 0u);
}

TEST(LegacyStackParse, LinkAndActionResourcesParsedAtTheirOffsets)
{
    // The action pass and the problems check read these records at the resource's start + 68.
    StackWriter w = fullStack();
    Bytes bytes = w.bytes();
    auto p = parse(bytes);
    size_t offset = bytes[8] << 24 | bytes[9] << 16 | bytes[10] << 8 | bytes[11];
    std::vector<size_t> starts;
    for (const Blob& blob : w.blobs) {
        starts.push_back(offset);
        offset += 68 + blob.body.size() + (blob.body.size() & 1);
    }
    KXOldFormatParser& parser = *p->parser;
    const plat::Value& tree = parser.typesTree();
    p->recorder.values.clear();
    parser.valueForType(
        plat::Value("Blob_BT_HYPERLINK"), tree["Blob_BT_HYPERLINK"], plat::Value(), int64_t(starts[3] + 68));
    ASSERT_FALSE(parser.hasKernelError()) << plat::Value(parser.kernelErrors()).description();
    EXPECT_EQ(p->recorder.last("link.linkText").asString(), "there");
    EXPECT_EQ(p->recorder.last("linkHeader.fieldID").asInt(), 5);
    EXPECT_EQ(
        p->recorder.last("buttonScriptItem.buttonItem_SCRIPT_ITEM_body").asData(), plat::Data(std::string_view("x")));

    parser.setValuesBufferObject(plat::Value("YES"), "ButtonItems");
    parser.valueForType(
        plat::Value("Item_kStkItmButton"), tree["Item_kStkItmButton"], plat::Value(), int64_t(starts[4] + 68));
    ASSERT_FALSE(parser.hasKernelError());
    EXPECT_EQ(
        p->recorder.last("buttonScriptItem.buttonItem_SCRIPT_ITEM_body").asData(), plat::Data(std::string_view("y")));
}

TEST(LegacyStackParse, LongItemListsAreReadWithoutNesting)
{
    // The layouts describe an item list as an item and the rest of the list; read as nested
    // parses, a few hundred thousand items would overflow the stack (and more than the parser's
    // nesting limit of items already end in a fault).
    StackWriter w;
    Card card;
    const size_t n = 5000;
    for (size_t i = 0; i < n; ++i) card.items.push_back(buttonItem(kScriptItem, Bytes { uint8_t('a' + i % 26), 0 }));
    w.cards.push_back(card);
    plat::Value tree = KXOldFormatLoadStructures();
    plat::Dictionary& entries = tree.mutableDictionary();
    plat::Value stack = entries["_Stack"];
    // Cards read through the list form of their items.
    plat::Array fields = stack["type"].asArray();
    plat::Array cards = fields[2]["type"].asArray();
    cards[0].mutableDictionary().set("type", plat::Value("CardIterate"));
    fields[2].mutableDictionary().set("type", plat::Value(cards));
    stack.mutableDictionary().set("type", plat::Value(fields));
    entries.set("_Stack", stack);

    // The list form reads a card's items once the items being read are known to be a card's.
    auto p = parse(w.bytes(), "_Stack", tree,
        [](KXOldFormatParser& parser) { parser.setValuesBufferObject(plat::Value("NO"), "ButtonItems"); });
    ASSERT_FALSE(p->parser->hasKernelError()) << plat::Value(p->parser->kernelErrors()).description();
    ASSERT_EQ(p->recorder.count("buttonScriptItem.buttonItem_SCRIPT_ITEM_body"), n);
    EXPECT_EQ(p->recorder.values.at("buttonScriptItem.buttonItem_SCRIPT_ITEM_body")[n - 1].asData(),
        plat::Data(Bytes { uint8_t('a' + (n - 1) % 26), 0 }));
    // The end of the list is reported once, as the nested form reports it.
    EXPECT_EQ(p->recorder.count("nextItems.nextItems"), 1u);
    EXPECT_EQ(p->recorder.last("nextItems.nextItems").asString(), "none");
}

TEST(LegacyStackParse, ListsThatDoNotAdvanceEnd)
{
    // An item whose size is 0 would start the rest of its list where it started: the looping
    // form stops at once, the list form records a fault instead of reading it forever.
    StackWriter w;
    Card card;
    Bytes stuck(24, 0);
    stuck[5] = 99; // a kind without layout, read as its size says
    card.items = { buttonItem(kScriptItem, Bytes { 'a', 0 }), stuck, buttonItem(kScriptItem, Bytes { 'b', 0 }) };
    w.cards.push_back(card);
    auto looping = parse(w.bytes());
    EXPECT_EQ(looping->recorder.count("buttonScriptItem.buttonItem_SCRIPT_ITEM_body"), 1u);
    auto list = parseItemsAsList(w.bytes());
    EXPECT_TRUE(list->parser->kernelErrors().contains("items_loop_error"));

    // Before any list said whose items are read, the list form takes a button's bounds; with no
    // button read yet they are -1 and the list ends at once, without a fault.
    plat::Value tree = list->parser->typesTree();
    auto unknown = parse(w.bytes(), "_Stack", tree);
    EXPECT_FALSE(unknown->parser->hasKernelError());
    EXPECT_EQ(unknown->recorder.count("buttonScriptItem.buttonItem_SCRIPT_ITEM_body"), 1u);
    EXPECT_EQ(unknown->recorder.last("cardBody.nextItems").asString(), "none");
}

TEST(LegacyStackParse, TheRememberedParentBelongsToOneParse)
{
    // A parse stopped inside the stack header (a cancel) must not make the next parse with the
    // same delegate miss the stack header's first appearance.
    Bytes bytes = fullStack().bytes();
    Recorder recorder;
    recorder.cancelAt = "stackHeader.cardHeight";
    for (int pass = 0; pass < 2; ++pass) {
        KXOldFormatParser parser(legacyStackParseDataOf(bytes));
        parser.setTypesTree(KXOldFormatLoadStructures());
        parser.setParsingType("_Stack");
        parser.setDelegate(&recorder);
        const plat::Value& result = parser.resultDictionary();
        if (pass == 0) {
            EXPECT_TRUE(parser.hasKernelBreak());
            EXPECT_EQ(result["value"].asString(), "none");
            EXPECT_EQ(recorder.cards, 0);
            recorder.cancelAt.clear();
        }
    }
    EXPECT_EQ(recorder.stacks, 2);
    EXPECT_EQ(recorder.cards, 3);
}

TEST(LegacyStackParse, QuickTimeEffectsKeptOnlyInsideTheFile)
{
    // Effect data that reach exactly the file's end are not kept; with bytes after them they are.
    for (size_t after : { 0, 2 }) {
        SCOPED_TRACE(after);
        StackWriter w;
        w.cards.push_back(Card {});
        Bytes effect(112, 0);
        effect[5] = 9; // effect 9
        const uint32_t length = 20;
        effect[111] = uint8_t(length);
        effect.resize(112 + length + after, 0xAB);
        w.blobs.push_back({ fourCC("QTFX"), 1, "", effect });
        Bytes bytes = w.bytes();
        ASSERT_EQ(bytes.size(), 128 + 64 + 68 + effect.size());
        auto p = parse(bytes);
        ASSERT_FALSE(p->parser->hasKernelError());
        const plat::Value& kept = p->parser->valuesBufferObjectForKey("KXTransitionEffect_9");
        if (after == 0)
            EXPECT_TRUE(kept.isNull());
        else
            EXPECT_EQ(kept.asData(), plat::Data(Bytes(length, 0xAB)));
        // The block's body stays its raw bytes either way.
        EXPECT_EQ(p->recorder.last("blob.blobBody").asData().size(), effect.size());
    }
}

TEST(LegacyStackParse, DamagedFilesEndInAFault)
{
    // Every prefix of a full stack, and every byte of its headers set to 0xFF, is read without a
    // read outside the bytes; the parse either ends or records a fault.
    Bytes bytes = fullStack().bytes();
    size_t faults = 0;
    for (size_t length = 129; length < bytes.size(); length += 13) {
        auto p = parse(Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(length)));
        faults += p->parser->hasKernelError();
    }
    EXPECT_GT(faults, 0u);
    for (size_t at = 0; at < 400 && at < bytes.size(); at += 2) {
        Bytes damaged = bytes;
        damaged[at] = 0xFF;
        (void)parse(damaged);
    }
}
