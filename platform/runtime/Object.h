// The root of every reference-counted object of the system.
//
// An object starts life with one reference, owned by whoever made it (`adopt` or `make`).
// `Ref<T>` is the strong pointer, `WeakRef<T>` the zeroing weak pointer. The last release runs
// the virtual hook `lastRelease` while the count still reads 1: weak-referencer passes and
// parent clearing happen there, and a hook that takes a reference and keeps it cancels the free.
#pragma once

#include "platform/runtime/Assert.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace plat {

class Class;
class Protocol;
class Sel;
class Invocation;
class Value;
struct MethodSignature;
class WeakControl;
template <class T> class Ref;

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Reference counting. Virtual so that a class can watch retains (a weakly referenced
    // object stops its dereferencing pass when someone retains it).
    virtual void retain() const;
    virtual void release() const;
    uint32_t retainCount() const { return refs_.load(std::memory_order_relaxed); }

    // The runtime class of the object (name, superclass, interfaces, methods, keys).
    virtual const Class& isa() const;
    static const Class& classObject();
    const std::string& className() const;

    // "Is this X or a subclass of X".
    bool isKindOf(const Class& cls) const;
    template <class T> bool isKindOf() const { return isKindOf(T::classObject()); }

    // Interfaces. The default follows the class's adopted interfaces and what they adopt.
    virtual bool conformsToProtocol(const Protocol& protocol) const;

    // By-name dispatch. `respondsToSelector` looks at the class's method table; `invoke`
    // calls the method or, when the class has none of that name, `forwardInvocation`.
    virtual bool respondsToSelector(const Sel& sel) const;
    virtual const MethodSignature* methodSignatureForSelector(const Sel& sel) const;
    virtual void forwardInvocation(Invocation& invocation);
    void invoke(Invocation& invocation);
    // Convenience: call a method by name with arguments and answer its result.
    Value perform(const Sel& sel);
    Value perform(const Sel& sel, const Value& a);
    Value perform(const Sel& sel, const Value& a, const Value& b);

    // Key-value access through the class's key table, with the undefined-key hooks.
    virtual Value valueForKey(const std::string& key) const;
    virtual void setValueForKey(const Value& value, const std::string& key);
    virtual Value valueForUndefinedKey(const std::string& key) const;
    virtual void setValueForUndefinedKey(const Value& value, const std::string& key);
    virtual void setNilValueForKey(const std::string& key);

    // Interface query: the object that implements `protocol` for this one, or null. The
    // default answers the object itself when it conforms, else asks `quorObject` when that is
    // another object (proxies stand for the object they hold). Nodes answer from their caches
    // and units.
    virtual Object* queryQuorInterface(const Protocol& protocol);
    bool implementsQuorInterface(const Protocol& protocol) { return queryQuorInterface(protocol) != nullptr; }
    // The object that answers queries for this one.
    virtual Object* quorObject() { return this; }
    // Where typed C++ calls go when this object stands in for another (a forwarding proxy
    // answers the object it forwards to); null for ordinary objects.
    virtual Object* forwardingTargetForTypedCalls() const { return nullptr; }
    // The identity used in interface bookkeeping (proxies answer their object's).
    virtual uintptr_t quorIdentifier() const { return reinterpret_cast<uintptr_t>(this); }

    // Identity, equality and text.
    virtual bool isEqual(const Object* other) const { return other == this; }
    virtual size_t hash() const { return reinterpret_cast<uintptr_t>(this) >> 4; }
    virtual std::string description() const;

    // Copying. Objects that cannot be copied answer null; immutable ones may answer themselves.
    virtual Ref<Object> copyObject() const;
    virtual Ref<Object> mutableCopyObject() const;

    // Puts the object in the current thread's autorelease pool and answers it.
    const Object* autorelease() const;

    WeakControl* weakControl() const;

    // Asks that the process-wide end hooks (plat::ObjectEndHooks) be told when this object
    // goes, for code that keeps state about objects beside them (associated objects). Objects
    // that never ask cost nothing at their end.
    void setAnnouncesEnd() const { flags_.fetch_or(kAnnouncesEnd, std::memory_order_relaxed); }

protected:
    virtual ~Object();
    // Runs once the last reference is about to go, with the count still 1. Retaining here
    // (and keeping the reference) keeps the object alive.
    virtual void lastRelease() const { }

private:
    friend class WeakControl;
    void destroy() const;
    // Takes a reference unless the count already reached zero (the object is going away).
    bool tryRetain() const;

    static constexpr uint32_t kAnnouncesEnd = 1;
    mutable std::atomic<uint32_t> refs_ { 1 };
    mutable std::atomic<uint32_t> flags_ { 0 }; // fits beside the count
    mutable std::atomic<WeakControl*> weak_ { nullptr };
};

// The block shared between an object and its weak pointers. The object clears it just before
// it is destroyed; `lock` answers a strong reference only while the object lives.
class WeakControl {
public:
    explicit WeakControl(const Object* object)
        : object_(object)
    {
    }
    void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // Answers the object with a reference taken, or null when it has gone.
    const Object* lock();
    const Object* peek() const { return object_.load(std::memory_order_acquire); }
    void clear();

private:
    std::atomic<uint32_t> refs_ { 1 };
    std::atomic<const Object*> object_;
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

// Strong pointer. Null by default; copying retains, destruction releases.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) { }
    Ref(T* p)
        : p_(p)
    {
        if (p_) p_->retain();
    }
    Ref(const Ref& o)
        : Ref(o.p_)
    {
    }
    Ref(Ref&& o) noexcept
        : p_(std::exchange(o.p_, nullptr))
    {
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o)
        : Ref(o.get())
    {
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& o) noexcept
        : p_(o.leak())
    {
    }
    ~Ref()
    {
        if (p_) p_->release();
    }

    Ref& operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }

    // Takes over a reference the caller owns (the result of new, copy or create).
    static Ref adopt(T* p)
    {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Gives up the reference without releasing it.
    T* leak() { return std::exchange(p_, nullptr); }

    T* get() const { return p_; }
    T* operator->() const
    {
        QUOR_ASSERT(p_, "dereferenced a null Ref");
        return p_;
    }
    T& operator*() const
    {
        QUOR_ASSERT(p_, "dereferenced a null Ref");
        return *p_;
    }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() { Ref().swap(*this); }
    void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

    friend bool operator==(const Ref& a, const Ref& b) { return a.p_ == b.p_; }
    friend bool operator==(const Ref& a, const T* b) { return a.p_ == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

template <class T> Ref<T> adopt(T* p) { return Ref<T>::adopt(p); }

// The same reference typed as T, unchecked, for a caller that knows the class (the answer of
// `copyObject` of a class that copies to its own kind): staticCast<KXColor>(color->copyObject()).
template <class T, class U> Ref<T> staticCast(Ref<U>&& r) { return Ref<T>::adopt(static_cast<T*>(r.leak())); }

inline Ref<Object> Object::copyObject() const { return nullptr; }
inline Ref<Object> Object::mutableCopyObject() const { return nullptr; }

// Makes an object with its first reference owned by the answer.
template <class T, class... Args> Ref<T> make(Args&&... args)
{
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// Zeroing weak pointer.
template <class T> class WeakRef {
public:
    WeakRef() = default;
    WeakRef(std::nullptr_t) { }
    WeakRef(const T* p) { assign(p); }
    WeakRef(const Ref<T>& r) { assign(r.get()); }
    WeakRef(const WeakRef& o)
        : c_(o.c_)
    {
        if (c_) c_->retain();
    }
    WeakRef(WeakRef&& o) noexcept
        : c_(std::exchange(o.c_, nullptr))
    {
    }
    ~WeakRef()
    {
        if (c_) c_->release();
    }
    WeakRef& operator=(WeakRef o) noexcept
    {
        std::swap(c_, o.c_);
        return *this;
    }
    WeakRef& operator=(const T* p) { return *this = WeakRef(p); }

    // A strong reference while the object lives, else null.
    Ref<T> lock() const
    {
        if (!c_) return {};
        const Object* o = c_->lock();
        return Ref<T>::adopt(const_cast<T*>(static_cast<const T*>(o)));
    }
    // The object without a reference (only for code that knows it is alive, on its thread).
    T* get() const { return c_ ? const_cast<T*>(static_cast<const T*>(c_->peek())) : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    void assign(const T* p)
    {
        if (!p) return;
        c_ = p->weakControl();
        c_->retain();
    }
    WeakControl* c_ = nullptr;
};

// The implementation of interface I (an abstract class with a `protocol()` descriptor) that
// `object` answers, typed: plat::query<KXGeometryAttributes>(node).
// A proxy that answers is looked through to the object it forwards to.
template <class I> I* query(Object* object)
{
    if (!object) return nullptr;
    Object* answer = object->queryQuorInterface(I::protocol());
    for (int hops = 0; answer && hops < 8; ++hops) {
        if (I* typed = dynamic_cast<I*>(answer)) return typed;
        answer = answer->forwardingTargetForTypedCalls();
    }
    return nullptr;
}

template <class T, class U> T* objectCast(U* p)
{
    return (p && p->isKindOf(T::classObject())) ? static_cast<T*>(p) : nullptr;
}
template <class T, class U> const T* objectCast(const U* p)
{
    return (p && p->isKindOf(T::classObject())) ? static_cast<const T*>(p) : nullptr;
}
template <class T, class U> Ref<T> objectCast(const Ref<U>& p) { return Ref<T>(objectCast<T>(p.get())); }

} // namespace plat

template <class T> struct std::hash<plat::Ref<T>> {
    size_t operator()(const plat::Ref<T>& r) const { return std::hash<T*>()(r.get()); }
};
