/*
 * Remembers each conformance answer, negative ones included, so the base class is asked once per
 * object and interface, and keeps one process-wide source for the coding version, 0 until set.
 */
#include "deckcore/util/objects/KXObject.h"

#include <mutex>

QUOR_DEFINE_CLASS(KXObject, "KXObject")

bool KXObject::conformsToProtocol(const plat::Protocol& protocol) const
{
    if (cache_.empty()) cache_.reserve(8);
    auto it = cache_.find(&protocol);
    if (it != cache_.end()) return it->second > 0;
    bool answer = KXWeaklyReferencedObject::conformsToProtocol(protocol);
    cache_.emplace(&protocol, answer ? 1 : -1);
    return answer;
}

namespace {
std::mutex& providerLock()
{
    static std::mutex lock;
    return lock;
}
std::function<float()>& provider()
{
    static std::function<float()> p;
    return p;
}
} // namespace

float KXObject::currentCodingVersion()
{
    // The provider runs with this non-recursive lock held, so it must not call back into either
    // version function.
    std::lock_guard<std::mutex> guard(providerLock());
    return provider() ? provider()() : 0.0f;
}

void KXObject::setCurrentDocumentVersionProvider(std::function<float()> p)
{
    std::lock_guard<std::mutex> guard(providerLock());
    provider() = std::move(p);
}
