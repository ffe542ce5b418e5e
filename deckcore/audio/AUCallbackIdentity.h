// What the audio library hands the sound layer as a callback's client data: a number of its own
// per object, not the object's address. The shared callback entries look the number up and find
// the object while it lives; a call that comes after the object went (an owner that destroyed it
// without tearing it down first) finds nothing and fails at once instead of reaching freed memory.
// Two objects on one device thus also register apart, and each removes exactly its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

template <class Owner> class AUCallbackIdentity {
public:
    explicit AUCallbackIdentity(Owner* owner)
    {
        std::lock_guard lock(mutex());
        mToken = ++lastToken();
        live()[mToken] = owner;
    }
    ~AUCallbackIdentity()
    {
        std::lock_guard lock(mutex());
        live().erase(mToken);
    }
    AUCallbackIdentity(const AUCallbackIdentity&) = delete;
    AUCallbackIdentity& operator=(const AUCallbackIdentity&) = delete;

    void* ClientData() const { return reinterpret_cast<void*>(uintptr_t(mToken)); }

    // The living owner the client data stands for, or null.
    static Owner* Resolve(void* clientData)
    {
        std::lock_guard lock(mutex());
        auto it = live().find(uint64_t(reinterpret_cast<uintptr_t>(clientData)));
        return it == live().end() ? nullptr : it->second;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex* m = new std::mutex;
        return *m;
    }
    static std::unordered_map<uint64_t, Owner*>& live()
    {
        static auto* map = new std::unordered_map<uint64_t, Owner*>;
        return *map;
    }
    static uint64_t& lastToken()
    {
        static uint64_t token = 0;
        return token;
    }

    uint64_t mToken = 0;
};
