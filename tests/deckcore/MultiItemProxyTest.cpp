/*
 * Checks proxies that stand for several objects: a message performed by name is forwarded to the
 * items, their answers are recorded in item order, and the last item's answer comes back unless
 * differing objects are wrapped in a further proxy. The recorded answers and the flag for
 * differing ones describe the latest message, so they are read after perform. Strict proxies wrap
 * only results that belong to the interface system. The small item classes are registered with the
 * runtime under their own names, since forwarding and interface queries go by that registration.
 * Free functions give the same answers for a proxy, a plain object or null.
 */
#include "deckcore/node/KXAttribute.h"
#include "deckcore/util/objects/KXMultiItemsProxy.h"
#include "deckcore/util/objects/KXQuorImplementationProxy.h"
#include "deckcore/util/objects/NSObject+KXMultiProxy.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/NullObject.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// An interface without methods to call: TextItem adopts it and ProxyItem does not, which is the
// difference the interface queries have to find.
class TextLike {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~TextLike() = default;
};

// An item with a float, a string and an object answer and a setter, all by name.
class ProxyItem : public plat::Object {
    QUOR_OBJECT(ProxyItem, plat::Object)
public:
    float opacity() const { return opacity_; }
    std::string name() const { return name_; }
    void setName(std::string name)
    {
        name_ = std::move(name);
        // Counts the calls, so a test can tell a setter that reached the item once from one that
        // was skipped or repeated.
        ++sets;
    }
    // The item keeps ownership. Without a partner the answer is a null pointer, which the tests of
    // null answers rely on.
    plat::Object* partner() const { return partner_.get(); }

    float opacity_ = 1.0f;
    std::string name_;
    plat::Ref<plat::Object> partner_;
    int sets = 0;
};

class TextItem : public ProxyItem, public TextLike {
    QUOR_OBJECT(TextItem, ProxyItem)
};

// A result that belongs to the interface system.
class InterfaceItem : public ProxyItem, public QuorInterface {
    QUOR_OBJECT(InterfaceItem, ProxyItem)
};

KXMultiItemsProxy::Items itemsOf(std::initializer_list<plat::Object*> objects)
{
    return KXMultiItemsProxy::Items(objects.begin(), objects.end());
}

} // namespace

QUOR_DEFINE_PROTOCOL(TextLike, "MultiItemTestTextLike")
QUOR_DEFINE_CLASS(ProxyItem, "MultiItemTestItem", [](plat::Class& c) {
    // These strings are what perform looks up; the colon in "setName:" belongs to the name and
    // marks its one argument.
    c.method("opacity", &ProxyItem::opacity);
    c.method("name", &ProxyItem::name);
    c.method("setName:", &ProxyItem::setName);
    c.method("partner", &ProxyItem::partner);
})
QUOR_DEFINE_CLASS(
    InterfaceItem, "MultiItemTestInterfaceItem", [](plat::Class& c) { c.adopt(QuorInterface::protocol()); })
QUOR_DEFINE_CLASS(TextItem, "MultiItemTestTextItem", [](plat::Class& c) { c.adopt(TextLike::protocol()); })

TEST(MultiItemProxyTest, MakingProxies)
{
    // The factories hand out plain pointers that the test does not release. Declared first, the
    // pool is drained last, after the references to the items are gone.
    plat::AutoreleasePool pool;
    // An empty list gives no proxy at all, not a proxy of nothing, so a caller with a possibly
    // empty list has to check for null.
    EXPECT_EQ(KXMultiItemsProxy::proxyForAllItems({}), nullptr);
    EXPECT_EQ(KXMultiItemsProxy::proxyForAnyItems({}), nullptr);
    auto a = plat::make<ProxyItem>(), b = plat::make<ProxyItem>();
    KXMultiItemsProxy* all
        = KXMultiItemsProxy::proxyForAllItemsWithStrictReturnValueBehavior(itemsOf({ a.get(), b.get() }));
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->isQuorAllProxy());
    EXPECT_TRUE(all->returnsMultipleObjectsProxyOnlyForQuorInterfaces());
    EXPECT_EQ(all->countOfAllQuorInterfaces(), 2u);
    EXPECT_EQ(all->quorAllProxy(), all);
    // The any-items counterpart covers the same two items but does not take over the strict
    // behaviour.
    KXMultiItemsProxy* any = all->quorAnyProxy();
    ASSERT_TRUE(any);
    EXPECT_FALSE(any->isQuorAllProxy());
    EXPECT_FALSE(any->returnsMultipleObjectsProxyOnlyForQuorInterfaces());
    EXPECT_EQ(any->quorInstances().size(), 2u);
    EXPECT_TRUE(all->quorReturnValues().empty());
    EXPECT_FALSE(all->lastQuorAccessDidReturnMultipleValues());
}

TEST(MultiItemProxyTest, InterfaceQueriesOfAllAndAnyItems)
{
    plat::AutoreleasePool pool;
    auto text = plat::make<TextItem>();
    auto image = plat::make<ProxyItem>();
    auto items = itemsOf({ text.get(), image.get() });

    // One item without the interface is enough for an all-items query to fail: the text item has
    // it, the image does not. The proxy's method and both free functions must agree on this.
    EXPECT_EQ(KXMultiItemsProxy::proxyForAllItems(items)->queryQuorInterface(TextLike::protocol()), nullptr);
    EXPECT_EQ(KXQueryQuorInterfaceForAllObjects(items, TextLike::protocol()), nullptr);
    EXPECT_FALSE(KXQueryAllQuorInterfaces(items, TextLike::protocol()));

    // An any-items query narrows the list instead: of the two items only the text item is left in
    // the new proxy, so messages sent to it do not reach the image.
    auto* anyText = plat::objectCast<KXMultiItemsProxy>(KXQueryQuorInterfaceForAnyObjects(items, TextLike::protocol()));
    ASSERT_TRUE(anyText);
    EXPECT_FALSE(anyText->isQuorAllProxy());
    ASSERT_EQ(anyText->quorInstances().size(), 1u);
    EXPECT_EQ(anyText->quorInstances()[0].get(), text.get());
    EXPECT_TRUE(KXImplementsAnyQuorInterfaces(items, TextLike::protocol()));
    EXPECT_FALSE(KXImplementsAnyQuorInterfaces(itemsOf({ image.get() }), TextLike::protocol()));

    // Every item has it: the all-items proxy answers a proxy of its own kind.
    auto other = plat::make<TextItem>();
    auto* allText = plat::objectCast<KXMultiItemsProxy>(
        KXQueryQuorInterfaceForAllObjects(itemsOf({ text.get(), other.get() }), TextLike::protocol()));
    ASSERT_TRUE(allText);
    EXPECT_TRUE(allText->isQuorAllProxy());
    EXPECT_EQ(allText->countOfAllQuorInterfaces(), 2u);
}

// The cases close in on the tolerance from both sides: a difference of 0.0004 counts as equal near
// 0 and near 1, while 0.001 from 0 and 0.01 from 1 count as different. NaN differs from a number,
// and a single result has nothing to differ from.
TEST(MultiItemProxyTest, FloatResultsDifferOnlyBeyondTolerance)
{
    plat::AutoreleasePool pool;
    struct Case {
        std::vector<float> values;
        bool differ;
    } cases[] = {
        { { 1.0f, 1.0004f, 1.0f }, false },
        { { 1.0f, 1.01f }, true },
        { { 0.0f, 0.0004f }, false },
        { { 0.0f, 0.001f }, true },
        { { 1.0f, std::nanf("") }, true },
        { { 2.5f }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        KXMultiItemsProxy::Items items;
        for (float v : c.values) {
            auto item = plat::make<ProxyItem>();
            item->opacity_ = v;
            // The list's own reference keeps the item alive once the local one ends with this turn
            // of the loop.
            items.emplace_back(item.get());
        }
        KXMultiItemsProxy* proxy = KXMultiItemsProxy::proxyForAllItems(items);
        plat::Value last = proxy->perform(plat::Sel("opacity"));
        // NaN is not equal even to itself, so the float comparison below would fail on a correct
        // answer.
        if (std::isnan(c.values.back())) {
            EXPECT_TRUE(std::isnan(last.asFloat()));
        } else {
            EXPECT_FLOAT_EQ(last.asFloat(), c.values.back());
        }
        EXPECT_EQ(proxy->quorReturnValues().size(), c.values.size());
        EXPECT_EQ(proxy->lastQuorAccessDidReturnMultipleValues(), c.differ);
    }
}

TEST(MultiItemProxyTest, ForwardsToEveryItemAndCollectsResults)
{
    plat::AutoreleasePool pool;
    auto a = plat::make<ProxyItem>(), b = plat::make<ProxyItem>();
    KXMultiItemsProxy* proxy = KXMultiItemsProxy::proxyForAllItems(itemsOf({ a.get(), b.get() }));

    proxy->perform(plat::Sel("setName:"), plat::Value(std::string("same")));
    EXPECT_EQ(a->sets, 1);
    EXPECT_EQ(b->sets, 1);
    EXPECT_TRUE(proxy->quorReturnValues().empty()); // no results of a call without one

    EXPECT_EQ(proxy->perform(plat::Sel("name")).asString(), "same");
    EXPECT_FALSE(proxy->lastQuorAccessDidReturnMultipleValues());
    // Written to the field directly, so only this item changes; the setter sent through the proxy
    // would have renamed both.
    b->name_ = "other";
    EXPECT_EQ(proxy->perform(plat::Sel("name")).asString(), "other"); // the last item's
    EXPECT_TRUE(proxy->lastQuorAccessDidReturnMultipleValues());
    ASSERT_EQ(proxy->quorReturnValues().size(), 2u);
    EXPECT_EQ(proxy->quorReturnValues()[0].asString(), "same");

    // The proxy answers the root object's own messages itself.
    EXPECT_TRUE(proxy->isEqual(proxy));
    EXPECT_FALSE(proxy->isEqual(a.get()));
}

TEST(MultiItemProxyTest, DifferingObjectResultsComeBackAsProxy)
{
    plat::AutoreleasePool pool;
    auto a = plat::make<ProxyItem>(), b = plat::make<ProxyItem>();
    auto shared = plat::make<ProxyItem>();
    a->partner_ = shared;
    b->partner_ = shared;
    auto items = itemsOf({ a.get(), b.get() });

    KXMultiItemsProxy* proxy = KXMultiItemsProxy::proxyForAllItems(items);
    EXPECT_EQ(proxy->perform(plat::Sel("partner")).asObject(), shared.get());

    auto pa = plat::make<ProxyItem>(), pb = plat::make<ProxyItem>();
    a->partner_ = pa;
    b->partner_ = pb;
    // The two answers are different objects, so they come back wrapped in an all-items proxy.
    // Above, where both items answered the same partner, the caller got that object itself.
    auto* partners = plat::objectCast<KXMultiItemsProxy>(proxy->perform(plat::Sel("partner")).asObject());
    ASSERT_TRUE(partners);
    EXPECT_TRUE(partners->isQuorAllProxy());
    // A further message reaches every result.
    partners->perform(plat::Sel("setName:"), plat::Value(std::string("x")));
    EXPECT_EQ(pa->name_, "x");
    EXPECT_EQ(pb->name_, "x");

    // Strict: results that are no interface objects never become a proxy.
    KXMultiItemsProxy* strict = KXMultiItemsProxy::proxyForAllItemsWithStrictReturnValueBehavior(items);
    // The caller gets the last item's partner alone, so the flag checked next is the sign that the
    // other item answered something else.
    EXPECT_EQ(strict->perform(plat::Sel("partner")).asObject(), pb.get());
    EXPECT_TRUE(strict->lastQuorAccessDidReturnMultipleValues());

    // Strict with interface objects: a proxy over the results even when they are equal.
    auto interfaceResult = plat::make<InterfaceItem>();
    a->partner_ = interfaceResult;
    b->partner_ = interfaceResult;
    auto* same = plat::objectCast<KXMultiItemsProxy>(strict->perform(plat::Sel("partner")).asObject());
    ASSERT_TRUE(same);
    // The same object counts twice: the proxy keeps one entry per answer and does not merge
    // duplicates.
    EXPECT_EQ(same->countOfAllQuorInterfaces(), 2u);
}

TEST(MultiItemProxyTest, NullObjectIsOneSharedObjectOfNoInterface)
{
    plat::NullObject* null = plat::NullObject::shared();
    ASSERT_TRUE(null);
    EXPECT_EQ(plat::NullObject::shared(), null);
    EXPECT_EQ(null->description(), "<null>");
    EXPECT_EQ(plat::Value(null).description(), "<null>");
    EXPECT_EQ(null->className(), "NSNull");
    // Made by name or copied, it is still the one object.
    const plat::Class* cls = plat::Class::named("NSNull");
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->make().get(), null);
    EXPECT_EQ(null->copyObject().get(), null);
    // Balanced references never free it.
    {
        // Takes and gives back one reference. If that could bring the count to zero, the
        // description below would read a freed object.
        plat::Ref<plat::Object> held(null);
    }
    EXPECT_EQ(null->description(), "<null>");
    EXPECT_EQ(null->queryQuorInterface(QuorInterface::protocol()), nullptr);
}

// One item answers an object and the other nothing. The null answer is the null object among
// the results, so they differ; strict proxies never make a proxy of it (it has no interface).
TEST(MultiItemProxyTest, NullObjectResultsStandForNullAnswers)
{
    plat::AutoreleasePool pool;
    plat::NullObject* null = plat::NullObject::shared();
    struct Case {
        bool strict;
        bool nullFirst;
        bool answersProxy; // else the last item's result
    } cases[] = {
        { false, false, true },
        { false, true, true },
        { true, false, false },
        { true, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "strict " << c.strict << " null first " << c.nullFirst);
        auto withPartner = plat::make<ProxyItem>(), without = plat::make<ProxyItem>();
        // An interface object on purpose: a plain item would keep a strict proxy from wrapping the
        // results anyway, and the strict cases would then show nothing about the null answer.
        auto partner = plat::make<InterfaceItem>();
        withPartner->partner_ = partner;
        auto items = c.nullFirst ? itemsOf({ without.get(), withPartner.get() })
                                 : itemsOf({ withPartner.get(), without.get() });
        KXMultiItemsProxy* proxy = c.strict ? KXMultiItemsProxy::proxyForAllItemsWithStrictReturnValueBehavior(items)
                                            : KXMultiItemsProxy::proxyForAllItems(items);
        plat::Object* answer = proxy->perform(plat::Sel("partner")).asObject();
        EXPECT_TRUE(proxy->lastQuorAccessDidReturnMultipleValues());
        // The recorded results keep a null entry for the null answer.
        ASSERT_EQ(proxy->quorReturnValues().size(), 2u);
        EXPECT_TRUE(proxy->quorReturnValues()[c.nullFirst ? 0 : 1].isNull());
        EXPECT_EQ(proxy->quorReturnValues()[c.nullFirst ? 1 : 0].asObject(), partner.get());

        if (!c.answersProxy) {
            // The last item decides. With the null answer first, the partner comes last and is
            // returned; with it second, the caller gets a null pointer, not the null object.
            EXPECT_EQ(answer, c.nullFirst ? static_cast<plat::Object*>(partner.get()) : nullptr);
            continue;
        }
        auto* results = plat::objectCast<KXMultiItemsProxy>(answer);
        ASSERT_TRUE(results);
        ASSERT_EQ(results->countOfAllQuorInterfaces(), 2u);
        // The null answer has become the shared null object here, while the recorded results above
        // still hold a plain null. Its place follows the item order: entry 0 when the null came
        // first, else entry 1.
        EXPECT_EQ(results->quorInstances()[c.nullFirst ? 0 : 1].get(), null);
        EXPECT_EQ(results->quorInstances()[c.nullFirst ? 1 : 0].get(), partner.get());
        // A further message reaches the real result; the null object takes it as nothing.
        results->perform(plat::Sel("setName:"), plat::Value(std::string("x")));
        EXPECT_EQ(partner->name_, "x");
        results->perform(plat::Sel("name"));
        // The partner answers "x" and the null object answers nothing, which counts as a
        // difference.
        EXPECT_TRUE(results->lastQuorAccessDidReturnMultipleValues());
    }

    // Nothing from every item: no object to stand for, the call answers nothing.
    auto a = plat::make<ProxyItem>(), b = plat::make<ProxyItem>();
    KXMultiItemsProxy* proxy = KXMultiItemsProxy::proxyForAllItems(itemsOf({ a.get(), b.get() }));
    // Two null answers are equal, so they are not wrapped in a proxy of two null objects.
    EXPECT_TRUE(proxy->perform(plat::Sel("partner")).isNull());
    EXPECT_FALSE(proxy->lastQuorAccessDidReturnMultipleValues());
}

// Callers can pass a plain object, null or a proxy without telling them apart first: a plain
// object counts as one interface, null as none, a proxy as its items.
TEST(MultiItemProxyTest, NeutralAnswersTreatOneObjectAndProxyAlike)
{
    plat::AutoreleasePool pool;
    auto a = plat::make<ProxyItem>(), b = plat::make<ProxyItem>();
    KXMultiItemsProxy* all = KXMultiItemsProxy::proxyForAllItems(itemsOf({ a.get(), b.get() }));
    KXMultiItemsProxy* any = KXMultiItemsProxy::proxyForAnyItems(itemsOf({ a.get(), b.get() }));
    struct Case {
        const char* name;
        plat::Object* object;
        bool isProxy;
        bool isAll;
        size_t count;
    } cases[] = {
        { "plain object", a.get(), false, false, 1 },
        { "nothing", nullptr, false, false, 0 },
        { "all-items proxy", all, true, true, 2 },
        { "any-items proxy", any, true, false, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isQuorProxy(c.object), c.isProxy);
        EXPECT_EQ(isQuorAllProxy(c.object), c.isAll);
        EXPECT_EQ(countOfAllQuorInterfaces(c.object), c.count);
        KXMultiItemsProxy::Items interfaces = allQuorInterfaces(c.object);
        ASSERT_EQ(interfaces.size(), c.count);
        if (c.count) {
            EXPECT_EQ(interfaces[0].get(), a.get());
        }
        // Holds for the two proxies only because no message has been performed on them yet; the
        // opacity call further down has to stay after this loop.
        EXPECT_TRUE(quorReturnValues(c.object).empty());
        EXPECT_FALSE(lastQuorAccessDidReturnMultipleValues(c.object));
    }
    EXPECT_EQ(quorAllProxy(a.get()), a.get());
    EXPECT_EQ(quorAnyProxy(a.get()), a.get());
    EXPECT_EQ(quorAllProxy(all), all);
    EXPECT_EQ(quorAnyProxy(any), any);
    // Asking for the other kind converts the proxy, while asking for the kind it already is gives
    // back the same pointer, as checked above.
    EXPECT_TRUE(isQuorAllProxy(quorAllProxy(any)));
    EXPECT_FALSE(isQuorAllProxy(quorAnyProxy(all)));

    // After a message whose results differ, the proxy's answers come through, also when an
    // implementation proxy presents it.
    b->opacity_ = 0.5f;
    // The opacities are now 1.0 and 0.5, far beyond the float tolerance, so the answers count as
    // different.
    all->perform(plat::Sel("opacity"));
    EXPECT_EQ(quorReturnValues(all).size(), 2u);
    EXPECT_TRUE(lastQuorAccessDidReturnMultipleValues(all));
    // The presenter stands in front of the proxy with the first item as its implementation; the
    // question must still reach the proxy, which holds the recorded answers.
    auto presenter = KXQuorImplementationProxy::proxyWithImplementationForObject(all, a.get());
    EXPECT_TRUE(lastQuorAccessDidReturnMultipleValues(presenter.get()));
    // None of these questions may change an item: no setter has run on either.
    EXPECT_EQ(a->sets + b->sets, 0);
}
