/*
 * Exercises the reference-counted object runtime through a small test class, and the string
 * formatter beside it. The lifetime tests let a scope end and then look at what is left; those
 * that read the global count of destroyed objects reset it first. The lookup tests depend on the
 * class definitions, which tie names to member functions, so that classes, keys and selectors can
 * be resolved from strings at run time.
 */
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/Invocation.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// SubCounter objects count too, through the base destructor.
int gFreed = 0;

class Counter : public Object {
    QUOR_OBJECT(Counter, Object)
public:
    ~Counter() override { ++gFreed; }
    int64_t count() const { return count_; }
    void setCount(int64_t c) { count_ = c; }
    std::string label() const { return label_; }
    void setLabel(const std::string& l) { label_ = l; }
    // Returns the new total, not just the sum of the arguments.
    int64_t add(int64_t a, int64_t b) { return count_ += a + b; }

    // A hook that keeps the object alive once, through a reference stored elsewhere.
    mutable Ref<Object>* resurrectInto = nullptr;

protected:
    // Storing the object in a Ref adds a reference while the last one is being given up, and that
    // keeps it alive. The pointer is then cleared, so the next last release destroys the object.
    void lastRelease() const override
    {
        if (resurrectInto) {
            *resurrectInto = const_cast<Counter*>(this);
            resurrectInto = nullptr;
        }
    }

private:
    int64_t count_ = 0;
    std::string label_;
};

class SubCounter : public Counter {
    QUOR_OBJECT(SubCounter, Counter)
};

} // namespace

// The strings are the names used for lookup and need not match the C++ ones: "add:to:" leads to
// add, and the alias finds the same class.
QUOR_DEFINE_CLASS(Counter, "TestCounter", [](Class& c) {
    c.property("count", &Counter::count, &Counter::setCount);
    c.property("label", &Counter::label, &Counter::setLabel);
    c.method("add:to:", &Counter::add);
    c.alias("OldCounter");
})
QUOR_DEFINE_CLASS(SubCounter, "TestSubCounter")

TEST(Object, CountsReferencesAndFreesAtLastRelease)
{
    gFreed = 0;
    {
        Ref<Counter> a = make<Counter>();
        EXPECT_EQ(a->retainCount(), 1u);
        Ref<Counter> b = a;
        EXPECT_EQ(a->retainCount(), 2u);
    }
    EXPECT_EQ(gFreed, 1);
}

TEST(Object, LastReleaseHookCanKeepTheObject)
{
    gFreed = 0;
    Ref<Object> kept;
    {
        Ref<Counter> a = make<Counter>();
        // The object writes to kept as the block ends, so kept has to be declared outside it.
        a->resurrectInto = &kept;
    }
    EXPECT_EQ(gFreed, 0);
    ASSERT_TRUE(kept);
    // The count is exactly one again, so a single reset frees the object.
    EXPECT_EQ(kept->retainCount(), 1u);
    kept.reset();
    EXPECT_EQ(gFreed, 1);
}

TEST(Object, WeakReferencesZeroWhenTheObjectGoes)
{
    WeakRef<Counter> weak;
    {
        Ref<Counter> a = make<Counter>();
        weak = a.get();
        // The Ref from lock() ends with this statement, so the count on the next line is back to
        // one.
        EXPECT_EQ(weak.lock().get(), a.get());
        EXPECT_EQ(a->retainCount(), 1u);
    }
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(weak.get(), nullptr);
}

TEST(Object, AutoreleasePoolReleasesWhenItCloses)
{
    gFreed = 0;
    {
        AutoreleasePool pool;
        Counter* c = new Counter();
        // The pool takes over the reference the object was created with, so no release follows
        // here.
        c->autorelease();
        EXPECT_EQ(gFreed, 0);
    }
    EXPECT_EQ(gFreed, 1);
}

TEST(Object, ClassesByNameAndAlias)
{
    const Class* c = Class::named("TestCounter");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Class::named("OldCounter"), c);
    EXPECT_EQ(Class::named("NoSuchClass"), nullptr);
    Ref<Object> o = Class::named("TestSubCounter")->make();
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->isKindOf<Counter>());
    EXPECT_TRUE(o->isKindOf(Object::classObject()));
    EXPECT_FALSE(make<Counter>()->isKindOf<SubCounter>());
    EXPECT_EQ(o->className(), "TestSubCounter");
}

TEST(Object, KeyValueCodingAndByNameDispatch)
{
    // The subclass registers nothing itself, so these lookups have to reach the entries of
    // Counter.
    Ref<Counter> c = make<SubCounter>();
    c->setValueForKey(Value(41), "count");
    c->setValueForKey(Value("x"), "label");
    EXPECT_EQ(c->valueForKey("count").asInt(), 41);
    EXPECT_EQ(c->valueForKey("label").asString(), "x");
    // The count was set to 41, and 41 + 1 + 2 = 44.
    EXPECT_EQ(c->perform(Sel("add:to:"), 1, 2).asInt(), 44);
    EXPECT_TRUE(c->respondsToSelector(Sel("add:to:")));

    try {
        c->valueForKey("missing");
        // FAIL() is reached only if nothing was thrown; it records the failure and leaves the
        // test.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), UndefinedKeyException);
    }
    try {
        // A null value has no integer to give, so it must be refused rather than stored as 0.
        c->setValueForKey(Value(), "count");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
    }
    try {
        c->perform(Sel("nothing"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
        EXPECT_NE(e.reason().find("unrecognized selector"), std::string::npos);
    }
}

TEST(Format, ObjectsPositionalAndPrintfConversions)
{
    EXPECT_EQ(format("%@ and %@", { "a", 3 }), "a and 3");
    EXPECT_EQ(format("%2$@-%1$@", { "a", "b" }), "b-a");
    EXPECT_EQ(format("%d%% %5.2f %x %s", { 7, 3.14159, 255, "s" }), "7%  3.14 ff s");
    // As an unsigned 64-bit number, -5 is 2^64 - 5.
    EXPECT_EQ(format("%qi %qu", { -5, -5 }), "-5 18446744073709551611");
    EXPECT_EQ(format("%@", { Value() }), "(null)");
    // However long a conversion prints, it is written whole.
    const std::string huge = format("%.1f", { 1e300 });
    // 1e300 has 301 digits before the point, and ".0" adds two.
    EXPECT_EQ(huge.size(), 303u);
    EXPECT_EQ(huge.substr(0, 4), "1000");
    EXPECT_EQ(huge.substr(huge.size() - 2), ".0");
    EXPECT_EQ(format("%600s|", { "x" }).size(), 601u);
}
