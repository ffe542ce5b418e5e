/*
 * Checks the proxies made by NSENewProxy and NSENewWeakProxy, which pass messages, key lookups and
 * selector queries on to the object they wrap, here a Target that sums the numbers it is pinged
 * with. A strong proxy keeps its object alive. A weak one does not, and raises
 * InvalidArgumentException for messages and key lookups once the object is gone or the proxy has
 * been invalidated. The retain counts and the weak reference in the tests show who owns what at
 * each step.
 */
#include "basekit/foundation/NSObject+NSEObjectImplementation.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

class Pinger {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~Pinger() = default;
};

class Target : public Object, public Pinger {
    QUOR_OBJECT(Target, Object)
public:
    // Returns the new total rather than n, so one result shows both that the argument arrived and
    // that the same object answered.
    int64_t ping(int64_t n) { return pings_ += n; }
    int64_t pings() const { return pings_; }
    std::string description() const override { return "the target"; }

private:
    int64_t pings_ = 0;
};

std::string hex(const void* p) { return format("0x%x", { uint64_t(reinterpret_cast<uintptr_t>(p)) }); }

// Fails if op returns normally or throws an Exception of another name. It uses non-fatal checks,
// so the test goes on after a failure.
void expectInvalidArgument(const std::function<void()>& op, const char* what)
{
    try {
        op();
        ADD_FAILURE() << what << ": no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.name().c_str(), InvalidArgumentException) << what;
    }
}

} // namespace

QUOR_DEFINE_PROTOCOL(Pinger, "BasekitTestPinger")
QUOR_DEFINE_CLASS(Target, "BasekitTestProxyTarget", [](Class& c) {
    c.adopt(Pinger::protocol());
    c.method("ping:", &Target::ping);
    c.property("pings", &Target::pings);
})

TEST(NSEObjectProxy, StrongProxyForwardsAndKeepsItsObject)
{
    Ref<Target> target = make<Target>();
    WeakRef<Target> watch(target);
    // Reaches the object once target is cleared; usable only while the proxy keeps the object
    // alive.
    Target* raw = target.get();
    Ref<Object> proxy = NSENewProxy(target.get());
    EXPECT_EQ(proxy->className(), "__NSEObjectProxy");
    EXPECT_EQ(proxy->retainCount(), 1u); // owned by the caller, not autoreleased
    EXPECT_EQ(proxy->description(), "<__NSEObjectProxy: " + hex(proxy.get()) + "\n\tobject: the target>");
    target = nullptr; // the proxy keeps it

    EXPECT_EQ(proxy->perform(Sel("ping:"), Value(2)).asInt(), 2);
    EXPECT_EQ(proxy->valueForKey("pings").asInt(), 2);
    EXPECT_TRUE(proxy->respondsToSelector(Sel("ping:")));
    EXPECT_FALSE(proxy->respondsToSelector(Sel("pong:")));
    EXPECT_TRUE(proxy->conformsToProtocol(Pinger::protocol()));
    EXPECT_EQ(query<Pinger>(proxy.get()), static_cast<Pinger*>(raw)); // interfaces are the object's

    // Retaining the proxy retains the proxy only.
    uint32_t objectCount = raw->retainCount();
    proxy->retain();
    EXPECT_EQ(raw->retainCount(), objectCount);
    proxy->release();

    expectInvalidArgument([&] { proxy->perform(Sel("pong:"), Value(1)); }, "unknown to the object");
    // The proxy holds the last strong reference, so dropping it must destroy the object too; raw
    // dangles from here on.
    proxy = nullptr;
    EXPECT_FALSE(watch.lock());
}

TEST(NSEObjectProxy, WeakProxyForwardsWithoutKeepingAndRaisesOnceCutOff)
{
    Ref<Target> target = make<Target>();
    Ref<Object> proxy = NSENewWeakProxy(target.get());
    EXPECT_EQ(proxy->className(), "__NSEWeakObjectProxy");
    EXPECT_EQ(target->retainCount(), 1u);
    EXPECT_EQ(proxy->perform(Sel("ping:"), Value(5)).asInt(), 5);
    // Still 1 after a forwarded message: the call left no extra retain behind.
    EXPECT_EQ(target->retainCount(), 1u);
    EXPECT_EQ(proxy->description(), "<__NSEWeakObjectProxy: " + hex(proxy.get()) + "\n\tobject: the target>");

    NSEInvalidateWeakProxy(proxy.get());
    target = nullptr; // the owner invalidates, then goes away; holders still have the proxy
    expectInvalidArgument([&] { proxy->perform(Sel("ping:"), Value(1)); }, "message");
    expectInvalidArgument([&] { proxy->valueForKey("pings"); }, "key-value access");
    // Queries and description still answer after the cut; only messages and key lookups raise.
    EXPECT_FALSE(proxy->respondsToSelector(Sel("ping:")));
    EXPECT_EQ(proxy->description(), "<__NSEWeakObjectProxy: " + hex(proxy.get()) + "\n\tobject: (null)>");
    NSEInvalidateWeakProxy(make<Target>().get()); // not a weak proxy: nothing
}

TEST(NSEObjectProxy, WeakProxyOutlivingAnUninvalidatingOwnerRaisesToo)
{
    Ref<Target> target = make<Target>();
    Ref<Object> proxy = NSENewWeakProxy(target.get());
    target = nullptr; // gone without invalidating
    expectInvalidArgument([&] { proxy->perform(Sel("ping:"), Value(1)); }, "message to a gone object");
    EXPECT_EQ(NSENewProxy(nullptr), nullptr);
    EXPECT_EQ(NSENewWeakProxy(nullptr), nullptr);
}
