// The movies a stack uses: its play-movie actions and the movie objects on its cards and in those
// actions (the media check before a save, KXMediaValidator, walks them). Class operations only;
// main thread only.
#pragma once

#include "deckcore/node/KXNode.h"
#include "platform/runtime/Protocol.h"

#include <string>
#include <vector>

class KXAction;
class KXStack;

class KXMoviesInUseProvider {
public:
    KXMoviesInUseProvider() = delete;

    // Every play-movie action of the stack's nodes, the stack first, in deep order (the actions
    // of hypertext links join when the text layer brings links).
    static std::vector<plat::Ref<KXAction>> playMovieActionsInUseForStack(KXStack* stack);
    // The movie objects of the action's entries (none for an action without entries).
    static KXNode::NodeArray availableMovieObjectsForPlayMovieAction(KXAction* action);
    static KXNode::NodeArray playMovieObjectsInStack(KXStack* stack);
    // The objects directly on the cards that answer `interface`, in card order. An object of a
    // card group is listed once: the copy on the current card when the card is a group card and
    // the current card has one, else the group's first object.
    static KXNode::NodeArray availableObjectsInStack(KXStack* stack, const plat::Protocol& interface);
    // Each object once by its UID, an action's object taking the place of the stack's.
    static KXNode::NodeArray mergePlayableObjects(
        const KXNode::NodeArray& stackObjects, const KXNode::NodeArray& actionObjects);
    // The movie objects on the cards merged with those of the play-movie actions.
    static KXNode::NodeArray moviesInUseForStack(KXStack* stack);
};

// The actions of one type held by the actors of the stack's nodes, the stack first, in deep order.
std::vector<plat::Ref<KXAction>> KXActionsOfTypeInStack(KXStack* stack, const std::string& type);
