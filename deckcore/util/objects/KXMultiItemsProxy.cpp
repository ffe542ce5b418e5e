/*
 * Fans one message out to several objects and folds their answers into one result. A message the
 * proxy does not answer itself arrives in forwardInvocation, which sends it to the items in order,
 * records each answer, and may replace the call's result with a new all-items proxy over the
 * answers. The recorded answers and the cached verdict on whether they differ belong to the last
 * forwarded message, so they must be read before the next one. Interface queries take another
 * path: they gather the items' answers into a proxy of the same kind and leave the recorded
 * results alone.
 */
#include "deckcore/util/objects/KXMultiItemsProxy.h"

#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "platform/runtime/NullObject.h"

// The proxy's own answers, so that a message of these names sent by name is answered by the
// proxy and never reaches the items.
QUOR_DEFINE_CLASS(KXMultiItemsProxy, "_KXMultiItemsProxy", [](plat::Class& c) {
    c.method("isQuorProxy", &KXMultiItemsProxy::isQuorProxy);
    c.method("isQuorAllProxy", &KXMultiItemsProxy::isQuorAllProxy);
    c.method("returnsMultipleObjectsProxyOnlyForQuorInterfaces",
        &KXMultiItemsProxy::returnsMultipleObjectsProxyOnlyForQuorInterfaces);
    c.method("lastQuorAccessDidReturnMultipleValues", &KXMultiItemsProxy::lastQuorAccessDidReturnMultipleValues);
    c.method("countOfAllQuorInterfaces", &KXMultiItemsProxy::countOfAllQuorInterfaces);
})
QUOR_DEFINE_CLASS(KXAllItemsProxy, "_KXAllItemsProxy")
QUOR_DEFINE_CLASS(KXAnyItemsProxy, "_KXAnyItemsProxy")

namespace {

// leak() gives up the Ref's count without releasing it and autorelease() hands that count to the
// pool, so the caller gets a pointer it does not own and must retain it to keep it longer.
template <class T> T* multiItemsProxyAutoreleased(plat::Ref<T> object)
{
    if (!object) return nullptr;
    T* raw = object.leak();
    raw->autorelease();
    return raw;
}

template <class Proxy> KXMultiItemsProxy* makeProxy(const KXMultiItemsProxy::Items& items, bool strict)
{
    if (items.empty()) return nullptr;
    return multiItemsProxyAutoreleased<KXMultiItemsProxy>(plat::make<Proxy>(items, strict));
}

// Reals are the same within a relative 0.0005 (in single precision, 0 counting as 1), so that
// rounding noise of float attributes does not show as a mixed value.
bool realsDiffer(float a, float b)
{
    // NaN differs from everything; equal infinities are the same.
    return !(a == b || KXWithinRelativeTolerance(a, b, 0.0005f));
}

} // namespace

KXMultiItemsProxy* KXMultiItemsProxy::proxyForAllItems(const Items& items)
{
    return makeProxy<KXAllItemsProxy>(items, false);
}

KXMultiItemsProxy* KXMultiItemsProxy::proxyForAllItemsWithStrictReturnValueBehavior(const Items& items)
{
    return makeProxy<KXAllItemsProxy>(items, true);
}

KXMultiItemsProxy* KXMultiItemsProxy::proxyForAnyItems(const Items& items)
{
    return makeProxy<KXAnyItemsProxy>(items, false);
}

KXMultiItemsProxy* KXMultiItemsProxy::proxyForAnyItemsWithStrictReturnValueBehavior(const Items& items)
{
    return makeProxy<KXAnyItemsProxy>(items, true);
}

// Passes the strict flag on, so a proxy answered by an interface query treats object results as
// the queried one does.
plat::Ref<KXMultiItemsProxy> KXAllItemsProxy::makeSameKind(Items items) const
{
    return plat::make<KXAllItemsProxy>(std::move(items), returnsMultipleObjectsProxyOnlyForQuorInterfaces());
}

plat::Ref<KXMultiItemsProxy> KXAnyItemsProxy::makeSameKind(Items items) const
{
    return plat::make<KXAnyItemsProxy>(std::move(items), returnsMultipleObjectsProxyOnlyForQuorInterfaces());
}

// A converted proxy copies the items in their present order, including any sorting done so far,
// but starts with no recorded results.
KXMultiItemsProxy* KXMultiItemsProxy::quorAllProxy() { return isQuorAllProxy() ? this : proxyForAllItems(items_); }

KXMultiItemsProxy* KXMultiItemsProxy::quorAnyProxy() { return isQuorAllProxy() ? proxyForAnyItems(items_) : this; }

// With items A, B and C where B lacks the interface, the all-items kind answers null and the
// any-items kind a proxy over A's and C's answers. The new proxy holds the answers, which need not
// be the items themselves.
plat::Object* KXMultiItemsProxy::queryQuorInterface(const plat::Protocol& protocol)
{
    Items answers;
    if (isQuorAllProxy()) {
        auto all = KXQueryAllQuorInterfaces(items_, protocol);
        if (!all) return nullptr;
        answers = std::move(*all);
    } else {
        answers = KXQueryAnyQuorInterfaces(items_, protocol);
    }
    if (answers.empty()) return nullptr;
    return multiItemsProxyAutoreleased(makeSameKind(std::move(answers)));
}

// One item's signature speaks for all of them, so the items are expected to agree on whether a
// message returns void. When every item is the null object there is no signature.
const plat::MethodSignature* KXMultiItemsProxy::methodSignatureForSelector(const plat::Sel& sel) const
{
    if (plat::Object::classObject().respondsTo(sel)) return plat::Object::methodSignatureForSelector(sel);
    // The first real item: the null object (a proxy over results some of which were null) knows
    // no message of the items.
    for (const auto& item : items_) {
        if (item.get() != plat::NullObject::shared()) return item->methodSignatureForSelector(sel);
    }
    return nullptr;
}

void KXMultiItemsProxy::forwardInvocation(plat::Invocation& invocation) { quorInstancesInvokeInvocation(invocation); }

void KXMultiItemsProxy::quorInstancesInvokeInvocation(plat::Invocation& invocation)
{
    // The cached verdict must go together with the results, or the next question about differing
    // values would be answered for the previous message.
    returnValues_.clear();
    calculated_ = false;
    plat::NullObject* null = plat::NullObject::shared();
    const plat::MethodSignature* signature = methodSignatureForSelector(invocation.selector());
    // Without a signature the call counts as returning a value, so its results are still
    // collected.
    bool returnsVoid = signature && signature->returnsVoid;
    bool returnsObject = false;
    bool returnsPlainValue = false;
    for (const auto& item : items_) {
        // Clears what the previous item answered; otherwise an item that sets no result, or the
        // null object, would appear to repeat it.
        invocation.setResult(plat::Value());
        // The null object stands for nothing: a message to it does nothing and answers nothing.
        if (item.get() != null) invocation.invokeWithTarget(item.get());
        // A void message leaves the results empty, which later reads as not differing.
        if (returnsVoid) continue;
        const plat::Value& result = invocation.result();
        returnValues_.push_back(result);
        if (result.isObject())
            returnsObject = true;
        else if (!result.isNull())
            returnsPlainValue = true;
    }
    // Plain values (strings, numbers...) cannot be items of a proxy: the call keeps the last
    // item's result, and the caller reads the rest from the results.
    if (returnsVoid || !returnsObject || returnsPlainValue) return;

    // Object results, the null object standing for the null ones: a further message should
    // reach every result.
    Items objects;
    objects.reserve(returnValues_.size());
    // Each value here is an object or null, since a plain value has already ended the call above.
    // Results X and null become the items X and the null object, in item order.
    for (const auto& value : returnValues_) {
        plat::Object* object = value.asObject();
        objects.emplace_back(object ? object : null);
    }
    if (strict_) {
        // Only when every result is an object of the interface system (the null object is not).
        KXMultiItemsProxy* results = proxyForAllItems(objects);
        // The query serves only as a test: its answer is dropped and the call returns the proxy
        // over the original results. Strict mode does not ask whether they differ, so two items
        // both answering X give a proxy over X and X, where the other mode leaves plain X.
        const plat::Protocol* root = plat::Protocol::named("QuorInterface");
        if (results && root && results->queryQuorInterface(*root)) invocation.setResult(plat::Value(results));
    } else if (lastQuorAccessDidReturnMultipleValues()) {
        invocation.setResult(plat::Value(proxyForAllItems(objects)));
    }
}

// Compares each result with the first, not with its neighbour: 100, 100.04 and 99.96 count as the
// same, though the last two are further apart than the tolerance. None or one result never
// differs.
bool KXMultiItemsProxy::lastQuorAccessDidReturnMultipleValues() const
{
    if (calculated_) return lastAccessDidReturnMultiValue_;
    bool differ = false;
    if (!returnValues_.empty()) {
        const plat::Value& first = returnValues_.front();
        for (size_t i = 1; i < returnValues_.size() && !differ; ++i) {
            const plat::Value& other = returnValues_[i];
            // The tolerance needs a real as the first result; with any other first result the
            // values are compared by equality.
            if (first.isReal() && other.isNumber())
                differ = realsDiffer(first.asFloat(), other.asFloat());
            else
                differ = !(first == other);
        }
    }
    lastAccessDidReturnMultiValue_ = differ;
    calculated_ = true;
    return differ;
}

// An empty list gives an empty list, not nothing; only an item without an answer gives nothing.
std::optional<KXMultiItemsProxy::Items> KXQueryAllQuorInterfaces(
    const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol)
{
    KXMultiItemsProxy::Items answers;
    for (const auto& item : items) {
        plat::Object* answer = item->queryQuorInterface(protocol);
        if (!answer) return std::nullopt;
        answers.emplace_back(answer);
    }
    return answers;
}

std::optional<KXMultiItemsProxy::Items> KXAllQuorObjects(const KXMultiItemsProxy::Items& items)
{
    KXMultiItemsProxy::Items answers;
    for (const auto& item : items) {
        plat::Object* answer = item->quorObject();
        if (!answer) return std::nullopt;
        answers.emplace_back(answer);
    }
    return answers;
}

// The answers keep item order but may be fewer than the items, so their indexes need not match.
KXMultiItemsProxy::Items KXQueryAnyQuorInterfaces(const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol)
{
    KXMultiItemsProxy::Items answers;
    for (const auto& item : items) {
        if (plat::Object* answer = item->queryQuorInterface(protocol)) answers.emplace_back(answer);
    }
    return answers;
}

KXMultiItemsProxy::Items KXAnyQuorObjects(const KXMultiItemsProxy::Items& items)
{
    KXMultiItemsProxy::Items answers;
    for (const auto& item : items) {
        if (plat::Object* answer = item->quorObject()) answers.emplace_back(answer);
    }
    return answers;
}

// Asks each item whether it implements the interface instead of fetching an answer, and stops at
// the first that does.
bool KXImplementsAnyQuorInterfaces(const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol)
{
    for (const auto& item : items) {
        if (item->implementsQuorInterface(protocol)) return true;
    }
    return false;
}

// The proxy built here only carries the query; the caller receives the second, not strict proxy
// over the answers.
plat::Object* KXQueryQuorInterfaceForAllObjects(const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol)
{
    KXMultiItemsProxy* proxy = KXMultiItemsProxy::proxyForAllItems(items);
    return proxy ? proxy->queryQuorInterface(protocol) : nullptr;
}

plat::Object* KXQueryQuorInterfaceForAnyObjects(const KXMultiItemsProxy::Items& items, const plat::Protocol& protocol)
{
    KXMultiItemsProxy* proxy = KXMultiItemsProxy::proxyForAnyItems(items);
    return proxy ? proxy->queryQuorInterface(protocol) : nullptr;
}

// Null has two causes: some element has no object, or the list is empty and the proxy factory
// refuses it.
KXMultiItemsProxy* KXQuorObjectForAllInterfaces(const KXMultiItemsProxy::Items& items, bool strict)
{
    auto objects = KXAllQuorObjects(items);
    if (!objects) return nullptr;
    return strict ? KXMultiItemsProxy::proxyForAllItemsWithStrictReturnValueBehavior(*objects)
                  : KXMultiItemsProxy::proxyForAllItems(*objects);
}

// Elements without an object are dropped first, then an all-items proxy is built: from A, one
// without an object, and C comes a proxy over A and C, whose later interface queries need both to
// answer.
KXMultiItemsProxy* KXQuorObjectForAnyInterfaces(const KXMultiItemsProxy::Items& items, bool strict)
{
    auto objects = KXAnyQuorObjects(items);
    return strict ? KXMultiItemsProxy::proxyForAllItemsWithStrictReturnValueBehavior(objects)
                  : KXMultiItemsProxy::proxyForAllItems(objects);
}
