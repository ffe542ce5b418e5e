#include "platform/runtime/Object.h"

#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/ObjectEndHooks.h"

#include <cstdio>
#include <thread>
#include <vector>

namespace plat {

// MARK: Reference counting

void Object::retain() const
{
    [[maybe_unused]] uint32_t before = refs_.fetch_add(1, std::memory_order_relaxed);
    // A count of zero means the object is being destroyed: a reference taken now (a destructor
    // handing out `this`) would free it a second time when it is let go.
    QUOR_ASSERT(before != 0, "retained an object that is being destroyed");
}

bool Object::tryRetain() const
{
    uint32_t n = refs_.load(std::memory_order_relaxed);
    while (n != 0)
        if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    return false;
}

void Object::release() const
{
    uint32_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
    // Zero before the release: one release too many, or an object already freed. Left alone the
    // count wraps around and the object (or whatever now lives at its address) is freed again.
    QUOR_ASSERT(before != 0, "released an object whose count is already zero (over-released or freed)");
    if (before != 1) return;
    // This was the last reference. The hook runs with the count back at 1, as if the
    // releasing caller still held it; a reference the hook takes and keeps revives the object.
    refs_.store(1, std::memory_order_relaxed);
    lastRelease();
    // Those who keep state about this object let go of it now, while it is still whole; a
    // hook never keeps a reference, so this cannot revive the object.
    if (refs_.load(std::memory_order_relaxed) == 1 && (flags_.load(std::memory_order_relaxed) & kAnnouncesEnd))
        ObjectEndHooks::objectWillEnd(this);
    before = refs_.fetch_sub(1, std::memory_order_acq_rel);
    QUOR_ASSERT(before != 0, "the last-release hook released the object once too often");
    if (before != 1) return;
    destroy();
}

void Object::destroy() const
{
    if (WeakControl* w = weak_.load(std::memory_order_acquire)) {
        w->clear();
        w->release();
    }
    delete this;
}

Object::~Object() = default;

WeakControl* Object::weakControl() const
{
    WeakControl* w = weak_.load(std::memory_order_acquire);
    if (w) return w;
    auto* made = new WeakControl(this);
    if (weak_.compare_exchange_strong(w, made, std::memory_order_acq_rel)) return made;
    delete made;
    return w;
}

namespace {
struct SpinGuard {
    std::atomic_flag& flag;
    explicit SpinGuard(std::atomic_flag& f)
        : flag(f)
    {
        while (flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~SpinGuard() { flag.clear(std::memory_order_release); }
};
} // namespace

const Object* WeakControl::lock()
{
    SpinGuard guard(busy_);
    const Object* o = object_.load(std::memory_order_acquire);
    if (!o) return nullptr;
    // Only an object that still has a reference can be revived here; one whose count already
    // fell to zero is on its way out.
    return o->tryRetain() ? o : nullptr;
}

void WeakControl::clear()
{
    SpinGuard guard(busy_);
    object_.store(nullptr, std::memory_order_release);
}

const Object* Object::autorelease() const
{
    AutoreleasePool::add(this);
    return this;
}

// MARK: Classes

[[maybe_unused]] static const Class& rootClass = Object::classObject();

const Class& Object::classObject()
{
    static Class* cls = [] {
        auto* c = new Class("NSObject", nullptr);
        c->setFactory([]() -> Object* { return new Object(); });
        Class::registerClass(c);
        return c;
    }();
    return *cls;
}

const Class& Object::isa() const { return classObject(); }

const std::string& Object::className() const { return isa().name(); }

bool Object::isKindOf(const Class& cls) const { return isa().isSubclassOf(cls); }

bool Object::conformsToProtocol(const Protocol& protocol) const { return isa().conformsTo(protocol); }

Object* Object::queryQuorInterface(const Protocol& protocol)
{
    if (conformsToProtocol(protocol)) return this;
    Object* other = quorObject();
    return other && other != this ? other->queryQuorInterface(protocol) : nullptr;
}

// MARK: Dispatch

bool Object::respondsToSelector(const Sel& sel) const { return isa().respondsTo(sel); }

const MethodSignature* Object::methodSignatureForSelector(const Sel& sel) const
{
    const Class::Method* m = isa().method(sel);
    return m ? &m->signature : nullptr;
}

void Object::forwardInvocation(Invocation& invocation)
{
    Exception::raise(InvalidArgumentException,
        format("-[%@ %@]: unrecognized selector sent to instance %p",
            { className(), invocation.selector().name(), this }));
}

void Object::invoke(Invocation& invocation)
{
    if (const Class::Method* m = isa().method(invocation.selector())) {
        Ref<Object> keep(this);
        invocation.setResult(m->imp(*this, invocation.arguments()));
        return;
    }
    forwardInvocation(invocation);
}

Value Object::perform(const Sel& sel)
{
    Invocation inv(this, sel);
    invoke(inv);
    return inv.result();
}

Value Object::perform(const Sel& sel, const Value& a)
{
    Invocation inv(this, sel, { a });
    invoke(inv);
    return inv.result();
}

Value Object::perform(const Sel& sel, const Value& a, const Value& b)
{
    Invocation inv(this, sel, { a, b });
    invoke(inv);
    return inv.result();
}

void Invocation::invoke()
{
    if (target_) target_->invoke(*this);
}

void Invocation::invokeWithTarget(Object* target)
{
    setTarget(target);
    invoke();
}

// MARK: Key-value coding

namespace {
std::string setterName(const std::string& key)
{
    std::string s = "set" + key + ":";
    if (s.size() > 4) s[3] = char(std::toupper((unsigned char)s[3]));
    return s;
}
} // namespace

Value Object::valueForKey(const std::string& key) const
{
    if (const Class::Property* p = isa().property(key); p && p->get) return p->get(*this);
    // An operation of that name without arguments is a getter too.
    if (const Class::Method* m = isa().method(Sel(key)); m && m->signature.argumentCount == 0)
        return m->imp(const_cast<Object&>(*this), {});
    return valueForUndefinedKey(key);
}

void Object::setValueForKey(const Value& value, const std::string& key)
{
    if (const Class::Property* p = isa().property(key); p && p->set) {
        if (value.isNull() && p->scalar) {
            setNilValueForKey(key);
            return;
        }
        p->set(*this, value);
        return;
    }
    if (const Class::Method* m = isa().method(Sel(setterName(key))); m && m->signature.argumentCount == 1) {
        Value arg = value;
        m->imp(*this, std::span<const Value>(&arg, 1));
        return;
    }
    setValueForUndefinedKey(value, key);
}

Value Object::valueForUndefinedKey(const std::string& key) const
{
    Exception::raise(UndefinedKeyException,
        format("[<%@ %p> valueForUndefinedKey:]: this class is not key value coding-compliant for the key %@.",
            { className(), this, key }),
        Dictionary { { "NSUnknownUserInfoKey", Value(key) } });
}

void Object::setValueForUndefinedKey(const Value&, const std::string& key)
{
    Exception::raise(UndefinedKeyException,
        format("[<%@ %p> setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key %@.",
            { className(), this, key }),
        Dictionary { { "NSUnknownUserInfoKey", Value(key) } });
}

void Object::setNilValueForKey(const std::string& key)
{
    Exception::raise(InvalidArgumentException,
        format(
            "[<%@ %p> setNilValueForKey]: could not set nil as the value for the key %@.", { className(), this, key }));
}

std::string Object::description() const { return format("<%@: %p>", { className(), this }); }

// MARK: Autorelease pools

namespace {
struct PoolStack {
    std::vector<const Object*> objects;
    size_t depth = 0;
    ~PoolStack()
    {
        // The thread's base pool: whatever was autoreleased outside any pool.
        while (!objects.empty()) {
            std::vector<const Object*> batch;
            batch.swap(objects);
            for (const Object* o : batch) o->release();
        }
    }
};
PoolStack& poolStack()
{
    static thread_local PoolStack stack;
    return stack;
}
void releaseDownTo(PoolStack& s, size_t mark)
{
    // Releasing can autorelease more objects; loop until the pool is back at its mark.
    while (s.objects.size() > mark) {
        std::vector<const Object*> batch(s.objects.begin() + long(mark), s.objects.end());
        s.objects.resize(mark);
        for (const Object* o : batch) o->release();
    }
}
} // namespace

AutoreleasePool::AutoreleasePool()
{
    PoolStack& s = poolStack();
    mark_ = s.objects.size();
    ++s.depth;
}

AutoreleasePool::~AutoreleasePool()
{
    PoolStack& s = poolStack();
    releaseDownTo(s, mark_);
    --s.depth;
}

void AutoreleasePool::drain() { releaseDownTo(poolStack(), mark_); }

void AutoreleasePool::add(const Object* object)
{
    if (object) poolStack().objects.push_back(object);
}

size_t AutoreleasePool::pendingCount() { return poolStack().objects.size(); }

} // namespace plat
