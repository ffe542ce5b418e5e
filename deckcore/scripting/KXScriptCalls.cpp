#include "deckcore/scripting/KXScriptCalls.h"

#include "deckcore/model/KXScriptObject.h"
#include "deckcore/node/KXObjectAttributes.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

QUOR_DEFINE_CLASS(KXScriptObjectPublisher, "KXScriptObjectPublisher")

namespace {

KXScriptObject* scriptObjectOf(plat::Object& object)
{
    return plat::query<KXScriptObject>(object.queryQuorInterface(KXScriptObject::protocol()));
}

plat::Sel makeScriptSelector(const std::string& name)
{
    static constexpr std::string_view suffix = "FromScript:";
    char text[64];
    if (name.size() + suffix.size() > sizeof text) return plat::Sel(name + std::string(suffix));
    std::memcpy(text, name.data(), name.size());
    std::memcpy(text + name.size(), suffix.data(), suffix.size());
    return plat::Sel(std::string_view(text, name.size() + suffix.size()));
}

// A script's calls ask for their selectors at every call: the names seen are remembered (selectors
// live for the process), up to a bound that a script making names cannot pass.
plat::Sel scriptSelector(const std::string& name)
{
    static constexpr size_t kRemembered = 512;
    thread_local std::unordered_map<std::string, plat::Sel> remembered;
    auto it = remembered.find(name);
    if (it != remembered.end()) return it->second;
    plat::Sel sel = makeScriptSelector(name);
    if (remembered.size() < kRemembered) remembered.emplace(name, sel);
    return sel;
}

} // namespace

namespace {

// The script object is looked up once by the callers: a node answers it through its interfaces.
bool respondsWith(plat::Object& object, KXScriptObject* scriptObject, const std::string& name)
{
    if (name == "toString" || name == "hasMethod") return true;
    if (object.respondsToSelector(scriptSelector(name))) return true;
    return scriptObject && scriptObject->respondsToScriptMethod(name);
}

plat::Value hasMethodWith(plat::Object& object, KXScriptObject* scriptObject, const plat::Array& arguments)
{
    if (arguments.empty() || !arguments[0].isString()) return plat::Value(false);
    return plat::Value(respondsWith(object, scriptObject, arguments[0].asString()));
}

} // namespace

bool KXScriptRespondsToMethod(plat::Object& object, const std::string& name)
{
    if (name == "toString" || name == "hasMethod") return true;
    return respondsWith(object, scriptObjectOf(object), name);
}

plat::Value KXScriptInvokeMethod(plat::Object& object, const std::string& name, const plat::Array& arguments)
{
    plat::Sel sel = scriptSelector(name);
    if (object.respondsToSelector(sel)) return object.perform(sel, plat::Value(arguments));
    KXScriptObject* scriptObject = scriptObjectOf(object);
    if (scriptObject && scriptObject->respondsToScriptMethod(name))
        return scriptObject->invokeUndefinedMethodFromWebScript(name, arguments);
    if (name == "toString") return plat::Value(object.description());
    if (name == "hasMethod") return hasMethodWith(object, scriptObject, arguments);
    if (scriptObject) return scriptObject->invokeUndefinedMethodFromWebScript(name, arguments);
    return {};
}

plat::Value KXScriptHasMethod(plat::Object& object, const plat::Array& arguments)
{
    if (arguments.empty() || !arguments[0].isString()) return plat::Value(false);
    return plat::Value(KXScriptRespondsToMethod(object, arguments[0].asString()));
}

std::optional<std::string> KXScriptNameOf(plat::Object* object)
{
    if (!object) return std::nullopt;
    if (KXScriptObject* scriptObject = scriptObjectOf(*object)) return scriptObject->quorScriptName();
    if (auto* attributes = plat::query<KXObjectAttributes>(object->queryQuorInterface(KXObjectAttributes::protocol())))
        return attributes->quorScriptName();
    return std::nullopt;
}

plat::Ref<KXScriptObjectPublisher> KXScriptObjectPublisher::make(plat::Object& object)
{
    auto publisher = plat::adopt(new KXScriptObjectPublisher());
    publisher->object_ = &object;
    return publisher;
}

bool KXScriptObjectPublisher::scriptHasMethod(const std::string& name)
{
    return KXScriptRespondsToMethod(*object_, name);
}

plat::Value KXScriptObjectPublisher::scriptCall(const std::string& name, const plat::Array& arguments)
{
    plat::Ref<plat::Object> keep = object_;
    return KXScriptInvokeMethod(*object_, name, arguments);
}

plat::Ref<plat::Object> KXPublishScriptObject(plat::Object& object) { return KXScriptObjectPublisher::make(object); }
