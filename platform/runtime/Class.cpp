#include "platform/runtime/Class.h"

#include "platform/runtime/ClassRegistrations.h"

#include <mutex>
#include <optional>
#include <shared_mutex>

namespace plat {

namespace {
struct Registry {
    std::shared_mutex lock;
    std::unordered_map<std::string, const Class*> byName;
};
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}
// Static initializers run on the thread that loads their code, so a per-thread count tells what
// one load registered, whatever other threads do meanwhile.
thread_local size_t registrations = 0;
} // namespace

size_t classRegistrationsOnThisThread() { return registrations; }

Class::Class(std::string name, const Class* superclass)
    : name_(std::move(name))
    , superclass_(superclass)
{
}

bool Class::isSubclassOf(const Class& other) const
{
    for (const Class* c = this; c; c = c->superclass_)
        if (c == &other) return true;
    return false;
}

Ref<Object> Class::make() const
{
    if (!factory_) return {};
    return Ref<Object>::adopt(factory_());
}

bool Class::conformsTo(const Protocol& protocol) const
{
    for (const Class* c = this; c; c = c->superclass_)
        for (const Protocol* p : c->protocols_)
            if (p->conformsTo(protocol)) return true;
    return false;
}

const Class::Method* Class::ownMethod(const Sel& sel) const
{
    auto it = methods_.find(sel);
    return it == methods_.end() ? nullptr : &it->second;
}

const Class::Method* Class::method(const Sel& sel) const
{
    for (const Class* c = this; c; c = c->superclass_)
        if (const Method* m = c->ownMethod(sel)) return m;
    return nullptr;
}

bool Class::overridesSelector(const Sel& sel, const Class& base) const { return method(sel) != base.method(sel); }

const Class::Property* Class::property(std::string_view key) const
{
    // Made once for the whole chain: storing looks up some fifty keys per object, most too long
    // for the string's inline buffer, through classes eight deep.
    std::optional<std::string> name;
    for (const Class* c = this; c; c = c->superclass_) {
        if (c->properties_.empty()) continue;
        if (!name) name.emplace(key);
        auto it = c->properties_.find(*name);
        if (it != c->properties_.end()) return &it->second;
    }
    return nullptr;
}

std::vector<std::string> Class::propertyKeys() const
{
    std::vector<std::string> keys;
    for (const Class* c = this; c; c = c->superclass_)
        for (auto& [k, p] : c->properties_) keys.push_back(k);
    return keys;
}

const Class* Class::named(std::string_view name)
{
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    auto it = r.byName.find(std::string(name));
    return it == r.byName.end() ? nullptr : it->second;
}

Class& Class::setFactory(Factory factory)
{
    factory_ = std::move(factory);
    return *this;
}

Class& Class::adopt(const Protocol& protocol)
{
    protocols_.push_back(&protocol);
    return *this;
}

Class& Class::alias(std::string storingName)
{
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    r.byName.emplace(std::move(storingName), this);
    ++registrations;
    return *this;
}

Class& Class::addMethod(Sel sel, MethodSignature signature, Imp imp)
{
    methods_[sel] = Method { sel, std::move(signature), std::move(imp) };
    return *this;
}

Class& Class::addProperty(Property property)
{
    std::string key = property.key;
    properties_[key] = std::move(property);
    return *this;
}

bool Class::addMethodIfAbsent(Sel sel, MethodSignature signature, Imp imp)
{
    if (methods_.count(sel)) return false;
    methods_.emplace(sel, Method { sel, std::move(signature), std::move(imp) });
    return true;
}

Class::Imp Class::replaceMethod(Sel sel, MethodSignature signature, Imp imp)
{
    auto it = methods_.find(sel);
    if (it == methods_.end()) {
        methods_.emplace(sel, Method { sel, std::move(signature), std::move(imp) });
        return {};
    }
    return std::exchange(it->second.imp, std::move(imp));
}

const Class& Class::extend(const Class& cls, const std::function<void(Class&)>& configure)
{
    // Class records are only ever made by `define`, never as constants, so a registered record
    // may change in place.
    configure(const_cast<Class&>(cls));
    // What was added may be code of the caller's library: count it as a registration.
    ++registrations;
    return cls;
}

void Class::registerClass(Class* cls)
{
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    r.byName[cls->name_] = cls;
    ++registrations;
}

} // namespace plat
