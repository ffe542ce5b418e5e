// A directed graph of KXGraphVertex objects with a depth-first search and a topological sort.
// The action engine builds one per run (one vertex per action, one edge for each ordering rule
// that applies) and runs the actions in the order of `topologicalSort`.
//
// The search is iterative, so long chains cannot overflow the stack, and it never loops on a
// cycle: an edge back to a vertex still being visited is noted as a cycle (see `cycle`) and the
// order is still the one of the finish times.
#pragma once

#include "deckcore/util/collections/KXGraphVertex.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// The search's predecessor of each vertex it reached through an edge.
using KXGraphPredecessors = std::unordered_map<const KXGraphVertex*, KXGraphVertex*>;

class KXOrientedGraph : public plat::Object {
    QUOR_OBJECT(KXOrientedGraph, plat::Object)
public:
    KXOrientedGraph() = default;

    // The vertices in the order they were added.
    std::vector<plat::Ref<KXGraphVertex>> vertices() const { return vertices_; }
    std::vector<plat::Ref<KXGraphVertex>>& mutableVertices() { return vertices_; }
    // Appends a vertex. A vertex added twice is listed twice here but searched and sorted once.
    void addVertex(KXGraphVertex* vertex);
    // Takes the vertex out, with every edge that leads to it and all of its own edges.
    void removeVertex(KXGraphVertex* vertex);
    // An edge from the first vertex to the second.
    void connectVertexToVertex(KXGraphVertex* from, KXGraphVertex* to);
    void disconnectVertexFromVertex(KXGraphVertex* from, KXGraphVertex* to);
    // The first vertex whose represented object is that very object, or null.
    KXGraphVertex* vertexWithRepresentedObject(const plat::Object* object) const;

    // Colours every vertex 0, sets the clock to 0 and visits each vertex not yet reached, in
    // the order of the vertex list.
    void deepFirstSearch();
    // Visits `vertex` and everything reachable from it that is not yet reached: colour 1 and
    // "d" on arrival, colour 2 and "f" when all its edges are done. `predecessors`, when given,
    // receives the vertex each newly reached vertex was reached from.
    void deepFirstSearchVisitVertexPiDictionary(KXGraphVertex* vertex, KXGraphPredecessors* predecessors);

    // The represented objects by descending finish time (one entry per vertex, null for a
    // vertex without an object). For every edge u -> v of an acyclic graph, u's object comes
    // before v's.
    std::vector<plat::Ref<plat::Object>> topologicalSort();
    // The same, answering false when the graph has a cycle; `cycle` then receives the
    // represented objects along one cycle, in the direction of its edges.
    bool topologicalSortReportingCycle(
        std::vector<plat::Ref<plat::Object>>& order, std::vector<plat::Ref<plat::Object>>* cycle = nullptr);

    // Whether the last search met a cycle, and the vertices along the first one it met.
    bool searchFoundCycle() const { return !cycle_.empty(); }
    std::vector<plat::Ref<KXGraphVertex>> cycle() const { return cycle_; }
    int32_t time() const { return time_; }

private:
    std::vector<plat::Ref<KXGraphVertex>> vertices_;
    std::vector<plat::Ref<KXGraphVertex>> cycle_;
    int32_t time_ = 0;
};
