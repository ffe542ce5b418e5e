/*
 * Free functions that test whether an object is a KXMultiItemsProxy and either pass the question
 * to it or give the answer for a single object. They keep no state, so recorded results live in
 * the proxy.
 */
#include "deckcore/util/objects/KXQuorImplementationProxy.h"
#include "deckcore/util/objects/NSObject+KXMultiProxy.h"

bool isQuorProxy(plat::Object* object) { return plat::objectCast<KXMultiItemsProxy>(object) != nullptr; }

bool isQuorAllProxy(plat::Object* object)
{
    auto* proxy = plat::objectCast<KXMultiItemsProxy>(object);
    return proxy && proxy->isQuorAllProxy();
}

std::vector<plat::Value> quorReturnValues(plat::Object* object)
{
    auto* proxy = plat::objectCast<KXMultiItemsProxy>(object);
    return proxy ? proxy->quorReturnValues() : std::vector<plat::Value>();
}

bool lastQuorAccessDidReturnMultipleValues(plat::Object* object)
{
    if (auto* proxy = plat::objectCast<KXMultiItemsProxy>(object))
        return proxy->lastQuorAccessDidReturnMultipleValues();
    // An implementation proxy is not itself a multi-item proxy here, so it needs its own test to
    // report what it presents.
    if (auto* presenter = plat::objectCast<KXQuorImplementationProxy>(object))
        return presenter->lastQuorAccessDidReturnMultipleValues();
    return false;
}

size_t countOfAllQuorInterfaces(plat::Object* object)
{
    if (auto* proxy = plat::objectCast<KXMultiItemsProxy>(object)) return proxy->countOfAllQuorInterfaces();
    // Must agree with the size of allQuorInterfaces: 0 for null, 1 for an ordinary object.
    return object ? 1 : 0;
}

KXMultiItemsProxy::Items allQuorInterfaces(plat::Object* object)
{
    if (auto* proxy = plat::objectCast<KXMultiItemsProxy>(object)) return proxy->allQuorInterfaces();
    if (!object) return {};
    // The returned list holds a strong reference to the object.
    return { plat::Ref<plat::Object>(object) };
}

plat::Object* quorAllProxy(plat::Object* object)
{
    auto* proxy = plat::objectCast<KXMultiItemsProxy>(object);
    return proxy ? proxy->quorAllProxy() : object;
}

plat::Object* quorAnyProxy(plat::Object* object)
{
    auto* proxy = plat::objectCast<KXMultiItemsProxy>(object);
    return proxy ? proxy->quorAnyProxy() : object;
}
