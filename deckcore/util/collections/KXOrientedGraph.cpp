#include "deckcore/util/collections/KXOrientedGraph.h"

#include <algorithm>
#include <unordered_set>

QUOR_DEFINE_CLASS(KXOrientedGraph, "KXOrientedGraph")

namespace {
int64_t colorOf(const KXGraphVertex* v) { return v->userInfoInteger(KXGraphVertexColorKey); }
} // namespace

void KXOrientedGraph::addVertex(KXGraphVertex* vertex)
{
    if (vertex) vertices_.emplace_back(vertex);
}

void KXOrientedGraph::removeVertex(KXGraphVertex* vertex)
{
    if (!vertex) return;
    plat::Ref<KXGraphVertex> keep(vertex); // alive until its edges are gone
    std::erase(vertices_, keep);
    for (const auto& v : vertices_) v->disconnectFromVertex(vertex);
    vertex->removeAllEdges();
}

void KXOrientedGraph::connectVertexToVertex(KXGraphVertex* from, KXGraphVertex* to)
{
    if (from && to) from->connectToVertex(to);
}

void KXOrientedGraph::disconnectVertexFromVertex(KXGraphVertex* from, KXGraphVertex* to)
{
    if (from) from->disconnectFromVertex(to);
}

KXGraphVertex* KXOrientedGraph::vertexWithRepresentedObject(const plat::Object* object) const
{
    for (const auto& v : vertices_)
        if (v->representedObject() == object) return v.get();
    return nullptr;
}

void KXOrientedGraph::deepFirstSearch()
{
    // Vertices outside the graph that edges reach are coloured afresh too, so that colours left
    // by an earlier search never hide them.
    std::unordered_set<const KXGraphVertex*> seen;
    std::vector<plat::Ref<KXGraphVertex>> pending = vertices_;
    while (!pending.empty()) {
        plat::Ref<KXGraphVertex> v = std::move(pending.back());
        pending.pop_back();
        if (!seen.insert(v.get()).second) continue;
        v->setUserInfoForKey(0, KXGraphVertexColorKey);
        for (auto& next : v->adjacencyList()) pending.push_back(std::move(next));
    }
    time_ = 0;
    cycle_.clear();
    const auto vertices = vertices_; // visits may not change the list under the loop
    for (const auto& v : vertices)
        if (colorOf(v.get()) == 0) deepFirstSearchVisitVertexPiDictionary(v.get(), nullptr);
}

void KXOrientedGraph::deepFirstSearchVisitVertexPiDictionary(KXGraphVertex* vertex, KXGraphPredecessors* predecessors)
{
    if (!vertex) return;
    struct Frame {
        plat::Ref<KXGraphVertex> vertex;
        std::vector<plat::Ref<KXGraphVertex>> edges;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    auto arrive = [&](KXGraphVertex* v) {
        v->setUserInfoForKey(1, KXGraphVertexColorKey);
        v->setUserInfoForKey(++time_, KXGraphVertexDistanceKey);
        stack.push_back(Frame { plat::Ref<KXGraphVertex>(v), v->adjacencyList(), 0 });
    };
    arrive(vertex);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.edges.size()) {
            KXGraphVertex* next = top.edges[top.next++].get();
            int64_t color = colorOf(next);
            if (color == 0) {
                if (predecessors) (*predecessors)[next] = top.vertex.get();
                arrive(next); // `top` is not used past this point: the stack may have moved
            } else if (color == 1 && cycle_.empty()) {
                // An edge back to a vertex on the current path closes a cycle: the path from
                // that vertex to here.
                auto start = std::find_if(stack.begin(), stack.end(), [&](const Frame& f) { return f.vertex == next; });
                for (auto it = start; it != stack.end(); ++it) cycle_.push_back(it->vertex);
            }
        } else {
            top.vertex->setUserInfoForKey(2, KXGraphVertexColorKey);
            top.vertex->setUserInfoForKey(++time_, KXGraphVertexTimeKey);
            stack.pop_back();
        }
    }
}

std::vector<plat::Ref<plat::Object>> KXOrientedGraph::topologicalSort()
{
    deepFirstSearch();
    // By descending finish time, as topologicalSortCompare orders (read once per vertex).
    std::vector<std::pair<int64_t, KXGraphVertex*>> sorted;
    sorted.reserve(vertices_.size());
    for (const auto& v : vertices_) sorted.emplace_back(v->userInfoInteger(KXGraphVertexTimeKey), v.get());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<plat::Ref<plat::Object>> order;
    order.reserve(sorted.size());
    std::unordered_set<const KXGraphVertex*> listed; // a vertex added twice is sorted once
    for (const auto& [time, v] : sorted)
        if (listed.insert(v).second) order.emplace_back(v->representedObject());
    return order;
}

bool KXOrientedGraph::topologicalSortReportingCycle(
    std::vector<plat::Ref<plat::Object>>& order, std::vector<plat::Ref<plat::Object>>* cycle)
{
    order = topologicalSort();
    if (cycle) {
        cycle->clear();
        for (const auto& v : cycle_) cycle->emplace_back(v->representedObject());
    }
    return cycle_.empty();
}
