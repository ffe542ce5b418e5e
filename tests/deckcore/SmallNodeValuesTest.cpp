/*
 * Exercises the small objects that nodes lean on: attribute identifiers, the shared marker for a
 * multiple selection, and the generic support that holds loose nodes. Identifiers are compared
 * from both sides, because the more derived class has the say whichever one is asked. The marker
 * is read as state, text and image, and its image is drawn into a bitmap whose pixels are counted.
 * The support tests follow a node from being added to being released, by removal or by the end of
 * the support itself, and check what the support hands out for no node, one node and several.
 */
#include "deckcore/node/KXAttributeIdentifier.h"
#include "deckcore/node/KXGenericNodeSupport.h"
#include "deckcore/node/KXMultipleUIValue.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/objects/KXMultiItemsProxy.h"
#include "platform/graphics/BitmapContext.h"
#include "tests/deckcore/NodeTestDoubles.h"

#include <gtest/gtest.h>

namespace {

// A subclass that only ever equals its own kind, to show that the more derived class decides
// whichever side is asked.
class StrictAttributeIdentifier : public KXAttributeIdentifier {
    QUOR_OBJECT(StrictAttributeIdentifier, KXAttributeIdentifier)
public:
    using KXAttributeIdentifier::KXAttributeIdentifier;
    // The cast fails for a plain identifier and for null, so only another strict identifier gets
    // as far as the inherited comparison of interface and getter.
    bool isEqual(const plat::Object* other) const override
    {
        return plat::objectCast<StrictAttributeIdentifier>(other) && KXAttributeIdentifier::isEqual(other);
    }
};

} // namespace

QUOR_DEFINE_CLASS(StrictAttributeIdentifier, "StrictAttributeIdentifier")

TEST(SmallNodeValuesTest, AttributeIdentifierEqualityAndHash)
{
    // Static, so the protocols outlive all the identifiers made from them below.
    static plat::Protocol sizeA("SmallValuesSizeAttribute", {});
    static plat::Protocol sizeTwin("SmallValuesSizeAttribute", {}); // same name: same interface
    static plat::Protocol other("SmallValuesOtherAttribute", {});
    auto base = KXAttributeIdentifier::attributeIdentifierWithInterfaceSelector(sizeA, plat::Sel("size"));

    // Each row is compared with the base identifier, sizeA with "size": both the interface's name
    // and the getter must match.
    struct Case {
        const plat::Protocol* interface;
        const char* getter;
        bool equal;
    } cases[] = {
        { &sizeA, "size", true },
        { &sizeTwin, "size", true },
        { &sizeA, "width", false },
        { &other, "size", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interface->name()) + ":" + c.getter);
        auto id = KXAttributeIdentifier::attributeIdentifierWithInterfaceSelector(*c.interface, plat::Sel(c.getter));
        EXPECT_EQ(base->isEqual(id.get()), c.equal);
        EXPECT_EQ(id->isEqual(base.get()), c.equal);
        // Equal identifiers must hash alike; unequal ones may collide, so their hashes are not
        // compared.
        if (c.equal) {
            EXPECT_EQ(base->hash(), id->hash());
        }
    }
    EXPECT_FALSE(base->isEqual(nullptr));
    EXPECT_FALSE(base->isEqual(plat::make<plat::Object>().get()));
    // Copies are the identifier itself.
    plat::Ref<plat::Object> copy = base->copyObject();
    EXPECT_EQ(copy.get(), base.get());

    auto strict = plat::make<StrictAttributeIdentifier>(sizeA, plat::Sel("size"));
    // Interface and getter are the same here, so only the class can make the two differ. The base
    // class must leave the answer to the subclass even when it is the one asked.
    EXPECT_FALSE(base->isEqual(strict.get()));
    EXPECT_FALSE(strict->isEqual(base.get()));
    EXPECT_TRUE(strict->isEqual(plat::make<StrictAttributeIdentifier>(sizeA, plat::Sel("size")).get()));
}

TEST(SmallNodeValuesTest, MultipleUIValueIsSharedMixedMarker)
{
    KXMultipleUIValue* value = KXMultipleUIValue::multipleUIValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(KXMultipleUIValue::multipleUIValue(), value);
    EXPECT_EQ(value->stateValue(), -1);
    // The test program has no translation: the key itself.
    EXPECT_EQ(value->stringValue(), "<Multiple selection>");
    EXPECT_EQ(value->attributedStringValue(), value->stringValue());
    auto image = value->imageValueOfSize(plat::Size { 120, 20 });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 120);
    EXPECT_EQ(image->size().height, 20);
    // The text is drawn into it: ink in the image, none past its first line.
    auto canvas
        = plat::BitmapContext::create(nullptr, 120, 40, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    // The canvas is twice as high as the image, so that ink spilling below the image would land in
    // the lower half and be counted.
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(image->drawInRect(*canvas, plat::Rect { { 0, 20 }, { 120, 20 } })); // the upper half
    const auto* pixels = static_cast<const uint32_t*>(canvas->data());
    // Counted in 32-bit pixels, since a row may be padded beyond its 120 pixels.
    const size_t stride = canvas->bytesPerRow() / 4;
    int upper = 0, lower = 0;
    // The shift leaves the alpha byte, so any pixel that is not fully transparent counts as ink.
    // Rows count from the top.
    for (size_t row = 0; row < 40; ++row)
        for (size_t x = 0; x < 120; ++x)
            if (pixels[row * stride + x] >> 24) (row < 20 ? upper : lower)++;
    EXPECT_GT(upper, 50);
    EXPECT_EQ(lower, 0);
    // A size of zero still gives an image object, only one with nothing in it.
    EXPECT_TRUE(value->imageValueOfSize(plat::Size { 0, 0 })->representations().empty());
}

TEST(SmallNodeValuesTest, GenericSupportAddsAndRemovesNodes)
{
    auto support = KXGenericNodeSupport::nodeSupport();
    EXPECT_TRUE(support->isa().conformsTo(KXNodeSupport::protocol()));
    EXPECT_EQ(support->undoManager(), nullptr);
    EXPECT_EQ(support->delegate(), nullptr);
    EXPECT_EQ(support->allObjectsInterface(), nullptr);

    auto loose = KXNode::node();
    EXPECT_TRUE(support->addNodeIfSupportIsNeeded(loose.get()));
    EXPECT_EQ(loose->support(), support.get());
    // A single node is handed out as itself; a proxy appears only from two nodes on.
    EXPECT_EQ(support->allObjectsInterface(), loose.get());

    // A node inside a document's tree already has a support: nothing changes.
    auto document = plat::make<NodeTestSupport>();
    auto stack = KXNode::rootNodeWithChildrenSupport({}, document.get());
    auto card = KXNode::node();
    stack->addChild(card.get());
    EXPECT_FALSE(support->addNodeIfSupportIsNeeded(card.get()));
    EXPECT_EQ(card->support(), document.get());
    // The card finds the document's support through its parent and holds none of its own.
    EXPECT_EQ(card->ownSupport(), nullptr);
    EXPECT_EQ(support->nodes().size(), 1u);

    // The result tells whether the support held the node: never for the card, and only once for
    // the loose node.
    EXPECT_FALSE(support->removeNode(card.get()));
    EXPECT_TRUE(support->removeNode(loose.get()));
    EXPECT_EQ(loose->support(), nullptr);
    EXPECT_FALSE(support->removeNode(loose.get()));
    EXPECT_TRUE(support->nodes().empty());
}

TEST(SmallNodeValuesTest, GenericSupportLeavesNoDanglingSupport)
{
    auto a = KXNode::node(), b = KXNode::node();
    {
        // The inner block drops the only reference to the support while both nodes live on, so a
        // pointer left in them would dangle.
        auto support = KXGenericNodeSupport::nodeSupport();
        support->addNode(a.get());
        support->addNode(b.get());
        EXPECT_EQ(b->support(), support.get());
    }
    // The support went away: its nodes no longer point at it.
    EXPECT_EQ(a->support(), nullptr);
    EXPECT_EQ(b->support(), nullptr);

    auto shared = KXGenericNodeSupport::sharedNodeSupport();
    EXPECT_EQ(KXGenericNodeSupport::sharedNodeSupport(), shared);
    shared->addNode(a.get());
    shared->addNode(b.get());
    // The shared support outlives this test, so it is also left empty for whoever uses it next.
    shared->removeAllNodes();
    EXPECT_EQ(a->support(), nullptr);
    EXPECT_EQ(b->support(), nullptr);
    EXPECT_TRUE(shared->nodes().empty());
}

TEST(SmallNodeValuesTest, GenericSupportAnswersAllNodesThroughOneProxy)
{
    plat::AutoreleasePool pool;
    auto support = KXGenericNodeSupport::nodeSupport();
    auto a = KXNode::node(), b = KXNode::node();
    support->addNode(a.get());
    support->addNode(b.get());
    auto* proxy = plat::objectCast<KXMultiItemsProxy>(support->allObjectsInterface());
    ASSERT_TRUE(proxy);
    EXPECT_EQ(support->allObjectsProxy(), proxy); // cached
    // The proxy keeps the order in which the nodes were added: a, then b.
    ASSERT_EQ(proxy->quorInstances().size(), 2u);
    EXPECT_EQ(proxy->quorInstances()[1].get(), b.get());
    support->removeNode(b.get());
    EXPECT_EQ(support->allObjectsInterface(), a.get());
}
