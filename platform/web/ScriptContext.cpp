/*
 * Carries values between the program and JavaScriptCore in both directions and lets scripts use
 * the program's own objects. Evaluation, globals, property access and calls all cross through
 * toScript and fromScript of ScriptContext::Impl. An object that implements ScriptPublished
 * becomes a wrapper whose reads and writes land in getPublishedProperty and setPublishedProperty,
 * with a cache of weak references keeping one live wrapper per object. A script's own object comes
 * back as a ScriptObject, which keeps its context alive. Entry points that may run script code
 * finish with collectException, so an error is recorded and does not stay pending for the next
 * call.
 */
#include "platform/web/ScriptContext.h"

#include "platform/runtime/Class.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <jsc/jsc.h>
#include <memory>
#include <unordered_map>

namespace plat {

QUOR_DEFINE_CLASS(ScriptUndefined, "QuorScriptUndefined")
QUOR_DEFINE_CLASS(ScriptObject, "QuorScriptObject")
QUOR_DEFINE_CLASS(ScriptContext, "QuorScriptContext")

namespace {

// The name under which the context's class of published objects answers the object it wraps.
// Only wrappers reach the class's lookup, so scripts cannot make a value that passes for one.
constexpr const char* kInstanceKey = "\x01quor-published-instance";
constexpr const char* kPublishedClassName = "QuorObject";
// Containers of ours deeper than this reach scripts as null (values of ours hold no cycles; the
// limit keeps the conversion's stack small).
constexpr int kMaxDepth = 200;
// The elements `toArray` reads at most.
constexpr size_t kMaxArrayItems = 1 << 16;

// The wrappers alive, by the object they stand for, so that one object is one script value
// while its wrapper lives. Shared with the wrappers, which may outlive their context.
using WrapperCache = std::unordered_map<const Object*, JSCWeakValue*>;

// The native half of a wrapper, owned by the script value and deleted by the class's destroy
// function when the engine lets that value go.
struct Instance {
    Ref<Object> object;
    // The same object seen through its other interface; it stays valid because the reference above
    // holds the object.
    ScriptPublished* published = nullptr;
    // The object scripts know it as (an adapter's object), and the cache it is entered in.
    const Object* key = nullptr;
    // Weak, because the engine may collect a wrapper after the context and its cache are gone; the
    // destructor then has nothing to tidy.
    std::weak_ptr<WrapperCache> cache;
    ~Instance()
    {
        auto wrappers = cache.lock();
        if (!wrappers) return;
        auto it = wrappers->find(key);
        if (it == wrappers->end()) return;
        // Only this wrapper's entry: a newer one may have replaced it.
        JSCValue* alive = jsc_weak_value_get_value(it->second);
        // A live value here belongs to a newer wrapper for the same key, so the entry stays and
        // only the reference just obtained is given back.
        if (alive) {
            g_object_unref(alive);
            return;
        }
        g_object_unref(it->second);
        wrappers->erase(it);
    }
};

// What a method function carries. It holds the object itself, so a script may keep "f =
// obj.method" after the wrapper has been collected.
struct MethodClosure {
    Ref<Object> object;
    ScriptPublished* published = nullptr;
    std::string name;
    ScriptContext::Impl* context = nullptr;
};

// Takes ownership of a string allocated by GLib and frees it; null gives an empty string.
std::string takeString(char* text)
{
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

// Strings may hold NUL characters: passed with their length.
JSCValue* newString(JSCContext* context, const std::string& text)
{
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

} // namespace

struct ScriptContext::Impl {
    ScriptContext* owner = nullptr;
    JSCContext* context = nullptr;
    JSCClass* publishedClass = nullptr;
    // A small script function made at the first isEqual that needs it and kept for the life of the
    // context.
    JSCValue* strictEquals = nullptr;
    Publisher publisher;
    std::shared_ptr<WrapperCache> wrappers = std::make_shared<WrapperCache>();
    // Set by collectException and cleared only by an evaluation that succeeds, so lastException
    // can still report an error from an earlier property access or call.
    bool hasException = false;
    ScriptException exception;
    // Set by the class's lookup of kInstanceKey.
    Instance* lookedUpInstance = nullptr;

    // The caller owns the returned reference. nullIsUndefined concerns the outermost value only: a
    // method that answers null gives undefined, while [null] keeps its null.
    JSCValue* toScript(const Value& value, int depth = 0, bool nullIsUndefined = false);
    Value fromScript(JSCValue* value);
    JSCValue* wrap(Object& object, const Object& key);
    JSCValue* cachedWrapper(const Object& key);
    // The published object a script value wraps (its own or through its prototypes), or null.
    Instance* instanceOf(JSCValue* value);
    // Takes the pending exception of the context, if any, into `exception`; answers whether
    // there was one.
    bool collectException();
    Ref<ScriptObject> makeScriptObject(JSCValue* value);
};

struct ScriptObject::Impl {
    Ref<ScriptContext> context;
    JSCValue* value = nullptr;
    ~Impl()
    {
        // Runs before the members are destroyed, so the value is released while the context is
        // still held.
        if (value) g_object_unref(value);
    }
};

// ---- Published objects ----

namespace {

// Runs when a script calls a method of a published object. C++ exceptions must not unwind through
// the engine's frames, so they are caught here and become script exceptions.
JSCValue* callPublishedMethod(GPtrArray* arguments, gpointer data)
{
    auto* closure = static_cast<MethodClosure*>(data);
    JSCContext* jsc = closure->context->context;
    try {
        Array args;
        args.reserve(arguments ? arguments->len : 0);
        for (guint i = 0; arguments && i < arguments->len; ++i)
            args.push_back(closure->context->fromScript(static_cast<JSCValue*>(g_ptr_array_index(arguments, i))));
        // The call may lead to the function and its closure being let go; the object has to last
        // until its method returns.
        Ref<Object> keep = closure->object;
        Value result = closure->published->scriptCall(closure->name, args);
        return closure->context->toScript(result, 0, true);
    } catch (const std::exception& e) {
        jsc_context_throw(jsc, e.what());
    } catch (...) {
        jsc_context_throw(jsc, "internal error");
    }
    return jsc_value_new_undefined(jsc);
}

// Answers a read on a wrapper: first the marker key, then the object's properties, then its
// methods. A name that is both a property and a method therefore reads as the property.
JSCValue* getPublishedProperty(JSCClass*, JSCContext* jsc, gpointer data, const char* name)
{
    auto* instance = static_cast<Instance*>(data);
    auto* impl = static_cast<ScriptContext::Impl*>(g_object_get_data(G_OBJECT(jsc), "quor-impl"));
    if (!impl || !instance || !name) return nullptr;
    if (std::strcmp(name, kInstanceKey) == 0) {
        // The proof for instanceOf is this side effect, not the returned value, which a script
        // could imitate on an object of its own.
        impl->lookedUpInstance = instance;
        return jsc_value_new_boolean(jsc, TRUE);
    }
    try {
        std::string key = name;
        if (instance->published->scriptHasProperty(key))
            return impl->toScript(instance->published->scriptProperty(key), 0, true);
        if (instance->published->scriptHasMethod(key)) {
            // Each read makes a new function with its own closure, so "a.f === a.f" is false in a
            // script. The engine deletes the closure along with the function.
            auto* closure = new MethodClosure { instance->object, instance->published, key, impl };
            return jsc_value_new_function_variadic(
                jsc, name, G_CALLBACK(callPublishedMethod), closure,
                [](gpointer p) { delete static_cast<MethodClosure*>(p); }, JSC_TYPE_VALUE);
        }
    } catch (const std::exception& e) {
        jsc_context_throw(jsc, e.what());
        return jsc_value_new_undefined(jsc);
    }
    // Null tells the engine to go on along the prototype chain, which is how the class's own
    // toString is found.
    return nullptr;
}

// TRUE says the write has been dealt with, FALSE hands it on to the engine's ordinary handling;
// scriptSetProperty makes that choice for each name.
gboolean setPublishedProperty(JSCClass*, JSCContext* jsc, gpointer data, const char* name, JSCValue* value)
{
    auto* instance = static_cast<Instance*>(data);
    auto* impl = static_cast<ScriptContext::Impl*>(g_object_get_data(G_OBJECT(jsc), "quor-impl"));
    // A write to the marker key is swallowed, so a script cannot put a value of its own under that
    // name on a wrapper.
    if (!impl || !instance || !name || std::strcmp(name, kInstanceKey) == 0) return TRUE;
    try {
        return instance->published->scriptSetProperty(name, impl->fromScript(value));
    } catch (const std::exception& e) {
        jsc_context_throw(jsc, e.what());
        return TRUE;
    }
}

// The class's toString. An exception from the object's own description is dropped and the general
// text stands in for it.
JSCValue* describePublished(gpointer data)
{
    auto* instance = static_cast<Instance*>(data);
    JSCContext* jsc = jsc_context_get_current();
    std::string text = "[object]";
    if (instance) {
        try {
            text = instance->published->scriptDescription();
        } catch (const std::exception&) {
        }
    }
    return newString(jsc, text);
}

JSCClassVTable publishedVTable
    = { getPublishedProperty, setPublishedProperty, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };

} // namespace

// Answers a new strong reference, or null both when there is no entry and when the entry's wrapper
// has been collected.
JSCValue* ScriptContext::Impl::cachedWrapper(const Object& key)
{
    auto it = wrappers->find(&key);
    return it == wrappers->end() ? nullptr : jsc_weak_value_get_value(it->second);
}

// object is what answers the script and key is what the program knows it by. They differ for an
// adapter, which is entered under the object it stands for, so that the next conversion of that
// object finds the same wrapper.
JSCValue* ScriptContext::Impl::wrap(Object& object, const Object& key)
{
    auto* published = dynamic_cast<ScriptPublished*>(&object);
    // Null means the object is not published itself; toScript then tries the publisher.
    if (!published) return nullptr;
    auto* instance = new Instance { Ref<Object>(&object), published, &key, wrappers };
    JSCValue* wrapper = jsc_value_new_object(context, instance, publishedClass);
    JSCWeakValue*& entry = (*wrappers)[&key];
    // An entry still here belongs to a wrapper already collected whose Instance has not been
    // deleted yet. That destructor will find the new wrapper alive and leave the entry alone.
    if (entry) g_object_unref(entry);
    entry = jsc_weak_value_new(wrapper);
    return wrapper;
}

// Only the class's own lookup records the instance, so no script value passes for a wrapper. The
// lookup of an ordinary object misses (or runs a script's getter of that odd name, whose
// exception is dropped).
Instance* ScriptContext::Impl::instanceOf(JSCValue* value)
{
    // Wrappers are plain objects made from the published class, so functions and arrays can be
    // ruled out without a lookup.
    if (!jsc_value_is_object(value) || jsc_value_is_function(value) || jsc_value_is_array(value)) return nullptr;
    // An exception that was pending before the probe belongs to the caller and must survive for
    // its collectException; only one raised by the probe itself is cleared.
    bool pending = jsc_context_get_exception(context) != nullptr;
    lookedUpInstance = nullptr;
    JSCValue* marker = jsc_value_object_get_property(value, kInstanceKey);
    if (marker) g_object_unref(marker);
    if (!pending) jsc_context_clear_exception(context);
    // Reset while being read, so the next probe cannot see an old answer. The pointer is borrowed
    // from the wrapper and is good only while that lives.
    return std::exchange(lookedUpInstance, nullptr);
}

// ---- Conversion ----

JSCValue* ScriptContext::Impl::toScript(const Value& value, int depth, bool nullIsUndefined)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return nullIsUndefined ? jsc_value_new_undefined(context) : jsc_value_new_null(context);
    case Value::Kind::Bool:
        return jsc_value_new_boolean(context, value.asBool());
    case Value::Kind::Integer:
    case Value::Kind::Real:
        // Script numbers are doubles, so an integer beyond 2^53 may lose its last digits on the
        // way.
        return jsc_value_new_number(context, value.asDouble());
    case Value::Kind::String:
        return newString(context, value.asString());
    case Value::Kind::Date:
        // Scripts get milliseconds since 1970 as a plain number: 1.5 seconds after the epoch
        // becomes 1500. Coming back it is a number, not a date.
        return jsc_value_new_number(context, value.asDate().toUnix() * 1000.0);
    case Value::Kind::Array: {
        // The outermost container has depth 0, so 200 levels get through and a container at depth
        // 200 becomes null.
        if (depth >= kMaxDepth) return jsc_value_new_null(context);
        // The array owns the references that toScript returns and releases them at its unref,
        // after the engine has made its own array from them.
        GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
        for (const Value& item : value.asArray()) g_ptr_array_add(items, toScript(item, depth + 1));
        JSCValue* array = jsc_value_new_array_from_garray(context, items);
        g_ptr_array_unref(items);
        return array;
    }
    case Value::Kind::Dictionary: {
        if (depth >= kMaxDepth) return jsc_value_new_null(context);
        JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
        for (const auto& [key, item] : value.asDictionary()) {
            JSCValue* v = toScript(item, depth + 1);
            jsc_value_object_set_property(object, key.c_str(), v);
            g_object_unref(v);
        }
        return object;
    }
    case Value::Kind::Object: {
        Object* object = value.asObject();
        if (!object) return jsc_value_new_null(context);
        // Has to come before the wrapping below: the shared undefined object stands for a script
        // value and is not to be published.
        if (object == ScriptUndefined::shared()) return jsc_value_new_undefined(context);
        if (auto* scriptObject = dynamic_cast<ScriptObject*>(object)) {
            // A script's object goes back as the very value it came from, so its identity holds
            // over the round trip. One from another context becomes null.
            if (&scriptObject->context()->impl() == this) return JSC_VALUE(g_object_ref(scriptObject->impl_->value));
            return jsc_value_new_null(context);
        }
        // The cache comes before both ways of wrapping, so the publisher is not asked again while
        // the object's wrapper is alive.
        if (JSCValue* cached = cachedWrapper(*object)) return cached;
        if (JSCValue* wrapped = wrap(*object, *object)) return wrapped;
        if (publisher) {
            Ref<Object> adapter = publisher(*object);
            if (adapter)
                if (JSCValue* wrapped = wrap(*adapter, *object)) return wrapped;
        }
        return jsc_value_new_null(context);
    }
    default: {
        return newString(context, value.description());
    }
    }
}

// Borrows the script value. Primitives are copied, a wrapper is turned back into the program's
// object, and anything else, arrays and functions included, is held as a ScriptObject and not
// copied.
Value ScriptContext::Impl::fromScript(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value)) return scriptUndefined();
    if (jsc_value_is_null(value)) return {};
    if (jsc_value_is_boolean(value)) return Value(bool(jsc_value_to_boolean(value)));
    // Every number arrives as a double: an integer 3 sent to a script returns as 3.0.
    if (jsc_value_is_number(value)) return Value(jsc_value_to_double(value));
    if (jsc_value_is_string(value)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        std::string text(data ? data : "", data ? size : 0);
        if (bytes) g_bytes_unref(bytes);
        return Value(std::move(text));
    }
    if (Instance* instance = instanceOf(value)) {
        // An adapter can name the object it stands for, which is then what the program gets back;
        // otherwise it is the wrapped object itself.
        if (Object* represented = instance->published->scriptRepresentedObject()) return Value(represented);
        return Value(instance->object);
    }
    return Value(makeScriptObject(value));
}

// Takes a reference of its own to the value, so callers still release theirs. The result also
// holds the context, which therefore lives as long as any such object does.
Ref<ScriptObject> ScriptContext::Impl::makeScriptObject(JSCValue* value)
{
    auto impl = std::make_unique<ScriptObject::Impl>();
    impl->context = Ref<ScriptContext>(owner);
    impl->value = JSC_VALUE(g_object_ref(value));
    struct Maker : ScriptObject {
        explicit Maker(std::unique_ptr<ScriptObject::Impl> i)
            : ScriptObject(std::move(i))
        {
        }
    };
    return adopt(static_cast<ScriptObject*>(new Maker(std::move(impl))));
}

bool ScriptContext::Impl::collectException()
{
    JSCException* e = jsc_context_get_exception(context);
    if (!e) return false;
    // The context owns the exception and lets go of it when cleared; this reference keeps it
    // readable for the lines below.
    g_object_ref(e);
    jsc_context_clear_exception(context);
    hasException = true;
    exception = {};
    exception.message = takeString(jsc_exception_to_string(e));
    exception.line = jsc_exception_get_line_number(e);
    g_object_unref(e);
    return true;
}

// ---- ScriptUndefined ----

ScriptUndefined* ScriptUndefined::shared()
{
    // One object for the whole process, never freed; code tells undefined from null by comparing
    // with this pointer.
    static ScriptUndefined* undefined = new ScriptUndefined();
    return undefined;
}

bool isScriptUndefined(const Value& value) { return value.isObject() && value.asObject() == ScriptUndefined::shared(); }

// Names the type a script would see, without converting: a date counts as a number because
// toScript sends it as one.
ScriptType scriptTypeOf(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return ScriptType::Null;
    case Value::Kind::Bool:
        return ScriptType::Boolean;
    case Value::Kind::Integer:
    case Value::Kind::Real:
    case Value::Kind::Date:
        return ScriptType::Number;
    case Value::Kind::String:
        return ScriptType::String;
    case Value::Kind::Array:
        return ScriptType::Array;
    case Value::Kind::Dictionary:
        return ScriptType::Object;
    case Value::Kind::Object: {
        Object* object = value.asObject();
        if (!object) return ScriptType::Null;
        if (object == ScriptUndefined::shared()) return ScriptType::Undefined;
        if (auto* scriptObject = dynamic_cast<ScriptObject*>(object)) {
            if (scriptObject->isArray()) return ScriptType::Array;
            if (scriptObject->isFunction()) return ScriptType::Function;
            return ScriptType::Object;
        }
        // Says only that it is some other object of the program; whether it can really be
        // published is settled in toScript.
        return ScriptType::Published;
    }
    default:
        return ScriptType::String;
    }
}

// ---- ScriptObject ----

ScriptObject::ScriptObject(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

ScriptObject::~ScriptObject() = default;

ScriptContext* ScriptObject::context() const { return impl_->context.get(); }
bool ScriptObject::isArray() const { return jsc_value_is_array(impl_->value); }
bool ScriptObject::isFunction() const { return jsc_value_is_function(impl_->value); }

bool ScriptObject::hasProperty(const std::string& name) const
{
    bool has = jsc_value_object_has_property(impl_->value, name.c_str());
    impl_->context->impl().collectException();
    return has;
}

Value ScriptObject::property(const std::string& name) const
{
    auto& ctx = impl_->context->impl();
    JSCValue* v = jsc_value_object_get_property(impl_->value, name.c_str());
    // A getter may have thrown. The exception is taken before the conversion, and the caller gets
    // undefined with the details in lastException.
    if (ctx.collectException()) {
        if (v) g_object_unref(v);
        return scriptUndefined();
    }
    Value result = ctx.fromScript(v);
    if (v) g_object_unref(v);
    return result;
}

void ScriptObject::setProperty(const std::string& name, const Value& value)
{
    auto& ctx = impl_->context->impl();
    JSCValue* v = ctx.toScript(value);
    jsc_value_object_set_property(impl_->value, name.c_str(), v);
    g_object_unref(v);
    ctx.collectException();
}

size_t ScriptObject::count() const
{
    if (!isArray()) return 0;
    Value length = property("length");
    double n = length.isNumber() ? length.asDouble() : 0;
    // The length is an ordinary property and may hold anything: NaN, a negative or infinite number
    // and a read that threw all count as 0.
    return n > 0 && std::isfinite(n) ? size_t(n) : 0;
}

Value ScriptObject::valueAtIndex(size_t index) const
{
    auto& ctx = impl_->context->impl();
    // The engine's index is an unsigned int. Without this test 4294967296 would wrap to 0 in the
    // cast and read the first element.
    if (index > G_MAXUINT) return scriptUndefined();
    JSCValue* v = jsc_value_object_get_property_at_index(impl_->value, guint(index));
    if (ctx.collectException()) {
        if (v) g_object_unref(v);
        return scriptUndefined();
    }
    Value result = ctx.fromScript(v);
    if (v) g_object_unref(v);
    return result;
}

Array ScriptObject::toArray() const
{
    Array items;
    // A script's array may claim up to 2^32 - 1 elements without holding them.
    size_t n = std::min(count(), kMaxArrayItems);
    items.reserve(n);
    for (size_t i = 0; i < n; ++i) items.push_back(valueAtIndex(i));
    return items;
}

namespace {

// Shared by call and callMethod: with self the named method is invoked on it, without self the
// function is called by itself. Null arguments reach the script as null, not undefined.
Value callWith(
    ScriptContext::Impl& ctx, JSCValue* function, const Array& arguments, JSCValue* self, const std::string& name)
{
    std::vector<JSCValue*> args;
    args.reserve(arguments.size());
    for (const Value& a : arguments) args.push_back(ctx.toScript(a));
    JSCValue* result = nullptr;
    if (self)
        result = jsc_value_object_invoke_methodv(self, name.c_str(), guint(args.size()), args.data());
    else
        result = jsc_value_function_callv(function, guint(args.size()), args.data());
    // Both ways of calling borrow the arguments, so the references toScript made are released here
    // whether or not the script threw.
    for (JSCValue* a : args) g_object_unref(a);
    Value value = ctx.collectException() ? scriptUndefined() : ctx.fromScript(result);
    if (result) g_object_unref(result);
    return value;
}

} // namespace

Value ScriptObject::call(const Array& arguments)
{
    auto& ctx = impl_->context->impl();
    if (!isFunction()) return scriptUndefined();
    return callWith(ctx, impl_->value, arguments, nullptr, {});
}

Value ScriptObject::callMethod(const std::string& name, const Array& arguments)
{
    return callWith(impl_->context->impl(), nullptr, arguments, impl_->value, name);
}

Value ScriptObject::valueForKey(const std::string& key) const { return property(key); }

void ScriptObject::setValueForKey(const Value& value, const std::string& key) { setProperty(key, value); }

// Turning an object into text can run its toString, and a throw there gives the general text.
std::string ScriptObject::description() const
{
    auto& ctx = impl_->context->impl();
    std::string text = takeString(jsc_value_to_string(impl_->value));
    if (ctx.collectException()) return "[object]";
    return text;
}

// Script identity, as "===" has it. Two ScriptObjects may hold different JSCValues for one script
// object, so after the cheap pointer tests the engine itself is asked.
bool ScriptObject::isEqual(const Object* other) const
{
    auto* o = dynamic_cast<const ScriptObject*>(other);
    if (!o) return false;
    if (o == this || o->impl_->value == impl_->value) return true;
    // Values of different contexts are unequal without asking, as the comparing function belongs
    // to a single context.
    if (o->impl_->context != impl_->context) return false;
    auto& ctx = impl_->context->impl();
    if (!ctx.strictEquals)
        ctx.strictEquals = jsc_context_evaluate(ctx.context, "(function(a, b) { return a === b; })", -1);
    JSCValue* args[] = { impl_->value, o->impl_->value };
    JSCValue* r = jsc_value_function_callv(ctx.strictEquals, 2, args);
    bool same = r && jsc_value_to_boolean(r);
    if (r) g_object_unref(r);
    ctx.collectException();
    return same;
}

// ---- ScriptContext ----

namespace {

// One engine for every context of the process, kept to the end: making an engine costs more than
// a context, and ending one runs the engine's own teardown, which our sanitized builds cannot
// follow into (the engine is built without type information).
JSCVirtualMachine* sharedVirtualMachine()
{
    static JSCVirtualMachine* machine = jsc_virtual_machine_new();
    return machine;
}

} // namespace

ScriptContext::ScriptContext()
    : impl_(std::make_unique<Impl>())
{
    impl_->owner = this;
    impl_->context = jsc_context_new_with_virtual_machine(sharedVirtualMachine());
    // The class's callbacks receive only the JSCContext and find their way back to this object
    // through the entry.
    g_object_set_data(G_OBJECT(impl_->context), "quor-impl", impl_.get());
    // Each wrapper's Instance passes to the engine, which calls this function when the wrapper is
    // collected.
    impl_->publishedClass = jsc_context_register_class(impl_->context, kPublishedClassName, nullptr, &publishedVTable,
        [](gpointer p) { delete static_cast<Instance*>(p); });
    jsc_class_add_method(
        impl_->publishedClass, "toString", G_CALLBACK(describePublished), nullptr, nullptr, JSC_TYPE_VALUE, 0);
}

ScriptContext::~ScriptContext()
{
    // The cache is emptied before the context goes: wrappers collected from here on find no entry,
    // or no cache at all, and leave the released weak values alone.
    for (auto& [key, weak] : *impl_->wrappers) g_object_unref(weak);
    impl_->wrappers->clear();
    if (impl_->strictEquals) g_object_unref(impl_->strictEquals);
    // Callbacks that still run after this find no Impl and return early instead of using a dead
    // one.
    g_object_set_data(G_OBJECT(impl_->context), "quor-impl", nullptr);
    g_object_unref(impl_->context);
}

Ref<ScriptContext> ScriptContext::make() { return adopt(new ScriptContext()); }

// Runs the script and returns either its converted last value or the exception, never both.
// firstLine is the number the engine gives the script's first line, so reported lines can match a
// larger source.
ScriptResult ScriptContext::evaluate(std::string_view script, std::string_view sourceName, unsigned firstLine)
{
    // The script may call a published method that drops the last outside reference to this
    // context.
    Ref<ScriptContext> keep(this);
    std::string uri(sourceName);
    JSCValue* value = jsc_context_evaluate_with_source_uri(
        impl_->context, script.data(), gssize(script.size()), uri.empty() ? nullptr : uri.c_str(), firstLine);
    ScriptResult result;
    if (impl_->collectException()) {
        result.threw = true;
        result.exception = impl_->exception;
        result.value = scriptUndefined();
    } else {
        impl_->hasException = false;
        result.value = impl_->fromScript(value);
    }
    if (value) g_object_unref(value);
    return result;
}

void ScriptContext::setGlobal(const std::string& name, const Value& value)
{
    JSCValue* v = impl_->toScript(value);
    jsc_context_set_value(impl_->context, name.c_str(), v);
    g_object_unref(v);
    impl_->collectException();
}

// A name that does not exist reads as undefined, just like a global that holds undefined;
// hasGlobal tells the two apart.
Value ScriptContext::global(const std::string& name) const
{
    JSCValue* v = jsc_context_get_value(impl_->context, name.c_str());
    Value result = impl_->fromScript(v);
    if (v) g_object_unref(v);
    impl_->collectException();
    return result;
}

bool ScriptContext::hasGlobal(const std::string& name) const
{
    JSCValue* global = jsc_context_get_global_object(impl_->context);
    bool has = jsc_value_object_has_property(global, name.c_str());
    g_object_unref(global);
    impl_->collectException();
    return has;
}

void ScriptContext::deleteGlobal(const std::string& name)
{
    JSCValue* global = jsc_context_get_global_object(impl_->context);
    jsc_value_object_delete_property(global, name.c_str());
    g_object_unref(global);
    impl_->collectException();
}

// The pointer leads into the context and its content is replaced by the next exception; copy it to
// keep it.
const ScriptException* ScriptContext::lastException() const
{
    return impl_->hasException ? &impl_->exception : nullptr;
}

// Asked for objects that do not publish themselves. Objects with a live wrapper keep that one,
// even if the new publisher would choose another adapter.
void ScriptContext::setPublisher(Publisher publisher) { impl_->publisher = std::move(publisher); }

Ref<ScriptObject> ScriptContext::makeObject()
{
    JSCValue* v = jsc_value_new_object(impl_->context, nullptr, nullptr);
    Ref<ScriptObject> object = impl_->makeScriptObject(v);
    g_object_unref(v);
    return object;
}

// Copies the items into a new script array; later changes to either side do not reach the other's
// list.
Ref<ScriptObject> ScriptContext::makeArray(const Array& items)
{
    JSCValue* v = impl_->toScript(Value(items));
    Ref<ScriptObject> object = impl_->makeScriptObject(v);
    g_object_unref(v);
    return object;
}

} // namespace plat
