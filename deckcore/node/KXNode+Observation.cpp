// Attribute observation and notification of a node: observers of the node itself (the default
// centre), observers of its children (one private centre per priority, chained to each child),
// depth ranges, posting with linked attributes, and the bookkeeping of temporary and
// continuous changes.
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXNode.h"
#include "platform/foundation/Thread.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace {
// Every kind bit that registration and removal look at, the unnamed ones included, so that
// "all kinds" also passes on (and removes) the two unnamed kinds.
constexpr uint32_t kEveryChangeKind = (1u << KXAttributeChangeTypeCount) - 1;

// The method by which a child's change reaches a private children centre. Every registration of
// such a centre with a child uses this one selector, so the notification goes straight into the
// centre, which posts it to its own observers.
const plat::Sel& centerPostingSelector()
{
    static const plat::Sel sel("postAttributeChangeNotification:");
    return sel;
}

KXAttributeNotificationCenter* defaultCenter() { return KXAttributeNotificationCenter::defaultCenter(); }

// The members of a set, so that the set may change while they are walked.
std::vector<const plat::Protocol*> membersOf(const NSEProtocolSet* set)
{
    // A snapshot: members added to the set during the walk are not visited. A null set gives an
    // empty list.
    std::vector<const plat::Protocol*> members;
    if (!set) return members;
    members.reserve(set->count());
    for (const plat::Protocol* member : *set) members.push_back(member);
    return members;
}

// Walks a depth range below `node`: at location 0 `here` registers with (or removes from) the
// node's children and the walk goes on below unless the range ends; deeper locations pass the
// call on to every child. `children` answers the children to walk (loaded or not).
template <class Children, class Here, class Recurse>
void walkDepthRange(plat::Range range, Children children, Here here, Recurse recurse)
{
    // Location 0 stands for the children of the node asked. A range of location 1 and length 2
    // thus covers grandchildren and great-grandchildren: the node hands {0, 2} to each child, each
    // child registers with its own children and hands them {0, 1}, and they register with theirs
    // and stop.
    if (range.location > 0) {
        for (const auto& child : children()) recurse(child.get(), plat::Range { range.location - 1, range.length });
        return;
    }
    here();
    // A length of 1 has to leave before the subtraction below: 1 - 1 gives 0, and 0 means no lower
    // limit, so the walk would run through the whole subtree. Leaving here also spares asking for
    // the children of the last level.
    if (range.length == 1) return;
    // A length of 0 means every level below.
    plat::Range below { 0, range.length == 0 ? 0 : range.length - 1 };
    for (const auto& child : children()) recurse(child.get(), below);
}

// Undoes one addBookkept for each member. An attribute added three times is in the set with an
// extra count of 2: the first removal lowers the count to 1, the second erases the entry, and only
// the third takes the attribute out of the set.
void removeBookkept(NSEMutableProtocolSet* set, KXProtocolMap<uint32_t>& extra, const NSEProtocolSet* attributes)
{
    std::vector<const plat::Protocol*> members = membersOf(attributes);
    for (const plat::Protocol* attribute : members) {
        auto it = extra.find(attribute);
        if (it == extra.end())
            set->removeProtocol(attribute);
        else if (it->second <= 1)
            extra.erase(it);
        else
            --it->second;
    }
}

// Counts overlapping changes of the same attribute: the set holds it once and `extra` holds how
// many further times it was added. An entry in `extra` is therefore at least 1, and having no
// entry is how removeBookkept recognises the last removal.
void addBookkept(NSEMutableProtocolSet* set, KXProtocolMap<uint32_t>& extra, const NSEProtocolSet* attributes)
{
    std::vector<const plat::Protocol*> members = membersOf(attributes);
    for (const plat::Protocol* attribute : members) {
        if (set->containsProtocol(attribute))
            ++extra[attribute];
        else
            set->addProtocol(attribute);
    }
}
} // namespace

// Registration, removal and posting for the node itself go through this shared centre with the
// node passed as the object. The centres for the children are separate and belong to
// childrenCenters_.
KXAttributeNotificationCenter* KXNode::KXNode_attributeNotificationCenter() const { return defaultCenter(); }

// MARK: Observers of the node

void KXNode::addObserverSelectorOfChangesOfAttributeWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, float priority)
{
    defaultCenter()->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
        observer, selector, changes, attribute, this, priority);
}

void KXNode::addObserverSelectorOfChangesOfAttributesWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, float priority)
{
    defaultCenter()->addObserverSelectorOfChangesOfAttributesOfObjectWithPriority(
        observer, selector, changes, std::optional<NSEProtocolArray>(attributes), this, priority);
}

void KXNode::addObserverSelectorOfChangesOfAttributesFromSetWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes, float priority)
{
    defaultCenter()->addObserverSelectorOfChangesOfAttributesFromSetOfObjectWithPriority(
        observer, selector, changes, attributes, this, priority);
}

void KXNode::addObserverSelectorOfChangesOfAttributesOfQuorInterfaceWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface, float priority)
{
    defaultCenter()->addObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObjectWithPriority(
        observer, selector, changes, interface, this, priority);
}

void KXNode::addObserverSelectorOfChangesOfAttributesOfQuorInterfacesWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, float priority)
{
    defaultCenter()->addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObjectWithPriority(
        observer, selector, changes, interfaces, this, priority);
}

void KXNode::removeObserverSelectorOfChangesOfAttribute(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute)
{
    defaultCenter()->removeObserverSelectorOfChangesOfAttributeOfObject(observer, selector, changes, attribute, this);
}

void KXNode::removeObserverSelectorOfChangesOfAttributes(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes)
{
    defaultCenter()->removeObserverSelectorOfChangesOfAttributesOfObject(
        observer, selector, changes, std::optional<NSEProtocolArray>(attributes), this);
}

void KXNode::removeObserverSelectorOfChangesOfAttributesFromSet(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes)
{
    defaultCenter()->removeObserverSelectorOfChangesOfAttributesFromSetOfObject(
        observer, selector, changes, attributes, this);
}

void KXNode::removeObserverSelectorOfChangesOfAttributesOfQuorInterface(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface)
{
    defaultCenter()->removeObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObject(
        observer, selector, changes, interface, this);
}

void KXNode::removeObserverSelectorOfChangesOfAttributesOfQuorInterfaces(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces)
{
    defaultCenter()->removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObject(
        observer, selector, changes, interfaces, this);
}

void KXNode::removeAttributeObserverSelector(plat::Object* observer, plat::Sel selector)
{
    defaultCenter()->removeObserverSelectorOfChangesOfAttributeOfObject(
        observer, selector, kEveryChangeKind, nullptr, this);
}

// The empty selector stands in for a method name, so the removal is not narrowed to one method of
// the observer.
void KXNode::removeAttributeObserver(plat::Object* observer) { removeAttributeObserverSelector(observer, plat::Sel()); }

// MARK: Observers of the children

KXAttributeNotificationCenter* KXNode::KXNode_childrenAttributeNotificationCenterForPriority(float priority)
{
    // Centres are kept under an integer key, so priorities that give the same key share one
    // centre. The children are registered with the priority worked back from the key, not with the
    // argument: key 5000 gives 5000 * 0.0001 = 0.5. A child registered later from childrenCenters_
    // thereby gets the same value.
    const int32_t key = KXAttributeNotificationCenter::priorityKey(priority);
    auto it = childrenCenters_.find(key);
    if (it != childrenCenters_.end()) return it->second.get();
    auto center = plat::make<KXAttributeNotificationCenter>();
    // Entered before the children are touched, so a nested call for the same priority finds this
    // centre instead of making a second one.
    childrenCenters_.emplace(key, center);
    // Without children the centre is only stored, and
    // KXNode_registerChildrenAttributeNotificationCentersWithinChild can chain a child to it
    // afterwards. The loop walks a copy, so a change of `children_` during registration does not
    // disturb it.
    if (children_) {
        NodeArray children = *children_;
        for (const auto& child : children)
            child->attributeObservingController()->addObserverSelectorOfChangesOfAttributeWithPriority(
                center.get(), centerPostingSelector(), kEveryChangeKind, nullptr, float(key) * 0.0001f);
    }
    // Borrowed: childrenCenters_ owns the centre and drops it once a removal leaves it without
    // observers, so callers use the pointer at once and don't keep it.
    return center.get();
}

void KXNode::KXNode_registerChildrenAttributeNotificationCentersWithinChild(KXNode* child)
{
    // Each centre registers for every kind and without naming an attribute; what an observer asked
    // for is filtered inside the centre. One registration per centre and child is therefore
    // enough, however many observers the centre has.
    if (!child) return;
    for (const auto& [key, center] : childrenCenters_)
        child->attributeObservingController()->addObserverSelectorOfChangesOfAttributeWithPriority(
            center.get(), centerPostingSelector(), kEveryChangeKind, nullptr, float(key) * 0.0001f);
}

void KXNode::KXNode_unregisterChildrenAttributeNotificationCentersWithinChild(KXNode* child)
{
    if (!child) return;
    for (const auto& [key, center] : childrenCenters_)
        child->attributeObservingController()->removeAttributeObserver(center.get());
}

void KXNode::KXNode_unregisterChildrenAttributeNotificationCenters()
{
    // Only the chain to the children is cut. The centres keep their observers, which hear changes
    // again once a child is registered with the centres.
    if (!children_ || childrenCenters_.empty()) return;
    NodeArray children = *children_;
    for (const auto& child : children) KXNode_unregisterChildrenAttributeNotificationCentersWithinChild(child.get());
}

void KXNode::addObserverSelectorOfChangesOfChildrenAttributeWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, float priority)
{
    // The centre already stands for one priority, so observers inside it are added with 0, and the
    // order between priorities comes from how the centres are registered with the children. The
    // object is null because the notifications come from the children and not from this node.
    KXNode_childrenAttributeNotificationCenterForPriority(priority)
        ->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
            observer, selector, changes, attribute, nullptr, 0);
}

void KXNode::addObserverSelectorOfChangesOfChildrenAttributesWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, float priority)
{
    KXNode_childrenAttributeNotificationCenterForPriority(priority)
        ->addObserverSelectorOfChangesOfAttributesOfObjectWithPriority(
            observer, selector, changes, std::optional<NSEProtocolArray>(attributes), nullptr, 0);
}

void KXNode::addObserverSelectorOfChangesOfChildrenAttributesFromSetWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes, float priority)
{
    // Tested before the centre is asked for: asking can create one and register it with all
    // children, and an empty request would leave it there without an observer.
    if (!attributes || attributes->count() == 0) return;
    KXNode_childrenAttributeNotificationCenterForPriority(priority)
        ->addObserverSelectorOfChangesOfAttributesFromSetOfObjectWithPriority(
            observer, selector, changes, attributes, nullptr, 0);
}

void KXNode::addObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfaceWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface, float priority)
{
    const plat::Protocol* interfaces[] = { interface };
    addObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfacesWithPriority(
        observer, selector, changes, interfaces, priority);
}

void KXNode::addObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfacesWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, float priority)
{
    std::vector<const plat::Protocol*> attributes = KXNode_attributesOfQuorInterfaces(interfaces);
    // Returns before a centre is made, for the same reason as with an empty set.
    if (attributes.empty()) return;
    addObserverSelectorOfChangesOfChildrenAttributesWithPriority(observer, selector, changes, attributes, priority);
}

void KXNode::KXNode_removeChildrenAttributeObserver(
    plat::Object* observer, plat::Sel selector, uint32_t changes, std::optional<NSEProtocolArray> attributes)
{
    if (childrenCenters_.empty()) return;
    // Removing an observer may release the last outside reference to this node, and its fields are
    // still used after the loop.
    plat::Ref<KXNode> keep(this);
    std::vector<int32_t> emptied;
    auto centers = childrenCenters_; // the centres stay alive while they are emptied
    for (const auto& [key, center] : centers) {
        // An observer can be in several centres, one for each priority it registered with. A
        // removal is given no priority, so every centre is searched.
        center->removeObserverSelectorOfChangesOfAttributesOfObject(observer, selector, changes, attributes, nullptr);
        if (center->hasObservers()) continue;
        // A centre nobody listens to any more stops observing the children.
        if (children_) {
            NodeArray children = *children_;
            for (const auto& child : children)
                child->attributeObservingController()->removeAttributeObserver(center.get());
        }
        emptied.push_back(key);
    }
    // Erased only after the children have let go of these centres. `centers` still holds a
    // reference to each until the method returns.
    for (int32_t key : emptied) childrenCenters_.erase(key);
}

void KXNode::removeObserverSelectorOfChangesOfChildrenAttribute(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute)
{
    // Null means every attribute and has to become std::nullopt; placed in the array below, it
    // would be a list with one null entry.
    if (!attribute) {
        KXNode_removeChildrenAttributeObserver(observer, selector, changes, std::nullopt);
        return;
    }
    const plat::Protocol* attributes[] = { attribute };
    KXNode_removeChildrenAttributeObserver(observer, selector, changes, NSEProtocolArray(attributes));
}

void KXNode::removeObserverSelectorOfChangesOfChildrenAttributes(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes)
{
    KXNode_removeChildrenAttributeObserver(observer, selector, changes, attributes);
}

void KXNode::removeObserverSelectorOfChangesOfChildrenAttributesFromSet(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes)
{
    // A null or empty set names nothing to remove, unlike the null attribute of the single
    // version, which removes all.
    if (!attributes || attributes->count() == 0) return;
    std::vector<const plat::Protocol*> members = membersOf(attributes);
    KXNode_removeChildrenAttributeObserver(observer, selector, changes, NSEProtocolArray(members));
}

void KXNode::removeObserverSelectorOfChangesOfChildrenAttributesOfQuorInterface(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface)
{
    const plat::Protocol* interfaces[] = { interface };
    removeObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfaces(observer, selector, changes, interfaces);
}

void KXNode::removeObserverSelectorOfChangesOfChildrenAttributesOfQuorInterfaces(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces)
{
    std::vector<const plat::Protocol*> attributes = KXNode_attributesOfQuorInterfaces(interfaces);
    if (attributes.empty()) return;
    KXNode_removeChildrenAttributeObserver(observer, selector, changes, NSEProtocolArray(attributes));
}

void KXNode::removeChildrenAttributeObserverSelector(plat::Object* observer, plat::Sel selector)
{
    KXNode_removeChildrenAttributeObserver(observer, selector, kEveryChangeKind, std::nullopt);
}

void KXNode::removeChildrenAttributeObserver(plat::Object* observer)
{
    KXNode_removeChildrenAttributeObserver(observer, plat::Sel(), kEveryChangeKind, std::nullopt);
}

std::vector<const plat::Protocol*> KXNode::KXNode_attributesOfQuorInterfaces(NSEProtocolArray interfaces)
{
    return KXAttributesOfQuorInterfaces(interfaces);
}

// MARK: Depth ranges

void KXNode::addObserverSelectorOfChangesOfAttributeOfChildrenInDepthRangeWithPriority(plat::Object* observer,
    plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, plat::Range depthRange, float priority)
{
    // The range is walked once, at the time of the call, and is not stored here. Registering walks
    // quorChildren(), whereas the removals further down walk the loaded nodes, so taking an
    // observer off does not go through quorChildren().
    walkDepthRange(
        depthRange, [this] { return quorChildren(); },
        [&] {
            addObserverSelectorOfChangesOfChildrenAttributeWithPriority(
                observer, selector, changes, attribute, priority);
        },
        [&](KXNode* child, plat::Range range) {
            child->addObserverSelectorOfChangesOfAttributeOfChildrenInDepthRangeWithPriority(
                observer, selector, changes, attribute, range, priority);
        });
}

void KXNode::addObserverSelectorOfChangesOfAttributesOfChildrenInDepthRangeWithPriority(plat::Object* observer,
    plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, plat::Range depthRange, float priority)
{
    walkDepthRange(
        depthRange, [this] { return quorChildren(); },
        [&] {
            addObserverSelectorOfChangesOfChildrenAttributesWithPriority(
                observer, selector, changes, attributes, priority);
        },
        [&](KXNode* child, plat::Range range) {
            child->addObserverSelectorOfChangesOfAttributesOfChildrenInDepthRangeWithPriority(
                observer, selector, changes, attributes, range, priority);
        });
}

void KXNode::addObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfChildrenInDepthRangeWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface,
    plat::Range depthRange, float priority)
{
    const plat::Protocol* interfaces[] = { interface };
    addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfChildrenInDepthRangeWithPriority(
        observer, selector, changes, interfaces, depthRange, priority);
}

void KXNode::addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfChildrenInDepthRangeWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, plat::Range depthRange,
    float priority)
{
    // Resolved once, where the call starts. The recursion goes on with the attribute list, so
    // deeper nodes do not resolve the interfaces again.
    std::vector<const plat::Protocol*> attributes = KXNode_attributesOfQuorInterfaces(interfaces);
    if (attributes.empty()) return;
    addObserverSelectorOfChangesOfAttributesOfChildrenInDepthRangeWithPriority(
        observer, selector, changes, attributes, depthRange, priority);
}

void KXNode::removeObserverSelectorOfChangesOfAttributeOfChildrenInDepthRange(plat::Object* observer,
    plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, plat::Range depthRange)
{
    // The walk covers exactly the range given here, so a range narrower than the one used for
    // adding leaves the observer registered on the levels outside it.
    walkDepthRange(
        depthRange, [this] { return quorLoadedNodeEnumerator().allObjects(); },
        [&] { removeObserverSelectorOfChangesOfChildrenAttribute(observer, selector, changes, attribute); },
        [&](KXNode* child, plat::Range range) {
            child->removeObserverSelectorOfChangesOfAttributeOfChildrenInDepthRange(
                observer, selector, changes, attribute, range);
        });
}

void KXNode::removeObserverSelectorOfChangesOfAttributesOfChildrenInDepthRange(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, plat::Range depthRange)
{
    walkDepthRange(
        depthRange, [this] { return quorLoadedNodeEnumerator().allObjects(); },
        [&] { removeObserverSelectorOfChangesOfChildrenAttributes(observer, selector, changes, attributes); },
        [&](KXNode* child, plat::Range range) {
            child->removeObserverSelectorOfChangesOfAttributesOfChildrenInDepthRange(
                observer, selector, changes, attributes, range);
        });
}

void KXNode::removeObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfChildrenInDepthRange(plat::Object* observer,
    plat::Sel selector, uint32_t changes, const plat::Protocol* interface, plat::Range depthRange)
{
    const plat::Protocol* interfaces[] = { interface };
    removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfChildrenInDepthRange(
        observer, selector, changes, interfaces, depthRange);
}

void KXNode::removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfChildrenInDepthRange(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, plat::Range depthRange)
{
    std::vector<const plat::Protocol*> attributes = KXNode_attributesOfQuorInterfaces(interfaces);
    if (attributes.empty()) return;
    removeObserverSelectorOfChangesOfAttributesOfChildrenInDepthRange(
        observer, selector, changes, attributes, depthRange);
}

void KXNode::removeObserverSelectorOfAttributesOfChildrenInDepthRange(
    plat::Object* observer, plat::Sel selector, plat::Range depthRange)
{
    walkDepthRange(
        depthRange, [this] { return quorLoadedNodeEnumerator().allObjects(); },
        [&] { removeChildrenAttributeObserverSelector(observer, selector); },
        [&](KXNode* child, plat::Range range) {
            child->removeObserverSelectorOfAttributesOfChildrenInDepthRange(observer, selector, range);
        });
}

void KXNode::removeObserverOfAttributesOfChildrenInDepthRange(plat::Object* observer, plat::Range depthRange)
{
    walkDepthRange(
        depthRange, [this] { return quorLoadedNodeEnumerator().allObjects(); },
        [&] { removeChildrenAttributeObserver(observer); },
        [&](KXNode* child, plat::Range range) {
            child->removeObserverOfAttributesOfChildrenInDepthRange(observer, range);
        });
}

// MARK: Posting

// The kinds whose posting keeps records of the node's own (temporary changes and what they
// restore, continuous changes): they are posted whether or not anyone listens.
constexpr uint32_t kBookkeptChanges = KXAttributeDidChangeTemporarily | KXAttributeDidRestore
    | KXAttributeWillBeginChangeContinuously | KXAttributeDidEndChangeContinuously;

// A node announces every stored value as it loads and its parent as it goes, mostly with nobody
// registered for the kind on it or on any object: such a change builds no notification. The
// kinds with bookkeeping, and a node that re-posts elsewhere, always go the whole way.
bool KXNode::KXNode_mayBeHeard(uint32_t change)
{
    // The records are kept inside KXNode_postAttributeChangeNotification. If a begin were skipped
    // for lack of listeners, it would not be counted, and its end could then take away the count
    // of another change of the same attribute that is still running.
    if (change & kBookkeptChanges) return true;
    return KXNode_mayPostBeyondOwnObservers() || defaultCenter()->hasObserversOfChangeOfObject(change, this);
}

plat::Ref<KXAttributeNotification> KXNode::KXNode_notifyChange(uint32_t change,
    const plat::Ref<NSEProtocolSet>& attributes, plat::Value userInfo,
    KXAttributeNotification::UserInfoProvider provider)
{
    // Every change a node announces of its attributes is posted from here.
    QUOR_ASSERT_MAIN_THREAD("KXNode");
    // The result is null when there are no attributes or nobody may hear the change. It is not
    // proof of a post: while posting is disabled the notification is still built and returned,
    // though no observer was called.
    if (!attributes || !KXNode_mayBeHeard(change)) return {};
    auto notification
        = plat::make<KXAttributeNotification>(change, *attributes, this, std::move(userInfo), std::move(provider));
    KXNode_postAttributeChangeNotification(notification.get());
    return notification;
}

void KXNode::notifyChangeOfAttributeWithUserInfo(
    uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo)
{
    // Asked before the linked attributes are gathered, since following links can build several
    // sets, wasted on an unheard change. KXNode_notifyChange asks again for callers that reach it
    // without this test.
    if (!attribute || !KXNode_mayBeHeard(change)) return;
    KXNode_notifyChange(change, KXNode_attributeSetWithConcreteAttributeAndLinkedAttributes(attribute), userInfo, {});
}

void KXNode::notifyChangeOfAttributeSetWithUserInfo(
    uint32_t change, const NSEProtocolSet* attributes, const plat::Value& userInfo)
{
    if (!attributes || !KXNode_mayBeHeard(change)) return;
    KXNode_notifyChange(change, KXNode_expandConcreteAttributeSetWithLinkedAttributes(attributes), userInfo, {});
}

plat::Value KXNode::notifyChangeOfAttributeWithUserInfoInvocation(
    uint32_t change, const plat::Protocol* attribute, plat::Invocation userInfoInvocation)
{
    return notifyChangeOfAttributeWithUserInfoProvider(
        change, attribute, KXAttributeNotification::userInfoProviderWithInvocation(std::move(userInfoInvocation)));
}

plat::Value KXNode::notifyChangeOfAttributeSetWithUserInfoInvocation(
    uint32_t change, const NSEProtocolSet* attributes, plat::Invocation userInfoInvocation)
{
    return notifyChangeOfAttributeSetWithUserInfoProvider(
        change, attributes, KXAttributeNotification::userInfoProviderWithInvocation(std::move(userInfoInvocation)));
}

plat::Value KXNode::notifyChangeOfAttributeWithUserInfoProvider(
    uint32_t change, const plat::Protocol* attribute, KXAttributeNotification::UserInfoProvider provider)
{
    if (!attribute) return {};
    auto notification = KXNode_notifyChange(
        change, KXNode_attributeSetWithConcreteAttributeAndLinkedAttributes(attribute), {}, std::move(provider));
    // Answers only user info that exists after the post; nothing here makes the provider run. A
    // change for which no notification was built gives an empty value.
    return notification ? notification->userInfoIfCreated() : plat::Value();
}

plat::Value KXNode::notifyChangeOfAttributeSetWithUserInfoProvider(
    uint32_t change, const NSEProtocolSet* attributes, KXAttributeNotification::UserInfoProvider provider)
{
    if (!attributes) return {};
    auto notification = KXNode_notifyChange(
        change, KXNode_expandConcreteAttributeSetWithLinkedAttributes(attributes), {}, std::move(provider));
    return notification ? notification->userInfoIfCreated() : plat::Value();
}

void KXNode::KXNode_postAttributeChangeNotification(KXAttributeNotification* notification)
{
    // While posting is disabled the bookkeeping is skipped too: a begin, end, temporary change or
    // restore announced then leaves the node's records as they were.
    if (!notification || isAttributesNotificationPostingDisabled()) return;
    // Observers may release the last outside references to the notification or the node, and both
    // are used again after the post.
    plat::Ref<KXAttributeNotification> keep(notification);
    plat::Ref<KXNode> keepNode(this);
    // The records change around the post. Temporary changes are entered, and restored or ended
    // ones removed, before observers run, so an observer that asks the node sees the new state. A
    // continuous change is entered only afterwards: while observers hear that it will begin,
    // attributesBeingChangedContinuously does not count it yet.
    KXNode_prenotifyChangeOfAttributeSet(notification->attributeChange(), notification->attributeProtocolSet());
    defaultCenter()->postAttributeChangeNotification(notification);
    KXNode_postnotifyChangeOfAttributeSet(notification->attributeChange(), notification->attributeProtocolSet());
}

void KXNode::renotifyFromSelf(KXAttributeNotification* notification)
{
    // Posts without the steps before and after, so a notification passed on here is not counted in
    // this node's records. Observers are registered with this node as the object, which is why a
    // notification naming another object is exchanged for one naming this node.
    if (!notification || isAttributesNotificationPostingDisabled()) return;
    plat::Ref<KXAttributeNotification> own(notification);
    if (notification->object() != this) own = notification->notificationWithObject(this);
    defaultCenter()->postAttributeChangeNotification(own.get());
}

// MARK: Temporary and continuous changes

void KXNode::KXNode_prenotifyChangeOfAttributeSet(uint32_t change, const NSEProtocolSet* attributes)
{
    if (!attributes) return;
    // Compared as a whole value, so `change` has to be a single kind: a mask of several kinds
    // matches no case and leaves the records alone.
    switch (change) {
    case KXAttributeDidChangeTemporarily:
        if (!bookkeeping_) bookkeeping_ = std::make_unique<ChangeBookkeeping>();
        if (!bookkeeping_->temporary) bookkeeping_->temporary = plat::make<NSEMutableProtocolSet>();
        addBookkept(bookkeeping_->temporary.get(), bookkeeping_->extraTemporary, attributes);
        break;
    case KXAttributeDidRestore:
        if (bookkeeping_ && bookkeeping_->temporary)
            removeBookkept(bookkeeping_->temporary.get(), bookkeeping_->extraTemporary, attributes);
        break;
    case KXAttributeDidEndChangeContinuously:
        if (bookkeeping_ && bookkeeping_->continuous)
            removeBookkept(bookkeeping_->continuous.get(), bookkeeping_->extraContinuous, attributes);
        break;
    default:
        break;
    }
}

void KXNode::KXNode_postnotifyChangeOfAttributeSet(uint32_t change, const NSEProtocolSet* attributes)
{
    // The begin is recorded here and the end in the method above, but both use the same set and
    // counts, so two begins need two ends before the attribute leaves the set.
    if (!attributes || change != KXAttributeWillBeginChangeContinuously) return;
    if (!bookkeeping_) bookkeeping_ = std::make_unique<ChangeBookkeeping>();
    if (!bookkeeping_->continuous) bookkeeping_->continuous = plat::make<NSEMutableProtocolSet>();
    addBookkept(bookkeeping_->continuous.get(), bookkeeping_->extraContinuous, attributes);
}

plat::Ref<NSEProtocolSet> KXNode::attributesBeingChangedContinuously() const
{
    // Never null: with no records an empty set is answered. An attribute begun twice appears once,
    // because the repeats are only in extraContinuous.
    if (!bookkeeping_ || !bookkeeping_->continuous) return plat::make<NSEProtocolSet>();
    return plat::make<NSEProtocolSet>(bookkeeping_->continuous.get());
}

plat::Ref<NSEProtocolSet> KXNode::attributesChangedTemporary() const
{
    if (!bookkeeping_ || !bookkeeping_->temporary) return plat::make<NSEProtocolSet>();
    return plat::make<NSEProtocolSet>(bookkeeping_->temporary.get());
}

void KXNode::beginContinuousChangeOfAttribute(const plat::Protocol* attribute)
{
    KXNode_sharedNotifyChangeOfAttributesAndAttribute(KXAttributeWillBeginChangeContinuously, nullptr, attribute);
}

void KXNode::endContinuousChangeOfAttribute(const plat::Protocol* attribute)
{
    KXNode_sharedNotifyChangeOfAttributesAndAttribute(KXAttributeDidEndChangeContinuously, nullptr, attribute);
}

void KXNode::beginContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes)
{
    KXNode_sharedNotifyChangeOfAttributesAndAttribute(KXAttributeWillBeginChangeContinuously, attributes, nullptr);
}

void KXNode::endContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes)
{
    KXNode_sharedNotifyChangeOfAttributesAndAttribute(KXAttributeDidEndChangeContinuously, attributes, nullptr);
}

void KXNode::KXNode_sharedNotifyChangeOfAttributesAndAttribute(
    uint32_t change, const NSEProtocolSet* attributes, const plat::Protocol* attribute)
{
    plat::Ref<KXNode> keep(this);
    KXNode_attributeToUnitMap();
    const bool hasSet = attributes && attributes->count() > 0;
    // With neither an attribute nor members, a null set ends here, while an empty one is still
    // posted by this node alone.
    if (!attribute && !hasSet) {
        if (attributes) notifyChangeOfAttributeSetWithUserInfo(change, attributes);
        return;
    }

    // Every host of the unit that stores an attribute hears it, once per node; the node itself
    // is left out while its group patch is off (its group's hosts tell it).
    std::vector<std::pair<plat::Ref<KXNode>, plat::Ref<NSEMutableProtocolSet>>> hosts;
    // Groups the attributes by the node that has to announce them. An attribute without a unit
    // adds no host and is left for the node itself at the end. The list holds references, so a
    // host stays alive while observers of earlier hosts run.
    auto collect = [&](const plat::Protocol* asked) {
        KXNodeUnit* unit = unitForAttribute(asked);
        if (!unit) return;
        for (KXNode* host : unit->hostNodes()) {
            if (host == this && !isGroupCardObjectsNotificationPatchForNodeDataEnabled()) continue;
            auto it = std::find_if(
                hosts.begin(), hosts.end(), [&](const auto& entry) { return entry.first.get() == host; });
            if (it == hosts.end()) {
                hosts.emplace_back(plat::Ref<KXNode>(host), plat::make<NSEMutableProtocolSet>());
                it = std::prev(hosts.end());
            }
            it->second->addProtocol(asked);
        }
    };
    if (attribute) collect(attribute);
    if (hasSet) {
        std::vector<const plat::Protocol*> members = membersOf(attributes);
        for (const plat::Protocol* member : members) collect(member);
    }

    for (const auto& [host, set] : hosts) {
        host->disableGroupCardObjectsNotificationPatchForNodeData();
        host->notifyChangeOfAttributeSetWithUserInfo(change, set.get());
        host->enableGroupCardObjectsNotificationPatchForNodeData();
    }

    // The node itself hears what it was not told above.
    plat::Ref<NSEProtocolSet> rest
        = hasSet ? plat::Ref<NSEProtocolSet>(const_cast<NSEProtocolSet*>(attributes)) : nullptr;
    // Take attributes A and B with the patch enabled, A in a unit hosted by this node and by N,
    // and B in no unit. The loop has told both nodes of A, so {A, B} minus {A} leaves B for this
    // node to post. If the node is not among the hosts, it posts everything here.
    auto self = std::find_if(hosts.begin(), hosts.end(), [&](const auto& entry) { return entry.first.get() == this; });
    if (isGroupCardObjectsNotificationPatchForNodeDataEnabled() && self != hosts.end()) {
        const NSEMutableProtocolSet* told = self->second.get();
        if (!hasSet) return; // told about the one attribute already
        // Without this return an empty remainder would be posted. The subtraction below works on a
        // copy because `attributes` belongs to the caller.
        if (told->isEqualToProtocolSet(attributes)) return;
        auto remaining = plat::make<NSEMutableProtocolSet>(attributes);
        remaining->minusProtocolSet(told);
        rest = remaining;
    }
    if (hasSet)
        notifyChangeOfAttributeSetWithUserInfo(change, rest.get());
    else
        notifyChangeOfAttributeWithUserInfo(change, attribute);
}

// MARK: Linked attributes

void KXNode::linkAttributeToAttribute(const plat::Protocol* linked, const plat::Protocol* attribute)
{
    // The key is the attribute that changes, the list is what is announced along with it, so a
    // link works one way: with B linked to A, a change of A also announces B, but a change of B
    // does not announce A. Linking the same pair again changes nothing; sameness is decided by
    // KXProtocolsEqual.
    if (!linked || !attribute) return;
    auto& set = linkedAttributes_[attribute];
    if (std::none_of(set.begin(), set.end(), [&](const plat::Protocol* p) { return KXProtocolsEqual(p, linked); }))
        set.push_back(linked);
}

void KXNode::unlinkAttributeFromAttribute(const plat::Protocol* linked, const plat::Protocol* attribute)
{
    auto it = linkedAttributes_.find(attribute);
    if (it == linkedAttributes_.end()) return;
    std::erase_if(it->second, [&](const plat::Protocol* p) { return KXProtocolsEqual(p, linked); });
    // An entry without links must go, because the lookups take the mere presence of a key as a
    // sign that something is linked.
    if (it->second.empty()) linkedAttributes_.erase(it);
}

namespace {
// Adds to `result` what is linked to the members of `reached` (the changed attributes and all
// they adopt), and follows the links of what it adds, and of what those adopt, until nothing
// new is reached. Answers whether anything was linked.
bool addLinkedAttributes(const KXProtocolMap<std::vector<const plat::Protocol*>>& links, NSEMutableProtocolSet* reached,
    NSEMutableProtocolSet* result)
{
    // Say B is linked to A, B adopts P, and C is linked to P. For a change of A the first pass
    // adds B to `result` and puts B and P in `pending`; the next round follows P and adds C. P
    // ends up in `reached` but not in `result`, which gains linked attributes only.
    bool anyLinked = false;
    auto pending = plat::make<NSEMutableProtocolSet>();
    auto follow = [&](const plat::Protocol* member) {
        auto it = links.find(member);
        if (it == links.end()) return;
        anyLinked = true;
        for (const plat::Protocol* linked : it->second) {
            result->addProtocol(linked);
            pending->addProtocolsAdoptedByProtocol(linked);
        }
    };
    std::vector<const plat::Protocol*> first = membersOf(reached);
    for (const plat::Protocol* member : first) follow(member);
    while (pending->count() > 0) {
        // The batch is taken out before it is walked, since `follow` fills `pending` again for the
        // next round.
        std::vector<const plat::Protocol*> batch = membersOf(pending.get());
        pending->removeAllProtocols();
        for (const plat::Protocol* member : batch) {
            // Each member is followed once, which also ends circles: with A and B linked to each
            // other, A is already reached when B leads back to it, and `pending` stays empty.
            if (reached->containsProtocol(member)) continue;
            reached->addProtocol(member);
            follow(member);
        }
    }
    return anyLinked;
}

// Whether `attribute`, or an interface it adopts, has attributes linked to it: the first step of
// addLinkedAttributes, without building its sets. Most changes a node posts reach no link.
bool reachesLink(const KXProtocolMap<std::vector<const plat::Protocol*>>& links, const plat::Protocol* attribute)
{
    // An interface reached a second way adopts the same ones again: walking it once keeps
    // diamond-shaped adoption graphs from costing exponential time.
    bool found = false;
    std::unordered_set<const plat::Protocol*> seen;
    // The answer tells the traversal whether to go on below `member`: false for one seen before,
    // and false once a link is found, so the remaining visits end at once.
    NSETraverseAdoptedProtocols(attribute, [&](const plat::Protocol* member) {
        if (found || !seen.insert(member).second) return false;
        if (links.contains(member)) found = true;
        return !found;
    });
    return found;
}
} // namespace

plat::Ref<NSEProtocolSet> KXNode::KXNode_attributeSetWithConcreteAttributeAndLinkedAttributes(
    const plat::Protocol* attribute) const
{
    if (linkedAttributes_.empty() || !attribute || !reachesLink(linkedAttributes_, attribute))
        return plat::make<NSEProtocolSet>(attribute);
    // `reached` starts with the adopted interfaces too, so links to those count as well. `result`
    // starts with the attribute alone, so adopted interfaces are not announced merely for being
    // adopted.
    auto reached = plat::make<NSEMutableProtocolSet>(NSEProtocolSet::adoptedBy, attribute);
    auto result = plat::make<NSEMutableProtocolSet>(attribute);
    if (!addLinkedAttributes(linkedAttributes_, reached.get(), result.get()))
        return plat::make<NSEProtocolSet>(attribute);
    return result;
}

plat::Ref<NSEProtocolSet> KXNode::KXNode_expandConcreteAttributeSetWithLinkedAttributes(
    const NSEProtocolSet* attributes) const
{
    auto anyReachesLink = [&] {
        for (const plat::Protocol* member : *attributes)
            if (reachesLink(linkedAttributes_, member)) return true;
        return false;
    };
    // The null test must come before anyReachesLink, which dereferences the set. Without links the
    // caller's own set is answered, not a copy; the const_cast serves only to hold a reference, so
    // the result is to be treated as read-only. A null set comes back null, which
    // KXNode_notifyChange does not post.
    if (linkedAttributes_.empty() || !attributes || !anyReachesLink())
        return plat::Ref<NSEProtocolSet>(const_cast<NSEProtocolSet*>(attributes));
    auto reached = plat::make<NSEMutableProtocolSet>(attributes);
    reached->addAdoptedProtocols();
    auto result = plat::make<NSEMutableProtocolSet>(attributes);
    if (!addLinkedAttributes(linkedAttributes_, reached.get(), result.get()))
        return plat::Ref<NSEProtocolSet>(const_cast<NSEProtocolSet*>(attributes));
    return result;
}

// MARK: Passing on a support change

// The post parentSupportChange would make, and those of the nodes below passing it on, left out
// when nobody would be called: only the observers that pass it on (children without their own
// support, through the method of this class) are looked through, down the tree; any other
// observer, a kind with bookkeeping, a linked attribute or a re-post elsewhere counts as heard.
// Asked again at each level while the change goes down, so a listener added meanwhile is heard.
bool KXNode::KXNode_isSupportChangeHeardHereOrBelow(KXAttributeNotification* notification)
{
    static const plat::Sel passOn("parentSupportChange:");
    static const plat::Class::Method* const passOnMethod = KXNode::classObject().method(passOn);
    NSEProtocolSet* attributes = notification->attributeProtocolSet();
    if (support_ || !attributes) return false; // passes nothing on
    const uint32_t change = notification->attributeChange();
    if ((change & kBookkeptChanges) || KXNode_mayPostBeyondOwnObservers()) return true;
    if (isAttributesNotificationPostingDisabled()) return false;
    // The adopted set holds the attributes and all they adopt: what reachesLink walks.
    const NSEProtocolSet& adopted = *notification->adoptedAttributeProtocolSet();
    // The linked attributes are not in `adopted`, so the query at the end would miss their
    // observers. Any link therefore counts as heard without looking further.
    if (!linkedAttributes_.empty())
        for (const plat::Protocol* member : adopted)
            if (linkedAttributes_.contains(member)) return true;
    // Decides for one observer whether calling it would matter. Take three nodes, each observed
    // only by the next one down through parentSupportChange: and none with its own support. The
    // lowest has no observers and answers false, that answer travels up through the other two, and
    // the whole chain counts as unheard. One other matching observer on any of them turns the
    // answer to true.
    auto calls = [&](plat::Object* observer, plat::Sel selector) {
        // Only a node has this method (it is bound to this class), so the class's method
        // tells both that the observer is a node and that it passes the change on.
        if (selector != passOn || observer->isa().method(passOn) != passOnMethod) return true;
        return static_cast<KXNode*>(observer)->KXNode_isSupportChangeHeardHereOrBelow(notification);
    };
    return defaultCenter()->wouldCall(change, adopted, this, calls);
}
