/*
 * Checks what the tool base class does by itself and what it hands on to its current subtool:
 * events, commands, validation and feedback drawing, along with activation, coordinate conversion
 * and undo with a host that answers nothing. DispatchRecorder overrides the handlers to show where
 * sendEvent leads. ParentTool adds no behaviour, so in the WithSubtool tests the results come from
 * the base class and from LayeredSubtool. The subtool's drawing methods, command and validators
 * are found by selector, which is why they are registered by name.
 */
#include "ToolTestSupport.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTTool.h"
#include "platform/runtime/Exception.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

using plat::EventType;
using plat::Point;
using plat::Rect;
using plat::Ref;

namespace {

// Records which handler the dispatch reached.
class DispatchRecorder : public BTTool {
    QUOR_OBJECT(DispatchRecorder, BTTool)
public:
    std::vector<std::string> reached;
    bool mouseDown(plat::Event*) override { return note("mouseDown"); }
    bool mouseUp(plat::Event*) override { return note("mouseUp"); }
    bool mouseDragged(plat::Event*) override { return note("mouseDragged"); }
    bool mouseMoved(plat::Event*) override { return note("mouseMoved"); }
    bool scrollWheel(plat::Event*) override { return note("scrollWheel"); }
    bool flagsChanged(plat::Event*) override { return note("flagsChanged"); }
    bool keyDown(plat::Event*) override { return note("keyDown"); }
    bool keyUp(plat::Event*) override { return note("keyUp"); }

private:
    // Answering true lets a test tell a reached handler from an unhandled event, for which
    // sendEvent returns false.
    bool note(const char* name)
    {
        reached.push_back(name);
        return true;
    }
};
QUOR_DEFINE_CLASS(DispatchRecorder, "ToolBaseTestDispatchRecorder")

// A subtool that publishes three feedback layers but draws only two, a command and two
// validators (one answering a BOOL, one an integer).
class LayeredSubtool : public BTTool {
    QUOR_OBJECT(LayeredSubtool, BTTool)
public:
    std::vector<std::string> drawn;
    int selectAllCount = 0;
    bool mouseDownAnswer = true;

    // Layer B is active but has no drawing method registered, which is the case that must be
    // skipped without an error.
    std::vector<std::string> activeFeedbackLayersForDrawing() override { return { "A", "B", "C" }; }
    bool mouseDown(plat::Event*) override { return mouseDownAnswer; }
    void drawA(const Rect&) { drawn.push_back("A"); }
    void drawC(const Rect&) { drawn.push_back("C"); }
    void selectAll(plat::Object*) { ++selectAllCount; }
    bool validateSelectAll() const { return false; }
    // Zero would read as a refusal if the value alone counted; the int return type is what makes
    // this validator not count.
    int validateOther() const { return 0; }
};
// The names carry the link. Layer A is drawn through "draw_A_Rect:", and the action "selectAll:"
// is validated by "validateAction_selectAll", without the colon. Renaming one here makes the layer
// be skipped or the action be allowed.
QUOR_DEFINE_CLASS(LayeredSubtool, "ToolBaseTestLayeredSubtool", [](plat::Class& c) {
    c.method("draw_A_Rect:", &LayeredSubtool::drawA);
    c.method("draw_C_Rect:", &LayeredSubtool::drawC);
    c.method("selectAll:", &LayeredSubtool::selectAll);
    c.method("validateAction_selectAll", &LayeredSubtool::validateSelectAll);
    c.method("validateAction_other", &LayeredSubtool::validateOther);
})

class ParentTool : public BTTool {
    QUOR_OBJECT(ParentTool, BTTool)
public:
    using BTTool::setCurrentSubtool;
};
QUOR_DEFINE_CLASS(ParentTool, "ToolBaseTestParentTool")

struct ScaleByTwo : BTImageViewTransformer {
    // The point, rectangle and transform forms must agree, and the image and view directions must
    // undo each other: doubling one way, halving the other.
    Rect convertImageRectToViewRect(const Rect& r) override
    {
        return Rect(r.origin.x * 2, r.origin.y * 2, r.size.width * 2, r.size.height * 2);
    }
    Point convertImagePointToViewPoint(const Point& p) override { return Point(p.x * 2, p.y * 2); }
    plat::AffineTransform imageToViewTransform() override { return plat::AffineTransform { 2, 0, 0, 2, 0, 0 }; }
    Rect convertViewRectToImageRect(const Rect& r) override
    {
        return Rect(r.origin.x / 2, r.origin.y / 2, r.size.width / 2, r.size.height / 2);
    }
    Point convertViewPointToImagePoint(const Point& p) override { return Point(p.x / 2, p.y / 2); }
    plat::AffineTransform viewToImageTransform() override { return plat::AffineTransform { 0.5, 0, 0, 0.5, 0, 0 }; }
};

// The parent is both the subtool's owner and its delegate, and is not activated itself. The
// members below are built before the constructor body runs, although they are declared after it.
// The check is an EXPECT because gtest's ASSERT macros cannot be used in a constructor.
struct WithSubtool : testing::Test {
    WithSubtool()
    {
        parent->setCurrentSubtool(sub.get());
        EXPECT_TRUE(sub->activateWithDelegateInView(parent.get(), view.get()));
    }
    Ref<ParentTool> parent = plat::make<ParentTool>();
    Ref<LayeredSubtool> sub = plat::make<LayeredSubtool>();
    Ref<plat::View> view = plat::View::create(Rect(0, 0, 100, 100));
};

} // namespace

TEST(ToolBase, WithoutASubtoolEveryEventIsUnhandledAndTheCursorIsNone)
{
    auto tool = plat::make<BTTool>();
    // KeyDown is not in this list; the last test calls keyDown on a tool without a subtool.
    for (EventType type : { EventType::LeftMouseDown, EventType::LeftMouseUp, EventType::LeftMouseDragged,
             EventType::MouseMoved, EventType::ScrollWheel, EventType::FlagsChanged, EventType::KeyUp })
        EXPECT_FALSE(tool->sendEvent(tooltest::event(type).get())) << int(type);
    EXPECT_FALSE(tool->insertText("a"));
    EXPECT_FALSE(tool->isTracking());
    EXPECT_EQ(tool->cursorForPointModifierFlags(Point(1, 1), 0), nullptr);
}

TEST(ToolBase, DispatchReachesTheHandlerOfEachTypeAndNothingForOthers)
{
    auto tool = plat::make<DispatchRecorder>();
    const std::pair<EventType, const char*> handled[] = {
        { EventType::LeftMouseDown, "mouseDown" },
        { EventType::LeftMouseUp, "mouseUp" },
        { EventType::MouseMoved, "mouseMoved" },
        { EventType::LeftMouseDragged, "mouseDragged" },
        { EventType::KeyDown, "keyDown" },
        { EventType::KeyUp, "keyUp" },
        { EventType::FlagsChanged, "flagsChanged" },
        { EventType::ScrollWheel, "scrollWheel" },
    };
    for (auto [type, handler] : handled) {
        // Cleared for each type, so the comparison also fails if one event reaches two handlers.
        tool->reached.clear();
        EXPECT_TRUE(tool->sendEvent(tooltest::event(type).get()));
        EXPECT_EQ(tool->reached, std::vector<std::string>({ handler }));
    }
    tool->reached.clear();
    // The recorder's handlers all answer true, so a false here means that none was called; the
    // empty record below confirms it.
    for (EventType type :
        { EventType::RightMouseDown, EventType::RightMouseDragged, EventType::OtherMouseDown, EventType::MouseEntered,
            EventType::MouseExited, EventType::TabletPoint, EventType::TabletProximity, EventType::Periodic })
        EXPECT_FALSE(tool->sendEvent(tooltest::event(type).get())) << int(type);
    EXPECT_TRUE(tool->reached.empty());
}

TEST(ToolBase, ASecondActivationKeepsTheFirstHost)
{
    auto tool = plat::make<BTTool>();
    tooltest::NullHost first, second;
    auto view = plat::View::create(Rect(0, 0, 10, 10));
    EXPECT_TRUE(tool->activateWithDelegateInView(&first, view.get()));
    // The second call reports success but changes nothing: neither the new host nor the null view
    // replaces the first pair.
    EXPECT_TRUE(tool->activateWithDelegateInView(&second, nullptr));
    EXPECT_EQ(tool->delegate(), &first);
    EXPECT_EQ(tool->view(), view.get());
    tool->deactivate();
    EXPECT_FALSE(tool->isActive());
    EXPECT_EQ(tool->delegate(), nullptr);
    EXPECT_EQ(tool->view(), nullptr);
}

TEST(ToolBase, EventLocationsAreTheCentreOfThePixelUnderThePointer)
{
    auto tool = plat::make<BTTool>();
    auto container = plat::View::create(Rect(0, 0, 200, 200));
    auto view = plat::View::create(Rect(0, 0, 100, 100));
    container->addSubview(view.get());
    tooltest::RecordingHost host;
    host.tool = tool.get();
    ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
    auto e = tooltest::event(EventType::LeftMouseDown, Point(10.7, 3.2));
    // Each coordinate is rounded down and 0.5 is added: 10.7 becomes 10.5 and 3.2 becomes 3.5.
    EXPECT_EQ(tool->eventLocationInView(e.get()), Point(10.5, 3.5));
    // Without a converter image and view coordinates coincide; with one, it converts.
    EXPECT_EQ(tool->eventLocationInImage(e.get()), Point(10.5, 3.5));
    EXPECT_EQ(tool->convertImageRectToViewRect(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    EXPECT_EQ(tool->imageToViewTransform(), plat::AffineTransform());
    ScaleByTwo scale;
    // Set after activation and after earlier conversions, so the next checks also show that the
    // tool asks its host again instead of keeping the first answer.
    host.transformer = &scale;
    // The pixel centre is taken in the view before converting: 10.5 / 2 = 5.25 and 3.5 / 2 = 1.75.
    // Rounding after the conversion would give 5.5 for x.
    EXPECT_EQ(tool->eventLocationInImage(e.get()), Point(5.25, 1.75));
    EXPECT_EQ(tool->convertImageRectToViewRect(Rect(1, 2, 3, 4)), Rect(2, 4, 6, 8));
    // A view placed inside its superview converts from the window's coordinates.
    view->setFrameOrigin(Point(20, 10));
    // 10.7 - 20 = -9.3 rounds down to -10 and gives -9.5; 3.2 - 10 = -6.8 gives -6.5. Cutting
    // towards zero would be one pixel off here.
    EXPECT_EQ(tool->eventLocationInView(e.get()), Point(-9.5, -6.5));
}

TEST_F(WithSubtool, ValidationAsksTheValidatorOnlyWhenItAnswersABool)
{
    EXPECT_FALSE(parent->validateAction(plat::Sel("selectAll:"))); // the subtool's BOOL validator
    EXPECT_TRUE(parent->validateAction(plat::Sel("other:"))); // an integer validator does not forbid
    EXPECT_TRUE(parent->validateAction(plat::Sel("undo:"))); // no validator
    // An empty selector is refused, unlike a named action that merely lacks a validator.
    EXPECT_FALSE(parent->validateAction(plat::Sel()));
}

TEST_F(WithSubtool, CommandsAndEventsTheToolLacksReachTheSubtool)
{
    // ParentTool registers no such method, so the yes comes from its subtool.
    EXPECT_TRUE(parent->respondsToSelector(plat::Sel("selectAll:")));
    EXPECT_TRUE(parent->doCommandBySelector(plat::Sel("selectAll:")));
    EXPECT_EQ(sub->selectAllCount, 1);
    EXPECT_FALSE(parent->doCommandBySelector(plat::Sel("noSuchCommand:")));
    EXPECT_TRUE(parent->mouseDown(tooltest::event(EventType::LeftMouseDown).get()));
    // The subtool's answer is passed back unchanged, so its refusal makes the parent report the
    // event as unhandled.
    sub->mouseDownAnswer = false;
    EXPECT_FALSE(parent->sendEvent(tooltest::event(EventType::LeftMouseDown).get()));
    // A message nobody has reaches the platform's unknown-message report.
    plat::Invocation unknown(parent.get(), plat::Sel("noSuchMessage"));
    EXPECT_THROW(parent->invoke(unknown), plat::Exception);
}

TEST_F(WithSubtool, FeedbackLayersDrawInOrderAndOnesWithoutDrawingAreSkipped)
{
    const Rect r(0, 0, 10, 10);
    parent->drawRect(r);
    EXPECT_EQ(sub->drawn, std::vector<std::string>({ "A", "C" }));

    struct Case {
        std::function<void()> draw;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { [&] { parent->drawRectOfActiveFeedbackLayer(r, "C"); }, { "C" } },
        { [&] { parent->drawRectOfActiveFeedbackLayer(r, "Z"); }, {} }, // not active
        { [&] {
             // The active list sets the drawing order, not the request: asking for C, A, Z draws A
             // and then C, and the inactive Z is ignored.
             parent->drawRectOfActiveFeedbackLayers(r, { "C", "A", "Z" });
         },
            { "A", "C" } },
        { [&] { parent->drawRectOfActiveFeedbackLayersExcludingLayer(r, "A"); }, { "C" } },
        { [&] { parent->drawRectOfActiveFeedbackLayersExcludingLayers(r, { "C" }); }, { "A" } },
    };
    for (const Case& c : cases) {
        // The same subtool serves all cases and its record grows, so it is emptied before each
        // draw.
        sub->drawn.clear();
        c.draw();
        EXPECT_EQ(sub->drawn, c.expected);
    }
    // Being active depends on the published list alone, so B counts even though it draws nothing.
    // A tool without a subtool has no active layers.
    EXPECT_TRUE(parent->isFeedbackLayerActive("B"));
    EXPECT_FALSE(plat::make<BTTool>()->isFeedbackLayerActive("A"));
}

TEST(ToolBase, TheWorkPasteboardIsTheGeneralOneUntilSet)
{
    auto tool = plat::make<BTTool>();
    EXPECT_EQ(tool->workPasteboard(), plat::Pasteboard::generalPasteboard());
    auto fresh = plat::make<BTTool>();
    // Setting null counts as setting: the tool keeps it and does not go back to the general
    // pasteboard.
    fresh->setWorkPasteboard(nullptr);
    EXPECT_EQ(fresh->workPasteboard(), nullptr);
}

TEST(ToolBase, AHostAnsweringNothingChangesNothingAndBreaksNothing)
{
    auto tool = plat::make<BTTool>();
    tooltest::NullHost host;
    // Activation succeeds without a view.
    ASSERT_TRUE(tool->activateWithDelegateInView(&host, nullptr));
    EXPECT_EQ(tool->convertViewPointToImagePoint(Point(3, 4)), Point(3, 4));
    auto image = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(8, 8));
    EXPECT_TRUE(tool->setWorkImage(image.get()));
    // The calls without a result only have to run through with no undo manager to be had.
    tool->beginWorkImageUndoGrouping();
    // The rectangle returned covers the whole 8 by 8 image.
    EXPECT_EQ(tool->preEditWorkImage(image.get()), Rect(0, 0, 8, 8));
    tool->postEditWorkImageInRect(Rect(0, 0, 8, 8));
    tool->endWorkImageUndoGrouping();
    tool->setUndoActionName("Create Shape Selection");
    // With no undo manager from the host there is nothing to prepare, and the answer is null.
    EXPECT_EQ(
        tool->prepareUndoInManagerCategoryWithInvocationTarget(nullptr, BTSelectionUndoCategory, tool.get()), nullptr);
    EXPECT_EQ(tool->workImage(), image.get());
    EXPECT_FALSE(tool->keyDown(tooltest::key("x", 7).get()));
}
