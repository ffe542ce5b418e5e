/*
 * Gathers the play-movie actions and movie objects of a stack, without keeping any state between
 * calls. moviesInUseForStack joins two routes: the objects lying on the cards, and those reached
 * through the entries of the actions found by a deep walk of the nodes. mergePlayableObjects then
 * reduces both lists to one object per identity.
 */
#include "deckcore/document/KXMoviesInUseProvider.h"

#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXNodeDataProvider.h"
#include "deckcore/node/KXObjectAttributes.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// The identity an object is merged by: its UID's text, else the object itself.
std::string identityOf(KXNode* node)
{
    // The fallback is the object's address, which tells objects apart only while they are alive,
    // so it serves within one merge and must not be stored.
    if (auto* attributes = plat::query<KXObjectAttributes>(node))
        if (KXUID* uid = attributes->quorUID()) return uid->stringValue();
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    return '@' + std::to_string(reinterpret_cast<uintptr_t>(node));
}

} // namespace

std::vector<plat::Ref<KXAction>> KXActionsOfTypeInStack(KXStack* stack, const std::string& type)
{
    std::vector<plat::Ref<KXAction>> actions;
    if (!stack) return actions;
    for (const auto& node : stack->quorDeepEnumerator().allObjects()) {
        // Nodes that have no actor role hold no actions and are passed over.
        auto* actor = plat::query<KXActor>(node.get());
        if (!actor) continue;
        for (auto& action : actor->quorActionsOfType(type)) actions.push_back(std::move(action));
    }
    return actions;
}

std::vector<plat::Ref<KXAction>> KXMoviesInUseProvider::playMovieActionsInUseForStack(KXStack* stack)
{
    // The class name serves as the action type to look up.
    return KXActionsOfTypeInStack(stack, KXPlayMovieAction::classObject().name());
}

KXNode::NodeArray KXMoviesInUseProvider::availableMovieObjectsForPlayMovieAction(KXAction* action)
{
    KXNode::NodeArray objects;
    auto* movies = dynamic_cast<KXPlayMovieActionAttributes*>(action);
    // The action must answer both interfaces; otherwise the list is empty.
    if (!movies || !dynamic_cast<KXPlaybackItemSupport*>(action)) return objects;
    for (const auto& item : movies->movies())
        if (KXMovieObject* object = item->movieObjectForCard(nullptr)) objects.emplace_back(object);
    return objects;
}

KXNode::NodeArray KXMoviesInUseProvider::playMovieObjectsInStack(KXStack* stack)
{
    return availableObjectsInStack(stack, KXMovieObjectAttributes::protocol());
}

KXNode::NodeArray KXMoviesInUseProvider::availableObjectsInStack(KXStack* stack, const plat::Protocol& interface)
{
    KXNode::NodeArray listed;
    if (!stack) return listed;
    auto* document = dynamic_cast<KXDocument*>(stack->support());
    // Without a document there is no owner to ask for groups, and a shared object is then treated
    // as a group of its own.
    auto* owner = document ? dynamic_cast<KXNodeDataOwner*>(document->cardGroupController()) : nullptr;
    KXCard* current = document ? document->currentCard() : nullptr;
    std::unordered_set<const KXNode*> seen;
    for (const auto& child : stack->quorChildren()) {
        auto* card = plat::objectCast<KXCard>(child.get());
        if (!card) continue;
        for (const auto& object : card->quorChildren()) {
            // seen holds every member of the groups already handled, so copies on later cards are
            // skipped. With A1 on card 1 and A2 on card 2 in the group {A1, A2}, two ordinary
            // cards list A1 only.
            if (seen.contains(object.get()) || !object->queryQuorInterface(interface)) continue;
            KXUID* shared = object->sharedNodeDataUID();
            if (!shared) {
                seen.insert(object.get());
                listed.push_back(object);
                continue;
            }
            KXNode::NodeArray group = owner ? owner->objectsWithNodeDataUID(shared) : KXNode::NodeArray { object };
            if (group.empty()) continue;
            KXNode* chosen = nullptr;
            // On a group card the copy whose parent is the current card is preferred. If there is
            // none, or no current card, the group's first object stands in.
            if (card->isGroupCard()) {
                for (const auto& member : group)
                    if (current && member->quorParent() == current) chosen = member.get();
                if (!chosen) chosen = group.front().get();
            } else if (!seen.contains(group.front().get())) {
                chosen = group.front().get();
            }
            if (chosen) listed.emplace_back(chosen);
            // The whole group is marked, not just the chosen object, or its other copies would be
            // listed again.
            for (const auto& member : group) seen.insert(member.get());
        }
    }
    return listed;
}

KXNode::NodeArray KXMoviesInUseProvider::mergePlayableObjects(
    const KXNode::NodeArray& stackObjects, const KXNode::NodeArray& actionObjects)
{
    std::vector<std::pair<std::string, plat::Ref<KXNode>>> pending;
    std::unordered_map<std::string, size_t> byIdentity;
    for (const auto& object : actionObjects) {
        std::string identity = identityOf(object.get());
        // The map keeps the position the object is about to get in pending. A repeated identity is
        // not inserted, so the first action object wins.
        if (byIdentity.emplace(identity, pending.size()).second) pending.emplace_back(std::move(identity), object);
    }
    KXNode::NodeArray merged;
    std::unordered_set<std::string> taken;
    for (const auto& object : stackObjects) {
        const std::string identity = identityOf(object.get());
        if (!taken.insert(identity).second) continue;
        auto found = byIdentity.find(identity);
        // The stack's order is kept while the action's object is put in. Stack objects [A, B] and
        // action objects [B', C], with B and B' of one identity, give [A, B', C].
        merged.push_back(found != byIdentity.end() ? pending[found->second].second : object);
    }
    // Objects known only to the actions follow at the end, in the order they were found.
    for (const auto& [identity, object] : pending)
        if (taken.insert(identity).second) merged.push_back(object);
    return merged;
}

KXNode::NodeArray KXMoviesInUseProvider::moviesInUseForStack(KXStack* stack)
{
    KXNode::NodeArray fromActions;
    for (const auto& action : playMovieActionsInUseForStack(stack))
        for (auto& object : availableMovieObjectsForPlayMovieAction(action.get()))
            fromActions.push_back(std::move(object));
    // The argument order matters: the first list sets the order, the second supplies the preferred
    // objects.
    return mergePlayableObjects(playMovieObjectsInStack(stack), fromActions);
}
