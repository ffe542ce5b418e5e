// Per-object implementations: what they answer for themselves and for the object they serve.
#include "deckcore/canvas/KXCanvasItem.h"
#include "deckcore/canvas/KXQuorImplementation.h"

#include <gtest/gtest.h>

namespace {

// ShapedObject both derives from this class and adopts its protocol, whereas ShapeImplementation
// only adopts it at registration and has no Shape base. The tests therefore compare the answers
// for identity and never call through them.
class Shape {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~Shape() = default;
};

class ShapedObject : public plat::Object, public Shape {
    QUOR_OBJECT(ShapedObject, plat::Object)
};

// An implementation that answers Shape itself.
class ShapeImplementation : public KXQuorImplementationCanvasItem {
    QUOR_OBJECT(ShapeImplementation, KXQuorImplementationCanvasItem)
public:
    using KXQuorImplementationCanvasItem::KXQuorImplementationCanvasItem;
    ShapeImplementation() = default;
};

} // namespace

QUOR_DEFINE_PROTOCOL(Shape, "QuorImplementationTestShape")
QUOR_DEFINE_CLASS(
    ShapedObject, "QuorImplementationTestShapedObject", [](plat::Class& c) { c.adopt(Shape::protocol()); })
QUOR_DEFINE_CLASS(ShapeImplementation, "QuorImplementationTestShapeImplementation",
    [](plat::Class& c) { c.adopt(Shape::protocol()); })

namespace {

TEST(QuorImplementation, AnInterfaceItsClassDoesNotAdoptIsTheServedObjects)
{
    auto object = plat::make<ShapedObject>();
    // The plain implementation class does not adopt Shape, so the query has to fall through to the
    // object passed at construction.
    auto item = plat::make<KXQuorImplementationCanvasItem>(object.get());
    EXPECT_EQ(item->queryQuorInterface(Shape::protocol()), object.get());
    // The implementation comes before the served object: what its own class adopts it answers with
    // itself.
    EXPECT_EQ(item->queryQuorInterface(KXCanvasItem::protocol()), item.get());
    // A class that adopts the interface answers it itself.
    auto own = plat::make<ShapeImplementation>(object.get());
    EXPECT_EQ(own->queryQuorInterface(Shape::protocol()), own.get());
}

TEST(QuorImplementation, AnImplementationForAnotherObjectIsOfTheSameClass)
{
    auto object = plat::make<ShapedObject>(), other = plat::make<ShapedObject>();
    auto implementation = plat::make<ShapeImplementation>(object.get());
    // Asked for the object it already serves, an implementation returns itself and makes nothing
    // new.
    EXPECT_EQ(implementation->implementationForQuorObject(object.get()), implementation);
    plat::Ref<KXQuorImplementation> made = implementation->implementationForQuorObject(other.get());
    ASSERT_TRUE(made);
    EXPECT_NE(made, implementation);
    // The new implementation takes the receiver's concrete class, so a subclass carries over to
    // other objects.
    EXPECT_TRUE(made->isKindOf<ShapeImplementation>());
    EXPECT_EQ(made->quorObject(), other.get());
}

} // namespace
