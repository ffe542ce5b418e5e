/*
 * Reads a block of bytes by following a layout description and yields a tree of parsed values
 * together with a flat buffer of named ones. The walk starts with the root type at offset 0 and
 * goes through valueForType, which finds a member function for the type's name and then treats
 * what it answers as a record, a finished value or the name of a further type. Records call
 * valueForType again for their fields, so nesting in the layout becomes recursion here. The steps
 * share the values buffer, where sizes, offsets and counts can refer to numbers stored earlier,
 * and two stop flags that end the loops. The types tree, the root type and the delegate have to be
 * set before the first call to resultDictionary(), which starts the parse.
 */
#include "deckcore/legacy/KXOldFormatParser.h"

#include "platform/foundation/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace {

// A name that is absent or not a string becomes the empty string, so simpleValue can still build a
// buffer key: a field "width" under a nameless parent is stored as ".type.width".
std::string nameOf(const plat::Value& node)
{
    const plat::Value& name = node["name"];
    return name.isString() ? name.asString() : std::string();
}

// The keys are removed from a copy because the node passed in belongs to the layout, which must
// stay whole for the next record that uses it.
plat::Value withoutKeys(const plat::Value& node, std::initializer_list<std::string_view> keys)
{
    plat::Value copy = node;
    plat::Dictionary& dictionary = copy.mutableDictionary();
    for (std::string_view key : keys) dictionary.remove(key);
    return copy;
}

} // namespace

// The whole of a regular file, or nothing: a device or a pipe named as a stack would block or
// never end.
std::optional<plat::Data> KXOldFormatReadRegularFile(const std::string& path)
{
    // O_NONBLOCK keeps the open itself from waiting for a writer when the path is a pipe. The kind
    // of file is then checked on the open descriptor, not on the path, so the file that was
    // checked is the one that is read.
    plat::ScopedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status { };
    if (!file || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(status.st_size));
    if (!plat::readToEnd(file.fd, bytes)) return std::nullopt;
    return plat::Data(std::move(bytes));
}

KXOldFormatParser::KXOldFormatParser(plat::Data data) { setData(std::move(data)); }

// Nothing is read here. The data stays empty until parse() sees that and loads the path, so a
// missing file shows only as a null result, with no kernel error recorded.
std::unique_ptr<KXOldFormatParser> KXOldFormatParser::initWithFileAtPath(std::string path)
{
    auto parser = std::make_unique<KXOldFormatParser>(plat::Data());
    parser->setPath(std::move(path));
    return parser;
}

KXOldFormatParser::~KXOldFormatParser() = default;

// Call this before the first resultDictionary(): a result already stored is not discarded here.
void KXOldFormatParser::setTypesTree(plat::Value typesTree)
{
    typesTree_ = std::move(typesTree);
    // The cached choices depend on the tree, since customParserFor answers differently when a name
    // is one of its entries; kept across a change of tree, they would send types to the wrong
    // parser.
    resolvedParsers_.clear();
    typesTreeAllKeys_.clear();
    typesTreeKeysCached_ = false;
}

std::vector<std::string> KXOldFormatParser::typesTreeAllKeys()
{
    if (!typesTreeKeysCached_) {
        typesTreeAllKeys_ = typesTree_.isDictionary() ? typesTree_.asDictionary().keys() : std::vector<std::string>();
        typesTreeKeysCached_ = true;
    }
    return typesTreeAllKeys_;
}

// dataLength_, not the size of the data, is what the range checks compare with. A block of
// 3,000,000,000 bytes gets a length of 2147483647, and the bytes beyond that are not reached.
void KXOldFormatParser::setData(plat::Data data)
{
    data_ = std::move(data);
    // Offsets are 32-bit in the file; a longer block is read only as far as they reach.
    dataLength_ = int64_t(std::min<size_t>(data_.size(), size_t(std::numeric_limits<int32_t>::max())));
}

// A parse that ends in a fault or a stop counts as done and its value is kept. One that finds no
// bytes leaves parsed_ false, so the next call tries again.
const plat::Value& KXOldFormatParser::resultDictionary()
{
    if (!parsed_) parse();
    return resultDictionary_;
}

void KXOldFormatParser::parse()
{
    if (data_.empty() && !path_.empty()) {
        // Only a regular file is read: a device or a pipe named by the caller would block or
        // never end.
        if (std::optional<plat::Data> contents = KXOldFormatReadRegularFile(path_)) setData(std::move(*contents));
    }
    if (data_.empty()) return;

    // The mask is taken once for the whole walk; only the finish report below asks the delegate
    // afresh.
    reports_ = delegate_ ? delegate_->answeredReports() : 0;
    // Only the fault flag is reset. A stop requested before the parse stays in force and makes the
    // root yield the none value.
    hasKernelError_ = false;
    // This must follow the refresh of reports_, because each write may be reported. A delegate
    // that answers BufferWriteReport therefore hears of these entries before the start report.
    writeSizeKeys();
    if (reports_ & KXOldFormatParserDelegate::StartReport)
        delegate_->oldFormatParserDidStartParsingWithTypesTree(*this, typesTree_, parsingType_);

    plat::Value result = valueForType(plat::Value(parsingType_), typesTree_[parsingType_], plat::Value(), 0);

    if (delegate_ && (delegate_->answeredReports() & KXOldFormatParserDelegate::FinishReport))
        delegate_->oldFormatParserDidFinishParsingWithTypesTree(*this, typesTree_, parsingType_);
    // The result is stored after the last report, with parsed_ still false until then, so a
    // delegate must not call resultDictionary() from inside a report: that would begin a second
    // parse within the first.
    resultDictionary_ = std::move(result);
    parsed_ = true;
}

// Publishes each type's declared size so that layout fields can refer to it by name: an entry
// "Header" with size 12 gives the buffer entry "Header.size" = 12. It runs before the walk because
// fields evaluate such names as they are met.
void KXOldFormatParser::writeSizeKeys()
{
    if (!typesTree_.isDictionary()) return;
    for (const auto& [name, node] : typesTree_.asDictionary()) {
        const plat::Value& size = node["size"];
        if (!size.isNull()) setValuesBufferObject(size, name + ".size");
    }
}

// A second fault under the same key replaces the first message, while faults under different keys
// are kept side by side.
void KXOldFormatParser::recordKernelError(const std::string& key, const std::string& message)
{
    kernelErrors_.set(key, plat::Value(message));
    hasKernelError_ = true;
}

// The tests don't stop at the first failure, so one call can record several faults.
bool KXOldFormatParser::checkParameters(const plat::Value& type, const plat::Value& definedTree, int64_t offset)
{
    bool ok = true;
    if (type.isNull()) {
        recordKernelError("type_error", "type parameter is nil.");
        ok = false;
    }
    if (definedTree.isNull()) {
        recordKernelError("definedTree_error", "definedTree parameter is nil.");
        ok = false;
    }
    if (offset >= dataLength_ || offset < 0) {
        recordKernelError("offset_error", "offset parameter greatest then data length.");
        ok = false;
    }
    // Only a dictionary carries a size of its own. With 100 bytes of data a size of 99 passes and
    // 100 is a fault; an absent size evaluates to -1 and passes.
    if (type.isDictionary() && intEvaluate(type["size"]) >= dataLength_) {
        recordKernelError("type_size_error", "type size greatest then data length.");
        ok = false;
    }
    return ok;
}

// Filling stops at the first null, so the offset is present only when there is a parent; the root
// node's parameters carry none.
plat::Value KXOldFormatParser::parametersForNode(
    const plat::Value& type, const plat::Value& definedTree, const plat::Value& parent, int64_t offset) const
{
    plat::Dictionary parameters;
    parameters.set("typeParameter", type);
    if (definedTree.isNull()) return plat::Value(std::move(parameters));
    parameters.set("definedTreeParameter", definedTree);
    if (parent.isNull()) return plat::Value(std::move(parameters));
    parameters.set("parentParameter", parent);
    parameters.set("offsetParameter", plat::Value(offset));
    return plat::Value(std::move(parameters));
}

// As a fault unwinds, each enclosing node writes these context entries again, so at the end the
// type and offset are those of the outermost node. The messages from recordKernelError have keys
// of their own and survive.
plat::Value KXOldFormatParser::kernelErrorValue(
    const plat::Value& type, const plat::Value& definedTree, const plat::Value& parent, int64_t offset)
{
    if (!type.isNull()) kernelErrors_.set("type parameter", type);
    if (!definedTree.isNull()) kernelErrors_.set("definedTree parameter", definedTree);
    if (!parent.isNull()) kernelErrors_.set("parent parameter", parent);
    kernelErrors_.set("offset parameter", plat::Value(offset));
    kernelErrors_.set("data length", plat::Value(dataLength_));
    return parametersDictionaryWithValue(
        plat::Value(kernelErrors_), plat::Value("kernelError"), plat::Value("kernelError"), plat::Value(0));
}

plat::Value KXOldFormatParser::noneValue()
{
    return parametersDictionaryWithValue(plat::Value("none"), plat::Value("none"), plat::Value("none"), plat::Value(0));
}

plat::Value KXOldFormatParser::parametersDictionaryWithValue(
    const plat::Value& value, const plat::Value& name, const plat::Value& type, const plat::Value& size)
{
    // The entries that are given, up to the first absent one in the order value, type, size,
    // name; made in the keys' sorted order, which the dictionary keeps as it is (every node of
    // a parse makes one).
    const bool hasValue = !value.isNull();
    // Each flag includes the one before it, so a gap also drops what follows: a value with a type
    // and a name but a null size keeps only "type" and "value".
    const bool hasType = hasValue && !type.isNull();
    const bool hasSize = hasType && !size.isNull();
    const bool hasName = hasSize && !name.isNull();
    std::vector<plat::Dictionary::Entry> entries;
    entries.reserve(4);
    if (hasName) entries.emplace_back("name", name);
    if (hasSize) entries.emplace_back("size", size);
    if (hasType) entries.emplace_back("type", type);
    if (hasValue) entries.emplace_back("value", value);
    return plat::Value(plat::Dictionary::fromEntries(std::move(entries)));
}

// The name comes from the field's node, so the result is labelled as the layout labels the field
// and not by its type.
plat::Value KXOldFormatParser::customValue(
    const plat::Value& value, const plat::Value& node, const std::string& type, int64_t size)
{
    return parametersDictionaryWithValue(value, node["name"], plat::Value(type), plat::Value(size));
}

// Rewrites a field list so that a field with a count of 3 appears three times, which lets
// parseRecord go through it without knowing about counts. The counts are evaluated before any
// field of this list is parsed, so a count given by name must refer to a value stored earlier.
plat::Value KXOldFormatParser::expandCounts(const plat::Value& node, int64_t offset)
{
    const plat::Value& fields = node["type"];
    if (!fields.isArray()) return node;
    plat::Array expanded;
    expanded.reserve(fields.count());
    for (const plat::Value& field : fields.asArray()) {
        if (isStopped()) break;
        int64_t n = intEvaluate(field["count"]);
        // A count of 0 or 1, or one that evaluates to -1, leaves a single field, which keeps its
        // own offset.
        if (n < 2) {
            expanded.push_back(field["count"].isNull() ? field : withoutKeys(field, { "count" }));
            continue;
        }
        // Every repetition takes at least a byte of the file, so a count the remaining bytes
        // cannot hold is a fault, found before any copy is made.
        if (n > dataLength_ - offset) {
            // The room is measured from the start of the record: with 100 bytes and a record at
            // 90, a count of 10 passes and 11 is a fault.
            recordKernelError("count_error", "count parameter greatest then data length.");
            break;
        }
        // The offset has to go, or every copy would be read from the same place. Without it each
        // copy starts where the previous one ended: three copies of size 2 after a field ending at
        // 14 start at 14, 16 and 18.
        plat::Value copy = withoutKeys(field, { "offset", "count" });
        expanded.insert(expanded.end(), size_t(n), copy);
    }
    plat::Value result = node;
    result.mutableDictionary().set("type", plat::Value(std::move(expanded)));
    return result;
}

plat::Value KXOldFormatParser::valueForType(
    const plat::Value& type, const plat::Value& definedTree, const plat::Value& parent, int64_t offset)
{
    // Arriving exactly at the end is not a fault: it gives a "none" value without size or name,
    // and no report is made. An offset past the end goes on to checkParameters and is recorded
    // there.
    if (offset == dataLength_) {
        plat::Dictionary end;
        end.set("value", plat::Value("none"));
        end.set("type", type);
        return plat::Value(std::move(end));
    }

    // The destructor lowers the depth on every way out. The root runs at depth 1, so depth 256 is
    // still accepted and 257 is a fault.
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d)
            : depth(++d)
        {
        }
        ~DepthGuard() { --depth; }
    } guard(depth_);

    const bool wantsNodeReports
        = reports_ & (KXOldFormatParserDelegate::WillParseReport | KXOldFormatParserDelegate::DerivedValueReport);
    plat::Value parameters;
    if (wantsNodeReports) parameters = parametersForNode(type, definedTree, parent, offset);

    // The answer can be ignored because a failure sets the fault flag, which the isStopped() test
    // below sees. The will-parse report thus still goes out for a faulty node, and a delegate may
    // request a stop from it.
    checkParameters(type, definedTree, offset);
    if (depth_ > kMaxDepth) recordKernelError("depth_error", "types nest deeper than the parser follows.");
    if (reports_ & KXOldFormatParserDelegate::WillParseReport)
        delegate_->oldFormatParserWillParseWithParameters(*this, parameters);

    plat::Value result;
    if (!isStopped()) {
        plat::Value candidate;
        if (type.isString()) {
            plat::Value node = expandCounts(definedTree, offset);
            // Each type name's parser is looked up once a parse (the names repeat for every record).
            auto known = resolvedParsers_.find(type.asString());
            if (known == resolvedParsers_.end())
                known = resolvedParsers_.emplace(type.asString(), customParserFor(type.asString())).first;
            // The pointer is copied out because the parser may call valueForType again and add
            // names to the map, which can invalidate `known`. Don't use the iterator after the
            // call.
            CustomParser parser = known->second;
            // A name with neither a parser nor a tree entry ends the parse. The stop test that
            // follows is needed because expandCounts may just have recorded a fault and returned a
            // shortened list.
            if (!parser)
                recordKernelError("selector_error", "unrecognized type " + type.asString() + ".");
            else if (!isStopped())
                candidate = (this->*parser)(type.asString(), node, parent, offset);
        } else {
            candidate = type;
        }

        if (!isStopped()) {
            // Anything but a dictionary is final and is returned as it is, such as the null from
            // parseType_dummy.
            if (!candidate.isDictionary()) {
                result = candidate;
            } else if (checkParameters(candidate, definedTree, offset) && !isStopped()) {
                // The kind of "type" decides what happens next: a field list is parsed as a
                // record, a type name with a value is a finished value or a constant, and a type
                // name alone is parsed one level deeper with this candidate as its node. An entry
                // holding just the type "short" is thus read as a short at the same offset.
                const plat::Value& kind = candidate["type"];
                if (kind.isArray()) {
                    const plat::Value& recordName = candidate["name"];
                    // Stored before the fields are parsed, so that they can already refer to it: a
                    // record "Body" at 120 gives "Body.offset" = 120.
                    if (recordName.isString() && !recordName.asString().empty())
                        setValuesBufferObject(plat::Value(offset), recordName.asString() + ".offset");
                    result = parseRecord(kind.asArray(), definedTree, type, offset, candidate["size"]);
                } else if (kind.isString() && !candidate["value"].isNull()) {
                    result = simpleValue(candidate, type, definedTree, parent, offset);
                } else if (kind.isString()) {
                    result = valueForType(kind, candidate, definedTree, offset);
                } else {
                    result = candidate;
                }
            }
        }
    }

    // A stop takes precedence over a fault, and either one replaces whatever was parsed, at every
    // level on the way out.
    if (hasKernelBreak_)
        result = noneValue();
    else if (hasKernelError_)
        result = kernelErrorValue(type, definedTree, parent, offset);
    if (reports_ & KXOldFormatParserDelegate::DerivedValueReport)
        delegate_->oldFormatParserDidDeriveValue(*this, result, parameters);
    return result;
}

// Parses the fields in order and keeps `running` at the end of the last one. With base 100, a
// field of size 2 starts at 100, one with offset 8 and size 4 starts at 108, and a following field
// without an offset starts at 112.
plat::Value KXOldFormatParser::parseRecord(const plat::Array& fields, const plat::Value& parent,
    const plat::Value& typeName, int64_t base, const plat::Value& fullSize)
{
    int64_t running = base;
    plat::Array collected;
    for (const plat::Value& field : fields) {
        if (isStopped()) break;
        int64_t fieldOffset = intEvaluate(field["offset"]);
        // Evaluated before the field is parsed, so a size given by name sees only values stored
        // earlier. A negative result means unknown, and the size of the parsed value is used
        // instead.
        int64_t size = intEvaluate(field["size"]);
        int64_t start = fieldOffset >= 0 ? base + fieldOffset : running;
        const plat::Value& fieldType = field["type"];
        plat::Value parsed
            = valueForType(fieldType.isArray() ? plat::Value("subType") : fieldType, field, parent, start);
        // This has to come before the move below, which empties `parsed`.
        if (size < 0) size = parsed["size"].asInt();
        if (isCollectParserValues_) collected.push_back(std::move(parsed));
        running = start + size;
    }
    // Evaluated after the fields, so the record's size may refer to something they stored. Without
    // a positive size, the distance from the base to the end of the last field is used: 12 if that
    // field ended at 112 and the base is 100.
    int64_t recordSize = intEvaluate(fullSize);
    if (recordSize <= 0) recordSize = running - base;
    // When values are not collected the list is empty but still present, so the type and size are
    // kept; an enclosing record needs the size to find its next field.
    return parametersDictionaryWithValue(
        plat::Value(std::move(collected)), parent["name"], typeName, plat::Value(recordSize));
}

// Stores a finished value in the buffer and then reports it, in that order, so the delegate can
// already read it there. A field "width" under "frame" goes to "frame.type.width", and the next
// record with the same names overwrites it. Arrays and dictionaries are returned without being
// stored or reported.
plat::Value KXOldFormatParser::simpleValue(const plat::Value& candidate, const plat::Value& type,
    const plat::Value& definedTree, const plat::Value& parent, int64_t offset)
{
    const plat::Value& value = candidate["value"];
    if (value.isArray() || value.isDictionary()) return candidate;
    const std::string name = nameOf(definedTree);
    const std::string parentName = nameOf(parent);
    setValuesBufferObject(value, parentName + ".type." + name);
    if (reports_ & KXOldFormatParserDelegate::SimpleValueReport) {
        plat::Dictionary parameters;
        // A lambda, so that its early returns end only the filling; the report is still sent with
        // the parameters gathered so far.
        auto fill = [&] {
            if (isCollectParserValues_) parameters.set("valueParameter", candidate);
            parameters.set("complexTypeParameter", type);
            if (definedTree.isNull()) return;
            parameters.set("definedTreeParameter", definedTree);
            if (parent.isNull()) return;
            parameters.set("parentParameter", parent);
            parameters.set("offsetParameter", plat::Value(offset));
        };
        fill();
        delegate_->oldFormatParserDidDeriveSimpleValue(
            *this, value, name, parentName, plat::Value(std::move(parameters)));
    }
    return candidate;
}

// The reference points into the buffer and sees later writes to the key. It must not be kept
// across a write of null, which erases the entry.
const plat::Value& KXOldFormatParser::valuesBufferObjectForKey(const std::string& key) const
{
    auto found = valuesBuffer_.find(key);
    return found == valuesBuffer_.end() ? plat::Value::null() : found->second;
}

void KXOldFormatParser::setValuesBufferObject(const plat::Value& value, const std::string& key)
{
    // Raw data is neither stored nor reported unless it was asked for, and an earlier value under
    // the key stays in place.
    if (value.isData() && !isDataSavedToValuesBuffer_) return;
    // The report comes before the write, so a delegate that looks up the key during it finds the
    // previous value.
    if (reports_ & KXOldFormatParserDelegate::BufferWriteReport)
        delegate_->oldFormatParserDidWriteInBufferValue(*this, value, key);
    if (value.isNull())
        valuesBuffer_.erase(key);
    else
        valuesBuffer_[key] = value;
}

plat::Dictionary KXOldFormatParser::valuesBuffer() const
{
    std::vector<plat::Dictionary::Entry> entries(valuesBuffer_.begin(), valuesBuffer_.end());
    return plat::Dictionary::fromEntries(std::move(entries));
}

std::vector<std::string> KXOldFormatParser::valuesBufferKeys() const
{
    std::vector<std::string> keys;
    keys.reserve(valuesBuffer_.size());
    for (const auto& entry : valuesBuffer_) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

plat::Dictionary KXOldFormatParser::valuesBufferForSave() const
{
    std::vector<plat::Dictionary::Entry> entries;
    for (const auto& [key, value] : valuesBuffer_) {
        if (key.find('~') != std::string::npos) continue;
        // Images, colours and the objects of the recreation are not property-list values.
        if (value.isObject()) continue;
        entries.emplace_back(key, value);
    }
    return plat::Dictionary::fromEntries(std::move(entries));
}

// Keeps the low 32 bits and reads them as signed, so a stored 4294967295 becomes -1, the same
// answer as for an absent entry. Names are followed one step only: a buffer entry that is itself a
// string gives -1.
int32_t KXOldFormatParser::intEvaluate(const plat::Value& entry) const
{
    if (entry.isString()) {
        const plat::Value& found = valuesBufferObjectForKey(entry.asString());
        if (!found.isNumber()) return -1;
        return int32_t(uint32_t(uint64_t(found.asInt())));
    }
    if (entry.isNumber()) return int32_t(uint32_t(uint64_t(entry.asInt())));
    return -1;
}

const uint8_t* KXOldFormatParser::bytesAt(int64_t offset, int64_t length)
{
    // The length is compared with the room left, since adding offset and length could overflow.
    // With 100 bytes, offset 96 and length 4 pass while length 5 is a fault; offset 100 with
    // length 0 also passes.
    if (offset < 0 || length < 0 || offset > dataLength_ || length > dataLength_ - offset) {
        recordKernelError("data_error", "data range outside the data.");
        return nullptr;
    }
    // The pointer belongs to data_ and must not be used after setData().
    return data_.bytes() + offset;
}

// A range outside the file gives null with the fault already recorded, while a length of 0 inside
// it gives empty data.
plat::Value KXOldFormatParser::bodyData(int64_t offset, int64_t length)
{
    const uint8_t* bytes = bytesAt(offset, length);
    if (!bytes) return plat::Value();
    return plat::Value(plat::Data(bytes, size_t(length)));
}

// Tests one bit of the flags: 0x0300 gives 1 and 0x0100 gives 0. An absent key evaluates to -1, in
// which every bit is set, and so gives 1.
int KXOldFormatParser::padOf(const std::string& flagsKey) const { return (intForKey(flagsKey) & 0x0200) ? 1 : 0; }

// Going back through valueForType gives the nested type the same depth limit, checks and reports
// as any other node.
plat::Value KXOldFormatParser::parseNamedType(
    const std::string& type, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    return valueForType(plat::Value(type), node, parent, offset);
}

void KXOldFormatParser::reportProgress(double offset)
{
    if (reports_ & KXOldFormatParserDelegate::ProgressReport)
        delegate_->oldFormatParserProgressForParseOperationDidChange(*this, offset);
}

// Handing the node back, its counts already expanded, makes valueForType find the field list under
// "type" and parse it as a record in place.
plat::Value KXOldFormatParser::parseType_subType(
    const std::string&, const plat::Value& node, const plat::Value&, int64_t)
{
    return node;
}

// The null ends the node in valueForType without a fault and without a write to the buffer.
plat::Value KXOldFormatParser::parseType_dummy(const std::string&, const plat::Value&, const plat::Value&, int64_t)
{
    return plat::Value();
}

// Only looks the type up. The entry found goes back to valueForType, which parses it at the same
// offset.
plat::Value KXOldFormatParser::parseType_ReadFromDictionary__(
    const std::string& type, const plat::Value&, const plat::Value&, int64_t)
{
    const plat::Value& entry = typesTree_[type];
    if (!entry.isNull()) return entry;
    return valuesBufferObjectForKey(type);
}

// Built-in names are tried first, so a tree entry with the same name as one of them does not
// replace its parser. A null answer becomes the "unrecognized type" fault in valueForType.
KXOldFormatParser::CustomParser KXOldFormatParser::customParserFor(const std::string& type) const
{
    using P = KXOldFormatParser;
    // Built once and shared by all parser objects, which works because member pointers are not
    // tied to an object and the table never depends on a types tree.
    static const std::unordered_map<std::string, CustomParser> parsers = [] {
        std::unordered_map<std::string, CustomParser> table {
            { "subType", &P::parseType_subType },
            { "dummy", &P::parseType_dummy },
            { "char", &P::parseType_char },
            { "unsigned_char", &P::parseType_unsigned_char },
            { "UInt8", &P::parseType_unsigned_char },
            { "short", &P::parseType_short },
            { "unsigned_short", &P::parseType_unsigned_short },
            { "long", &P::parseType_long },
            { "Fixed", &P::parseType_long },
            { "unsigned_long", &P::parseType_unsigned_long },
            { "Ptr", &P::parseType_unsigned_long },
            { "UnsignedFixed", &P::parseType_unsigned_long },
            { "chars", &P::parseType_chars },
            { "FourCharCode", &P::parseType_chars },
            { "Rect", &P::parseType_Rect },
            { "RGBColor", &P::parseType_RGBColor },
            { "ConstStr255Param", &P::parseType_ConstStr255Param },
            { "data", &P::parseType_data },
            { "extended80", &P::parseType_data },
            { "none", &P::parseType_none },
            { "vFontListCount", &P::parseType_vFontListCount },
            { "vMidiBody", &P::parseType_vIconBody },
            { "vIconBody", &P::parseType_vIconBody },
            { "vLinkTextBody", &P::parseType_vLinkTextBody },
            { "vLinkActionBody", &P::parseType_vLinkActionBody },
            { "vBlobBody", &P::parseType_vBlobBody },
            { "vButtonSoundHeaderLastPart", &P::parseType_vButtonSoundHeaderLastPart },
            { "vButtonItemSoundData", &P::parseType_vButtonItemSoundData },
            { "vCardBodyForward", &P::parseType_vCardBodyForward },
            { "vCardBody", &P::parseType_vCardBody },
            { "vCardBodyNew", &P::parseType_vCardBodyNew },
            { "vItemsNew", &P::parseType_vItemsNew },
            { "vButtonItems", &P::parseType_vButtonItems },
            { "vItems", &P::parseType_vItems },
            { "vTBItems", &P::parseType_vTBItems },
            { "vItemOfKind", &P::parseType_vItemOfKind },
            { "vItemTextStackBody", &P::parseType_vItemTextStackBody },
            { "vTBText", &P::parseType_vTBText },
            { "vButton_CONN_APPL_ITEM_body", &P::parseType_vButton_CONN_APPL_ITEM_body },
            { "vButtonItem_ANIM_STK_ITEM_body", &P::parseType_vButtonItem_ANIM_STK_ITEM_body },
        };
        // These names share one parser, which tells them apart by the type name it is given.
        // emplace would leave a name already in the table unchanged.
        for (const char* body : { "vZeroItemBody", "vItemGraphicWhole", "vItemBackgroundBody", "vItemGraphicBody",
                 "vButton_SCRIPT_ITEM_body", "vLaunchURLItemBody", "vButton_SND_RES_ITEM_body", "vButton_NBA_ITEM_body",
                 "vButton_BTN_VIDEO_ITEM_body", "vAnimFrameBody", "vButton_BTN_NEW_RGN_ITEM_body",
                 "vButton_BTN_RGN_ITEM_body", "vButton_CONN_STK_ITEM_body", "vButton_SND_DSK_ITEM_body",
                 "vButton_QT_DSK_ITEM_body" })
            table.emplace(body, &P::parseType_vItemBody);
        return table;
    }();
    // The lookup name: the type's name with every blank made an underscore ("unsigned char").
    std::string lookup = type;
    std::replace(lookup.begin(), lookup.end(), ' ', '_');
    auto found = parsers.find(lookup);
    if (found != parsers.end()) return found->second;
    if (typesTree_.isDictionary() && typesTree_.asDictionary().contains(lookup))
        return &P::parseType_ReadFromDictionary__;
    return nullptr;
}
