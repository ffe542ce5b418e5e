// Storage of nodes: the stored dictionary, reading a tree from file wrappers (lazily, level by
// level), writing it back (only what changed below the nodes that were read), the names of
// the files, and copies.
//
// A node's file is an XML property list of its dictionary. A leaf (a card object) is its file
// alone; an inner node (stack, card) is a folder holding its own file under the folder's name
// and one entry per child: "Stack.kxstack/Stack.kxstack", "Stack.kxstack/Card.kxcard/Card.kxcard",
// "Stack.kxstack/Card.kxcard/Object.kxobject".
//
// What reading does not understand is never lost: an entry that gives no node (unreadable, not
// a dictionary, a class unknown here...) stays in its folder exactly as read, is written back
// with it, and is reported as a problem of the parent (`KXNodeStorageRecord::problems`). A node
// whose order weight cannot be used is placed after the others and gets a new weight.
#include "deckcore/node/KXHypertextLinkLegacyLoader.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeStorageRecord.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXUniqueNameGenerator.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/node/NSMutableArray+KXWeightBehaviors.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The base name and extension of a node class that names neither.
constexpr const char* kDefaultBasename = "Node";
constexpr const char* kDefaultWrapperExtension = "kxnode";
// Longer weights are not made by any sequence of insertions worth keeping: a weight grows by one
// component of at most 11 characters per exhausted level.
constexpr size_t kLongestUsableWeight = 4096;

// One or more components of decimal digits joined by ".", each an unsigned 32-bit number.
bool isUsableWeight(const std::string& weight)
{
    if (weight.empty() || weight.size() > kLongestUsableWeight) return false;
    size_t start = 0;
    for (;;) {
        size_t dot = weight.find('.', start);
        size_t end = dot == std::string::npos ? weight.size() : dot;
        if (end == start) return false;
        uint64_t value = 0;
        for (size_t i = start; i < end; ++i) {
            char c = weight[i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + uint64_t(c - '0');
            if (value > 4294967295u) return false;
        }
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

// A problem with a stored file: code 259 (the file is not in a form we can read), naming it.
plat::Error storageProblem(const std::string& path, const std::string& reason)
{
    plat::Error error(plat::CocoaErrorDomain, plat::FileReadCorruptFileError,
        plat::format("The stored node \"%@\" cannot be read: %@.", { path, reason }));
    error.userInfo.set(plat::FilePathErrorKey, plat::Value(path));
    error.userInfo.set(plat::LocalizedFailureReasonKey, plat::Value(reason));
    return error;
}

// The entry of a folder that holds the node's own file: the regular file named like the folder,
// else the first regular file (in name order) with the folder's extension. Links and folders
// never count: a document's links are not followed.
std::string ownFileEntryName(const plat::FileWrapper* folder)
{
    if (!folder || !folder->isDirectory()) return {};
    std::string name = folder->preferredFilename().empty() ? folder->filename() : folder->preferredFilename();
    std::string extension = plat::filepath::extension(name);
    if (extension.empty()) return {};
    if (const plat::FileWrapper* exact = folder->fileWrapperNamed(name); exact && exact->isRegularFile()) return name;
    for (const auto& [entryName, entry] : folder->fileWrappers())
        if (entry->isRegularFile() && plat::filepath::extension(entryName) == extension) return entryName;
    return {};
}

// Where a node's files are, for the texts of problems: the place on disk when known, else the
// names from the root down.
std::string displayPathOfNode(KXNode* node)
{
    if (KXNodeStorageRecord* record = node->storageRecordIfPresent(); record && !record->diskPath.empty())
        return record->diskPath;
    std::string name = node->filename();
    if (name.empty()) name = node->fileWrapper() ? node->fileWrapper()->preferredFilename() : std::string();
    if (KXNode* parent = node->quorParent()) return displayPathOfNode(parent) + "/" + name;
    return name;
}

// Why the stored local node data did not become the node's node data, if it did not. Loading
// leaves such a node with new node data of a new identity, and saving it would lose the stored
// one for good. A node of a class that loads as another (a stored text object comes back as a
// text view) has taken what it keeps of its stored data over in its own way.
std::optional<std::string> unreadNodeData(KXNode* node, const plat::Value& dictionary)
{
    const plat::Value* stored = dictionary.asDictionary().find(KXLocalNodeDataKey);
    if (!stored || stored->isNull()) return std::nullopt;
    if (const plat::Value* nodeClassName = dictionary.asDictionary().find(EXClassNameKey);
        nodeClassName && nodeClassName->isString())
        if (const plat::Class* nodeClass = plat::Class::named(nodeClassName->asString());
            nodeClass && !node->isKindOf(*nodeClass))
            return std::nullopt;
    KXNodeData* data = node->localNodeData();
    if (stored->isDictionary())
        if (const plat::Value* name = stored->asDictionary().find(EXClassNameKey); name && name->isString()) {
            const plat::Class* cls = plat::Class::named(name->asString());
            if (!cls || !cls->isSubclassOf(KXNodeData::classObject()))
                return plat::format("its node data is of the class \"%@\", which is not a kind of node data known here",
                    { name->asString() });
            if (!data || !data->isKindOf(*cls)) return std::string("its node data could not be loaded");
            return std::nullopt;
        }
    if (!data || !stored->isDictionary()) return std::string("its node data could not be loaded");
    return std::nullopt;
}

struct NodeReading {
    plat::Ref<KXNode> node;
    std::optional<plat::Error> error; // why no node was made
    std::optional<plat::Error> weightProblem; // the node was made, but its weight is unusable
};

// Makes a node from its wrapper: reads only the node's own file. `path` names the wrapper in
// problems. A child must name a node class and have a weight; the root may leave its class to
// `receiver`.
NodeReading readNode(const plat::Class& receiver, plat::FileWrapper* wrapper, plat::Object* provider,
    const std::string& path, bool isChild)
{
    NodeReading reading;
    // The dictionary the file held, once it is known to hold one: a part that is not read still
    // has the name it was stored with, which is how the user knows it. Loading takes it over (no
    // copy is made): a failure after that point hands on the dictionary as the file held it.
    const plat::Value* stored = nullptr;
    std::optional<plat::Value> removedWeight;
    auto fail = [&](const std::string& filePath, const std::string& reason) {
        reading.error = storageProblem(filePath, reason);
        if (stored) {
            plat::Value asRead = *stored;
            if (asRead.asDictionary().contains(KXExplicitNodeDataProviderKey))
                asRead.mutableDictionary().remove(KXExplicitNodeDataProviderKey);
            if (removedWeight) asRead.mutableDictionary().set(KXQuorOrderWeightKey, *removedWeight);
            reading.error->userInfo.set(KXUnreadEntryStoredDictionaryKey, std::move(asRead));
        }
        return reading;
    };
    if (!wrapper) return fail(path, "there is nothing to read");

    const plat::FileWrapper* file = nullptr;
    std::string filePath = path;
    if (wrapper->isRegularFile()) {
        file = wrapper;
    } else if (wrapper->isDirectory()) {
        std::string own = ownFileEntryName(wrapper);
        if (own.empty()) return fail(path, "the folder holds no node file of its own");
        file = wrapper->fileWrapperNamed(own);
        filePath = path + "/" + own;
    } else {
        return fail(path, "it is a symbolic link, which is never followed");
    }

    plat::Data bytes = file->regularFileContents();
    if (bytes.empty()) return fail(filePath, "the file is empty or cannot be read");
    plat::Error plistError;
    plat::PropertyListFormat format = plat::PropertyListFormat::XML;
    plat::Value plist = plat::PropertyList::read(bytes, &format, &plistError);
    if (plist.isNull()) return fail(filePath, "it is not a property list (" + plistError.description() + ")");
    if (!plist.isDictionary())
        return fail(filePath, plat::format("it holds %s, not a dictionary", { plist.kindName() }));
    stored = &plist;
    // Saving writes XML: a node holding what XML cannot carry (a NUL character or a keyed-archive
    // UID, from a binary or old-text file) could never be saved again, not even unchanged. Such a
    // file is kept as read instead of becoming a node. What the XML reader accepts is always
    // writable as XML (it refuses NUL characters and text that is not UTF-8, reads dates from
    // their text and nests no deeper than the writer), so only the other forms are walked.
    if (format != plat::PropertyListFormat::XML && !plat::PropertyList::isValid(plist, plat::PropertyListFormat::XML)) {
        plat::Error why;
        (void)plat::PropertyList::writeXML(plist, &why);
        return fail(filePath, "it holds a value that a node file cannot store (" + why.description() + ")");
    }

    if (const plat::Value* className = plist.asDictionary().find(EXClassNameKey)) {
        if (!className->isString()) return fail(filePath, "its class name is not a string");
        const plat::Class* cls = plat::Class::named(className->asString());
        if (!cls || !cls->conformsTo(EXKeyValueCoding::protocol()) || !cls->isSubclassOf(KXNode::classObject()))
            return fail(
                filePath, plat::format("its class \"%@\" is not a kind of node known here", { className->asString() }));
    } else if (isChild) {
        return fail(filePath, "it names no class");
    }

    plat::Value dictionary = std::move(plist);
    stored = &dictionary;
    // A child's place among its siblings comes from its weight, which every stored child has.
    if (const plat::Value* weight = dictionary.asDictionary().find(KXQuorOrderWeightKey)) {
        if (!weight->isString() || !isUsableWeight(weight->asString())) {
            std::string shown = weight->isString() ? weight->asString().substr(0, 40) : std::string(weight->kindName());
            reading.weightProblem = storageProblem(
                filePath, plat::format("its order weight \"%@\" cannot be used; it is placed last", { shown }));
            removedWeight = *weight;
            dictionary.mutableDictionary().remove(KXQuorOrderWeightKey);
        }
    } else if (isChild) {
        reading.weightProblem = storageProblem(filePath, "it has no order weight; it is placed last");
    }
    if (provider) dictionary.mutableDictionary().set(KXExplicitNodeDataProviderKey, plat::Value(provider));

    std::string loadingFailure = "its values could not be loaded";
    try {
        reading.node = KXNode::nodeWithDictionaryChildrenExplicitNodeDataProviderCodingContext(
            receiver, dictionary, std::nullopt, nullptr, EXCodingContext::defaultCodingContext());
    } catch (const plat::Exception& e) {
        loadingFailure += " (" + e.reason() + ")";
    } catch (const std::exception& e) {
        loadingFailure += std::string(" (") + e.what() + ")";
    }
    if (!reading.node) {
        reading.weightProblem.reset();
        return fail(filePath, loadingFailure);
    }
    if (std::optional<std::string> why = unreadNodeData(reading.node.get(), dictionary)) {
        reading.node = nullptr;
        reading.weightProblem.reset();
        return fail(filePath, *why);
    }
    // A leaf written back would be a file: the folder's other entries would be lost.
    if (wrapper->isDirectory() && reading.node->isLeaf()) {
        reading.node = nullptr;
        reading.weightProblem.reset();
        return fail(path,
            plat::format(
                "a %@ is stored as a single file, not as a folder", { dictionary.asDictionary()[EXClassNameKey] }));
    }

    reading.node->setFileWrapperRepresentation(wrapper);
    if (!reading.node->isLeaf())
        reading.node->storageRecord()->dictionaryAsStored
            = reading.node->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());
    return reading;
}

// The children in the order their weights give, stable, for nodes whose array order is only
// temporary.
KXNode::NodeArray childrenByWeight(KXNode* node)
{
    KXNode::NodeArray children = node->children();
    if (node->areChildrenInTemporaryOrder()) sortByQuorOrder(children);
    return children;
}

// Weights that read back into the same order: each usable and strictly greater than the one
// before. Equal weights (children set without insertion, or stored so) would reload in the order
// of their file names, so they are spread out again.
void ensureStorableOrder(KXNode* node)
{
    KXNode::NodeArray children = childrenByWeight(node);
    bool storable = true;
    for (size_t i = 0; i < children.size() && storable; ++i) {
        const std::string& weight = children[i]->quorOrderWeight();
        storable = isUsableWeight(weight)
            && (i == 0 || KXCompareQuorWeights(children[i - 1]->quorOrderWeight(), weight) < 0);
    }
    if (!storable) normalizeQuorWeight(children);
}

// Adds an entry to a folder under its preferred name (made unique among the folder's entries)
// and makes that name its preferred one, so that it keeps it at the next save.
std::string addEntry(plat::FileWrapper* folder, plat::FileWrapper* entry)
{
    std::string key = folder->addFileWrapper(plat::Ref<plat::FileWrapper>(entry));
    if (!key.empty()) entry->setPreferredFilename(key);
    return key;
}

plat::Array nodeArrayValue(const KXNode::NodeArray& nodes)
{
    plat::Array array;
    array.reserve(nodes.size());
    for (const auto& node : nodes) array.emplace_back(node);
    return array;
}

// The class-record entries of the storage: the by-name operations that the tree and the coding
// call, and the keys that loading sets.
[[maybe_unused]] const bool kStorageEntriesRegistered = [] {
    auto& cls = const_cast<plat::Class&>(KXNode::classObject());
    cls.method("loadChildrenFromFileWrapper:", &KXNode::loadChildrenFromFileWrapper);
    cls.method("uniqueBasenameForGeneration", &KXNode::uniqueBasenameForGeneration);
    cls.addMethod(plat::Sel("enumeratorForGenerator:"), plat::MethodSignature { "", 1, false },
        [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
            plat::Object* generator = args.empty() ? nullptr : args[0].asObject();
            return plat::Value(
                nodeArrayValue(static_cast<KXNode&>(self).enumeratorForGenerator(generator).allObjects()));
        });
    cls.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
        [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
            const plat::Value& dictionary = args.empty() ? plat::Value::null() : args[0];
            auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
            return plat::Value(static_cast<KXNode&>(self).initWithExtraDictionaryCodingContext(dictionary, context));
        });
    // The full dictionary's children (a collection of stored nodes).
    plat::Class::Property children;
    children.key = KXNodeChildrenKey;
    children.get = [](const plat::Object& self) {
        return plat::Value(nodeArrayValue(const_cast<KXNode&>(static_cast<const KXNode&>(self)).quorChildren()));
    };
    children.set = [](plat::Object& self, const plat::Value& value) {
        KXNode::NodeArray nodes;
        if (value.isArray())
            for (const plat::Value& item : value.asArray())
                if (KXNode* node = item.asObject<KXNode>()) nodes.emplace_back(node);
        static_cast<KXNode&>(self).setChildren(std::move(nodes));
    };
    cls.addProperty(std::move(children));
    // The older inline units (role -> unit), when a stored node reaches the generic loader.
    plat::Class::Property units;
    units.key = KXNodeUnitsKey;
    units.get = [](const plat::Object& self) {
        auto& node = const_cast<KXNode&>(static_cast<const KXNode&>(self));
        plat::Dictionary byRole;
        for (const std::string& role : node.unitRoleEnumerator())
            if (KXNodeUnit* unit = node.unitForRole(role)) byRole.set(role, plat::Value(unit));
        return plat::Value(std::move(byRole));
    };
    units.set = [](plat::Object& self, const plat::Value& value) {
        if (!value.isDictionary()) return;
        for (const auto& [role, unit] : value.asDictionary())
            if (KXNodeUnit* u = unit.asObject<KXNodeUnit>()) static_cast<KXNode&>(self).injectUnitForRole(u, role);
    };
    cls.addProperty(std::move(units));
    return true;
}();

} // namespace

// MARK: Record

KXNodeStorageRecord* KXNode::storageRecord()
{
    if (!storageRecord_) storageRecord_ = plat::make<KXNodeStorageRecord>();
    return static_cast<KXNodeStorageRecord*>(storageRecord_.get());
}

KXNodeStorageRecord* KXNode::storageRecordIfPresent() const
{
    return static_cast<KXNodeStorageRecord*>(storageRecord_.get());
}

// MARK: Dictionary form

plat::Value KXNode::extraDictionaryRepresentationWithCodingContext(const EXCodingContext* context) const
{
    if (!context) context = EXCodingContext::defaultCodingContext();
    auto* self = const_cast<KXNode*>(this);
    self->initializeNodeIfNeeded();
    plat::Value dictionary = ::extraDictionaryRepresentationWithCodingContext(this, context);
    if (units_.empty() || !dictionary.isDictionary()) return dictionary;

    // Units that the provider knows by UID (the shared units of card groups) are written by
    // reference only: the card-group controller stores them.
    auto* provider = dynamic_cast<KXNodeDataProvider*>(self->nodeDataProvider());
    const bool saveLocally = context->boolOption(KXCodingOptionSaveNodeUnitsLocally);
    plat::Dictionary unitUIDs, units;
    for (const auto& [role, proxy] : units_) {
        auto* unit = plat::objectCast<KXNodeUnit>(proxy->object());
        if (!unit || !unit->UID()) continue;
        std::string uid = unit->UID()->stringValue();
        if (uid.empty()) continue;
        unitUIDs.set(role, plat::Value(uid));
        if (saveLocally || !provider || !provider->nodeUnitWithUID(unit->UID())) {
            plat::Value stored = ::extraDictionaryRepresentationWithCodingContext(unit, context);
            if (!stored.isNull()) units.set(uid, std::move(stored));
        }
    }
    dictionary.mutableDictionary().set(KXNodeUnitUIDsKey, plat::Value(std::move(unitUIDs)));
    dictionary.mutableDictionary().set(KXNodeUnitsKey, plat::Value(std::move(units)));
    return dictionary;
}

namespace {

plat::Ref<KXNodeUnit> unitFromDictionary(const plat::Value& stored)
{
    try {
        return plat::objectCast<KXNodeUnit>(objectWithExtraDictionary(plat::Object::classObject(), stored));
    } catch (const plat::Exception& e) {
        plat::log(plat::format("A stored node unit cannot be made: %@", { e.reason() }));
        return {};
    }
}

// Loads the stored units of a node: the older inline form (role -> unit dictionary) and the form
// by UID ("unitUIDs": role -> UID text, "units": UID text -> unit dictionary), the size unit
// first. A unit that cannot be made, a UID that is not one, or one the provider does not know
// leaves the role's default unit in place.
void loadStoredUnits(KXNode* node, const plat::Value& inlineUnits, const plat::Value& unitUIDs,
    const plat::Value& units, const EXCodingContext* context)
{
    auto loadInPlace = [&](const std::string& role, const plat::Value& stored) {
        if (KXNodeUnit* present = node->unitForRole(role)) {
            try {
                ::loadExtraDictionaryRepresentationWithCodingContext(present, stored, context);
            } catch (const plat::Exception& e) {
                plat::log(plat::format("The stored unit \"%@\" cannot be loaded: %@", { role, e.reason() }));
            }
        }
    };
    if (inlineUnits.isDictionary()) {
        for (const auto& [role, stored] : inlineUnits.asDictionary()) {
            if (!stored.isDictionary()) continue;
            if (stored.asDictionary().contains(EXClassNameKey)) {
                if (plat::Ref<KXNodeUnit> unit = unitFromDictionary(stored)) node->injectUnitForRole(unit.get(), role);
            } else {
                loadInPlace(role, stored);
            }
        }
    }
    if (!unitUIDs.isDictionary()) return;
    std::vector<std::string> roles = unitUIDs.asDictionary().keys();
    if (auto size = std::find(roles.begin(), roles.end(), KXSizeUnitRole); size != roles.end())
        std::rotate(roles.begin(), size, size + 1);
    const plat::Dictionary* byUID = units.isDictionary() ? &units.asDictionary() : nullptr;
    for (const std::string& role : roles) {
        const plat::Value& uid = unitUIDs.asDictionary()[role];
        if (!uid.isString()) continue;
        const plat::Value* stored = byUID ? byUID->find(uid.asString()) : nullptr;
        if (stored && stored->isDictionary()) {
            if (stored->asDictionary().contains(EXClassNameKey)) {
                if (plat::Ref<KXNodeUnit> unit = unitFromDictionary(*stored)) node->injectUnitForRole(unit.get(), role);
            } else {
                loadInPlace(role, *stored);
            }
            continue;
        }
        if (stored) continue;
        plat::Ref<KXUID> parsed = KXUID::UIDWithString(uid.asString());
        if (!parsed) continue;
        if (auto* provider = dynamic_cast<KXNodeDataProvider*>(node->nodeDataProvider()))
            if (KXNodeUnit* unit = provider->nodeUnitWithUID(parsed.get())) node->injectUnitForRole(unit, role);
    }
}

// The dictionary without what the node loads itself (units) and what is never stored (the
// provider); the units are loaded on the way.
plat::Value loadUnitsAndAnswerRest(KXNode* node, const plat::Value& dictionary, const EXCodingContext* context)
{
    static const std::string inlineKey = extraKeyForCollection(KXNodeUnitsKey);
    const plat::Dictionary& d = dictionary.asDictionary();
    plat::Value inlineUnits, unitUIDs, units;
    bool anyTaken = d.contains(KXExplicitNodeDataProviderKey);
    if (const plat::Value* v = d.find(inlineKey)) inlineUnits = *v, anyTaken = true;
    if (const plat::Value* v = d.find(KXNodeUnitUIDsKey)) unitUIDs = *v, anyTaken = true;
    if (const plat::Value* v = d.find(KXNodeUnitsKey)) units = *v, anyTaken = true;
    // The rest shares the stored dictionary when nothing is taken out; else it is one copy of
    // the other entries.
    plat::Value rest = dictionary;
    if (anyTaken) {
        plat::Dictionary others;
        others.reserve(d.size());
        for (const auto& [key, value] : d)
            if (key != inlineKey && key != KXNodeUnitUIDsKey && key != KXNodeUnitsKey
                && key != KXExplicitNodeDataProviderKey)
                others.set(key, value);
        rest = plat::Value(std::move(others));
    }
    loadStoredUnits(node, inlineUnits, unitUIDs, units, context);
    return rest;
}

// Takes the links older documents kept in the stored local node data out of it (see
// KXHypertextLinkLegacyLoader.h); null when it holds none.
plat::Value takeLegacyHypertextLinks(plat::Value& rest)
{
    const plat::Value* found = rest.asDictionary().find(KXLocalNodeDataKey);
    if (!found || !found->isDictionary() || !found->asDictionary().contains(KXHypertextLinkContainerKey)) return {};
    plat::Value* data = rest.mutableDictionary().find(KXLocalNodeDataKey);
    plat::Value links = data->asDictionary()[KXHypertextLinkContainerKey];
    data->mutableDictionary().remove(KXHypertextLinkContainerKey);
    return links;
}

} // namespace

void KXNode::loadExtraDictionaryRepresentationWithCodingContext(
    const plat::Value& dictionary, const EXCodingContext* context)
{
    if (!context) context = EXCodingContext::defaultCodingContext();
    if (!dictionary.isDictionary()) {
        ::loadExtraDictionaryRepresentationWithCodingContext(this, dictionary, context); // raises
        return;
    }
    plat::Ref<KXNode> keep(this);
    initializeNodeIfNeeded();
    plat::Value rest = loadUnitsAndAnswerRest(this, dictionary, context);
    const plat::Value legacyLinks = takeLegacyHypertextLinks(rest);
    willLoadExtraDictionaryRepresentation(rest.mutableDictionary(), context);
    ::loadExtraDictionaryRepresentationWithCodingContext(this, rest, context);
    if (!legacyLinks.isNull()) KXLoadLegacyHypertextLinks(this, legacyLinks);
    didLoadExtraDictionaryRepresentation(context);
}

plat::Ref<plat::Object> KXNode::initWithExtraDictionaryCodingContext(
    const plat::Value& dictionary, const EXCodingContext* context)
{
    if (!context) context = EXCodingContext::defaultCodingContext();
    plat::Ref<KXNode> keep(this);
    if (!dictionary.isDictionary()) {
        initializeNodeIfNeeded();
        return ::initWithExtraDictionaryCodingContext(this, dictionary, context);
    }
    // The node data comes first: with a provider and a shared UID, the node never makes local
    // node data of its own.
    const plat::Dictionary& d = dictionary.asDictionary();
    plat::Object* provider = d[KXExplicitNodeDataProviderKey].asObject();
    plat::Ref<KXUID> uid;
    const plat::Value& storedUID = d[KXSharedNodeDataUIDKey];
    if (KXUID* given = storedUID.asObject<KXUID>()) {
        uid = given;
    } else if (storedUID.isDictionary()) {
        try {
            uid = objectWithExtraDictionary<KXUID>(storedUID);
        } catch (const plat::Exception&) {
        }
    } else if (storedUID.isString()) {
        uid = KXUID::UIDWithString(storedUID.asString());
    }
    if (!initialized_ && (provider || uid))
        initWithExplicitNodeDataProviderSharedNodeDataUID(provider, uid.get());
    else
        initializeNodeIfNeeded();

    // Units by role first, then the generic loading of the other keys.
    plat::Value rest = loadUnitsAndAnswerRest(this, dictionary, context);
    const plat::Value legacyLinks = takeLegacyHypertextLinks(rest);
    willLoadExtraDictionaryRepresentation(rest.mutableDictionary(), context);
    plat::Ref<plat::Object> made = ::initWithExtraDictionaryCodingContext(this, rest, context);
    auto* node = plat::objectCast<KXNode>(made.get());
    if (node && !legacyLinks.isNull()) KXLoadLegacyHypertextLinks(node, legacyLinks);
    if (node) node->didLoadExtraDictionaryRepresentation(context);
    return made;
}

plat::Value KXNode::fullDictionaryRepresentation() const { return fullDictionaryRepresentationWithAllNodeUnits(true); }

plat::Value KXNode::fullDictionaryRepresentationWithAllNodeUnits(bool allNodeUnits) const
{
    plat::Dictionary options;
    options.set(KXCodingOptionSaveNodeUnitsLocally, plat::Value(allNodeUnits));
    plat::Ref<EXCodingContext> context
        = EXCodingContext::codingContextWithOperation(EXDefaultCodingOperation, false, std::move(options));
    plat::Value dictionary = extraDictionaryRepresentationWithCodingContext(context.get());
    if (!dictionary.isDictionary()) return dictionary;
    // The direct children only: each child's entry holds its own dictionary, not its children.
    plat::Array children;
    for (const auto& child : const_cast<KXNode*>(this)->children()) {
        plat::Value stored = child->extraDictionaryRepresentationWithCodingContext(context.get());
        if (!stored.isNull()) children.push_back(std::move(stored));
    }
    dictionary.mutableDictionary().set(extraKeyForCollection(KXNodeChildrenKey), plat::Value(std::move(children)));
    return dictionary;
}

// MARK: Factories

plat::Ref<KXNode> KXNode::nodeWithDictionary(const plat::Class& receiver, const plat::Value& dictionary)
{
    return nodeWithDictionaryChildrenExplicitNodeDataProviderCodingContext(
        receiver, dictionary, std::nullopt, nullptr, EXCodingContext::defaultCodingContext());
}

plat::Ref<KXNode> KXNode::nodeWithDictionaryExplicitNodeDataProvider(
    const plat::Class& receiver, const plat::Value& dictionary, plat::Object* provider)
{
    return nodeWithDictionaryChildrenExplicitNodeDataProviderCodingContext(
        receiver, dictionary, std::nullopt, provider, EXCodingContext::defaultCodingContext());
}

plat::Ref<KXNode> KXNode::nodeWithDictionaryChildren(
    const plat::Class& receiver, const plat::Value& dictionary, std::optional<NodeArray> children)
{
    return nodeWithDictionaryChildrenExplicitNodeDataProviderCodingContext(
        receiver, dictionary, std::move(children), nullptr, EXCodingContext::defaultCodingContext());
}

plat::Ref<KXNode> KXNode::nodeWithDictionaryChildrenExplicitNodeDataProviderCodingContext(const plat::Class& receiver,
    const plat::Value& dictionary, std::optional<NodeArray> children, plat::Object* provider,
    const EXCodingContext* context)
{
    plat::Value stored = dictionary;
    if (provider) {
        if (!stored.isDictionary()) stored = plat::Value(plat::Dictionary());
        stored.mutableDictionary().set(KXExplicitNodeDataProviderKey, plat::Value(provider));
    }
    plat::Ref<KXNode> node
        = plat::objectCast<KXNode>(objectWithExtraDictionaryCodingContext(receiver, stored, context));
    if (!node) return {};
    node->initializeNodeIfNeeded();
    if (children) node->setChildren(std::move(children));
    return node;
}

plat::Ref<KXNode> KXNode::nodeWithFileWrapperExplicitNodeDataProvider(
    const plat::Class& receiver, plat::FileWrapper* wrapper, plat::Object* provider)
{
    return rootNodeWithFileWrapperExplicitNodeDataProviderError(receiver, wrapper, provider, nullptr);
}

plat::Ref<KXNode> KXNode::rootNodeWithFileWrapperExplicitNodeDataProviderError(
    const plat::Class& receiver, plat::FileWrapper* wrapper, plat::Object* provider, plat::Error* error)
{
    plat::AutoreleasePool pool;
    std::string name;
    if (wrapper) name = wrapper->filename().empty() ? wrapper->preferredFilename() : wrapper->filename();
    // A root that cannot be read is no node at all: a stack made of defaults in its place would
    // overwrite the stored one at the next save.
    NodeReading reading = readNode(receiver, wrapper, provider, name, false);
    if (!reading.node) {
        plat::log(reading.error->description());
        plat::setError(error, *reading.error);
        return {};
    }
    return reading.node;
}

// MARK: Files

std::string KXNode::wrapperExtension() const { return kDefaultWrapperExtension; }

std::string KXNode::childWrapperExtension() const { return wrapperExtension(); }

void KXNode::setFileWrapper(plat::FileWrapper* wrapper)
{
    if (wrapper == fileWrapper_.get()) return;
    plat::Ref<plat::FileWrapper> keep(wrapper);
    if (wrapper) {
        if (wrapper->preferredFilename().empty()) wrapper->setPreferredFilename(preferredFilename());
        if (wrapper->filename().empty()) wrapper->setFilename(filename());
    }
    fileWrapper_ = wrapper;
    if (KXNodeStorageRecord* record = storageRecordIfPresent()) record->diskPath.clear();
}

void KXNode::setFileWrapperRepresentation(plat::FileWrapper* wrapper)
{
    if (wrapper == fileWrapper_.get()) return;
    plat::Ref<KXNode> keep(this);
    setFileWrapper(wrapper);
    // The children are read again from the new wrapper when next asked for.
    if (areChildrenLoaded()) setChildren(std::nullopt);
    childCountWasCalculated_ = false;
    if (KXNodeStorageRecord* record = storageRecordIfPresent()) {
        record->keptEntryNames.clear();
        record->problems.clear();
        record->dictionaryAsStored.reset();
        record->leafFileAsWritten = nullptr;
    }
}

void KXNode::loadChildrenFromFileWrapper(plat::FileWrapper* wrapper)
{
    if (!wrapper || !wrapper->isDirectory()) return;
    plat::Ref<KXNode> keep(this);
    plat::Ref<plat::FileWrapper> folder(wrapper);
    KXNodeStorageRecord* record = storageRecord();
    record->keptEntryNames.clear();
    record->problems.clear();

    const std::string childExtension = childWrapperExtension();
    const std::string ownName = ownFileEntryName(folder.get());
    plat::Object* provider = nodeDataProvider();
    const std::string path = displayPathOfNode(this);
    // The entries are taken from a copy: reading never changes the folder, but it stays safe if
    // a class's loading did.
    const std::map<std::string, plat::Ref<plat::FileWrapper>> entries = folder->fileWrappers();

    NodeArray placed, unplaced;
    for (const auto& [name, entry] : entries) {
        if (name == ownName || plat::filepath::extension(name) != childExtension) continue;
        NodeReading reading = readNode(KXNode::classObject(), entry.get(), provider, path + "/" + name, true);
        if (!reading.node) {
            plat::log(reading.error->description() + " It is kept as it is.");
            reading.error->userInfo.set(KXUnreadEntryNameKey, plat::Value(name));
            record->keptEntryNames.insert(name);
            record->problems.push_back(std::move(*reading.error));
            continue;
        }
        if (!record->diskPath.empty()) {
            KXNodeStorageRecord* childRecord = reading.node->storageRecord();
            childRecord->diskPath = record->diskPath + "/" + name;
            childRecord->diskGeneration = record->diskGeneration;
        }
        if (reading.weightProblem) {
            plat::log(reading.weightProblem->description());
            record->problems.push_back(std::move(*reading.weightProblem));
            unplaced.push_back(std::move(reading.node));
        } else {
            placed.push_back(std::move(reading.node));
        }
    }
    // Equal weights keep the order of the entries' names.
    sortByQuorOrder(placed);
    for (auto& node : unplaced) {
        std::optional<std::string> last;
        if (!placed.empty()) last = placed.back()->quorOrderWeight();
        node->setQuorOrderWeight(quorWeightBetweenWeights(last, std::nullopt));
        placed.push_back(std::move(node));
    }
    setChildren(std::move(placed));
    didLoadChildrenFromFileWrapper();
}

uint32_t KXNode::childrenCountFromWrapper()
{
    // Children loaded since count as they stand now.
    if (areChildrenLoaded()) return uint32_t(quorCount());
    if (!childCountWasCalculated_) {
        if (fileWrapper_ && fileWrapper_->isDirectory()) {
            const std::string childExtension = childWrapperExtension();
            const std::string ownName = ownFileEntryName(fileWrapper_.get());
            uint32_t count = 0;
            for (const auto& [name, entry] : fileWrapper_->fileWrappers())
                if (name != ownName && plat::filepath::extension(name) == childExtension) ++count;
            childrenCountFromWrapper_ = count;
        } else {
            childrenCountFromWrapper_ = uint32_t(quorCount());
        }
        childCountWasCalculated_ = true;
    }
    return childrenCountFromWrapper_;
}

std::string KXNode::filename() const { return fileWrapper_ ? fileWrapper_->filename() : std::string(); }

std::string KXNode::preferredFilename()
{
    if (fileWrapper_ && !fileWrapper_->preferredFilename().empty()) return fileWrapper_->preferredFilename();
    return defaultFilename();
}

std::string KXNode::defaultFilename() { return uniqueBasename() + "." + wrapperExtension(); }

std::string KXNode::uniqueBasename()
{
    if (uniqueBasename_) return *uniqueBasename_;
    std::string name;
    if (parent_) {
        name = parent_->uniqueBasenameForChild(this);
    } else {
        name = basename();
        if (name.empty()) name = kDefaultBasename;
    }
    uniqueBasename_ = name;
    return name;
}

void KXNode::setUniqueBasename(const std::string& basename)
{
    if (basename.empty())
        uniqueBasename_.reset();
    else
        uniqueBasename_ = basename;
}

std::string KXNode::uniqueBasenameForChild(KXNode* child)
{
    if (!child) return {};
    if (!filenameGenerator_) {
        auto generator = plat::make<KXUniqueNameGenerator>();
        // The generator lives in the node: it may hold the node without retaining it.
        generator->initWithNamedItems([this](const KXUniqueNameGenerator::NameVisitor& visit) {
            // Every child's name each time a child is named: kept to a loop over the children.
            for (const auto& child : enumeratorForGenerator(nullptr))
                visit(child.get(), child->uniqueBasenameForGeneration());
        });
        // Entries of the folder with the children's extension that belong to no child (kept
        // entries, the node's own file when it shares the extension, children removed since the
        // last save) keep their names.
        generator->setReservedNamePredicate([this](const std::string& candidate) {
            plat::FileWrapper* folder = fileWrapper_.get();
            if (!folder || !folder->isDirectory()) return false;
            plat::FileWrapper* entry = folder->fileWrapperNamed(candidate + "." + childWrapperExtension());
            if (!entry) return false;
            if (children_)
                for (const auto& child : *children_)
                    if (child->fileWrapper() == entry) return false;
            return true;
        });
        filenameGenerator_ = generator;
    }
    std::string base = child->basename();
    if (base.empty()) base = kDefaultBasename;
    return static_cast<KXUniqueNameGenerator*>(filenameGenerator_.get())
        ->uniqueNameOmittingItemIdenticalTo(base, child);
}

std::string KXNode::uniqueBasenameForGeneration()
{
    if (uniqueBasename_) return *uniqueBasename_;
    if (!fileWrapper_) return {};
    std::string name = fileWrapper_->filename().empty() ? fileWrapper_->preferredFilename() : fileWrapper_->filename();
    return plat::filepath::deletingExtension(name);
}

KXNodeEnumerator KXNode::enumeratorForGenerator(plat::Object*) { return quorReverseEnumerator(); }

plat::FileWrapper* KXNode::originalAttributesWrapper()
{
    if (!fileWrapper_) return nullptr;
    if (!fileWrapper_->isDirectory()) return fileWrapper_.get();
    std::string own = ownFileEntryName(fileWrapper_.get());
    return own.empty() ? nullptr : fileWrapper_->fileWrapperNamed(own);
}

// MARK: Writing

plat::FileWrapper* KXNode::fileWrapperRepresentation()
{
    constexpr size_t kLargestKeptText = 1 << 20;
    plat::Ref<KXNode> keep(this);
    KXNodeStorageRecord* record = storageRecord();
    record->writingProblem.reset();
    plat::Value dictionary = extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());
    if (dictionary.isNull()) return fileWrapper_.get();

    // An inner node whose children were never loaded: its folder stays exactly as read, and
    // only its own file is rewritten, when its attributes changed since it was read.
    if (fileWrapper_ && !isLeaf() && !areChildrenLoaded()) {
        if (!record->dictionaryAsStored || *record->dictionaryAsStored == dictionary) return fileWrapper_.get();
    }

    plat::Error error;
    plat::Data contents;
    if (isLeaf()) {
        // Most leaves of a large stack have not changed since the last save: the text is made in
        // one buffer, and a leaf whose file written then holds the same text keeps that file.
        thread_local std::string text;
        bool unchanged = false;
        if (plat::PropertyList::writeXML(dictionary, text, &error)) {
            unchanged = fileWrapper_ && fileWrapper_ == record->leafFileAsWritten
                && fileWrapper_->regularFileContents().view() == text;
            if (!unchanged) contents = plat::Data(std::string_view(text));
        }
        // A leaf holding large data does not leave its size behind in the buffer.
        if (text.capacity() > kLargestKeptText) std::string().swap(text);
        if (unchanged) return fileWrapper_.get();
    } else {
        contents = plat::PropertyList::writeXML(dictionary, &error);
    }
    if (contents.empty()) {
        // Nothing is replaced: what was stored before stays, and the save reports the problem.
        std::string path = displayPathOfNode(this);
        plat::Error problem(plat::CocoaErrorDomain, plat::FileWriteUnknownError,
            plat::format("The node \"%@\" cannot be stored: %@", { path, error.description() }));
        problem.userInfo.set(plat::FilePathErrorKey, plat::Value(path));
        plat::log(problem.description());
        record->writingProblem = std::move(problem);
        return fileWrapper_.get();
    }
    plat::Ref<plat::FileWrapper> file = plat::FileWrapper::regularFileWithContents(std::move(contents));

    if (isLeaf()) {
        setFileWrapper(file.get());
        record->leafFileAsWritten = std::move(file);
        return fileWrapper_.get();
    }

    if (fileWrapper_ && !areChildrenLoaded()) {
        // A folder: its own file is replaced, the entries stay as read.
        if (fileWrapper_->isDirectory()) {
            if (file->preferredFilename().empty()) file->setPreferredFilename(preferredFilename());
            if (plat::FileWrapper* own = originalAttributesWrapper()) fileWrapper_->removeFileWrapper(own);
            fileWrapper_->addFileWrapper(file);
            record->diskPath.clear();
        } else {
            setFileWrapper(file.get());
        }
        record->dictionaryAsStored = std::move(dictionary);
        return fileWrapper_.get();
    }

    ensureStorableOrder(this);
    const std::string childExtension = childWrapperExtension();

    if (!fileWrapper_ || !fileWrapper_->isDirectory()) {
        // A new folder holding the node's file under the node's name, then every child.
        std::string name = preferredFilename();
        file->setPreferredFilename(name);
        plat::Ref<plat::FileWrapper> folder = plat::FileWrapper::directoryWithFileWrappers({});
        folder->setPreferredFilename(name);
        folder->addFileWrapper(file);
        setFileWrapper(folder.get());
        for (const auto& child : NodeArray(children())) {
            if (child->isTemporary()) continue;
            if (plat::FileWrapper* written = child->fileWrapperRepresentation()) addEntry(folder.get(), written);
        }
        record->keptEntryNames.clear();
        record->dictionaryAsStored = std::move(dictionary);
        return fileWrapper_.get();
    }

    plat::Ref<plat::FileWrapper> folder = fileWrapper_;
    const NodeArray children = this->children();
    auto isOld = [](const plat::Ref<KXNode>& child) {
        return child->fileWrapper() && !child->fileWrapper()->filename().empty();
    };
    const std::string ownName = ownFileEntryName(folder.get());

    // Removed children: entries with the children's extension that no child claims any more
    // (entries kept because they gave no node stay).
    std::unordered_set<std::string> oldNames;
    for (const auto& child : children)
        if (isOld(child)) oldNames.insert(child->filename());
    std::vector<plat::Ref<plat::FileWrapper>> removed;
    for (const auto& [name, entry] : folder->fileWrappers())
        if (name != ownName && plat::filepath::extension(name) == childExtension && !oldNames.contains(name)
            && !record->keptEntryNames.contains(name))
            removed.push_back(entry);
    for (const auto& entry : removed) {
        KXLoadLazilyReadContents(entry.get());
        folder->removeFileWrapper(entry.get());
    }

    // The node's own file.
    if (file->preferredFilename().empty()) file->setPreferredFilename(preferredFilename());
    if (file->filename().empty()) file->setFilename(filename());
    if (!ownName.empty())
        if (plat::FileWrapper* own = folder->fileWrapperNamed(ownName)) folder->removeFileWrapper(own);
    folder->addFileWrapper(file);

    // Existing children: each one's entry is replaced by what it writes now. Two children that
    // carry the same file name (one brought back by undo after another took its name) both stay:
    // the second is stored under a name of its own.
    // A child that writes the very entry it has under the name that entry prefers stays where it
    // is: taking it out and putting it back (a scan of the folder each) would give the same.
    std::unordered_set<std::string> claimed;
    for (const auto& child : children) {
        if (!isOld(child)) continue;
        const std::string name = child->filename();
        plat::Ref<plat::FileWrapper> entry;
        if (!claimed.contains(name) && !record->keptEntryNames.contains(name)) entry = folder->fileWrapperNamed(name);
        const bool entryIsTheChilds = entry && entry.get() == child->fileWrapper();
        plat::Ref<plat::FileWrapper> written;
        if (!child->isTemporary()) {
            written = child->fileWrapperRepresentation();
            if (written && written == entry && entryIsTheChilds && written->preferredFilename() == name) {
                claimed.insert(name);
                continue;
            }
        }
        if (entry) {
            if (!entryIsTheChilds) KXLoadLazilyReadContents(entry.get());
            folder->removeFileWrapper(entry.get());
        }
        if (written) claimed.insert(addEntry(folder.get(), written.get()));
    }

    // Added children.
    for (const auto& child : children) {
        if (isOld(child) || child->isTemporary()) continue;
        if (plat::Ref<plat::FileWrapper> written(child->fileWrapperRepresentation()); written)
            addEntry(folder.get(), written.get());
    }

    record->diskPath.clear();
    record->dictionaryAsStored = std::move(dictionary);
    return fileWrapper_.get();
}

// MARK: Copies and comparison

plat::Ref<plat::Object> KXNode::copyObject() const
{
    auto* self = const_cast<KXNode*>(this);
    plat::Ref<KXNode> keep(self);
    plat::Ref<EXCodingContext> context = EXCodingContext::codingContextWithOperation(KXCopyingCodingOperation, false);
    plat::Value dictionary = extraDictionaryRepresentationWithCodingContext(context.get());
    if (!dictionary.isDictionary()) return nullptr;
    if (plat::Object* provider = self->nodeDataProvider())
        dictionary.mutableDictionary().set(KXExplicitNodeDataProviderKey, plat::Value(provider));
    std::optional<NodeArray> copies;
    if (!isLeaf()) {
        NodeArray children = self->children();
        if (!children.empty()) {
            copies.emplace();
            for (const auto& child : children)
                if (plat::Ref<KXNode> copy = plat::objectCast<KXNode>(child->copyObject()))
                    copies->push_back(std::move(copy));
        }
    }
    plat::Ref<KXNode> copy = nodeWithDictionaryChildrenExplicitNodeDataProviderCodingContext(
        isa(), dictionary, std::move(copies), nullptr, context.get());
    return copy;
}

namespace {

KXUID* objectUIDOf(KXNode* node)
{
    auto* attributes = plat::query<KXObjectAttributes>(node->queryQuorInterface(KXObjectAttributes::protocol()));
    return attributes ? attributes->quorUID() : nullptr;
}

// The identifiers a local copy of `node` keeps: the media it uses, and the cards of its stack
// with the objects on them, except the node's own identifier (the copy is another object; two
// cards or objects with one identifier would make references ambiguous).
std::unordered_set<std::string> identifiersKeptByLocalCopies(KXNode* node)
{
    std::unordered_set<std::string> keep;
    if (auto* media = plat::query<KXMediaCopySupport>(node->queryQuorInterface(KXMediaCopySupport::protocol())))
        for (const auto& uid : media->mediaUIDs())
            if (uid) keep.insert(uid->stringValue());
    std::string own;
    if (KXUID* uid = objectUIDOf(node)) own = uid->stringValue();
    auto* support = plat::query<KXUserObjectSupport>(node->queryQuorInterface(KXUserObjectSupport::protocol()));
    if (KXNode* stack = support ? support->stack() : nullptr) {
        plat::Ref<KXNode> keepStack(stack);
        auto add = [&](KXNode* item) {
            if (KXUID* uid = objectUIDOf(item)) {
                std::string text = uid->stringValue();
                if (text != own) keep.insert(std::move(text));
            }
        };
        for (const auto& card : stack->quorChildren()) {
            add(card.get());
            for (const auto& object : card->quorChildren()) add(object.get());
        }
    }
    return keep;
}

} // namespace

plat::Ref<KXNode> KXNode::localCopyIncludingNodeUnits(bool includingNodeUnits)
{
    return localCopyIncludingNodeUnitsCopiedLinkedObjects(includingNodeUnits, nullptr);
}

plat::Ref<KXNode> KXNode::localCopyIncludingNodeUnitsCopiedLinkedObjects(bool includingNodeUnits, plat::Array*)
{
    plat::Ref<KXNode> keep(this);
    plat::Value dictionary = fullDictionaryRepresentationWithAllNodeUnits(includingNodeUnits);
    if (!dictionary.isDictionary()) return {};
    // The copy gets identities of its own (equal identifiers replaced by the same new one, so
    // references inside the copy hold), except for what it refers to outside itself: its media
    // and the cards and objects of its stack.
    refreshQuorUIDsAndIgnoreUIDsFromSet(dictionary, identifiersKeptByLocalCopies(this));
    plat::Dictionary options;
    options.set(KXDisableClassSubstitutionCodingKey, plat::Value(true));
    plat::Ref<EXCodingContext> context
        = EXCodingContext::codingContextWithOperation(EXDefaultCodingOperation, false, std::move(options));
    return nodeWithDictionaryChildrenExplicitNodeDataProviderCodingContext(
        KXNode::classObject(), dictionary, std::nullopt, nodeDataProvider(), context.get());
}

bool KXNode::isQuorEqual(KXNode* other)
{
    if (!other) return false;
    if (other == this) return true;
    if (!other->isKindOf(isa())) return false;
    if (isTemporary() != other->isTemporary()) return false;
    NodeArray mine = quorLoadedNodeEnumerator().allObjects();
    NodeArray theirs = other->quorLoadedNodeEnumerator().allObjects();
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i)
        if (!mine[i]->isQuorEqual(theirs[i].get())) return false;
    std::vector<plat::Ref<KXNodeUnit>> myUnits = unitEnumerator();
    std::vector<plat::Ref<KXNodeUnit>> theirUnits = other->unitEnumerator();
    if (myUnits.size() != theirUnits.size()) return false;
    for (size_t i = 0; i < myUnits.size(); ++i)
        if (!myUnits[i]->isQuorEqual(theirUnits[i].get())) return false;
    return true;
}
