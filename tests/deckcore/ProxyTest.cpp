/*
 * Exercises object, weak, implementation, limited-interface and responder proxies, along with
 * interface identifiers, ownership wrappers and collection callbacks. Small fixture classes are
 * registered with the runtime under selector and interface names, so a test can send a message to
 * a proxy and see whether it arrives at the object behind. Retain counts show who owns what: a
 * local Ref accounts for one reference, and anything above that belongs to a proxy, wrapper or
 * map. Where ownership ends with an autorelease pool, the pool sits in an inner scope, and the
 * counts are read both before and after it drains.
 */
#include "deckcore/util/objects/KXObjectProxy.h"
#include "deckcore/util/objects/KXPointer.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/objects/KXQuorImplementationProxy.h"
#include "deckcore/util/objects/KXResponderProxy.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

#include <cstring>
#include <gtest/gtest.h>

using plat::Ref;
using plat::Sel;
using plat::Value;

namespace {

// Two interfaces: an abstract class with a descriptor each.
class Speaking {
public:
    // Declares the protocol() descriptor that adopt() and the conformance queries take.
    // QUOR_DEFINE_PROTOCOL below gives it its runtime name.
    QUOR_PROTOCOL_DECL()
    virtual ~Speaking() = default;
    virtual std::string speak() const = 0;
};
// None of the fixtures implements this interface, so a proxy that conforms to it must be making
// the claim itself.
class Counting {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~Counting() = default;
};

class Speaker : public plat::Object, public Speaking {
    QUOR_OBJECT(Speaker, plat::Object)
public:
    std::string speak() const override { return "hello"; }
    int64_t twice(int64_t x) const { return 2 * x; }
};

// Adopts no interface and registers no method. It serves as the non-proxy in a list, as an
// implementation that implements nothing, and as a plain retained value.
class Plain : public plat::Object {
    QUOR_OBJECT(Plain, plat::Object)
};

class Handler : public plat::Responder {
    QUOR_OBJECT(Handler, plat::Responder)
public:
    int copies = 0;
    // The null result does not mean "unhandled": the responder test expects tryToPerformWith to
    // report true for this method.
    Value copy(const Value&)
    {
        ++copies;
        return {};
    }
};

} // namespace

QUOR_DEFINE_PROTOCOL(Speaking, "TestSpeaking")
QUOR_DEFINE_PROTOCOL(Counting, "TestCounting")
QUOR_DEFINE_CLASS(Speaker, "TestSpeaker", [](plat::Class& c) {
    c.adopt(Speaking::protocol());
    // The trailing colon belongs to the selector name; perform(Sel("twice:"), 21) finds the method
    // by exactly this text and passes 21 as x.
    c.method("twice:", &Speaker::twice);
})
QUOR_DEFINE_CLASS(Plain, "TestProxyPlain")
QUOR_DEFINE_CLASS(Handler, "TestHandler", [](plat::Class& c) { c.method("copy:", &Handler::copy); })

namespace {

TEST(ObjectProxies, StrongProxyKeepsItsObjectAndForwards)
{
    auto speaker = plat::make<Speaker>();
    auto proxy = KXObjectProxy::proxyWithObject(speaker.get());
    // One reference is the local Ref, the other is the proxy's.
    EXPECT_EQ(speaker->retainCount(), 2u);
    proxy->setObject(speaker.get()); // the same object: nothing changes
    EXPECT_EQ(speaker->retainCount(), 2u);
    Speaker* raw = speaker.get();
    // From here the proxy's reference alone keeps the Speaker alive, so the calls below also prove
    // that it was retained.
    speaker.reset();
    EXPECT_EQ(proxy->perform(Sel("twice:"), 21).asInt(), 42);
    EXPECT_EQ(plat::query<Speaking>(proxy.get())->speak(), "hello");
    EXPECT_EQ(proxy->quorObject(), raw);

    auto other = plat::make<Speaker>();
    proxy->setObject(other.get());
    EXPECT_EQ(other->retainCount(), 2u);
    EXPECT_NE(proxy->description().find("object = <TestSpeaker"), std::string::npos);
}

TEST(ObjectProxies, WeakProxiesInContainersSkipClearedObjects)
{
    auto a = plat::make<Speaker>();
    auto b = plat::make<Speaker>();
    auto pa = KXWeakObjectProxy::proxyWithObject(a.get());
    auto pb = KXWeakObjectProxy::proxyWithObject(b.get());
    // A weak proxy adds no reference, unlike the strong one above, where the count rose to 2.
    EXPECT_EQ(a->retainCount(), 1u);
    pa->setObject(nullptr);
    // Three elements, one result: pa has been cleared, pb still has its object, and the Plain is
    // not a proxy at all.
    Value proxies = Value::array({ Value(pa), Value(pb), Value(plat::make<Plain>()) });
    plat::Array all = allQuorProxiedObjects(proxies);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].asObject(), b.get());

    auto e = quorProxiedObjectEnumerator(proxies);
    EXPECT_EQ(e->nextObject(), b.get());
    EXPECT_EQ(e->nextObject(), nullptr);
    // Asking past the end is repeatable and keeps answering null.
    EXPECT_EQ(e->nextObject(), nullptr);
    EXPECT_TRUE(e->allObjects().empty());

    // A message through a proxy without object sends nothing.
    EXPECT_TRUE(pa->perform(Sel("twice:"), 1).isNull());
}

TEST(ImplementationProxies, ClaimTheirInterfaceAndHandOtherQueriesToTheParent)
{
    // Declared first and so destroyed last, after the Refs below have let go.
    plat::AutoreleasePool pool;
    auto parent = plat::make<Speaker>();
    auto implementation = plat::make<Plain>();
    auto proxy = KXQuorImplementationProxy::proxyWithImplementationOfProtocolForObject(
        implementation.get(), &Counting::protocol(), parent.get());
    EXPECT_TRUE(proxy->conformsToProtocol(Counting::protocol()));
    static plat::Protocol sameName("TestCounting"); // another descriptor of the same name
    // Interfaces match by name and not by descriptor address.
    EXPECT_TRUE(proxy->conformsToProtocol(sameName));
    EXPECT_EQ(proxy->queryQuorInterface(Counting::protocol()), proxy.get());
    // Speaking is not the claimed interface, so the query goes on to the parent, which adopts it.
    EXPECT_EQ(proxy->queryQuorInterface(Speaking::protocol()), parent.get());
    EXPECT_EQ(proxy->quorObject(), proxy.get());
    // Changes what quorObject() answers, from the proxy itself to the parent.
    proxy->setQuorObjectDirectedAtParentObject(true);
    EXPECT_EQ(proxy->quorObject(), parent.get());

    // Without an interface the implementation's own conformance answers; typed calls reach it.
    auto open = implementationForQuorObject(parent.get(), implementation.get());
    // The Speaker comes first in this call and acts as the implementation; the Plain could answer
    // neither Speaking nor twice:.
    EXPECT_TRUE(open->conformsToProtocol(Speaking::protocol()));
    EXPECT_EQ(plat::query<Speaking>(open.get())->speak(), "hello");
    EXPECT_EQ(open->perform(Sel("twice:"), 4).asInt(), 8);
}

TEST(LimitedProxies, InterfacesOutsideTheSetAreHiddenAndUnknownMessagesAnswerNull)
{
    plat::AutoreleasePool pool;
    auto speaker = plat::make<Speaker>();
    auto limited = plat::make<KXLimitedInterfacesProxy>(
        speaker.get(), std::vector<const plat::Protocol*> { &Counting::protocol() });
    // The Speaker does adopt Speaking; it is hidden because the allowed set holds Counting alone.
    EXPECT_EQ(limited->queryQuorInterface(Speaking::protocol()), nullptr);
    plat::Object* counting = limited->queryQuorInterface(Counting::protocol());
    ASSERT_NE(counting, nullptr);
    EXPECT_TRUE(counting->conformsToProtocol(Counting::protocol())); // claimed without an implementation
    EXPECT_EQ(limited->quorIdentifier(), speaker->quorIdentifier());

    auto lenient = KXLimitedConformedToProtocolProxy::proxyWithObject(speaker.get());
    EXPECT_TRUE(lenient->conformsToProtocol(Counting::protocol()));
    EXPECT_EQ(lenient->perform(Sel("twice:"), 5).asInt(), 10);
    EXPECT_TRUE(lenient->perform(Sel("noSuchOperation:"), 5).isNull());
}

TEST(ResponderProxies, HandCommandsToTheRealResponder)
{
    auto real = plat::make<Handler>();
    auto proxy = plat::make<KXResponderProxy>(real.get());
    EXPECT_TRUE(proxy->respondsToSelector(Sel("copy:")));
    EXPECT_TRUE(proxy->tryToPerformWith(Sel("copy:"), Value()));
    proxy->doCommandBySelector(Sel("copy:"));
    // One call came from tryToPerformWith and one from doCommandBySelector. Asking
    // respondsToSelector ran nothing.
    EXPECT_EQ(real->copies, 2);
    EXPECT_FALSE(proxy->tryToPerformWith(Sel("paste:"), Value()));
    proxy->doCommandBySelector(Sel("paste:")); // nobody handles it: nothing happens
}

// Identifiers compare by interface name, so two descriptors called "KXNode" are equal and must
// hash alike. The name hash works out as 0x656F4B06: length 6 in the low byte, then 'K' (0x4B),
// 'o' (0x6F) and 'e' (0x65).
TEST(InterfaceIdentifiers, EqualityHashAndNameHash)
{
    static plat::Protocol node("KXNode");
    static plat::Protocol twin("KXNode");
    auto a = KXProtocolIdentifier::identifierForProtocol(node);
    auto b = KXProtocolIdentifier::identifierForProtocol(twin);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(Value(a), Value(b));
    // n | s[0] << 8 | s[n/2] << 16 | s[n-1] << 24 for "KXNode": s[3] is 'o'.
    EXPECT_EQ(KXProtocolNameHash(&node), 6u | 'K' << 8 | 'o' << 16 | uint32_t('e') << 24);
    EXPECT_EQ(KXProtocolNameHash(nullptr), 0u);
    EXPECT_FALSE(a->isEqual(plat::make<Plain>().get()));
    auto copy = a->copyObject();
    // A copy is the same instance, not a second equal one.
    EXPECT_EQ(copy.get(), a.get());
    EXPECT_NE(a->description().find("KXNode"), std::string::npos);
}

int gDisposed = 0;
// Deletes its argument as an int, so it may be given nothing but pointers from new int.
void countDispose(void* p)
{
    ++gDisposed;
    delete static_cast<int*>(p);
}

TEST(OwnershipWrappers, PointersAndObjectsAreFreedWithTheirWrapper)
{
    // The counter is a global, so it is reset for repeated runs in one process.
    gDisposed = 0;
    {
        plat::AutoreleasePool pool;
        int* p = new int(1);
        EXPECT_EQ(KXPointer::autoreleasedPointer(p, countDispose), p);
        int local = 0;
        EXPECT_EQ(KXPointer::autoreleasedPointer(&local, nullptr), &local); // no disposer: never disposed
        EXPECT_EQ(gDisposed, 0);
    }
    // Draining the pool disposed of p; the stack variable had no disposer and did not add to the
    // count.
    EXPECT_EQ(gDisposed, 1);

    auto object = plat::make<Plain>();
    {
        plat::AutoreleasePool pool;
        object->retain(); // the reference the wrapper takes over
        KXCFObject::autoreleasedCFObject(object.get());
        // Still 2, the local Ref and the extra retain: the wrapper took that reference over
        // without adding its own. Draining the pool gives it back.
        EXPECT_EQ(object->retainCount(), 2u);
    }
    EXPECT_EQ(object->retainCount(), 1u);

    KXHandle* handle = KXNewHandle(4);
    std::memcpy(handle->block, "abcd", 4);
    // The address is saved now because the handle belongs to the data once it is wrapped.
    void* block = handle->block;
    {
        plat::Data data = quorDataWithQuorHandleNoCopy(handle);
        EXPECT_EQ(data.bytes(), block); // not copied
        EXPECT_EQ(data.view(), "abcd");
    }
    // The handle was disposed of with the data (the sanitizer reports a leak otherwise).
}

} // namespace

#include "deckcore/util/objects/KXCollectionCallBacks.h"

namespace {

TEST(InterfaceCallBacks, InterfaceKeysFindEachOtherByNameAndNullIsAKey)
{
    static plat::Protocol first("TestTableKey");
    static plat::Protocol second("TestTableKey");
    auto map = plat::make<plat::CallbackDictionary>(&KXProtocolOrNullMapKeyCallBacks, &KXObjectOrNullMapValueCallBacks);
    auto value = plat::make<Plain>();
    map->set(&first, value.get());
    EXPECT_EQ(value->retainCount(), 2u);
    // The key callbacks compare names, so a different descriptor with the same name finds the
    // entry.
    EXPECT_EQ(map->get(&second), value.get());
    // A null key with a null value is a real entry and raises the count to 2.
    map->set(nullptr, nullptr);
    EXPECT_EQ(map->count(), 2u);
    EXPECT_NE(map->description().find("(null)"), std::string::npos);
    EXPECT_NE(map->description().find("TestTableKey"), std::string::npos);
    map->removeAll();
    EXPECT_EQ(value->retainCount(), 1u);

    auto selectors = plat::make<plat::CallbackSet>(&KXSelectorMapKeyCallBacks);
    selectors->add(Sel("copy:").key());
    // A Sel built afresh from the same text yields a key that matches the stored one.
    EXPECT_TRUE(selectors->contains(Sel("copy:").key()));
    EXPECT_NE(selectors->description().find("copy:"), std::string::npos);
}

} // namespace
