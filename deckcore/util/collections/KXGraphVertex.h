// A vertex of an oriented graph: the object it stands for, a user-info dictionary (the depth-
// first search keeps its bookkeeping there) and the vertices it has edges to.
//
// Edges do not keep their target alive: a graph owns its vertices, and an edge to a vertex that
// nothing else holds goes away with it. Edges that kept their targets would make every cycle of
// the graph a reference cycle that is never freed.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

// Keys of the search's bookkeeping in each vertex's user info.
inline constexpr const char* KXGraphVertexColorKey = "color"; // 0 not reached, 1 being visited, 2 finished
inline constexpr const char* KXGraphVertexDistanceKey = "d"; // clock value when reached
inline constexpr const char* KXGraphVertexTimeKey = "f"; // clock value when finished

class KXGraphVertex : public plat::Object {
    QUOR_OBJECT(KXGraphVertex, plat::Object)
public:
    KXGraphVertex() = default;
    explicit KXGraphVertex(plat::Object* representedObject)
        : representedObject_(representedObject)
    {
    }
    static plat::Ref<KXGraphVertex> vertexWithRepresentedObject(plat::Object* object)
    {
        return plat::make<KXGraphVertex>(object);
    }

    plat::Object* representedObject() const { return representedObject_.get(); }
    void setRepresentedObject(plat::Object* object) { representedObject_ = object; }

    const plat::Dictionary& userInfo() const { return userInfo_; }
    // Replaces the user info only when the new one differs.
    void setUserInfo(const plat::Dictionary& userInfo);
    void setUserInfoForKey(const plat::Value& value, const std::string& key) { userInfo_.set(key, value); }
    // An integer of the user info (0 when absent).
    int64_t userInfoInteger(const char* key) const { return userInfo_[key].asInt(); }

    // Appends an edge (the same target may have several).
    void connectToVertex(KXGraphVertex* vertex);
    // Removes every edge to the vertex.
    void disconnectFromVertex(const KXGraphVertex* vertex);
    bool connectedToVertex(const KXGraphVertex* vertex) const;
    void removeAllEdges() { adjacency_.clear(); }
    // The targets of the edges, in the order of connection (edges to vertices that have gone
    // are left out).
    std::vector<plat::Ref<KXGraphVertex>> adjacencyList() const;
    std::vector<plat::WeakRef<KXGraphVertex>>& mutableAdjacencyList() { return adjacency_; }

    // A new vertex for the same represented object, with edges to the same vertices and a copy
    // of the user info.
    plat::Ref<plat::Object> copyObject() const override;
    // Orders by descending finish time ("f"): -1 when this vertex finished later.
    int topologicalSortCompare(const KXGraphVertex* other) const;

    std::string description() const override;

private:
    plat::Ref<plat::Object> representedObject_;
    plat::Dictionary userInfo_;
    std::vector<plat::WeakRef<KXGraphVertex>> adjacency_;
};
