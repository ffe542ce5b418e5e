/*
 * Implements a graph vertex whose edges are weak references, so the vertices must be held
 * elsewhere. An edge stays in the list after its target has gone: adjacencyList skips it, but the
 * count in description includes it. Sorting relies on finish times put into the user info
 * beforehand.
 */
#include "deckcore/util/collections/KXGraphVertex.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXGraphVertex, "KXGraphVertex")

void KXGraphVertex::setUserInfo(const plat::Dictionary& userInfo)
{
    if (!(userInfo == userInfo_)) userInfo_ = userInfo;
}

void KXGraphVertex::connectToVertex(KXGraphVertex* vertex)
{
    if (vertex) adjacency_.emplace_back(vertex);
}

void KXGraphVertex::disconnectFromVertex(const KXGraphVertex* vertex)
{
    std::erase_if(adjacency_, [&](const plat::WeakRef<KXGraphVertex>& edge) { return edge.get() == vertex; });
}

bool KXGraphVertex::connectedToVertex(const KXGraphVertex* vertex) const
{
    // The null check keeps a null argument from matching an edge whose target has gone.
    return vertex && std::any_of(adjacency_.begin(), adjacency_.end(), [&](const plat::WeakRef<KXGraphVertex>& edge) {
        return edge.get() == vertex;
    });
}

std::vector<plat::Ref<KXGraphVertex>> KXGraphVertex::adjacencyList() const
{
    std::vector<plat::Ref<KXGraphVertex>> out;
    out.reserve(adjacency_.size());
    // Locking gives strong references, so the targets stay alive as long as the answered list.
    for (const auto& edge : adjacency_)
        if (plat::Ref<KXGraphVertex> target = edge.lock()) out.push_back(std::move(target));
    return out;
}

plat::Ref<plat::Object> KXGraphVertex::copyObject() const
{
    auto copy = plat::adopt(new KXGraphVertex(representedObject_.get()));
    copy->userInfo_ = userInfo_;
    // Copies outgoing edges only; vertices that point to the original do not point to the copy.
    copy->adjacency_ = adjacency_;
    return copy;
}

int KXGraphVertex::topologicalSortCompare(const KXGraphVertex* other) const
{
    int64_t mine = userInfoInteger(KXGraphVertexTimeKey);
    // A missing vertex or time counts as 0. With times 9 and 4, the vertex with 9 answers -1 and
    // sorts first.
    int64_t theirs = other ? other->userInfoInteger(KXGraphVertexTimeKey) : 0;
    if (mine == theirs) return 0;
    return mine > theirs ? -1 : 1;
}

std::string KXGraphVertex::description() const
{
    return "<KXGraphVertex " + (representedObject_ ? representedObject_->description() : std::string("(null)")) + ", "
        + std::to_string(adjacency_.size()) + " edges>";
}
