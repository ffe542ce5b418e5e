// The runtime class record: name, superclass, factory, adopted interfaces, a method table for
// by-name dispatch, a key table for key-value coding, and the storing names that files use for
// it. Every class that is stored or made by name registers one.
//
//   class KXThing : public plat::Object {
//       QUOR_OBJECT(KXThing, plat::Object)
//   public:
//       std::string name() const;
//       void setName(const std::string&);
//   };
//   // KXThing.cpp
//   QUOR_DEFINE_CLASS(KXThing, "KXThing", [](plat::Class& c) {
//       c.property("name", &KXThing::name, &KXThing::setName);
//   })
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"
#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"
#include "platform/runtime/ValueConv.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

class Class {
public:
    using Factory = std::function<Object*()>; // answers an owned object, or null
    using Imp = std::function<Value(Object&, std::span<const Value>)>;
    struct Method {
        Sel sel;
        MethodSignature signature;
        Imp imp;
    };
    struct Property {
        std::string key;
        std::function<Value(const Object&)> get;
        std::function<void(Object&, const Value&)> set; // empty for read-only keys
        bool scalar = false; // null cannot be set
    };

    Class(std::string name, const Class* superclass);
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    const std::string& name() const { return name_; }
    const Class* superclass() const { return superclass_; }
    // This class or a descendant of `other`.
    bool isSubclassOf(const Class& other) const;

    // A new instance through the factory; null for a class that cannot be made by name.
    Ref<Object> make() const;
    bool canMake() const { return bool(factory_); }

    bool conformsTo(const Protocol& protocol) const;
    const std::vector<const Protocol*>& ownProtocols() const { return protocols_; }

    const Method* method(const Sel& sel) const;
    const Method* ownMethod(const Sel& sel) const;
    bool respondsTo(const Sel& sel) const { return method(sel) != nullptr; }
    // Whether this class's implementation of `sel` differs from `base`'s.
    bool overridesSelector(const Sel& sel, const Class& base) const;

    const Property* property(std::string_view key) const;
    std::vector<std::string> propertyKeys() const; // own and inherited

    // Lookup by class name or storing alias.
    static const Class* named(std::string_view name);

    // MARK: Building (at registration)
    Class& setFactory(Factory factory);
    Class& adopt(const Protocol& protocol);
    Class& alias(std::string storingName);
    Class& addMethod(Sel sel, MethodSignature signature, Imp imp);
    Class& addProperty(Property property);

    // MARK: Changing a registered class (operations added or replaced at load and on first use)
    // Neither is safe against another thread dispatching to the class at the same time: change
    // a class before it is used or on the thread that uses it.
    // Adds the method unless the class itself already implements `sel` (an inherited one is
    // overridden); answers whether it added. A platform implementation always wins.
    bool addMethodIfAbsent(Sel sel, MethodSignature signature, Imp imp);
    // Makes `imp` the class's own implementation of `sel` (keeping the signature of an own
    // method, else taking `signature`) and answers the own implementation it replaced, empty
    // when the class had none of its own.
    Imp replaceMethod(Sel sel, MethodSignature signature, Imp imp);
    // Lets a higher layer add to a class of a lower one what the lower one cannot know of (the
    // core's storing of a platform class: interfaces, storing names, keys, methods), as the
    // original's extension groups did. Call it when the higher library loads, before the class
    // is used; the same thread rule as above applies.
    static const Class& extend(const Class& cls, const std::function<void(Class&)>& configure);

    template <class T, class R, class... A> Class& method(const char* name, R (T::*fn)(A...));
    template <class T, class R, class... A> Class& method(const char* name, R (T::*fn)(A...) const);

    // A key with a getter and an optional setter: member functions or callables taking the
    // object (getter: (const T&) -> value; setter: (T&, value)).
    template <class T, class G> Class& key(const char* key, G getter);
    template <class T, class G, class S> Class& key(const char* key, G getter, S setter);
    // The same with member functions, the class taken from them.
    template <class T, class R> Class& property(const char* name, R (T::*getter)() const)
    {
        return key<T>(name, getter);
    }
    template <class T, class R, class A> Class& property(const char* name, R (T::*getter)() const, void (T::*setter)(A))
    {
        return key<T>(name, getter, setter);
    }

    template <class T> static Class* define(std::string name, const Class* superclass, void (*configure)(Class&));

    // Makes the class findable by its name (done by `define`).
    static void registerClass(Class* cls);

private:
    std::string name_;
    const Class* superclass_;
    Factory factory_;
    std::vector<const Protocol*> protocols_;
    std::unordered_map<Sel, Method> methods_;
    std::unordered_map<std::string, Property> properties_;
};

namespace detail {
inline void (*configureOrNull())(Class&) { return nullptr; }
template <class F> void (*configureOrNull(F f))(Class&) { return +f; }

template <class... A, size_t... I, class F>
Value callWithValues(F&& f, std::span<const Value> args, std::index_sequence<I...>)
{
    using R = std::invoke_result_t<F, decltype(fromValue<A>(Value()))...>;
    auto arg = [&](size_t i) -> const Value& { return i < args.size() ? args[i] : Value::null(); };
    if constexpr (std::is_void_v<R>) {
        f(fromValue<A>(arg(I))...);
        return Value();
    } else {
        return toValue(f(fromValue<A>(arg(I))...));
    }
}
// The object runtime's type code of a C++ parameter or result type, so that callers reached by
// name can tell a BOOL answer ("c") from others: "v" void, "c" bool, integers by size and sign
// ("c" "s" "i" "q", upper case unsigned), "f" float, "d" double, ":" a selector, "@" anything
// else (objects, strings, values, geometry travel as objects).
template <class T> constexpr const char* typeCodeOf()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<U>)
        return "v";
    else if constexpr (std::is_same_v<U, bool>)
        return "c";
    else if constexpr (std::is_integral_v<U>) {
        constexpr bool u = std::is_unsigned_v<U>;
        if constexpr (sizeof(U) == 1)
            return u ? "C" : "c";
        else if constexpr (sizeof(U) == 2)
            return u ? "S" : "s";
        else if constexpr (sizeof(U) == 4)
            return u ? "I" : "i";
        else
            return u ? "Q" : "q";
    } else if constexpr (std::is_same_v<U, float>)
        return "f";
    else if constexpr (std::is_same_v<U, double>)
        return "d";
    else if constexpr (std::is_same_v<U, Sel>)
        return ":";
    else
        return "@";
}
template <class R, class... A> MethodSignature signatureOf()
{
    std::string types = typeCodeOf<R>();
    types += "@:";
    ((types += typeCodeOf<A>()), ...);
    return MethodSignature { std::move(types), sizeof...(A), std::is_void_v<R> };
}
} // namespace detail

template <class T, class R, class... A> Class& Class::method(const char* name, R (T::*fn)(A...))
{
    return addMethod(Sel(name), detail::signatureOf<R, A...>(), [fn](Object& self, std::span<const Value> args) {
        T& t = static_cast<T&>(self);
        return detail::callWithValues<A...>([&](auto&&... a) -> R { return (t.*fn)(std::forward<decltype(a)>(a)...); },
            args, std::index_sequence_for<A...>());
    });
}

template <class T, class R, class... A> Class& Class::method(const char* name, R (T::*fn)(A...) const)
{
    return addMethod(Sel(name), detail::signatureOf<R, A...>(), [fn](Object& self, std::span<const Value> args) {
        const T& t = static_cast<const T&>(self);
        return detail::callWithValues<A...>([&](auto&&... a) -> R { return (t.*fn)(std::forward<decltype(a)>(a)...); },
            args, std::index_sequence_for<A...>());
    });
}

template <class T, class G> Class& Class::key(const char* key, G getter)
{
    Property p;
    p.key = key;
    p.get = [getter](const Object& self) -> Value { return toValue(std::invoke(getter, static_cast<const T&>(self))); };
    return addProperty(std::move(p));
}

template <class T, class G, class S> Class& Class::key(const char* key, G getter, S setter)
{
    Property p;
    p.key = key;
    p.get = [getter](const Object& self) -> Value { return toValue(std::invoke(getter, static_cast<const T&>(self))); };
    using Got = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
    p.scalar = ValueConv<Got>::isScalar;
    p.set = [setter](Object& self, const Value& v) { std::invoke(setter, static_cast<T&>(self), fromValue<Got>(v)); };
    return addProperty(std::move(p));
}

template <class T> Class* Class::define(std::string name, const Class* superclass, void (*configure)(Class&))
{
    auto* cls = new Class(std::move(name), superclass);
    // Destructors are protected (objects are never on the stack), so ask whether `new T()` is
    // possible rather than whether T is default-constructible.
    if constexpr (!std::is_abstract_v<T> && requires { new T(); }) cls->setFactory([]() -> Object* { return new T(); });
    if (configure) configure(*cls);
    registerClass(cls);
    return cls;
}

} // namespace plat

// In the class body: the class record and `super`.
#define QUOR_OBJECT(Type, Super)                                                                                       \
public:                                                                                                                \
    using super = Super;                                                                                               \
    static const ::plat::Class& classObject();                                                                         \
    const ::plat::Class& isa() const override { return classObject(); }                                                \
                                                                                                                       \
private:

// In one source file: registers the class under `Name` at load. `...` is an optional function
// `void(plat::Class&)` (or captureless lambda) that adds interfaces, methods and keys.
#define QUOR_DEFINE_CLASS(Type, Name, ...)                                                                             \
    const ::plat::Class& Type::classObject()                                                                           \
    {                                                                                                                  \
        static ::plat::Class* cls = ::plat::Class::define<Type>(                                                       \
            Name, &Type::super::classObject(), ::plat::detail::configureOrNull(__VA_ARGS__));                          \
        return *cls;                                                                                                   \
    }                                                                                                                  \
    [[maybe_unused]] static const ::plat::Class& QUOR_CONCAT(quorClass_, __COUNTER__) = Type::classObject();
