// Scripts over JavaScriptCore: a global object to run script texts in, with values passed both
// ways as the system's dynamic values, and objects of ours published to scripts.
//
// Values from scripts to the system (`Value`):
//   undefined            the marker object `ScriptUndefined::shared()` (see `isScriptUndefined`)
//   null                 a null Value
//   true, false          Bool
//   a number             Real (every script number is a double)
//   a string             String
//   a published object   the object itself (a Value holding it)
//   an array, a function or any other object
//                        a `ScriptObject` (a Value holding it): read by key or index, never
//                        copied, so objects that refer to themselves cost nothing
// Values from the system to scripts:
//   null                 null (results of published methods and properties: undefined)
//   Bool, Integer, Real  booleans and numbers; String strings
//   Array, Dictionary    new arrays and plain objects, converted deeply
//   Date                 the milliseconds since 1970 as a number
//   geometry, data, Uid  their description as a string
//   the undefined marker undefined; a `ScriptObject` of the same context its script value
//   an object that answers `ScriptPublished`
//                        a wrapper whose property lookups and calls go to the object (the
//                        wrapper holds a reference to the object)
//   any other object     what the context's publisher answers for it (`setPublisher`), else null
//
// A script that throws leaves the exception in the evaluation's result; exceptions thrown by
// our operations (C++) are caught at the boundary and become script exceptions. There is no time
// limit on a script: JavaScriptCore's GLib interface offers none. Endless recursion ends in the
// engine's RangeError. Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

class ScriptContext;

// The interface of an object that scripts see with our operations behind it. A script reading
// `o.name` asks `scriptHasProperty`, then `scriptHasMethod`: a property answers
// `scriptProperty`, a method a function that calls `scriptCall` with the arguments. Names that
// are neither fall through to the wrapper's prototype (`toString` answers `scriptDescription`).
// Assignment goes to `scriptSetProperty`; when it answers false the script gets a plain
// property of the wrapper instead.
class ScriptPublished {
public:
    virtual ~ScriptPublished() = default;
    virtual bool scriptHasProperty(const std::string& name) { return false; }
    virtual Value scriptProperty(const std::string& name) { return {}; }
    virtual bool scriptSetProperty(const std::string& name, const Value& value) { return false; }
    virtual bool scriptHasMethod(const std::string& name) { return false; }
    virtual Value scriptCall(const std::string& name, const Array& arguments) { return {}; }
    // The text of `String(o)`.
    virtual std::string scriptDescription() { return "[object]"; }
    // What scripts handing the object back to us give: an adapter answers the object it stands
    // for; null means the published object itself.
    virtual Object* scriptRepresentedObject() { return nullptr; }
};

// The script value `undefined` as the system holds it.
class ScriptUndefined : public Object {
    QUOR_OBJECT(ScriptUndefined, Object)
public:
    static ScriptUndefined* shared();
    std::string description() const override { return "undefined"; }

protected:
    ScriptUndefined() = default;
};

bool isScriptUndefined(const Value& value);
inline Value scriptUndefined() { return Value(static_cast<const Object*>(ScriptUndefined::shared())); }

// What a value is to scripts.
enum class ScriptType { Undefined, Null, Boolean, Number, String, Array, Function, Object, Published };
ScriptType scriptTypeOf(const Value& value);

// A script object held by the system: an array, a function or a plain object. It keeps its
// context alive. Key-value reading (`valueForKey`) reads the script property, undefined as the
// marker, so the system's readers of values treat script objects like any keyed object.
class ScriptObject : public Object {
    QUOR_OBJECT(ScriptObject, Object)
public:
    ~ScriptObject() override;

    ScriptContext* context() const;
    bool isArray() const;
    bool isFunction() const;
    bool hasProperty(const std::string& name) const;
    Value property(const std::string& name) const;
    void setProperty(const std::string& name, const Value& value);
    // Array elements; `count` is the `length` property (0 for a non-array).
    size_t count() const;
    Value valueAtIndex(size_t index) const;
    // The elements, one level deep (elements that are objects stay script objects), at most the
    // first 2^16 (an array may claim 2^32 - 1 elements without holding them).
    Array toArray() const;
    // Calls the function (this: undefined) or the object's method `name`; a script exception
    // gives the undefined marker and is kept in the context (`lastException`).
    Value call(const Array& arguments);
    Value callMethod(const std::string& name, const Array& arguments);

    Value valueForKey(const std::string& key) const override;
    void setValueForKey(const Value& value, const std::string& key) override;
    // The script's `String(o)`; a throwing `toString` gives "[object]".
    std::string description() const override;
    bool isEqual(const Object* other) const override;

    struct Impl;

protected:
    explicit ScriptObject(std::unique_ptr<Impl> impl);

private:
    friend class ScriptContext;
    std::unique_ptr<Impl> impl_;
};

// A script exception: its message (`String(e)`), line (0 when unknown) and the thrown value.
struct ScriptException {
    std::string message;
    unsigned line = 0;
    Value value;
};

// The outcome of one evaluation.
struct ScriptResult {
    Value value; // the undefined marker when the script threw
    bool threw = false;
    ScriptException exception;
};

class ScriptContext : public Object {
    QUOR_OBJECT(ScriptContext, Object)
public:
    static Ref<ScriptContext> make();
    ~ScriptContext() override;

    // Runs a script text in the global scope. `sourceName` and `firstLine` name the text in
    // exceptions.
    ScriptResult evaluate(std::string_view script, std::string_view sourceName = {}, unsigned firstLine = 1);
    // The same, answering the value only (the undefined marker when it threw).
    Value evaluateValue(std::string_view script) { return evaluate(script).value; }

    // Globals: setting replaces, deleting removes the property (no error when absent).
    void setGlobal(const std::string& name, const Value& value);
    Value global(const std::string& name) const;
    bool hasGlobal(const std::string& name) const;
    void deleteGlobal(const std::string& name);

    // The exception of the last evaluation or call that threw, cleared by the next that did not.
    const ScriptException* lastException() const;

    // How objects that are not `ScriptPublished` reach scripts: the publisher answers an object
    // that is (often a small adapter), or null for none.
    using Publisher = std::function<Ref<Object>(Object&)>;
    void setPublisher(Publisher publisher);

    // A new empty script object or array of this context.
    Ref<ScriptObject> makeObject();
    Ref<ScriptObject> makeArray(const Array& items);

    struct Impl;
    Impl& impl() const { return *impl_; }

protected:
    ScriptContext();

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
