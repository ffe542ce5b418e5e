// Items: the item lists of cards and buttons, the text records of a text box, and the bodies of
// the item kinds.
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatText.h"

#include <cstring>

// A running "vItems" or "vTBItems" list. The layouts describe such a list as an item followed
// by the rest of the list, which read literally nests one parse per item; a few hundred thousand
// items would then overflow the stack. Instead the outermost call loops: the call for the rest
// of the list, found at the list's own depth, only notes where the rest starts, and the loop
// parses it next. The values, the reports and the end of the list are those of the nested form.
struct KXOldFormatParser::ItemsIteration {
    int depth = 0;
    int64_t pendingOffset = -1;
    plat::Value pendingNode;
    plat::Value pendingParent;
};

namespace {

plat::Value placeholderValue(const plat::Value& node, const std::string& type)
{
    // A dictionary value is neither stored nor reported, as the nested list's record would not be.
    return KXOldFormatParser::customValue(plat::Value(plat::Dictionary()), node, type, 0);
}

} // namespace

plat::Value KXOldFormatParser::parseType_vItemsNew(
    const std::string&, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    setValuesBufferObject(plat::Value("NO"), "ButtonItems");
    const int64_t recordSize = intForKey("ItemRecord.size");
    // The first item's header is read ahead only where one fits: a card without items may end
    // the file.
    if (recordSize > 0 && recordSize <= dataLength_ - offset) parseNamedType("ItemRecord", node, parent, offset);
    const int64_t length = intForKey("cardHeader.type.length");
    const int64_t cardOffset = intForKey("card.offset");
    int64_t step = int64_t(intForKey("item.type.size")) - 2;

    plat::Array items;
    if (intForKey("cardHeader.type.type") != 0) {
        while (!isStopped() && offset <= length + cardOffset - recordSize - 2 && step > 0) {
            plat::Value item = parseNamedType("_Item", node, parent, offset);
            step = item["size"].asInt();
            items.push_back(std::move(item));
            offset += step;
            reportProgress(double(offset));
        }
    }
    setValuesBufferObject(plat::Value("NO"), "ButtonItems");
    return parametersDictionaryWithValue(plat::Value(std::move(items)), plat::Value("Items"), plat::Value("vItemsNew"),
        plat::Value(length - intForKey("CardHeader.size")));
}

plat::Value KXOldFormatParser::parseType_vButtonItems(
    const std::string&, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    const int64_t buttonOffset = intForKey("itemButton.offset");
    const int64_t recordSize = intForKey("ItemRecord.size");
    if (recordSize > 0 && recordSize <= dataLength_ - offset) parseNamedType("ItemRecord", node, parent, offset);
    const int64_t size = intForKey("itemButtonHeader.type.size");
    int64_t step = size;

    plat::Array items;
    if (intForKey("itemButtonHeader.type.type") != 0) {
        while (!isStopped() && offset <= buttonOffset + size - recordSize && step > 0) {
            plat::Value item = parseNamedType("_Item", node, parent, offset);
            step = item["size"].asInt();
            items.push_back(std::move(item));
            offset += step;
        }
    }
    setValuesBufferObject(plat::Value("NO"), "ButtonItems");
    return parametersDictionaryWithValue(plat::Value(std::move(items)), plat::Value("Items"),
        plat::Value("vButtonItems"), plat::Value(size - intForKey("ButtonItem.size")));
}

plat::Value KXOldFormatParser::parseType_vItems(
    const std::string&, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    int64_t end;
    bool goOn = true;
    if (valuesBufferObjectForKey("ButtonItems") == plat::Value("NO")) {
        end = int64_t(intForKey("card.offset")) + intForKey("cardHeader.type.length") - 2;
        goOn = intForKey("cardHeader.type.type") != 0;
    } else {
        end = int64_t(intForKey("itemButton.offset")) + intForKey("itemButtonHeader.type.size");
    }
    const int64_t limit = std::min(end, dataLength_ - intForKey("ItemRecord.size") - 1);

    plat::Value result;
    if (!goOn || offset >= limit) {
        result = noneValue();
    } else if (itemsIteration_ && itemsIteration_->depth + 2 == depth_) {
        // The rest of a running list: the loop below parses it.
        itemsIteration_->pendingOffset = offset;
        itemsIteration_->pendingNode = node;
        itemsIteration_->pendingParent = parent;
        result = placeholderValue(node, "vItems");
    } else {
        result = parseItemList(itemsIteration_, "_ItemsIterate", "item list", node, parent, offset);
    }
    setValuesBufferObject(plat::Value("NO"), "ButtonItems");
    return result;
}

plat::Value KXOldFormatParser::parseType_vTBItems(
    const std::string&, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    const int64_t end = int64_t(intForKey("itemTextStack.offset")) + intForKey("itemTextStackHeader.type.size") - 1;
    if (offset >= end) return noneValue();
    if (tbItemsIteration_ && tbItemsIteration_->depth + 2 == depth_) {
        tbItemsIteration_->pendingOffset = offset;
        tbItemsIteration_->pendingNode = node;
        tbItemsIteration_->pendingParent = parent;
        return placeholderValue(node, "vTBItems");
    }
    return parseItemList(tbItemsIteration_, "_TBItemsIterate", "text record list", node, parent, offset);
}

plat::Value KXOldFormatParser::parseItemList(ItemsIteration*& running, const char* listType, const char* what,
    const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    ItemsIteration iteration { depth_, -1, {}, {} };
    ItemsIteration* outer = std::exchange(running, &iteration);
    plat::Value result = parseNamedType(listType, node, parent, offset);
    int64_t reached = offset + result["size"].asInt();
    int64_t last = offset;
    while (iteration.pendingOffset >= 0 && !isStopped()) {
        const int64_t next = std::exchange(iteration.pendingOffset, -1);
        // An item of no length would start the rest of the list where it started.
        if (next <= last) {
            recordKernelError("items_loop_error", std::string(what) + " does not advance.");
            break;
        }
        last = next;
        plat::Value rest = parseNamedType(listType, iteration.pendingNode, iteration.pendingParent, next);
        reached = next + rest["size"].asInt();
    }
    running = outer;
    if (result.isDictionary() && !isStopped()) result.mutableDictionary().set("size", plat::Value(reached - offset));
    return result;
}

plat::Value KXOldFormatParser::parseType_vItemOfKind(
    const std::string&, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    const std::string kind = std::to_string(intForKey("item.type.type"));
    const plat::Value& name = typesTree_["__ItemKinds"][kind];
    const std::string entry = name.isString() ? "Item_" + name.asString() : std::string("Item_Other");
    return parseNamedType(entry, node, parent, offset);
}

namespace {

enum class BodyForm { Bytes, Text, PascalString };

// An item body read as the item's size less its header records and its pad byte. The reported
// size covers the pad byte; the value does not.
struct BodyLayout {
    const char* type;
    const char* headerSize; // values-buffer key of the item's whole size
    const char* recordSize; // values-buffer key of the header record's size
    const char* extraSize; // a further record before the body, or null
    const char* padFlags; // values-buffer key of the status flags holding the pad bit, or null
    BodyForm form;
};

constexpr BodyLayout kBodies[] = {
    { "vItemBackgroundBody", "itemBackgroundHeader.type.size", "BkgdHeader.size", nullptr,
        "itemBackgroundHeader.type.flags", BodyForm::Bytes },
    { "vItemGraphicBody", "itemGraphicHeader.type.size", "GraphicItem.size", nullptr, nullptr, BodyForm::Bytes },
    { "vButton_SCRIPT_ITEM_body", "buttonItem_SCRIPT_ITEM_header.type.size", "ItemRecord.size", nullptr, nullptr,
        BodyForm::Bytes },
    { "vLaunchURLItemBody", "itemHeader.type.size", "LaunchURLItemRecord.size", nullptr,
        "itemHeader.type.itemstatflags", BodyForm::Text },
    { "vButton_SND_RES_ITEM_body", "buttonItem_SND_RES_ITEM_header.type.size", "BSoundItem.size", nullptr,
        "buttonItem_SND_RES_ITEM_header.type.itemstatflags", BodyForm::Bytes },
    { "vButton_NBA_ITEM_body", "buttonItem_NBA_ITEM_header.type.size", "ItemRecord.size", nullptr,
        "buttonItem_NBA_ITEM_header.type.itemstatflags", BodyForm::Bytes },
    { "vButton_BTN_VIDEO_ITEM_body", "buttonItem_BTN_VIDEO_ITEM_header.type.size", "ItemRecord.size", nullptr,
        "buttonItem_BTN_VIDEO_ITEM_header.type.itemstatflags", BodyForm::Text },
    { "vAnimFrameBody", "oneAnimFrameHeader.type.framelen", "AnimFrame.size", nullptr, "oneAnimFrameHeader.type.flags",
        BodyForm::Bytes },
    { "vButton_BTN_NEW_RGN_ITEM_body", "itemHeader.type.size", "ItemRecord.size", "BitMapRefs.size", nullptr,
        BodyForm::Bytes },
    { "vButton_BTN_RGN_ITEM_body", "itemHeader.type.size", "ItemRecord.size", nullptr, nullptr, BodyForm::Bytes },
    { "vButton_CONN_STK_ITEM_body", "itemHeader.type.size", "LaunchItemRecord.size", nullptr, nullptr,
        BodyForm::PascalString },
    { "vButton_SND_DSK_ITEM_body", "buttonItem_SND_DSK_ITEM_header.type.size", "BSoundItem.size", nullptr, nullptr,
        BodyForm::PascalString },
    { "vButton_QT_DSK_ITEM_body", "buttonItem_QT_DSK_ITEM_header.type.size", "ItemRecord.size", nullptr, nullptr,
        BodyForm::PascalString },
};

const BodyLayout* bodyLayout(const std::string& type)
{
    for (const BodyLayout& layout : kBodies)
        if (type == layout.type) return &layout;
    return nullptr;
}

// A length-prefixed string at the start of a body of `available` bytes; a length byte that
// claims more than the body holds reads what the body holds.
std::string pascalStringIn(const uint8_t* body, int64_t available)
{
    if (available < 1) return {};
    const size_t length = std::min<size_t>(body[0], size_t(available - 1));
    return KXOldFormatPascalString(body + 1, length);
}

} // namespace

plat::Value KXOldFormatParser::parseType_vItemBody(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    if (type == "vZeroItemBody") return customValue(plat::Value(plat::Data()), node, type, 0);
    if (type == "vItemGraphicWhole") {
        // The whole item record, for the picture decoding; the field takes no room of its own.
        plat::Value whole = bodyData(offset, intForKey("itemHeader.type.size"));
        if (whole.isNull()) return plat::Value();
        return customValue(whole, node, type, 0);
    }
    const BodyLayout* layout = bodyLayout(type);
    if (!layout) {
        recordKernelError("selector_error", "unrecognized type " + type + ".");
        return plat::Value();
    }
    int64_t size = int64_t(intForKey(layout->headerSize)) - intForKey(layout->recordSize);
    if (layout->extraSize) size -= intForKey(layout->extraSize);
    const int64_t length = size - (layout->padFlags ? padOf(layout->padFlags) : 0);
    if (size < 0 || length < 0) {
        recordKernelError("body_size_error", "item body size out of range.");
        return plat::Value();
    }
    const uint8_t* body = bytesAt(offset, length);
    if (!body) return plat::Value();
    switch (layout->form) {
    case BodyForm::Bytes:
        return customValue(plat::Value(plat::Data(body, size_t(length))), node, type, size);
    case BodyForm::Text:
        return customValue(plat::Value(KXOldFormatASCIIString(body, size_t(length))), node, type, size);
    case BodyForm::PascalString:
        return customValue(plat::Value(pascalStringIn(body, length)), node, type, size);
    }
    return plat::Value();
}

plat::Value KXOldFormatParser::parseType_vItemTextStackBody(
    const std::string& type, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    const int64_t size = int64_t(intForKey("itemTextStackHeader.type.size")) - intForKey("FieldItem.size");
    if (size < 0) {
        recordKernelError("body_size_error", "item body size out of range.");
        return plat::Value();
    }
    return customValue(parseNamedType("_TBItems", node, parent, offset), node, type, size);
}

plat::Value KXOldFormatParser::parseType_vTBText(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const int64_t length = intForKey("tbTextHeader.type.TBtextsize");
    const uint8_t* bytes = bytesAt(offset, length);
    if (!bytes) return plat::Value();
    std::string text = KXOldFormatASCIIString(bytes, size_t(length));
    for (char& c : text)
        if (c == '\r') c = '\n';
    return customValue(plat::Value(std::move(text)), node, type, length);
}

plat::Value KXOldFormatParser::parseType_vButton_CONN_APPL_ITEM_body(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const int64_t size = int64_t(intForKey("itemHeader.type.size")) - intForKey("LaunchItemRecord.size");
    const int64_t documentAt = intForKey("buttonItem_CONN_APPL_ITEM_header.type.docPathSize");
    const uint8_t* body = size >= 0 ? bytesAt(offset, size) : nullptr;
    if (!body) {
        if (size < 0) recordKernelError("body_size_error", "item body size out of range.");
        return plat::Value();
    }
    std::string application = pascalStringIn(body, size);
    std::string document
        = documentAt >= 0 && documentAt < size ? pascalStringIn(body + documentAt, size - documentAt) : std::string();
    return customValue(plat::Value(application + "\n" + document), node, type, size);
}

plat::Value KXOldFormatParser::parseType_vButtonItem_ANIM_STK_ITEM_body(
    const std::string& type, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    const int64_t size
        = int64_t(intForKey("buttonItem_ANIM_STK_ITEM_itemHeader.type.size")) - intForKey("ItemRecord.size");
    if (size < 0) {
        recordKernelError("body_size_error", "item body size out of range.");
        return plat::Value();
    }
    const uint8_t* mark = size >= 4 && 4 <= dataLength_ - offset ? data_.bytes() + offset : nullptr;
    if (mark && std::memcmp(mark, "Sprt", 4) == 0) {
        const int64_t length = size - padOf("buttonItem_ANIM_STK_ITEM_itemHeader.type.itemstatflags");
        plat::Value body = bodyData(offset, length);
        if (body.isNull()) return plat::Value();
        return customValue(body, node, type, size);
    }
    return customValue(parseNamedType("_AnimOldStyle", node, parent, offset), node, type, size);
}
