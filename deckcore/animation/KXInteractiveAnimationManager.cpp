/*
 * Keeps a map from an object's key to the animation running on it; the map's reference is what
 * keeps an animation alive when its starter lets go. Starting files the entry and hands the
 * animation its owner. Stopping does not touch the map here: the animation reports its end to
 * animationDidFinishForAnimatedObject, which erases the entry.
 */
#include "deckcore/animation/KXInteractiveAnimationManager.h"

#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/objects/KXUID.h"

#include <cstdio>
#include <vector>

QUOR_DEFINE_CLASS(KXInteractiveAnimation, "KXInteractiveAnimation")
QUOR_DEFINE_CLASS(KXInteractiveAnimationManager, "KXInteractiveAnimationManager")

KXInteractiveAnimationManager* KXInteractiveAnimationManager::sharedAnimationManager()
{
    // Made once (thread-safe static), never freed.
    static KXInteractiveAnimationManager* shared = plat::make<KXInteractiveAnimationManager>().leak();
    return shared;
}

std::string KXInteractiveAnimationManager::keyForObject(KXNode* object)
{
    if (!object) return {};
    if (auto* attributes = plat::query<KXObjectUIDAttribute>(object))
        if (KXUID* uid = attributes->quorUID()) return uid->stringValue();
    // The key for an object without a UID is good only while that object lives and gets no UID,
    // since the entry is looked up by a key made anew each time.
    char address[32];
    std::snprintf(address, sizeof address, "@%p", static_cast<void*>(object));
    return address;
}

void KXInteractiveAnimationManager::startAnimationForAnimatedObject(KXInteractiveAnimation* animation, KXNode* object)
{
    if (!animation || !object) return;
    plat::Ref<KXInteractiveAnimation> keep(animation);
    plat::Ref<KXNode> keepObject(object);
    // Filed and given its owner before it starts: an animation that ends inside start() reports
    // back at once and must find its entry to erase. The two references above keep both objects
    // alive through that.
    animations_[keyForObject(object)] = keep;
    animation->setAnimatedObject(object);
    animation->setOwner(this);
    animation->start();
}

void KXInteractiveAnimationManager::stopAnimationForAnimatedObject(KXNode* object)
{
    // Held by a reference of its own, because stopping leads to the erasure of the map entry while
    // stop() is still running.
    plat::Ref<KXInteractiveAnimation> animation(animationForAnimatedObject(object));
    if (animation) animation->stop();
}

void KXInteractiveAnimationManager::stopAllRunningAnimations()
{
    // Stopping removes entries: go over a copy.
    std::vector<plat::Ref<KXInteractiveAnimation>> running;
    for (const auto& [key, animation] : animations_) running.push_back(animation);
    for (const auto& animation : running) animation->stop();
}

bool KXInteractiveAnimationManager::hasCurrentlyPlayedAnimationForObject(KXNode* object) const
{
    return animationForAnimatedObject(object) != nullptr;
}

KXInteractiveAnimation* KXInteractiveAnimationManager::animationForAnimatedObject(KXNode* object) const
{
    if (!object) return nullptr;
    auto it = animations_.find(keyForObject(object));
    return it == animations_.end() ? nullptr : it->second.get();
}

void KXInteractiveAnimationManager::animationDidFinishForAnimatedObject(KXNode* object)
{
    if (object) animations_.erase(keyForObject(object));
}
