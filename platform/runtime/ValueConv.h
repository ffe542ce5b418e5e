// Conversions between C++ types and Value, used wherever an operation is reached by name
// (method tables, key-value coding, invocations). Scalars are boxed as numbers, geometry as
// boxed geometry, objects as object references.
#pragma once

#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"

#include <string>
#include <type_traits>

namespace plat {

// Converts between typed C++ values and the dynamic Value at compile time, picking one
// specialization for each supported type. fromValue and toValue are the entry points: they strip
// references and const from the type, then forward to that specialization's from() or to(). In
// most specializations from() checks the kind first and raises on a mismatch, letting null through
// to a neutral or null result. isScalar marks the types for which a caller must treat null as a
// failure, since from() does not do so itself. The primary template has no definition, so a type
// without a specialization fails to compile.
template <class T, class Enable = void> struct ValueConv;

// Raises the invalid-argument exception for a value of the wrong kind, so that typed setters
// reached by name reject what they cannot hold instead of storing a neutral value.
[[noreturn]] void raiseWrongKind(const Value& v, const char* expected);

template <class T> struct ValueConv<T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>> {
    static constexpr bool isScalar = true;
    // Null and text pass the check besides numbers, because the readers convert them: null gives
    // the neutral number and "12" can be read as 12. Any other kind, such as an array, raises.
    static T from(const Value& v)
    {
        if (!v.isNumber() && !v.isString() && !v.isNull()) raiseWrongKind(v, "number");
        // The order of cases matters, because bool also counts as an arithmetic, unsigned type.
        // 64-bit unsigned types have their own reader, since asInt() cannot return values above
        // INT64_MAX. Narrower integers are cast without a range check, so 300 read as uint8_t
        // becomes 44, and an enum may receive a number that names none of its enumerators.
        if constexpr (std::is_same_v<T, bool>)
            return v.asBool();
        else if constexpr (std::is_floating_point_v<T>)
            return T(v.asDouble());
        else if constexpr (std::is_enum_v<T>)
            return T(v.asInt());
        else if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8)
            return T(v.asUnsigned());
        else
            return T(v.asInt());
    }
    static Value to(T t)
    {
        // A scoped enum has no implicit conversion to a number, so enums are widened to int64_t
        // explicitly. Other types select the Value constructor by overload, which keeps a bool a
        // boolean.
        if constexpr (std::is_enum_v<T>)
            return Value(int64_t(t));
        else
            return Value(t);
    }
};

// What a getter makes and returns (a text, a collection) moves into the value; only what a getter
// answers by reference is copied.
#define QUOR_VALUE_CONV(Type, Reader, Test, Name)                                                                      \
    template <> struct ValueConv<Type> {                                                                               \
        static constexpr bool isScalar = false;                                                                        \
        static Type from(const Value& v)                                                                               \
        {                                                                                                              \
            if (!v.isNull() && !v.Test()) raiseWrongKind(v, Name);                                                     \
            return v.Reader();                                                                                         \
        }                                                                                                              \
        static Value to(const Type& t) { return Value(t); }                                                            \
        static Value to(Type&& t) { return Value(std::move(t)); }                                                      \
    };
// Unlike the numeric conversion, these do not convert across kinds: the number 5 raises when a
// string is expected. from() returns by value, so the caller's result stays valid after the source
// Value is gone.
QUOR_VALUE_CONV(std::string, asString, isString, "string")
QUOR_VALUE_CONV(Data, asData, isData, "data")
QUOR_VALUE_CONV(Array, asArray, isArray, "array")
QUOR_VALUE_CONV(Dictionary, asDictionary, isDictionary, "dictionary")
#undef QUOR_VALUE_CONV

// Geometry and dates are scalars: setting null to them is the "nil for a scalar" failure.
#define QUOR_VALUE_CONV_SCALAR(Type, Reader, K)                                                                        \
    template <> struct ValueConv<Type> {                                                                               \
        static constexpr bool isScalar = true;                                                                         \
        static Type from(const Value& v)                                                                               \
        {                                                                                                              \
            if (!v.isNull() && v.kind() != Value::Kind::K) raiseWrongKind(v, #K);                                      \
            return v.Reader();                                                                                         \
        }                                                                                                              \
        static Value to(const Type& t) { return Value(t); }                                                            \
    };
QUOR_VALUE_CONV_SCALAR(Date, asDate, Date)
QUOR_VALUE_CONV_SCALAR(Point, asPoint, Point)
QUOR_VALUE_CONV_SCALAR(Size, asSize, Size)
QUOR_VALUE_CONV_SCALAR(Rect, asRect, Rect)
QUOR_VALUE_CONV_SCALAR(Range, asRange, Range)
QUOR_VALUE_CONV_SCALAR(AffineTransform, asTransform, Transform)
#undef QUOR_VALUE_CONV_SCALAR

template <> struct ValueConv<Value> {
    static constexpr bool isScalar = false;
    // Hands back the argument itself without a copy, so the result is valid only as long as the
    // Value passed in.
    static const Value& from(const Value& v) { return v; }
    static Value to(const Value& v) { return v; }
    static Value to(Value&& v) { return std::move(v); }
};

template <> struct ValueConv<Sel> {
    static constexpr bool isScalar = false;
    // Does not raise: a number, an empty string or any other unsuitable value becomes a null Sel.
    // to() mirrors this by turning a null Sel into a null Value.
    static Sel from(const Value& v) { return v.isString() && !v.asString().empty() ? Sel(v.asString()) : Sel(); }
    static Value to(const Sel& s) { return s.isNull() ? Value() : Value(s.name()); }
};

template <class T> struct ValueConv<Ref<T>> {
    static constexpr bool isScalar = false;
    static Ref<T> from(const Value& v)
    {
        if (v.isNull()) return {};
        // The isObject() test must come first, as asObject() is dereferenced right after it.
        // raiseWrongKind does not return, so the code below runs only for an object of the
        // required class.
        if (!v.isObject() || !v.asObject()->isKindOf(T::classObject())) raiseWrongKind(v, "object");
        if constexpr (std::is_same_v<T, Object>)
            return Ref<T>(v.asObject());
        else
            return Ref<T>(v.asObject<T>());
    }
    static Value to(const Ref<T>& r) { return Value(r); }
};

// Applies to pointers to Object and its subclasses, const or not; const is removed before the
// class lookup and the cast. Other pointers, such as const char*, do not match.
template <class T> struct ValueConv<T*, std::enable_if_t<std::is_base_of_v<Object, std::remove_const_t<T>>>> {
    static constexpr bool isScalar = false;
    // The pointer is borrowed: no reference is passed to the caller, who must keep the object
    // alive through the Value or another holder.
    static T* from(const Value& v)
    {
        if (v.isNull()) return nullptr;
        if (!v.isObject() || !v.asObject()->isKindOf(std::remove_const_t<T>::classObject()))
            raiseWrongKind(v, "object");
        if constexpr (std::is_same_v<std::remove_const_t<T>, Object>)
            return v.asObject();
        else
            return v.asObject<std::remove_const_t<T>>();
    }
    static Value to(const T* p) { return Value(static_cast<const Object*>(p)); }
};

// The reference has to go before const, because const inside a reference is not top-level: const
// std::string& becomes const std::string, then std::string.
template <class T> using ValueConvOf = ValueConv<std::remove_cv_t<std::remove_reference_t<T>>>;

// decltype(auto) preserves the reference that the Value specialization returns, while other types
// come back by value.
template <class T> decltype(auto) fromValue(const Value& v) { return ValueConvOf<T>::from(v); }
// Forwarding lets a temporary string or collection move into the Value, while a named one is
// copied and left intact.
template <class T> Value toValue(T&& t) { return ValueConvOf<T>::to(std::forward<T>(t)); }

} // namespace plat
