/*
 * Enters each descriptor in a process-wide name table as it is constructed, and settles
 * conformance by walking the adopted descriptors depth first.
 */
#include "platform/runtime/Protocol.h"

#include <mutex>
#include <unordered_map>

namespace plat {

namespace {
struct ProtocolRegistry {
    std::mutex lock;
    std::unordered_map<std::string, const Protocol*> byName;
};
ProtocolRegistry& protocolRegistry()
{
    // Made on first use, because static initialisers in other source files build descriptors, and
    // never deleted, so lookups still work during exit.
    static ProtocolRegistry* r = new ProtocolRegistry;
    return *r;
}
} // namespace

Protocol::Protocol(std::string name, std::initializer_list<const Protocol*> adopted)
    : name_(std::move(name))
    , adopted_(adopted)
{
    ProtocolRegistry& r = protocolRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // emplace leaves an entry already there untouched.
    r.byName.emplace(name_, this);
}

bool Protocol::conformsTo(const Protocol& other) const
{
    if (isEqual(other)) return true;
    for (const Protocol* p : adopted_)
        if (p && p->conformsTo(other)) return true;
    return false;
}

const Protocol* Protocol::named(std::string_view name)
{
    ProtocolRegistry& r = protocolRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byName.find(std::string(name));
    return it == r.byName.end() ? nullptr : it->second;
}

} // namespace plat
