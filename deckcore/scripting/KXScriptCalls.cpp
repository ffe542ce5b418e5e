/*
 * Lets scripts call methods on native objects. A publisher stands in for one object and passes the
 * script's questions and calls to the free functions here, which look for a native selector, then
 * for a method the script object claims, then for the built-in `toString` and `hasMethod`.
 * KXScriptNameOf supplies the global name and so also decides whether an object is scriptable.
 */
#include "deckcore/scripting/KXScriptCalls.h"

#include "deckcore/model/KXScriptObject.h"
#include "deckcore/node/KXObjectAttributes.h"

QUOR_DEFINE_CLASS(KXScriptObjectPublisher, "KXScriptObjectPublisher")

namespace {

KXScriptObject* scriptObjectOf(plat::Object& object)
{
    return plat::query<KXScriptObject>(object.queryQuorInterface(KXScriptObject::protocol()));
}

// A script's `go` maps to the selector `goFromScript:`, so native methods without that suffix stay
// out of its reach.
plat::Sel scriptSelector(const std::string& name) { return plat::Sel(name + "FromScript:"); }

} // namespace

namespace {

bool hasOwnMethod(plat::Object& object, const std::string& name)
{
    if (object.respondsToSelector(scriptSelector(name))) return true;
    KXScriptObject* scriptObject = scriptObjectOf(object);
    return scriptObject && scriptObject->respondsToScriptMethod(name);
}

} // namespace

bool KXScriptRespondsToMethod(plat::Object& object, const std::string& name)
{
    // The two built-ins are answered for every object, whether or not it defines them.
    return name == "toString" || name == "hasMethod" || hasOwnMethod(object, name);
}

plat::Value KXScriptInvokeMethod(plat::Object& object, const std::string& name, const plat::Array& arguments)
{
    plat::Sel sel = scriptSelector(name);
    // The arguments travel as one array value, since the selector takes a single parameter.
    if (object.respondsToSelector(sel)) return object.perform(sel, plat::Value(arguments));
    KXScriptObject* scriptObject = scriptObjectOf(object);
    // Asked before the built-ins, so an object's own `toString` wins over its description.
    if (scriptObject && scriptObject->respondsToScriptMethod(name))
        return scriptObject->invokeUndefinedMethodFromWebScript(name, arguments);
    if (name == "toString") return plat::Value(object.description());
    if (name == "hasMethod") return KXScriptHasMethod(object, arguments);
    // Last resort: a script object still receives a name it did not claim, while any other object
    // answers null.
    if (scriptObject) return scriptObject->invokeUndefinedMethodFromWebScript(name, arguments);
    return {};
}

plat::Value KXScriptHasMethod(plat::Object& object, const plat::Array& arguments)
{
    // A missing or non-string name yields false instead of an error.
    if (arguments.empty() || !arguments[0].isString()) return plat::Value(false);
    return plat::Value(KXScriptRespondsToMethod(object, arguments[0].asString()));
}

std::optional<std::string> KXScriptNameOf(plat::Object* object)
{
    if (!object) return std::nullopt;
    // A script object's own answer is final; the attributes are asked only when the object is not
    // one.
    if (KXScriptObject* scriptObject = scriptObjectOf(*object)) return scriptObject->quorScriptName();
    if (auto* attributes = plat::query<KXObjectAttributes>(object->queryQuorInterface(KXObjectAttributes::protocol())))
        return attributes->quorScriptName();
    return std::nullopt;
}

plat::Ref<KXScriptObjectPublisher> KXScriptObjectPublisher::make(plat::Object& object)
{
    auto publisher = plat::adopt(new KXScriptObjectPublisher());
    // Set from a reference, so the methods below can dereference object_ without a null test.
    publisher->object_ = &object;
    return publisher;
}

bool KXScriptObjectPublisher::scriptHasMethod(const std::string& name)
{
    return KXScriptRespondsToMethod(*object_, name);
}

plat::Value KXScriptObjectPublisher::scriptCall(const std::string& name, const plat::Array& arguments)
{
    // The called method may drop other references to the object; this one holds it until the call
    // returns.
    plat::Ref<plat::Object> keep = object_;
    return KXScriptInvokeMethod(*object_, name, arguments);
}

// The hook that reload installs as the context's publisher; each call makes a new publisher.
plat::Ref<plat::Object> KXPublishScriptObject(plat::Object& object) { return KXScriptObjectPublisher::make(object); }
