// A proxy that stands for several objects and sends every by-name message it receives to each
// of them, in order (editing several objects at once, asking a selection for an interface).
// The all-items kind answers an interface query only when every item has the interface; the
// any-items kind keeps the items that have it. The results of the last message stay readable,
// with whether they differed; an object result that differs between items comes back as an
// all-items proxy over the results, so that a further message reaches every result.
//
// How results map in this runtime, where a message answers a plat::Value:
// - A call is taken as answering objects when at least one item answers an object and the
//   others answer an object or nothing (null). An item that answers nothing is represented in
//   the proxy over the results by the shared null object (plat::NullObject), so such results
//   differ from any object result. The null object belongs to no interface: in strict mode a
//   result list holding it never becomes a proxy, and the call keeps the last item's result.
//   Messages that reach the null object inside a proxy do nothing and answer nothing.
// - Plain values (strings, numbers, geometry...) are not objects here and cannot be items of a
//   proxy: the call always keeps the last item's value, whether the values differ or not, and
//   the caller reads the rest from quorReturnValues() and lastQuorAccessDidReturnMultipleValues().
//
// Messages the root object class defines (retain, description, isEqual...) and the proxy's own
// queries below (isQuorProxy, lastQuorAccessDidReturnMultipleValues...) are answered by the proxy
// itself. For answers that treat one object and a proxy alike, see NSObject+KXMultiProxy.h.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Protocol.h"

#include <algorithm>
#include <optional>
#include <vector>

class KXMultiItemsProxy : public plat::Object {
    QUOR_OBJECT(KXMultiItemsProxy, plat::Object)
public:
    using Items = std::vector<plat::Ref<plat::Object>>;

    // Each answers null for no items, else an autoreleased proxy over them. Strict: an object
    // result becomes a proxy over the results only when every result is an object of the
    // interface system; otherwise when the results differ.
    static KXMultiItemsProxy* proxyForAllItems(const Items& items);
    static KXMultiItemsProxy* proxyForAllItemsWithStrictReturnValueBehavior(const Items& items);
    static KXMultiItemsProxy* proxyForAnyItems(const Items& items);
    static KXMultiItemsProxy* proxyForAnyItemsWithStrictReturnValueBehavior(const Items& items);

    const Items& quorInstances() const { return items_; }
    bool returnsMultipleObjectsProxyOnlyForQuorInterfaces() const { return strict_; }
    virtual bool isQuorAllProxy() const = 0;
    bool isQuorProxy() const { return true; }

    // The results of the last forwarded message, one per item, in item order; empty when there
    // are none. A null entry is an item that answered nothing: it stands for the null object
    // that the proxy over the results holds in its place.
    const std::vector<plat::Value>& quorReturnValues() const { return returnValues_; }
    // Whether those results differ: reals within a relative 0.0005 of the first are the same,
    // other values compare by equality. Computed once per message.
    bool lastQuorAccessDidReturnMultipleValues() const;

    const Items& allQuorInterfaces() const { return items_; }
    size_t countOfAllQuorInterfaces() const { return items_.size(); }
    // Sorts the items with a comparison (true when a goes before b).
    template <class Less> void sortQuorInterfaces(Less less)
    {
        std::stable_sort(items_.begin(), items_.end(),
            [&](const plat::Ref<plat::Object>& a, const plat::Ref<plat::Object>& b) { return less(a.get(), b.get()); });
    }
    // This proxy when it is of that kind, else a new (not strict) one over the same items.
    KXMultiItemsProxy* quorAllProxy();
    KXMultiItemsProxy* quorAnyProxy();

    // All-items: every item's answer, or null when one has none. Any-items: the answers there
    // are, or null when none. The answer is an autoreleased proxy of the same kind.
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;

    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    void forwardInvocation(plat::Invocation& invocation) override;
    // Sends the call to every item and collects the results (see above).
    void quorInstancesInvokeInvocation(plat::Invocation& invocation);

protected:
    KXMultiItemsProxy(Items items, bool strict)
        : strict_(strict)
        , items_(std::move(items))
    {
    }
    virtual plat::Ref<KXMultiItemsProxy> makeSameKind(Items items) const = 0;

private:
    mutable bool lastAccessDidReturnMultiValue_ = false;
    mutable bool calculated_ = false;
    bool strict_ = false;
    std::vector<plat::Value> returnValues_;
    Items items_;
};

class KXAllItemsProxy : public KXMultiItemsProxy {
    QUOR_OBJECT(KXAllItemsProxy, KXMultiItemsProxy)
public:
    KXAllItemsProxy(Items items, bool strict)
        : KXMultiItemsProxy(std::move(items), strict)
    {
    }
    bool isQuorAllProxy() const override { return true; }

protected:
    plat::Ref<KXMultiItemsProxy> makeSameKind(Items items) const override;
};

class KXAnyItemsProxy : public KXMultiItemsProxy {
    QUOR_OBJECT(KXAnyItemsProxy, KXMultiItemsProxy)
public:
    KXAnyItemsProxy(Items items, bool strict)
        : KXMultiItemsProxy(std::move(items), strict)
    {
    }
    bool isQuorAllProxy() const override { return false; }

protected:
    plat::Ref<KXMultiItemsProxy> makeSameKind(Items items) const override;
};

// Interface queries over a list of objects, in order. The "all" forms answer nothing as soon
// as one element has no answer (never a partial list); the "any" forms keep the answers there are.
std::optional<KXMultiItemsProxy::Items> KXQueryAllQuorInterfaces(
    const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol);
std::optional<KXMultiItemsProxy::Items> KXAllQuorObjects(const KXMultiItemsProxy::Items& items);
KXMultiItemsProxy::Items KXQueryAnyQuorInterfaces(
    const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol);
KXMultiItemsProxy::Items KXAnyQuorObjects(const KXMultiItemsProxy::Items& items);
bool KXImplementsAnyQuorInterfaces(const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol);

// Shortcuts: the query of an all- or any-items proxy over the list, and an all-items proxy over
// the elements' objects (all of them, or the ones there are). Autoreleased; null for nothing.
plat::Object* KXQueryQuorInterfaceForAllObjects(const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol);
plat::Object* KXQueryQuorInterfaceForAnyObjects(const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol);
KXMultiItemsProxy* KXQuorObjectForAllInterfaces(const KXMultiItemsProxy::Items& items, bool strict = false);
KXMultiItemsProxy* KXQuorObjectForAnyInterfaces(const KXMultiItemsProxy::Items& items, bool strict = false);
