/*
 * Checks the affine transform class by pushing points and rectangles through it and by reading
 * back its six raw components. Points and bounds are compared within a small tolerance, since
 * rotations go through floating-point trigonometry, while the text and dictionary forms must give
 * the components back exactly. The tests share no state: each builds its own transforms from the
 * factory functions. Methods that modify a transform work in place on the receiver, so within a
 * test the order of calls decides the expected result.
 */
#include "deckcore/util/geometry/KXAffineTransform.h"
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using plat::Point;
using plat::Rect;
using plat::Size;
using plat::Value;
using T = KXAffineTransform;

namespace {

// Compares each coordinate separately within 1e-4, which absorbs rounding from rotations. The
// label in `what` is the only thing that tells which table row or step failed.
void expectPoint(Point actual, Point expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4) << what;
}

TEST(AffineTransform, ConstructorsMapTheirPoints)
{
    const double pi = std::numbers::pi;
    // Each row maps `in` to `out`. Flips in a rectangle mirror about its middle: for x from 10 to
    // 30, x becomes 40 - x, so 10 and 30 swap. The transition sends the source's far corner (10,
    // 10) to the target's far corner (5 + 20, 5 + 40). A source of zero width has no usable x
    // ratio, yet its x of 1 must still land on the target's left edge, 5, while y scales as usual.
    struct Case {
        const char* what;
        T::Ref transform;
        Point in, out;
    } cases[] = {
        { "translation", T::quorTranslationBy({ 5, -6 }), { 1, 1 }, { 6, -5 } },
        { "scaling", T::quorScalingBy({ 2, 3 }), { 1, 1 }, { 2, 3 } },
        { "scaling keeps its centre", T::quorScalingByAboutPoint({ 2, 3 }, { 1, 1 }), { 1, 1 }, { 1, 1 } },
        { "scaling about a point", T::quorScalingByAboutPoint({ 2, 3 }, { 1, 1 }), { 2, 2 }, { 3, 4 } },
        { "rotation", T::quorRotationBy(pi / 2), { 1, 0 }, { 0, 1 } },
        { "rotation keeps its centre", T::quorRotationByAboutPoint(pi / 2, { 3, 4 }), { 3, 4 }, { 3, 4 } },
        { "rotation about a point", T::quorRotationByAboutPoint(pi / 2, { 3, 4 }), { 4, 4 }, { 3, 5 } },
        { "x flip", T::quorXFlipWithWidth(10), { 2, 7 }, { 8, 7 } },
        { "y flip", T::quorYFlipWithHeight(10), { 2, 7 }, { 2, 3 } },
        { "x flip in a rectangle (left)", T::quorXFlipInRect(Rect(10, 0, 20, 5)), { 10, 1 }, { 30, 1 } },
        { "x flip in a rectangle (right)", T::quorXFlipInRect(Rect(10, 0, 20, 5)), { 30, 1 }, { 10, 1 } },
        { "y flip in a rectangle", T::quorYFlipInRect(Rect(0, 10, 5, 20)), { 1, 12 }, { 1, 28 } },
        { "transition", T::quorTransitionFromRectToRect(Rect(0, 0, 10, 10), Rect(5, 5, 20, 40)), { 10, 10 },
            { 25, 45 } },
        { "transition of a flat rectangle", T::quorTransitionFromRectToRect(Rect(1, 1, 0, 10), Rect(5, 5, 20, 40)),
            { 1, 11 }, { 5, 45 } },
    };
    for (const Case& c : cases) expectPoint(c.transform->transformPoint(c.in), c.out, c.what);
}

TEST(AffineTransform, PreActsBeforeAndPostAfterTheReceiver)
{
    // Scale by 2 then translate by (10, 0): pre-translating moves before the scaling.
    auto pre = T::quorScalingBy({ 2, 2 });
    // The point moves first and is then scaled: (1 + 10) * 2 = 22. The post variant below scales
    // first, giving 1 * 2 + 10 = 12.
    pre->quorPretranslateBy({ 10, 0 });
    expectPoint(pre->transformPoint({ 1, 1 }), { 22, 2 }, "pre");

    auto post = T::quorScalingBy({ 2, 2 });
    post->quorPosttranslateBy({ 10, 0 });
    expectPoint(post->transformPoint({ 1, 1 }), { 12, 2 }, "post");

    auto chained = T::transform();
    // Each call returns the transform it changed, so the chain builds up one object. The pre-flip
    // is called last but acts first on the point.
    chained->quorPostrotateBy(std::numbers::pi / 2).quorPostscaleBy({ 1, 3 }).quorPreflipXWithWidth(4);
    // (1, 0) flips to (3, 0), rotates to (0, 3), scales to (0, 9).
    expectPoint(chained->transformPoint({ 1, 0 }), { 0, 9 }, "chain");

    // The origin moves to (1, 0), and half a turn about (2, 0) then carries it to (3, 0).
    auto rotatedAbout = T::quorTranslationBy({ 1, 0 });
    rotatedAbout->quorPostrotateByAboutPoint(std::numbers::pi, { 2, 0 });
    expectPoint(rotatedAbout->transformPoint({ 0, 0 }), { 3, 0 }, "post-rotation about a point");

    auto product = T::quorScalingBy({ 2, 2 });
    product->quorPremultiplyBy(*T::quorTranslationBy({ 1, 1 }));
    expectPoint(product->transformPoint({ 0, 0 }), { 2, 2 }, "premultiply");
    // Continues from the premultiplied product: (0, 0) goes to (1, 1), doubles to (2, 2), and the
    // translation added now runs last, giving (3, 3).
    product->quorPostmultiplyBy(*T::quorTranslationBy({ 1, 1 }));
    expectPoint(product->transformPoint({ 0, 0 }), { 3, 3 }, "postmultiply");
}

TEST(AffineTransform, InversesBoundsAndScaleFactors)
{
    // Rotation, uneven scaling and translation do not commute, so the round trip succeeds only if
    // the inverse undoes them in reverse order.
    auto t = T::quorRotationByAboutPoint(0.3, { 5, 6 });
    t->quorPostscaleBy({ 2, 4 }).quorPosttranslateBy({ -3, 1 });
    auto inverse = t->quorInverseTransform();
    expectPoint(inverse->transformPoint(t->transformPoint({ 7, -2 })), { 7, -2 }, "inverse");

    // A singular transform has no inverse and stays as it is.
    auto flat = T::quorScalingBy({ 0, 2 });
    flat->quorInvert();
    EXPECT_EQ(flat->transformStruct(), (KXAffineTransformStruct { 0, 0, 0, 2, 0, 0 }));

    // Turned by 45 degrees about the origin, the square's corners land at (0, 0), (√2, √2), (0,
    // 2√2) and (-√2, √2), so the box starts at x = -√2 and measures 2√2 each way.
    Rect bounds = T::quorRotationBy(std::numbers::pi / 4)->quorTransformAndBoundRect(Rect(0, 0, 2, 2));
    EXPECT_NEAR(bounds.origin.x, -std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(bounds.origin.y, 0, 1e-5);
    EXPECT_NEAR(bounds.size.width, 2 * std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(bounds.size.height, 2 * std::sqrt(2.0), 1e-5);

    // An axis scaled by zero reports an inverse factor of 1 instead of dividing by zero; the other
    // axis gives 1 / 2.
    auto scaled = T::quorScalingBy({ 0, 2 });
    EXPECT_EQ(scaled->quorInverseScaleFactor(), (Size { 1, 0.5 }));
    auto rotatedScaled = T::quorRotationBy(1.0);
    rotatedScaled->quorPostscaleBy({ 3, 3 });
    // Returns the scale it took out and changes the receiver, which is left with unit scale
    // factors.
    Size removed = rotatedScaled->quorRemoveScale();
    EXPECT_NEAR(removed.width, 3, 1e-5);
    EXPECT_NEAR(rotatedScaled->quorScaleFactor().width, 1, 1e-5);
    EXPECT_NEAR(rotatedScaled->quorScaleFactor().height, 1, 1e-5);
}

TEST(AffineTransform, EqualityWithinTolerance)
{
    auto a = T::transform();
    // A difference of 0.0004 in a matrix component passes the tolerant comparison but fails
    // `isEqual`; 0.0006 below fails the tolerant one too.
    auto b = T::transformWithQuorTransformStruct({ 1.0004f, 0, 0, 1, 0, 0 });
    EXPECT_TRUE(a->isQuorEqual(b.get()));
    EXPECT_FALSE(a->isEqual(b.get()));
    auto c = T::transformWithQuorTransformStruct({ 1, 0.0006f, 0, 1, 0, 0 });
    EXPECT_FALSE(a->isQuorEqual(c.get()));
    // Translation gets a looser tolerance than the matrix part: the offsets differ by 0.4 and
    // still count as equal.
    auto d = T::transformWithQuorTransformStruct({ 1, 0.0004f, 0, 1, 1000, 0 });
    auto e = T::transformWithQuorTransformStruct({ 1, 0, 0, 1, 1000.4f, 0 });
    EXPECT_TRUE(d->isQuorEqual(e.get()));
    EXPECT_FALSE(a->isQuorEqual(nullptr));
}

TEST(AffineTransform, TextFormNeedsSixPartsAtSingleBlanks)
{
    // Absent text yields no transform at all, unlike malformed text below, which yields a default
    // one.
    EXPECT_FALSE(T::transformWithQuorString(std::nullopt));
    EXPECT_EQ(
        T::transformWithQuorString("1 0 0 1 5 6")->transformStruct(), (KXAffineTransformStruct { 1, 0, 0, 1, 5, 6 }));
    // Six parts are enough for the text to be accepted; a part that is not a number reads as 0,
    // and exponents are understood.
    EXPECT_EQ(T::transformWithQuorString("2 0.5 -1 3 1e2 x")->transformStruct(),
        (KXAffineTransformStruct { 2, 0.5f, -1, 3, 100, 0 }));
    // The doubled blank counts as an empty extra part, making seven, and commas do not separate,
    // leaving one part.
    for (const char* text : { "1 0 0 1", "1 0 0 1 5  6", "", "1 0 0 1 5 6 7", "1,0,0,1,5,6" })
        EXPECT_EQ(T::transformWithQuorString(text)->transformStruct(), KXAffineTransformStruct {}) << text;
    auto t = T::quorRotationByAboutPoint(0.7, { 3, -2 });
    // Exact equality requires the text to carry enough digits to restore each component unchanged.
    EXPECT_EQ(T::transformWithQuorString(t->quorString())->transformStruct(), t->transformStruct());
}

TEST(AffineTransform, StoresItsSixComponentsAndLoadsMissingOnesAsZero)
{
    auto t = T::transformWithQuorTransformStruct({ 1.5f, 0, 0, 2, 5, -6 });
    Value stored = extraDictionaryRepresentation(t.get());
    // The dictionary names the class "NSAffineTransform", not the C++ name, and loading depends on
    // that key.
    EXPECT_EQ(stored,
        Value::dict({ { "EXClassName", "NSAffineTransform" }, { "m11", 1.5 }, { "m12", 0 }, { "m21", 0 }, { "m22", 2 },
            { "tX", 5 }, { "tY", -6 } }));
    // Loading asks only for a plain object, so the stored class name must select the type; the
    // cast then confirms it.
    Value throughFile = plat::PropertyList::read(plat::PropertyList::writeXML(stored));
    auto back = plat::objectCast<T>(objectWithExtraDictionary(plat::Object::classObject(), throughFile));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->transformStruct(), t->transformStruct());

    auto noTranslation = objectWithExtraDictionary<T>(Value::dict(
        { { "EXClassName", "NSAffineTransform" }, { "m11", 2 }, { "m12", 0 }, { "m21", 0 }, { "m22", 2 } }));
    ASSERT_TRUE(noTranslation);
    EXPECT_EQ(noTranslation->transformStruct(), (KXAffineTransformStruct { 2, 0, 0, 2, 0, 0 }));
    // A missing m11 loads as 0, not as the identity's 1.
    auto noM11 = objectWithExtraDictionary<T>(Value::dict({ { "EXClassName", "NSAffineTransform" }, { "m22", 1 } }));
    ASSERT_TRUE(noM11);
    EXPECT_EQ(noM11->transformStruct().m11, 0);
}

} // namespace
