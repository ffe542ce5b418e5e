// The script context over JavaScriptCore: values both ways, globals, published objects, and
// scripts that throw, recurse without end or hand back objects that hold themselves.
#include "platform/web/ScriptContext.h"

#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>
#include <stdexcept>

using plat::Ref;
using plat::ScriptContext;
using plat::ScriptObject;
using plat::ScriptType;
using plat::Value;

namespace {

// An object of ours as scripts see it: lookups, assignments and calls arrive at these overrides by
// name. It has one property that can be written, one that is known but has no value, one method
// that returns its first argument and one that throws.
class Published : public plat::Object, public plat::ScriptPublished {
public:
    bool scriptHasProperty(const std::string& name) override { return name == "size" || name == "nothing"; }
    // "nothing" passes scriptHasProperty and still gives a null value, which lets a test tell a
    // known but empty property from an unknown one.
    Value scriptProperty(const std::string& name) override { return name == "size" ? Value(size) : Value(); }
    bool scriptSetProperty(const std::string& name, const Value& value) override
    {
        // Returning false refuses the assignment, so size is the only property a script can change
        // here.
        if (name != "size") return false;
        size = value.asDouble();
        return true;
    }
    bool scriptHasMethod(const std::string& name) override { return name == "echo" || name == "fail"; }
    Value scriptCall(const std::string& name, const plat::Array& arguments) override
    {
        // Thrown before the arguments are recorded, so a failed call leaves calls as it was.
        if (name == "fail") throw std::runtime_error("refused");
        calls.push_back(arguments);
        return arguments.empty() ? Value() : arguments[0];
    }
    std::string scriptDescription() override { return "a published thing"; }

    double size = 2;
    std::vector<plat::Array> calls;
};

struct ScriptContextTest : ::testing::Test {
    plat::AutoreleasePool pool;
    Ref<ScriptContext> context = ScriptContext::make();
    // Returns only the value. Tests that need to know whether the script threw call evaluate()
    // themselves, since a throw looks like undefined here.
    Value run(const char* script) { return context->evaluate(script).value; }
};

} // namespace

TEST_F(ScriptContextTest, ValuesFromScriptsKeepTheirKinds)
{
    EXPECT_TRUE(plat::isScriptUndefined(run("undefined")));
    EXPECT_EQ(plat::scriptTypeOf(run("undefined")), ScriptType::Undefined);
    EXPECT_TRUE(run("null").isNull());
    EXPECT_EQ(run("1 < 2"), Value(true));
    EXPECT_DOUBLE_EQ(run("0.5 + 1").asDouble(), 1.5);
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end. It counts 3 for "caf", 2 for the accented letter, and 6 for space, zero, space and
    // "end": 11 bytes.
    EXPECT_EQ(run("'caf\\u00e9 \\u0000 end'").asString(), std::string("caf\xC3\xA9 \0 end", 11));

    Value array = run("[1, 'two', [3]]");
    ASSERT_EQ(plat::scriptTypeOf(array), ScriptType::Array);
    auto* items = array.asObject<ScriptObject>();
    ASSERT_EQ(items->count(), 3u);
    EXPECT_EQ(items->valueAtIndex(1).asString(), "two");
    // The conversion is one level deep: the inner [3] is still a script object with a count of its
    // own.
    EXPECT_EQ(items->toArray()[2].asObject<ScriptObject>()->count(), 1u);

    Value object = run("({colour: {r: 255}, name: 'box'})");
    ASSERT_EQ(plat::scriptTypeOf(object), ScriptType::Object);
    // Read by key, as the system's readers of keyed values do.
    EXPECT_DOUBLE_EQ(object.asObject()->valueForKey("colour").asObject()->valueForKey("r").asDouble(), 255);
    // A missing key gives undefined and not null, so a reader can tell it from a key that holds
    // null.
    EXPECT_TRUE(plat::isScriptUndefined(object.asObject()->valueForKey("missing")));
    EXPECT_EQ(plat::scriptTypeOf(run("(function() {})")), ScriptType::Function);
}

TEST_F(ScriptContextTest, ValuesToScriptsAndGlobals)
{
    context->setGlobal("g", Value::dict({ { "list", Value::array({ 1, "x", nullptr }) }, { "flag", true } }));
    // The list's nullptr entry must arrive as null. Joined to a string it reads "null", which
    // gives "3:x:null:true".
    EXPECT_EQ(run("g.list.length + ':' + g.list[1] + ':' + g.list[2] + ':' + g.flag").asString(), "3:x:null:true");
    EXPECT_TRUE(context->hasGlobal("g"));
    context->deleteGlobal("g");
    EXPECT_FALSE(context->hasGlobal("g"));
    EXPECT_EQ(run("typeof g").asString(), "undefined");
    context->deleteGlobal("neverSet"); // no error

    context->setGlobal("n", Value());
    EXPECT_EQ(run("n === null"), Value(true));
    // An empty Value becomes null in scripts, so undefined needs this value of its own.
    context->setGlobal("u", plat::scriptUndefined());
    EXPECT_EQ(run("u === undefined"), Value(true));

    // A script object goes back as itself.
    Value object = run("({k: 1})");
    context->setGlobal("back", object);
    EXPECT_EQ(run("back.k"), Value(1.0));
    // Compared with isEqual because the two wrappers need not be the same C++ object, even though
    // they stand for one script object.
    EXPECT_TRUE(object.asObject()->isEqual(run("back").asObject()));
}

TEST_F(ScriptContextTest, PublishedObjectsAnswerLookupsAndCalls)
{
    auto published = plat::adopt(new Published());
    context->setGlobal("$thing", Value(published));

    EXPECT_EQ(run("$thing.size"), Value(2.0));
    EXPECT_EQ(run("$thing.size = 7; $thing.size"), Value(7.0));
    // The assignment in the script must have gone through scriptSetProperty to the C++ member, and
    // not have put a property on the script side that hides it.
    EXPECT_EQ(published->size, 7);
    EXPECT_EQ(run("$thing.nothing === undefined"), Value(true));
    EXPECT_EQ(run("$thing.echo('a', 2, null, undefined, {z: 1})"), Value("a"));
    ASSERT_EQ(published->calls.size(), 1u);
    // This reference points into calls and is last used before the next echo, whose push_back may
    // move the elements.
    const plat::Array& args = published->calls[0];
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[1], Value(2.0));
    EXPECT_TRUE(args[2].isNull());
    EXPECT_TRUE(plat::isScriptUndefined(args[3]));
    EXPECT_DOUBLE_EQ(args[4].asObject()->valueForKey("z").asDouble(), 1);
    // A null result is undefined to scripts.
    EXPECT_EQ(run("$thing.echo() === undefined"), Value(true));
    EXPECT_EQ(run("String($thing)"), Value("a published thing"));
    EXPECT_EQ(run("typeof $thing.unknown"), Value("undefined"));
    // Handed back, the object is ours again.
    EXPECT_EQ(run("$thing.echo($thing)").asObject(), published.get());
    // The script value is unwrapped to the same pointer, not to a script object wrapped around it.
    EXPECT_EQ(run("$thing").asObject(), published.get());
    // One object is one script value.
    context->setGlobal("$same", Value(published));
    EXPECT_EQ(run("$same === $thing && $thing.echo($thing) === $thing"), Value(true));
    // Our failure is the script's exception, not a crash.
    plat::ScriptResult failed = context->evaluate("$thing.fail()");
    EXPECT_TRUE(failed.threw);
    EXPECT_NE(failed.exception.message.find("refused"), std::string::npos);
    EXPECT_EQ(run("try { $thing.fail(); 'no' } catch (e) { 'caught' }"), Value("caught"));
}

TEST_F(ScriptContextTest, HostileScriptsEndInResults)
{
    plat::ScriptResult thrown = context->evaluate("1;\n\nthrow new Error('boom');", "test.js");
    EXPECT_TRUE(thrown.threw);
    EXPECT_TRUE(plat::isScriptUndefined(thrown.value));
    EXPECT_NE(thrown.exception.message.find("boom"), std::string::npos);
    EXPECT_EQ(thrown.exception.line, 3u);
    ASSERT_NE(context->lastException(), nullptr);
    EXPECT_FALSE(context->evaluate("1").threw);
    // An evaluation that succeeds clears the exception of the one before, so lastException() tells
    // only about the latest run.
    EXPECT_EQ(context->lastException(), nullptr);

    EXPECT_TRUE(context->evaluate("throw 5").threw);
    // The addition is still to be done when the inner call returns, so every level needs its own
    // frame and the recursion ends in an exception when the stack is used up.
    EXPECT_TRUE(context->evaluate("function f() { return f() + 1; } f()").threw);
    EXPECT_TRUE(context->evaluate("this is not a script").threw);

    // An object holding itself, and one whose toString throws.
    Value cyclic = run("var o = {name: 'o'}; o.self = o; o.list = [o]; o");
    auto* o = cyclic.asObject<ScriptObject>();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->valueForKey("self").asObject()->isEqual(o));
    // Describing the object must not follow its members, or self and list would lead round in a
    // circle.
    EXPECT_EQ(o->description(), "[object Object]");
    Value nasty = run("({toString: function() { throw 1; }, get boom() { throw 2; }})");
    // When toString throws, a fixed text takes its place, and on the next line a getter that
    // throws reads as undefined. Neither exception gets out to the C++ caller.
    EXPECT_EQ(nasty.asObject()->description(), "[object]");
    EXPECT_TRUE(plat::isScriptUndefined(nasty.asObject()->valueForKey("boom")));
    // Setting the length to the largest a script array can have creates no elements. count()
    // reports that length in full, but toArray() stops at 65536 entries, so a tiny script cannot
    // demand billions of values.
    Value huge = run("var h = []; h.length = 4294967295; h");
    EXPECT_EQ(huge.asObject<ScriptObject>()->count(), 4294967295u);
    EXPECT_EQ(huge.asObject<ScriptObject>()->toArray().size(), size_t(1) << 16);
    EXPECT_EQ(run("2 + 2"), Value(4.0)); // nothing left pending
}

TEST_F(ScriptContextTest, ScriptObjectsCallAndOutliveTheirContext)
{
    Value function = run("(function(a, b) { return a * b; })");
    EXPECT_EQ(function.asObject<ScriptObject>()->call({ 6, 7 }), Value(42.0));
    Value object = run("({twice: function(x) { return 2 * x; }})");
    EXPECT_EQ(object.asObject<ScriptObject>()->callMethod("twice", { 4 }), Value(8.0));
    // Calling a method that does not exist gives undefined and not a C++ exception.
    EXPECT_TRUE(plat::isScriptUndefined(object.asObject<ScriptObject>()->callMethod("missing", {})));
    Ref<ScriptObject> made = context->makeArray({ 1, 2 });
    EXPECT_EQ(made->count(), 2u);

    // A value kept after the context is let go keeps it alive.
    Ref<ScriptObject> kept(object.asObject<ScriptObject>());
    object = {};
    function = {};
    context = nullptr;
    // The function still runs with the test's own context reference gone: 2 * 5 = 10.
    EXPECT_EQ(kept->callMethod("twice", { 5 }), Value(10.0));
}
