// The paint bucket: a click fills the area of similar colour around the clicked pixel with the
// fill colour. Basekit's contour tracer turns the pixels within the tolerance of the seed's
// colour into an outline; the tool fills it even-odd and strokes its edge (6 × tolerance wide,
// 3 from 0.5 up) so anti-aliased borders are covered. A chord fills with the alternate colour,
// another picks the fill colour. Each fill is one undo step, "Fill".
//
//   auto bucket = plat::make<BTFillTool>();
//   bucket->setTolerance(0.25);
//   view->setCurrentToolForceSwitch(bucket.get(), false);   // a click fills
//
// Main thread only.
#pragma once

#include "paintkit/core/BTTool.h"
#include "paintkit/paint/BTPaintToolSupport.h"

class BTFillTool : public BTTool {
    QUOR_OBJECT(BTFillTool, BTTool)
public:
    BTFillTool();

    // MARK: Settings
    // Opaque black until one is set (none included).
    CGEColorRef fillColor();
    void setFillColor(CGEColorRef color);
    CGEColorRef alternateFillColor() const { return alternateFillColor_.get(); }
    void setAlternateFillColor(CGEColorRef color);
    // Taken as set; the fill clamps it to 0 … 1 (not a number: 0).
    double tolerance() const { return tolerance_; }
    void setTolerance(double tolerance);
    uint64_t colorPickingOption() const { return colorPickingOption_; }
    void setColorPickingOption(uint64_t option) { colorPickingOption_ = option; }
    // The input "alternateFillColorOption".
    uint64_t alternateColorOption() const { return alternateColorOption_; }
    void setAlternateColorOption(uint64_t option) { alternateColorOption_ = option; }
    // "willDrawCursor" is none by default (the host's cursor); the other two crosshairs.
    plat::Cursor* willDrawCursor();
    void setWillDrawCursor(plat::Cursor* cursor);
    plat::Cursor* willAlternateDrawCursor();
    void setWillAlternateDrawCursor(plat::Cursor* cursor);
    plat::Cursor* pickColorCursor();
    void setPickColorCursor(plat::Cursor* cursor);

    // MARK: The tool
    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;
    std::vector<const plat::Protocol*> optionalImageProtocols() const override;
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override { return BTWaitingToolStage; }
    bool mouseDown(plat::Event* event) override;
    bool flagsChanged(plat::Event* event) override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    std::vector<std::string> activeFeedbackLayersForDrawing() override { return {}; }
    std::set<std::string> activeFeedbackLayers() override { return {}; }
    bool isFeedbackLayerActive(const std::string&) override { return false; }
    void drawRect(const plat::Rect&) override { }

    // The image to trace and paint: the work image itself when it is a plain editable bitmap
    // of the default layout, else a copy of it as a working bitmap layer; null without a work
    // image.
    plat::Ref<plat::Object> BTFillTool_bitmapWorkImage();
    // The fill at `point` (image coordinates, y up) in `color`: answers whether a step was made.
    bool BTFillTool_fillAtPointWithColor(plat::Point point, CGEColorRef color);

protected:
    ~BTFillTool() override;

private:
    BTOwnedColor fillColor_, alternateFillColor_;
    bool isFillColorSet_ = false;
    double tolerance_ = 0;
    uint64_t colorPickingOption_ = BTCommandModifierOption;
    uint64_t alternateColorOption_ = BTOptionModifierOption;
    BTPaintCursorSetting willDrawCursor_, willAlternateDrawCursor_, pickColorCursor_;
    bool isUsingAlternateFillColor_ = false;
    bool isColorPicking_ = false;
};
