/*
 * Checks topological sorting, cycle reporting, vertex removal, vertex copying and freeing on small
 * graphs. Fixture builds a graph from two strings, one letter per vertex and one letter pair per
 * edge, and turns result lists back into letters, so an expected order reads as a short word. Its
 * map holds its own reference to each vertex, which lets a test go on looking at a vertex after
 * the graph has dropped it. The long chain is built by hand, since single letters would not reach
 * 50,000 vertices.
 */
#include "deckcore/util/collections/KXOrientedGraph.h"

#include <gtest/gtest.h>
#include <map>

using plat::Ref;

namespace {

// A named object for the vertices to stand for.
class Item : public plat::Object {
    QUOR_OBJECT(Item, plat::Object)
public:
    explicit Item(std::string name = {})
        : name(std::move(name))
    {
    }
    std::string description() const override { return name; }
    std::string name;
};

} // namespace

QUOR_DEFINE_CLASS(Item, "OrientedGraphTestItem")

namespace {

// A graph of vertices named by single letters, with edges "AC BA" (from, to).
struct Fixture {
    Ref<KXOrientedGraph> graph = plat::make<KXOrientedGraph>();
    std::map<char, Ref<KXGraphVertex>> vertex;

    Fixture(std::string_view names, std::string_view edges)
    {
        for (char c : names) {
            vertex[c] = KXGraphVertex::vertexWithRepresentedObject(plat::make<Item>(std::string(1, c)).get());
            graph->addVertex(vertex[c].get());
        }
        // Each edge takes three characters, two letters and a space, so "AC BA" gives A to C at 0
        // and B to A at 3. Testing i + 1 < size, not i < size - 1, keeps an empty string from
        // wrapping round.
        for (size_t i = 0; i + 1 < edges.size(); i += 3)
            graph->connectVertexToVertex(vertex[edges[i]].get(), vertex[edges[i + 1]].get());
    }
    static std::string names(const std::vector<Ref<plat::Object>>& objects)
    {
        std::string out;
        for (auto& o : objects) out += o ? o->description() : "-";
        return out;
    }
    std::string sorted() { return names(graph->topologicalSort()); }
};

TEST(OrientedGraph, SortsTopologically)
{
    // The orders are those of a depth-first search in insertion order that puts each finished
    // vertex in front. For "AB AC BD CD", D finishes first, then B, C and A, which reads "ACBD".
    struct Case {
        const char* names;
        const char* edges;
        const char* order;
    } cases[] = {
        { "ABC", "AC BA", "BAC" }, { "ABC", "", "CBA" }, // unrelated vertices: reverse insertion order
        { "ABCDE", "AB BC CD DE", "ABCDE" }, { "EDCBA", "AB BC CD DE", "ABCDE" }, { "ABCD", "AB AC BD CD", "ACBD" },
        { "ABCD", "AB AB AB", "DCAB" }, // repeated edges change nothing
    };
    for (const Case& c : cases) {
        Fixture f(c.names, c.edges);
        std::vector<Ref<plat::Object>> order, cycle;
        EXPECT_TRUE(f.graph->topologicalSortReportingCycle(order, &cycle)) << c.names << " " << c.edges;
        EXPECT_EQ(Fixture::names(order), c.order) << c.names << " " << c.edges;
        EXPECT_TRUE(cycle.empty());
    }
    Fixture twice("AB", "AB");
    twice.graph->addVertex(twice.vertex['A'].get());
    EXPECT_EQ(twice.sorted(), "AB"); // listed twice, sorted once
}

TEST(OrientedGraph, ReportsACycleInsteadOfLooping)
{
    Fixture two("AB", "AB BA");
    std::vector<Ref<plat::Object>> order, cycle;
    EXPECT_FALSE(two.graph->topologicalSortReportingCycle(order, &cycle));
    EXPECT_EQ(Fixture::names(order), "AB"); // still by finish time
    EXPECT_EQ(Fixture::names(cycle), "AB");

    // X leads into the cycle and Y hangs off it, so neither may be reported. The two vectors still
    // hold the results of the graph before; expecting exactly "ABC" and five vertices shows that
    // the call replaces old contents.
    Fixture longer("XABCY", "XA AB BC CA CY");
    EXPECT_FALSE(longer.graph->topologicalSortReportingCycle(order, &cycle));
    EXPECT_EQ(Fixture::names(cycle), "ABC");
    EXPECT_EQ(order.size(), 5u);

    Fixture self("A", "AA");
    EXPECT_FALSE(self.graph->topologicalSortReportingCycle(order, &cycle));
    EXPECT_EQ(Fixture::names(cycle), "A");

    // The search's bookkeeping: every vertex finished, clock at twice the vertex count.
    for (auto& [name, v] : longer.vertex) {
        EXPECT_EQ(v->userInfoInteger(KXGraphVertexColorKey), 2) << name;
        EXPECT_LT(v->userInfoInteger(KXGraphVertexDistanceKey), v->userInfoInteger(KXGraphVertexTimeKey));
    }
    // The clock ticks once when a vertex is discovered and once when it is finished, so five
    // vertices give 10.
    EXPECT_EQ(longer.graph->time(), 10);
}

TEST(OrientedGraph, LongChainsNeedNoDeepRecursion)
{
    auto graph = plat::make<KXOrientedGraph>();
    std::vector<Ref<KXGraphVertex>> chain;
    const int n = 50000; // one search frame per vertex on the call stack would be too many
    for (int i = 0; i < n; ++i) {
        chain.push_back(plat::make<KXGraphVertex>(plat::make<Item>(std::to_string(i)).get()));
        graph->addVertex(chain.back().get());
        if (i) graph->connectVertexToVertex(chain[i - 1].get(), chain[i].get());
    }
    auto order = graph->topologicalSort();
    ASSERT_EQ(order.size(), size_t(n));
    EXPECT_EQ(order.front()->description(), "0");
    EXPECT_EQ(order.back()->description(), std::to_string(n - 1));
}

TEST(OrientedGraph, RemovingAVertexRemovesEveryEdgeToIt)
{
    // B has edges coming in from A and twice from C, and one going out to A. Removal has to clear
    // both directions, the doubled edge included.
    Fixture f("ABC", "AB CB CB BA");
    Ref<KXGraphVertex> b = f.vertex['B'];
    f.graph->removeVertex(b.get());
    EXPECT_EQ(f.graph->vertices().size(), 2u);
    for (auto& v : f.graph->vertices()) EXPECT_FALSE(v->connectedToVertex(b.get()));
    EXPECT_TRUE(b->adjacencyList().empty());
    EXPECT_EQ(f.graph->vertexWithRepresentedObject(b->representedObject()), nullptr);
    EXPECT_EQ(f.graph->vertexWithRepresentedObject(f.vertex['C']->representedObject()), f.vertex['C'].get());
}

TEST(OrientedGraph, VerticesCopyAndDisconnect)
{
    // Repeated edges are stored separately, so A starts with three entries: B, C and B again.
    Fixture f("ABC", "AB AC AB");
    KXGraphVertex* a = f.vertex['A'].get();
    a->setUserInfoForKey("note", "tag");
    auto copy = plat::staticCast<KXGraphVertex>(a->copyObject());
    EXPECT_EQ(copy->representedObject(), a->representedObject());
    EXPECT_EQ(copy->adjacencyList().size(), 3u);
    EXPECT_EQ(copy->userInfo()["tag"].asString(), "note");

    a->disconnectFromVertex(f.vertex['B'].get()); // both edges to B
    EXPECT_EQ(a->adjacencyList().size(), 1u);
    EXPECT_EQ(copy->adjacencyList().size(), 3u); // the copy keeps its own edges

    // Cyclic graphs free themselves: edges do not keep their targets.
    plat::WeakRef<KXGraphVertex> weak;
    {
        Fixture cyclic("AB", "AB BA");
        // The fixture owns the graph and the vertices until the block ends. If edges held strong
        // references, A and B would keep each other alive and the lock below would succeed.
        weak = cyclic.vertex['A'].get();
        cyclic.graph->topologicalSort();
    }
    EXPECT_FALSE(weak.lock());
}

} // namespace
