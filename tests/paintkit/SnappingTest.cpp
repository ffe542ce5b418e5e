/*
 * Checks how a moved point is held to a direction or snapped to a line through its start, with and
 * without a guiding context, and how the snap sources behind this reflect points and describe
 * themselves. ScriptedContext plays the context: a test fills its script, calls a guiding
 * function, then reads the returned point, the mode written back and the records of what was asked
 * and shown. Those records grow from call to call, so a test clears them or looks at the last
 * entry. Where nothing snaps, the geometry alone decides the result.
 */
#include "paintkit/core/BTSizeSnapSource.h"
#include "paintkit/core/BTToolGuiding.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace plat;

namespace {

// A context that answers from a script: for each line (a, b, c) asked, a snapped point and a
// distance, or no snap. It records what it was asked and what it was told to show.
class ScriptedContext : public Object, public BTLayoutGuidingContext {
public:
    // Two different failures can be scripted: snaps = false makes snapPoints return false, while
    // writes = false makes it return true and leave the caller's outputs untouched.
    struct Answer {
        bool snaps = true;
        Point point;
        double distance = 0;
        bool writes = true;
    };
    // The key holds a, b and c of the line and is compared exactly, so an entry must give the very
    // coefficients the guiding code computes. With duplicate keys the last entry wins, because the
    // search does not stop at a match.
    std::vector<std::pair<std::vector<double>, Answer>> script;
    Answer fallback { false, {}, 0, true };
    std::vector<std::vector<Ref<BTPointSnapSource>>> asked;
    std::vector<std::string> shown;
    bool prefersPoint = false;

    bool snapPoints(const std::vector<Ref<BTPointSnapSource>>& points, const std::vector<Ref<BTSizeSnapSource>>*,
        Event*, const Value&, Point* snapped, double* distance, Ref<Object>* rules) override
    {
        // Recorded before the answer is chosen, so a question that ends in no snap is counted too.
        asked.push_back(points);
        // The first source alone picks the answer; an empty list makes at(0) throw.
        CGELine l = points.at(0)->trajectoryLine();
        Answer answer = fallback;
        for (auto& [line, a] : script)
            if (line[0] == l.a && line[1] == l.b && line[2] == l.c) answer = a;
        if (!answer.snaps) return false;
        if (!answer.writes) return true;
        if (snapped) *snapped = answer.point;
        if (distance) *distance = answer.distance;
        if (rules) *rules = make<Object>();
        // Remembers which line the new rules object belongs to, so that a later show call, which
        // receives just the object, can be traced back to its line. The key is a plain address and
        // does not keep the object alive; if the address is used again, the newer line replaces
        // the older one.
        ruleOf_[rules ? rules->get() : nullptr] = l;
        return true;
    }
    void showAppliedRules(Object* rules) override { shown.push_back(describe(rules, "rules")); }
    bool showsAppliedRulesForSnappedPoint() const override { return prefersPoint; }
    void showAppliedRulesForSnappedPoint(Object* rules, Point) override
    {
        shown.push_back(describe(rules, "rules at point"));
    }

private:
    std::string describe(Object* rules, const char* how)
    {
        CGELine l = ruleOf_[rules];
        // The casts cut towards zero, so the line (-0.5, -1, 0) is written as "0,-1". Expected
        // texts have to use the cut values.
        return std::string(how) + " of line " + std::to_string(int(l.a)) + "," + std::to_string(int(l.b));
    }
    std::map<Object*, CGELine> ruleOf_;
};

// The two conversions must stay exact inverses. The offset is captured by value, so the
// environment may outlive the argument; the context is a bare pointer and the caller keeps it
// alive.
BTGuidingEnvironment windowOffset(BTLayoutGuidingContext* context, Point offset)
{
    BTGuidingEnvironment env;
    env.context = context;
    env.viewToWindow = [offset](Point p) { return Point(p.x + offset.x, p.y + offset.y); };
    env.windowToView = [offset](Point p) { return Point(p.x - offset.x, p.y - offset.y); };
    return env;
}

void expectNear(Point actual, Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// Moves a single point, which is also the drag's destination. The span refers to the parameter
// itself and is valid for this call alone. The mode is read and written: BTGuidingModeChoose is
// replaced by the direction picked, so a caller wanting a new choice must set it again.
Point guide(const BTGuidingEnvironment& env, Point from, Point to, uint8_t* mode, bool centring = false)
{
    return BTGuidePoints(env, std::span(&to, 1), {}, false, from, to, centring, mode, nullptr);
}

} // namespace

TEST(SnapSources, SizeSourcesReflectThroughTheScaledBasePointAndRefuseTheShortInitialiser)
{
    AffineTransform shift { 1, 0, 0, 1, 100, 0 };
    // The point (2, 2) is scaled about (0, 0) by 1 and 20 / 10 = 2, giving (2, 4); the transform
    // then adds 100 to x, giving (102, 4).
    auto source = BTSizeToPointSnapSource::source(
        Size(0, 10), Size(), Size(50, 50), 1, {}, Value(), Point(2, 2), Point(0, 0), shift);
    ASSERT_TRUE(source);
    // No width to scale by: 1 on x; the height doubles.
    EXPECT_EQ(source->reflectedPointForSize(Size(5, 20)), Point(102, 4));
    EXPECT_FALSE(source->initWithSize(Size(1, 1), Size(), Size(), 1, {}, Value()));
    EXPECT_TRUE(source->conformsToProtocol(BTSizeToPointReflectingProtocol()));
    EXPECT_TRUE(source->conformsToProtocol(BTSizeSnapSourceProtocol()));

    // Options are a dictionary or nothing.
    EXPECT_FALSE(BTSizeSnapSource::create(Size(1, 1), Size(), Size(), 1, {}, Value("text")));
    EXPECT_FALSE(BTPointSnapSource::create(Point(), 0, 0, 0, 0, CGELineUndefined, Value(3)));
}

TEST(SnapSources, DescriptionsNameTheClassAndWriteTheLineWithSigns)
{
    auto source = BTPointToPointSnapSource::source(Point(1, 2), -1, 1, -2, 2, { 1, -1, 2.5 },
        Value::dict({ { BTPointSnapSourceOptionSnapAsDevicePixelCenter, true } }), { 2, 0, 0, 2, 3, 4 });
    ASSERT_TRUE(source);
    // The transform doubles and then moves by (3, 4): 2 * 1 + 3 = 5 and 2 * 1 + 4 = 6.
    EXPECT_EQ(source->reflectedPointForPoint(Point(1, 1)), Point(5, 6));
    std::string text = source->description();
    // rfind with position 0 tests for a prefix. The check ends at 0x because the address after it
    // differs between runs.
    EXPECT_EQ(text.rfind("<BTPointToPointSnapSource: 0x", 0), 0u) << text;
    EXPECT_NE(
        text.find("point = {1.000000, 2.000000}; minXBound = -1.000000; maxXBound = 1.000000;"), std::string::npos)
        << text;
    // The coefficient -1 appears as a minus sign followed by 1.000000, not as "+ -1.000000".
    EXPECT_NE(text.find("trajectory = (1.000000x - 1.000000y + 2.500000 == 0)"), std::string::npos) << text;
    EXPECT_NE(text.find("; reflecting transform = {2.000000, 0.000000, 0.000000, 2.000000, 3.000000, 4.000000}}"),
        std::string::npos)
        << text;
}

TEST(GuidedMovement, WithoutAContextTheFirstMovementChoosesTheDirection)
{
    struct Case {
        Point to;
        uint8_t mode;
        Point result;
    };
    // The expected direction is the nearest line in each row. (10, 4) is 4 away from the
    // horizontal and about 4.24 from the diagonal, so it stays horizontal; (10, 6) is 6 and about
    // 2.83 away, so it goes to the diagonal at (10 + 6) / 2 = 8.
    const Case cases[] = {
        { { 10, 4 }, BTGuidingModeHorizontal, { 10, 0 } },
        { { 10, 6 }, BTGuidingModeDiagonal, { 8, 8 } },
        { { -10, 6 }, BTGuidingModeAntidiagonal, { -8, 8 } },
        { { 3, 10 }, BTGuidingModeVertical, { 0, 10 } },
    };
    BTGuidingEnvironment env;
    for (const Case& c : cases) {
        // Set afresh for each case, since the first call overwrites it and the second call relies
        // on what was written.
        uint8_t mode = BTGuidingModeChoose;
        EXPECT_EQ(guide(env, Point(0, 0), c.to, &mode), c.result) << c.to.x << "," << c.to.y;
        EXPECT_EQ(mode, c.mode) << c.to.x << "," << c.to.y;
        // The direction stays for the rest of the drag.
        EXPECT_EQ(guide(env, Point(0, 0), Point(c.to.x * 2, c.to.y * 2), &mode), Point(c.result.x * 2, c.result.y * 2));
    }

    // A direction given on entry is kept, and the point is projected on it: (4 + 2) / 2 = 3 on
    // both axes.
    uint8_t mode = BTGuidingModeDiagonal;
    EXPECT_EQ(guide(env, Point(0, 0), Point(4, 2), &mode), Point(3, 3));
    // Free movement and no mode leave the point; no movement answers the point at once.
    mode = BTGuidingModeFree;
    EXPECT_EQ(guide(env, Point(0, 0), Point(4, 2), &mode), Point(4, 2));
    EXPECT_EQ(guide(env, Point(0, 0), Point(4, 2), nullptr), Point(4, 2));
}

TEST(GuidedMovement, DiagonalsMoveToThePixelColumnWhereTheyCrossACentre)
{
    // From the centre (0.5, 0.5) the +1 diagonal crosses pixel centres only; the projection of
    // (4.2, 2) is (3.1, 3.1), which moves on to the centre (3.5, 3.5), wherever the view lies in
    // its window.
    for (Point offset : { Point(0, 0), Point(10, 20) }) {
        // Both offsets are whole pixels, so pixel centres fall on the same fractions in the view
        // and in the window.
        BTGuidingEnvironment env = windowOffset(nullptr, offset);
        // The move (3.7, 1.5) averages to 2.6 on each axis, which puts the projection at 0.5 + 2.6
        // = 3.1. Pixel column 3 has its centre at 3.5.
        uint8_t mode = BTGuidingModeDiagonal;
        expectNear(guide(env, Point(0.5, 0.5), Point(4.2, 2), &mode, true), Point(3.5, 3.5));
        // Without centring the projection stays.
        expectNear(guide(env, Point(0.5, 0.5), Point(4.2, 2), &mode, false), Point(3.1, 3.1));
    }
    // A diagonal through the middle of a pixel's edge never meets a centre: the projection stays.
    BTGuidingEnvironment env;
    uint8_t mode = BTGuidingModeDiagonal;
    // The move (4.2, 1.5) averages to 2.85, giving (2.85, 3.35). On this line y = x + 0.5, so at
    // the column centre x = 3.5 y is 4, a pixel edge.
    expectNear(guide(env, Point(0, 0.5), Point(4.2, 2), &mode, true), Point(2.85, 3.35));
}

TEST(GuidedMovement, ACandidateWinsOnlyWhenItMovesAndIsNearerByMoreThanTheTolerance)
{
    // Lines through (0, 0): horizontal (0, 1, 0), vertical (1, 0, 0), diagonals (1, -1, 0) and
    // (-1, -1, 0). The tolerance is |(0.001, 0.001)| ≈ 0.0014 with these identity conversions.
    auto context = make<ScriptedContext>();
    context->script = {
        { { 0, 1, 0 }, { true, { 10, 0 }, 2 } },
        { { 1, 0, 0 }, { true, { 0, 10 }, 2 - 0.001 } }, // nearer, but within the tolerance
        { { 1, -1, 0 }, { true, { 7, 7 }, 1 } },
        { { -1, -1, 0 }, { false, {}, 0 } },
    };
    BTGuidingEnvironment env = windowOffset(context.get(), Point());
    uint8_t mode = BTGuidingModeChoose;
    // The result is the scripted point. Plain projection of (9, 8) on the diagonal would give
    // (8.5, 8.5), so (7, 7) proves that the context's answer was used.
    EXPECT_EQ(guide(env, Point(0, 0), Point(9, 8), &mode), Point(7, 7));
    EXPECT_EQ(mode, BTGuidingModeDiagonal);
    // Choosing a direction asks about all four lines once, including the one that refuses.
    EXPECT_EQ(context->asked.size(), 4u);
    // Only the winner's rules are shown, the way the context prefers.
    EXPECT_EQ(context->shown, std::vector<std::string>({ "rules of line 1,-1" }));
    context->prefersPoint = true;
    context->shown.clear();
    // The call above left the diagonal in mode; without this reset there would be no choice to
    // make.
    mode = BTGuidingModeChoose;
    guide(env, Point(0, 0), Point(9, 8), &mode);
    EXPECT_EQ(context->shown, std::vector<std::string>({ "rules at point of line 1,-1" }));

    // A horizontal snap that does not move away from the start is no candidate.
    context->script = {
        { { 0, 1, 0 }, { true, { 0.0005, 0 }, 0.1 } },
        { { 1, 0, 0 }, { true, { 0, 10 }, 5 } },
    };
    // The horizontal answer lies 0.0005 from the start, inside the tolerance of about 0.0014, so
    // its smaller distance 0.1 does not beat 5. The diagonals have no entry now and fall back to
    // no snap.
    mode = BTGuidingModeChoose;
    EXPECT_EQ(guide(env, Point(0, 0), Point(1, 9), &mode), Point(0, 10));
    EXPECT_EQ(mode, BTGuidingModeVertical);

    // The sources carry the direction's line and bounds, and device pixel centres when asked.
    Point to(3, 1);
    context->asked.clear();
    mode = BTGuidingModeHorizontal;
    // With the direction already fixed, one line is asked about instead of four. The argument true
    // is what puts the device pixel centre option on the source.
    BTGuidePoints(env, std::span(&to, 1), {}, true, Point(0, 0.5), to, false, &mode, nullptr);
    ASSERT_EQ(context->asked.size(), 1u);
    const auto& source = *context->asked[0][0];
    // Equal lower and upper y bounds pin the source to the horizontal through the start, while x
    // is left open.
    EXPECT_EQ(source.minYBound(), 0.5);
    EXPECT_EQ(source.maxYBound(), 0.5);
    EXPECT_EQ(source.minXBound(), -INFINITY);
    EXPECT_EQ(source.options()[BTPointSnapSourceOptionSnapAsDevicePixelCenter].asBool(), true);
}

TEST(GuidedMovement, AContextThatSaysYesWithoutAnAnswerSnapsNothing)
{
    auto context = make<ScriptedContext>();
    context->fallback = { true, {}, 0, false };
    BTGuidingEnvironment env = windowOffset(context.get(), Point());
    // The values -1 are markers: if the call wrote to either output, the checks below would see
    // it.
    Point p(4, 2), snapped(-1, -1);
    double distance = -1;
    EXPECT_FALSE(BTSnapPoints(env, std::span(&p, 1), {}, {}, true, &snapped, &distance, nullptr));
    EXPECT_EQ(snapped, Point(-1, -1));
    EXPECT_EQ(distance, -1);
    uint8_t mode = BTGuidingModeChoose;
    // The claimed snap is dropped and the geometry chooses, as it would with no context. No line
    // has won, so no rules are shown.
    EXPECT_EQ(guide(env, Point(0, 0), Point(10, 4), &mode), Point(10, 0));
    EXPECT_EQ(mode, BTGuidingModeHorizontal);
    EXPECT_TRUE(context->shown.empty());
}

TEST(PointCorrections, GeometricCorrectionsKeepTheLineOrTheProportion)
{
    struct Case {
        std::string_view mode;
        double tangent;
        Point p, result;
    };
    // Unlike guided movement, the diagonal here cuts the longer side instead of projecting: (10,
    // 6) becomes (6, 6), not (8, 8). With slope 0.5 the line is at height 5 for x = 10. A point at
    // y = 2 is below that, so y stays and x becomes 2 / 0.5 = 4; a point at y = 8 is above, so x
    // stays and y becomes 5. Slope 0 gives y = 0, and an unknown mode returns the point unchanged.
    const Case cases[] = {
        { BTCorrectionModeHorizontalVerticalDiagonal, 1, { 10, 4 }, { 10, 0 } },
        { BTCorrectionModeHorizontalVerticalDiagonal, 1, { 10, 6 }, { 6, 6 } },
        { BTCorrectionModeHorizontalVerticalDiagonal, 1, { 3, 10 }, { 0, 10 } },
        { BTCorrectionModeHorizontalVerticalDiagonal, 1, { -3, -5 }, { -3, -3 } },
        { BTCorrectionModeDiagonal, 0.5, { 10, 2 }, { 4, 2 } },
        { BTCorrectionModeDiagonal, 0.5, { 10, 8 }, { 10, 5 } },
        { BTCorrectionModeDiagonal, -0.5, { -10, 2 }, { -4, 2 } },
        { BTCorrectionModeDiagonal, 0, { 10, 8 }, { 10, 0 } },
        { BTCorrectionModeHorizontalVertical, 1, { 10, 4 }, { 10, 0 } },
        { BTCorrectionModeHorizontalVertical, 1, { 4, 10 }, { 0, 10 } },
        { BTCorrectionModeHorizontal, 1, { 4, 10 }, { 4, 0 } },
        { BTCorrectionModeVertical, 1, { 4, 10 }, { 0, 10 } },
        { "BTCorrectionModeSideways", 1, { 4, 10 }, { 4, 10 } },
    };
    BTGuidingEnvironment env;
    for (const Case& c : cases) {
        EXPECT_EQ(BTGuideCorrectedPoint(env, c.p, Point(0, 0), c.mode, c.tangent, nullptr), c.result)
            << c.mode << " " << c.p.x << "," << c.p.y;
    }
}

TEST(PointCorrections, WithAContextTheNearestLineThroughThePreviousPointWins)
{
    // Q = (0, 0), slope 0.5: the lines (0.5, -1, 0) and (-0.5, -1, 0).
    auto context = make<ScriptedContext>();
    context->script = {
        { { 0, 1, 0 }, { true, { 9, 0 }, 3 } },
        { { 1, 0, 0 }, { true, { 0, 9 }, 2.9995 } }, // not nearer by more than the tolerance
        { { 0.5, -1, 0 }, { true, { 8, 4 }, 1 } },
        { { -0.5, -1, 0 }, { true, { 8, -4 }, 0.5 } },
    };
    BTGuidingEnvironment env = windowOffset(context.get(), Point());
    // Horizontal stays ahead because 3 - 2.9995 = 0.0005 is within the tolerance. The sloped lines
    // have smaller distances but do not take part in this mode.
    EXPECT_EQ(BTGuideCorrectedPoint(env, Point(8, 1), Point(0, 0), BTCorrectionModeHorizontalVertical, 0.5, nullptr),
        Point(9, 0));
    // Distance alone decides between the two slopes: 0.5 beats 1, although (8, 1) lies above the
    // axis and the winning point below it.
    EXPECT_EQ(
        BTGuideCorrectedPoint(env, Point(8, 1), Point(0, 0), BTCorrectionModeDiagonal, 0.5, nullptr), Point(8, -4));
    // The earlier correction may have added an entry too, so the last one is read. The slope -0.5
    // is cut to 0 in the text.
    EXPECT_EQ(context->shown.back(), "rules of line 0,-1");
    // Nothing snaps: the geometry decides.
    context->script.clear();
    EXPECT_EQ(
        BTGuideCorrectedPoint(env, Point(10, 8), Point(0, 0), BTCorrectionModeDiagonal, 0.5, nullptr), Point(10, 5));
}
