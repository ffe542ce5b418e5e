// The record parser of older single-file stacks.
//
// The parser walks the file's bytes under the direction of a layout description, the types tree
// (the resource "OldFileFormatStructures"), and reports every value it reads to a delegate. It
// builds no model: every simple value also lands in the values buffer under
// "<parent>.type.<field>", where the custom type parsers and the delegates read it back to size
// variable parts and to keep state between records.
//
// A node of the types tree is a dictionary with the keys "type" (a type name, or the field list
// of an inline record), "name", "offset", "size", "count" and, for constants, "value". "offset",
// "size" and "count" are numbers or names of values-buffer entries.
//
// Nothing the file says is trusted: an offset, length or count that reaches outside the bytes is a
// fault, recorded in `kernelErrors`; once set, every later node yields the fault value and every
// loop ends, so the parse unwinds to the root. `setKernelBreak` (a cancel) makes every later node
// yield the none value. Neither is ever thrown.
#pragma once

#include "platform/runtime/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class KXOldFormatParser;

// The whole of a regular file, or nothing (a missing file, a folder, a device, a pipe).
std::optional<plat::Data> KXOldFormatReadRegularFile(const std::string& path);

// The reports of a parse. Every operation is optional; `answeredReports` says which ones the
// delegate answers, so that the parser builds the parameters of no report nobody reads.
class KXOldFormatParserDelegate {
public:
    enum Report : unsigned {
        StartReport = 1u << 0,
        WillParseReport = 1u << 1,
        DerivedValueReport = 1u << 2,
        SimpleValueReport = 1u << 3,
        BufferWriteReport = 1u << 4,
        ProgressReport = 1u << 5,
        FinishReport = 1u << 6,
    };

    virtual ~KXOldFormatParserDelegate() = default;
    virtual unsigned answeredReports() const { return StartReport | SimpleValueReport | ProgressReport | FinishReport; }

    virtual void oldFormatParserDidStartParsingWithTypesTree(
        KXOldFormatParser&, const plat::Value& /*typesTree*/, const std::string& /*parsingType*/)
    {
    }
    virtual void oldFormatParserWillParseWithParameters(KXOldFormatParser&, const plat::Value& /*parameters*/) { }
    virtual void oldFormatParserDidDeriveValue(
        KXOldFormatParser&, const plat::Value& /*value*/, const plat::Value& /*parameters*/)
    {
    }
    virtual void oldFormatParserDidDeriveSimpleValue(KXOldFormatParser&, const plat::Value& /*value*/,
        const std::string& /*name*/, const std::string& /*parentName*/, const plat::Value& /*parameters*/)
    {
    }
    virtual void oldFormatParserDidWriteInBufferValue(
        KXOldFormatParser&, const plat::Value& /*value*/, const std::string& /*key*/)
    {
    }
    virtual void oldFormatParserProgressForParseOperationDidChange(KXOldFormatParser&, double /*offset*/) { }
    virtual void oldFormatParserDidFinishParsingWithTypesTree(
        KXOldFormatParser&, const plat::Value& /*typesTree*/, const std::string& /*parsingType*/)
    {
    }
};

class KXOldFormatParser {
public:
    // A custom type parser: the type's name, the field's node (its counts expanded), the
    // enclosing node (null without one) and the absolute offset; answers a parsed value.
    using CustomParser = plat::Value (KXOldFormatParser::*)(
        const std::string& type, const plat::Value& node, const plat::Value& parent, int64_t offset);

    // Deepest nesting of nodes; the types tree nests a few dozen levels, a deeper walk is a loop
    // in the tree or in the file.
    static constexpr int kMaxDepth = 256;

    explicit KXOldFormatParser(plat::Data data);
    static std::unique_ptr<KXOldFormatParser> initWithFileAtPath(std::string path);
    ~KXOldFormatParser();
    KXOldFormatParser(const KXOldFormatParser&) = delete;
    KXOldFormatParser& operator=(const KXOldFormatParser&) = delete;

    void setTypesTree(plat::Value typesTree);
    const plat::Value& typesTree() const { return typesTree_; }
    std::vector<std::string> typesTreeAllKeys();
    void setParsingType(std::string type) { parsingType_ = std::move(type); }
    const std::string& parsingType() const { return parsingType_; }
    void setDelegate(KXOldFormatParserDelegate* delegate)
    {
        delegate_ = delegate;
        reports_ = delegate ? delegate->answeredReports() : 0;
    }
    KXOldFormatParserDelegate* delegate() const { return delegate_; }
    void setPath(std::string path) { path_ = std::move(path); }
    const std::string& path() const { return path_; }
    void setData(plat::Data data);
    const plat::Data& data() const { return data_; }
    int64_t dataLength() const { return dataLength_; }

    // Parses on first use; later calls answer the stored result.
    const plat::Value& resultDictionary();

    void setKernelBreak(bool stop) { hasKernelBreak_ = hasKernelBreak_ || stop; }
    bool hasKernelBreak() const { return hasKernelBreak_; }
    bool hasKernelError() const { return hasKernelError_; }
    const plat::Dictionary& kernelErrors() const { return kernelErrors_; }

    // Parses one node on demand: a type (a name, or a node acting as type), the field's node,
    // the enclosing node (null for none) and an absolute offset.
    plat::Value valueForType(
        const plat::Value& type, const plat::Value& definedTree, const plat::Value& parent, int64_t offset);

    const plat::Value& valuesBufferObjectForKey(const std::string& key) const;
    void setValuesBufferObject(const plat::Value& value, const std::string& key);
    // A copy of the values buffer without the import's own keys ("~") and without images and
    // colours: what a debug import writes beside the stack.
    plat::Dictionary valuesBufferForSave() const;
    plat::Dictionary valuesBuffer() const;
    // The keys of the values buffer, sorted.
    std::vector<std::string> valuesBufferKeys() const;

    // A layout entry as a signed 32-bit number: absent -1; a string names a values-buffer entry
    // (absent, or not a number, -1); a number its value; anything else -1.
    int32_t intEvaluate(const plat::Value& entry) const;
    int32_t longEvaluate(const plat::Value& entry) const { return intEvaluate(entry); }
    int32_t intForKey(const std::string& key) const { return intEvaluate(plat::Value(key)); }

    // A parsed value: value, type, size and name, in that order, ending at the first absent one.
    static plat::Value parametersDictionaryWithValue(
        const plat::Value& value, const plat::Value& name, const plat::Value& type, const plat::Value& size);

    void setDataSavedToValuesBuffer(bool on) { isDataSavedToValuesBuffer_ = on; }
    bool isDataSavedToValuesBuffer() const { return isDataSavedToValuesBuffer_; }
    void setIsCollectParserValues(bool on) { isCollectParserValues_ = on; }

    // Records a fault: the message under its key, and the flag that unwinds the parse.
    void recordKernelError(const std::string& key, const std::string& message);
    // Whether the parse must unwind (a fault or a stop).
    bool isStopped() const { return hasKernelError_ || hasKernelBreak_; }

    // The bytes [offset, offset + length) when they lie inside the file; null otherwise (and a
    // fault recorded under "data_error").
    const uint8_t* bytesAt(int64_t offset, int64_t length);

    void reportProgress(double offset);

    // The none value of a custom parser: value, name and type "none", size 0.
    static plat::Value noneValue();

private:
    struct ItemsIteration;

    void parse();
    void writeSizeKeys();
    bool checkParameters(const plat::Value& type, const plat::Value& definedTree, int64_t offset);
    plat::Value parametersForNode(
        const plat::Value& type, const plat::Value& definedTree, const plat::Value& parent, int64_t offset) const;
    plat::Value expandCounts(const plat::Value& node, int64_t offset);
    plat::Value parseRecord(const plat::Array& fields, const plat::Value& parent, const plat::Value& typeName,
        int64_t base, const plat::Value& fullSize);
    plat::Value simpleValue(const plat::Value& candidate, const plat::Value& type, const plat::Value& definedTree,
        const plat::Value& parent, int64_t offset);
    plat::Value kernelErrorValue(
        const plat::Value& type, const plat::Value& definedTree, const plat::Value& parent, int64_t offset);
    CustomParser customParserFor(const std::string& type) const;

    // Built-in parsers.
    plat::Value parseType_subType(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_dummy(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_ReadFromDictionary__(const std::string&, const plat::Value&, const plat::Value&, int64_t);

public:
    // Simple types (KXOldFormatParser+SimpleTypes.cpp).
    plat::Value parseType_char(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_unsigned_char(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_short(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_unsigned_short(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_long(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_unsigned_long(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_chars(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_Rect(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_RGBColor(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_ConstStr255Param(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_data(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_none(const std::string&, const plat::Value&, const plat::Value&, int64_t);

    // Resource blocks (KXOldFormatParser+BlobType.cpp).
    plat::Value parseType_vFontListCount(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vIconBody(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vLinkTextBody(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vLinkActionBody(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vBlobBody(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vButtonSoundHeaderLastPart(
        const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vButtonItemSoundData(const std::string&, const plat::Value&, const plat::Value&, int64_t);

    // Cards (KXOldFormatParser+CardType.cpp).
    plat::Value parseType_vCardBodyForward(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vCardBody(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vCardBodyNew(const std::string&, const plat::Value&, const plat::Value&, int64_t);

    // Items (KXOldFormatParser+ItemType.cpp).
    plat::Value parseType_vItemsNew(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vButtonItems(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vItems(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vTBItems(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    // A list whose every item names the rest of the list as its last member, parsed from `offset`
    // as `listType`: each rest that a nested parse hands back through `running` is parsed here in
    // turn rather than one level deeper. `what` names the list in the report of one that does not
    // advance.
    plat::Value parseItemList(ItemsIteration*& running, const char* listType, const char* what, const plat::Value& node,
        const plat::Value& parent, int64_t offset);
    plat::Value parseType_vItemOfKind(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    // The item bodies read as bytes, text or a length-prefixed string, by the type's name.
    plat::Value parseType_vItemBody(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vItemTextStackBody(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vTBText(const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vButton_CONN_APPL_ITEM_body(
        const std::string&, const plat::Value&, const plat::Value&, int64_t);
    plat::Value parseType_vButtonItem_ANIM_STK_ITEM_body(
        const std::string&, const plat::Value&, const plat::Value&, int64_t);

    // Helpers of the custom parsers.
    // The bytes of a body as data, or a fault when they lie outside the file or the length is
    // negative.
    plat::Value bodyData(int64_t offset, int64_t length);
    // The pad byte of an item whose 16-bit status flags are under `flagsKey`: 1 or 0.
    int padOf(const std::string& flagsKey) const;
    // Parses the types-tree entry `type` with `node` as field node and `parent` as parent.
    plat::Value parseNamedType(
        const std::string& type, const plat::Value& node, const plat::Value& parent, int64_t offset);
    // A parsed value of a custom parser named after the node.
    static plat::Value customValue(
        const plat::Value& value, const plat::Value& node, const std::string& type, int64_t size);

private:
    std::string path_;
    plat::Data data_;
    int64_t dataLength_ = 0;
    plat::Value resultDictionary_;
    bool parsed_ = false;
    std::unordered_map<std::string, plat::Value> valuesBuffer_;
    plat::Value typesTree_;
    std::vector<std::string> typesTreeAllKeys_;
    bool typesTreeKeysCached_ = false;
    std::string parsingType_;
    plat::Dictionary kernelErrors_;
    bool hasKernelError_ = false;
    bool hasKernelBreak_ = false;
    bool isDataSavedToValuesBuffer_ = false;
    bool isCollectParserValues_ = false;
    KXOldFormatParserDelegate* delegate_ = nullptr;
    unsigned reports_ = 0;
    int depth_ = 0;
    // The running item loops: "vItems" and "vTBItems" continue the innermost loop of their own
    // kind instead of nesting a parse per item (see KXOldFormatParser+ItemType.cpp).
    ItemsIteration* itemsIteration_ = nullptr;
    ItemsIteration* tbItemsIteration_ = nullptr;
    // The custom parser of each type name met, for the types tree set.
    std::unordered_map<std::string, CustomParser> resolvedParsers_;
};
