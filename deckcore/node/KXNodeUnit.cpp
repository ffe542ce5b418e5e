/*
 * Keeps a unit's list of host nodes and works through it to find an undo manager, announce changes
 * and decide when the unit enters or leaves a document. Comparison and copying both go through the
 * stored dictionary, so what a subclass stores takes part in both. A separate table maps
 * implementation classes to the functions that make an implementation from a node and a unit.
 */
#include "deckcore/node/KXNodeUnit.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"

#include <algorithm>
#include <unordered_map>

QUOR_DEFINE_PROTOCOL(KXNodeUnit, "KXNodeUnit")
QUOR_DEFINE_PROTOCOL(KXNodeUnitBasedQuorImplementationCreating, "KXNodeUnitBasedQuorImplementationCreating")

QUOR_DEFINE_CLASS(KXNodeUnit, "KXNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXNodeUnit(); });
    c.adopt(KXNodeUnit::protocol());
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXNodeUnit>(
        "UID", [](const KXNodeUnit& u) { return u.UID(); }, [](KXNodeUnit& u, KXUID* uid) { u.setUID(uid); });
})

KXNodeUnit::KXNodeUnit()
    : UID_(KXUID::UID())
{
}
KXNodeUnit::~KXNodeUnit() = default;

void KXNodeUnit::setUID(KXUID* uid)
{
    // A null is ignored, so the UID made by the constructor stays.
    if (uid) UID_ = uid;
}

plat::Ref<NSEProtocolSet> KXNodeUnit::attributes() const { return plat::make<NSEProtocolSet>(); }
plat::Ref<NSEProtocolSet> KXNodeUnit::implementedQuorInterfaces() const { return plat::make<NSEProtocolSet>(); }
bool KXNodeUnit::implementsQuorInterface(const plat::Protocol&) const { return false; }

bool KXNodeUnit::isServedInterface(NSEProtocolArray served, const plat::Protocol& interface)
{
    return std::any_of(
        served.begin(), served.end(), [&](const plat::Protocol* p) { return KXProtocolsEqual(p, &interface); });
}
const plat::Class* KXNodeUnit::quorImplementationClassForQuorInterface(const plat::Protocol&) const { return nullptr; }

void KXNodeUnit::registerInjectionIntoNode(KXNode* node)
{
    // A node is listed once however often it registers: a duplicate would hear each announcement
    // twice and still be listed after one ejection.
    if (node && std::find(hostNodes_.begin(), hostNodes_.end(), node) == hostNodes_.end()) hostNodes_.push_back(node);
}

void KXNodeUnit::registerEjectionFromNode(KXNode* node)
{
    auto it = std::find(hostNodes_.begin(), hostNodes_.end(), node);
    if (it != hostNodes_.end()) hostNodes_.erase(it);
}

namespace {
bool anotherHostHasSupport(const std::vector<KXNode*>& hosts, const KXNode* node)
{
    // The node itself is left out, so the answer does not depend on whether its own support is
    // still set at the time of the call.
    return std::any_of(hosts.begin(), hosts.end(), [&](KXNode* h) { return h != node && h->support(); });
}
} // namespace

void KXNodeUnit::nodeDidAddToDocument(KXNode* node)
{
    // With hosts A and B, A joining first goes through, and B joining while A has support stops
    // here.
    if (hostNodes_.empty() || anotherHostHasSupport(hostNodes_, node)) return;
    didAddToDocument();
}

void KXNodeUnit::nodeWillRemoveFromDocument(KXNode* node)
{
    // The node must still be registered here: if the last host were ejected first, the list would
    // be empty and willRemoveFromDocument would not run.
    if (hostNodes_.empty() || anotherHostHasSupport(hostNodes_, node)) return;
    willRemoveFromDocument();
}

plat::UndoManager* KXNodeUnit::undoManager() const
{
    for (KXNode* node : hostNodes_)
        if (plat::UndoManager* manager = node->undoManager()) return manager;
    return nullptr;
}

void KXNodeUnit::notifyChangeOfAttributeWithUserInfo(
    uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo)
{
    // Observers may drop the last other reference to this unit, so it is held until the loop ends.
    plat::Ref<KXNodeUnit> keep(this);
    // A host may leave (or the unit be ejected) while observers run: tell the hosts of now.
    std::vector<plat::Ref<KXNode>> hosts(hostNodes_.begin(), hostNodes_.end());
    for (const plat::Ref<KXNode>& node : hosts) {
        node->disableGroupCardObjectsNotificationPatchForNodeData();
        node->notifyChangeOfAttributeWithUserInfo(change, attribute, userInfo);
        node->enableGroupCardObjectsNotificationPatchForNodeData();
    }
}

void KXNodeUnit::notifyChangeOfAttributeSetWithUserInfo(
    uint32_t change, const NSEProtocolSet* attributes, const plat::Value& userInfo)
{
    plat::Ref<KXNodeUnit> keep(this);
    std::vector<plat::Ref<KXNode>> hosts(hostNodes_.begin(), hostNodes_.end());
    for (const plat::Ref<KXNode>& node : hosts) {
        node->disableGroupCardObjectsNotificationPatchForNodeData();
        node->notifyChangeOfAttributeSetWithUserInfo(change, attributes, userInfo);
        node->enableGroupCardObjectsNotificationPatchForNodeData();
    }
}

std::vector<std::string> KXNodeUnit::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "UID" };
}

bool KXNodeUnit::isQuorEqual(const KXNodeUnit* other) const
{
    // The class test runs one way: a base unit accepts a subclass unit as `other`, but not the
    // reverse.
    if (!other || !other->isKindOf(isa())) return false;
    plat::Value mine = extraDictionaryRepresentation(this);
    plat::Value theirs = extraDictionaryRepresentation(other);
    mine.mutableDictionary().remove("UID");
    theirs.mutableDictionary().remove("UID");
    return mine == theirs;
}

plat::Ref<plat::Object> KXNodeUnit::copyObject() const
{
    // The class's factory gives the copy a fresh UID, which loading the stored dictionary then
    // replaces with the receiver's.
    plat::Ref<plat::Object> copy = isa().make();
    if (!copy) return nullptr;
    loadExtraDictionaryRepresentation(copy.get(), extraDictionaryRepresentation(this));
    return copy;
}

// MARK: Implementation makers

namespace {
// A local static is built on first use, so registration works whichever library's class records
// are made first.
std::unordered_map<const plat::Class*, KXQuorImplementationFactory>& implementationFactories()
{
    // Filled while libraries load (class records are made then), read on the main thread.
    static std::unordered_map<const plat::Class*, KXQuorImplementationFactory> factories;
    return factories;
}
} // namespace

void KXRegisterQuorImplementationFactory(const plat::Class& cls, KXQuorImplementationFactory factory)
{
    // A later registration for the same class replaces the earlier one.
    implementationFactories()[&cls] = factory;
}

plat::Ref<plat::Object> KXQuorImplementationWithNodeUnit(const plat::Class& cls, KXNode* node, plat::Object* unit)
{
    auto& factories = implementationFactories();
    for (const plat::Class* c = &cls; c; c = c->superclass()) {
        auto it = factories.find(c);
        // The nearest maker decides: when it returns null, the walk does not go on to a
        // superclass's maker.
        if (it != factories.end()) return it->second(node, unit);
    }
    return {};
}
