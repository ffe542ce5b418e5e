// What the modify-selection tool draws: ants half a view unit inside the outline (white 3, 5 at
// the phase over red 5, 3 at the phase + 5), the arm and centre mark, and the knobs (a 3 × 3
// white square in a 5 × 5 red one of width 2), each on whole device pixels.
#include "SelectionTestSupport.h"
#include "paintkit/selection/BTModifySelectionTool.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// The same drawing made with Cairo: the selection (10, 10, 20, 20) untransformed at zoom 1.
std::vector<uint8_t> reference(int w, int h, double phase)
{
    seltest::CairoReference ref(w, h);
    cairo_t* cr = ref.cr;
    const double white[] = { 3, 5 }, red[] = { 5, 3 };
    cairo_set_line_width(cr, 1);
    for (int pass = 0; pass < 2; ++pass) {
        cairo_new_path(cr);
        cairo_move_to(cr, 10.5, 10.5);
        cairo_line_to(cr, 29.5, 10.5);
        cairo_line_to(cr, 29.5, 29.5);
        cairo_line_to(cr, 10.5, 29.5);
        cairo_close_path(cr);
        if (pass == 0) {
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
            cairo_set_dash(cr, white, 2, phase);
        } else {
            cairo_set_source_rgba(cr, 1, 0, 0, 1);
            cairo_set_dash(cr, red, 2, phase + 5);
        }
        cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.7);
    cairo_move_to(cr, 20.5, 20.5);
    cairo_line_to(cr, 57.5, 20.5);
    cairo_stroke(cr);
    cairo_rectangle(cr, 19, 19, 3, 3);
    cairo_fill(cr);
    cairo_set_line_width(cr, 2);
    const double knobs[][2] = { { 10.5, 10.5 }, { 10.5, 20.5 }, { 10.5, 30.5 }, { 20.5, 30.5 }, { 30.5, 30.5 },
        { 30.5, 20.5 }, { 30.5, 10.5 }, { 20.5, 10.5 }, { 57.5, 20.5 } };
    for (const auto& k : knobs) {
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_rectangle(cr, k[0] - 1.5, k[1] - 1.5, 3, 3);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 1, 0, 0, 1);
        cairo_rectangle(cr, k[0] - 2.5, k[1] - 2.5, 5, 5);
        cairo_stroke(cr);
    }
    return seltest::reversedCairo(ref.surface);
}

} // namespace

TEST(ModifySelectionFeedback, AntsKnobsAndArmMatchCairoAtTwoPhases)
{
    const int w = 72, h = 40;
    Ref<View> view = View::create(Rect(0, 0, 200, 200));
    auto tool = make<BTModifySelectionTool>();
    seltest::RecordingHost host;
    host.tool = tool.get();
    host.undo = nullptr;
    tool->setSelectionPath(Path::createWithRect(Rect(10, 10, 20, 20)).get());
    ASSERT_TRUE(tool->activateWithDelegateInView(&host, view.get()));
    EXPECT_EQ(tool->activeFeedbackLayersForDrawing(), std::vector<std::string> { BTSelectionFeedbackLayer });

    auto drawn = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(w, h));
    drawn->beginCocoaEditing();
    tool->draw_BTSelectionFeedbackLayer_Rect(Rect(0, 0, w, h));
    drawn->endCocoaEditing();
    EXPECT_LE(seltest::maxChannelDiff(*drawn, reference(w, h, 0), w, h), 1);

    // Three ticks later the dashes have moved by three units.
    for (int i = 0; i < 3; ++i)
        tool->perform(Sel("BTModifySelectionTool_selectionFeedbackLineDashPhaseTimerFireMethod:"), Value());
    ASSERT_EQ(tool->selectionFeedbackLineDashPhase(), 3);
    auto later = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(w, h));
    later->beginCocoaEditing();
    tool->draw_BTSelectionFeedbackLayer_Rect(Rect(0, 0, w, h));
    later->endCocoaEditing();
    EXPECT_LE(seltest::maxChannelDiff(*later, reference(w, h, 3), w, h), 1);
    tool->deactivate();
}
