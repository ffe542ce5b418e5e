// The rule by which scripts call any of our objects: a call of `name` with arguments runs the
// object's method "<name>FromScript:" (its class's method table, or a script object's own
// table, KXScriptObject::respondsToScriptMethod) with the argument array as its one argument.
// Every object also answers `toString()` (its description) and `hasMethod(name)` (whether such a
// method exists; false for a name that is not a string).
#pragma once

#include "platform/runtime/Class.h"
#include "platform/web/ScriptContext.h"

#include <optional>
#include <string>

bool KXScriptRespondsToMethod(plat::Object& object, const std::string& name);
// The method's result; null when there is no such method.
plat::Value KXScriptInvokeMethod(plat::Object& object, const std::string& name, const plat::Array& arguments);
plat::Value KXScriptHasMethod(plat::Object& object, const plat::Array& arguments);
// The script name of an object that answers one (KXScriptObject, or the object attributes of a
// node); nothing for others.
std::optional<std::string> KXScriptNameOf(plat::Object* object);

// Publishes an object of ours to scripts by the rule above.
class KXScriptObjectPublisher : public plat::Object, public plat::ScriptPublished {
    QUOR_OBJECT(KXScriptObjectPublisher, plat::Object)
public:
    static plat::Ref<KXScriptObjectPublisher> make(plat::Object& object);
    plat::Object* object() const { return object_.get(); }

    bool scriptHasMethod(const std::string& name) override;
    plat::Value scriptCall(const std::string& name, const plat::Array& arguments) override;
    std::string scriptDescription() override { return object_->description(); }
    plat::Object* scriptRepresentedObject() override { return object_.get(); }

private:
    plat::Ref<plat::Object> object_;
};

// The publisher a script context of the controller uses for objects that are not published
// themselves.
plat::Ref<plat::Object> KXPublishScriptObject(plat::Object& object);
