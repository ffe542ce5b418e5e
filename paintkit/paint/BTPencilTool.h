// The pencil: hard one-unit lines that follow the mouse. Each drag step strokes a straight line
// from the last point to the new one in the stroke colour (the alternate one with its chord or
// the stylus eraser); the ends are adjusted so lines cover whole pixels of the image or of the
// window. A chord picks the stroke colour from the image instead. Each press is one undo step
// named after what it did ("Stroke", "Pick Color & Stroke", "Pick Color", and their "Alternate"
// forms); a press that neither drew nor picked names nothing.
//
//   auto pencil = plat::make<BTPencilTool>();
//   pencil->setStrokeAdjustment(BTImagePointsStrokeAdjustment);
//   view->setCurrentToolForceSwitch(pencil.get(), false);
//
// Main thread only.
#pragma once

#include "paintkit/core/BTTrackingTool.h"
#include "paintkit/paint/BTPaintToolSupport.h"
#include "paintkit/paint/BTPencilStroke.h"

#include <optional>
#include <utility>
#include <vector>

inline constexpr const char* BTImagePointsStrokeAdjustment = "BTImagePointsStrokeAdjustment";
inline constexpr const char* BTWindowPointsStrokeAdjustment = "BTWindowPointsStrokeAdjustment";

class BTPencilTool : public BTTrackingTool {
    QUOR_OBJECT(BTPencilTool, BTTool)
public:
    BTPencilTool();

    // MARK: Consumers and redrawing
    // Counted registration of an object that also is a BTPencilStrokeConsumer (anything else is
    // ignored); stop of an unknown consumer does nothing.
    void startRecordStrokesWithConsumer(plat::Object* consumer);
    void stopRecordStrokesWithConsumer(plat::Object* consumer);
    // Strokes every line of the provider, in order, one unit wide in the effective stroke
    // colour; `bounds` is the colour's frame (the image's rectangle in the context's space).
    void drawWithPointProviderInContextWithBounds(
        const BTPencilStrokeProvider* provider, plat::GraphicsContext* context, plat::Rect bounds);

    // MARK: Settings
    // The stroke colour falls back to opaque black until one is set. While active, a change
    // registers the old value in BTStrokeColorUndoCategory (an equal colour changes nothing).
    CGEColorRef strokeColor();
    void setStrokeColor(CGEColorRef color);
    CGEColorRef alternateStrokeColor() const { return alternateStrokeColor_.get(); }
    void setAlternateStrokeColor(CGEColorRef color);
    // The colour settings as values (a platform colour, a pointer holding a colour, or null);
    // a mistyped value is ignored. Undo reaches them by name ("setStrokeColor:").
    void setStrokeColorValue(const plat::Value& value);
    void setAlternateStrokeColorValue(const plat::Value& value);
    // BTImagePointsStrokeAdjustment, BTWindowPointsStrokeAdjustment or none; an unknown string
    // changes nothing.
    std::optional<std::string> strokeAdjustment() const;
    void setStrokeAdjustment(const std::optional<std::string>& adjustment);
    uint64_t colorPickingOption() const { return colorPickingOption_; }
    void setColorPickingOption(uint64_t option) { colorPickingOption_ = option; }
    uint64_t alternateColorOption() const { return alternateColorOption_; }
    void setAlternateColorOption(uint64_t option) { alternateColorOption_ = option; }
    // Crosshairs by default; one set explicitly, none included, stays.
    plat::Cursor* willDrawCursor();
    void setWillDrawCursor(plat::Cursor* cursor);
    plat::Cursor* doDrawCursor();
    void setDoDrawCursor(plat::Cursor* cursor);
    plat::Cursor* willAlternateDrawCursor();
    void setWillAlternateDrawCursor(plat::Cursor* cursor);
    plat::Cursor* doAlternateDrawCursor();
    void setDoAlternateDrawCursor(plat::Cursor* cursor);
    plat::Cursor* pickColorCursor();
    void setPickColorCursor(plat::Cursor* cursor);

    // MARK: The tool
    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;
    std::set<std::string> allUndoCategories() const override;
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    bool mouseDown(plat::Event* event) override;
    bool flagsChanged(plat::Event* event) override;
    bool isTracking() override { return isTracking_; }
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    std::vector<std::string> activeFeedbackLayersForDrawing() override { return {}; }
    std::set<std::string> activeFeedbackLayers() override { return {}; }
    bool isFeedbackLayerActive(const std::string&) override { return false; }
    void drawRect(const plat::Rect&) override { }

    // MARK: BTMouseTracker
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;

    // MARK: Steps
    // The alternate colour while it is in use and set, else the stroke colour.
    CGEColorRef BTPencilTool_effectiveStrokeColor();
    // The ends of a line from `from` to `to` after the adjustment in force (image coordinates).
    std::pair<plat::Point, plat::Point> BTPencilTool_adjustedStrokeFromPointToPoint(plat::Point from, plat::Point to);
    // A line from the last point to `point`: adjusted, told to the consumers, drawn.
    void BTPencilTool_drawLineToPointWithEvent(plat::Point point, plat::Event* event);
    void BTPencilTool_recordPencilStrokeFromPointToPoint(plat::Point from, plat::Point to);
    bool BTPencilTool_pickColorAtPoint(plat::Point point);

protected:
    ~BTPencilTool() override;
    void performDeactivate() override;

private:
    void BTPencilTool_beginDrawing(plat::Event* event);
    // Ends what a press opened (grouping, continuous change, undo action), for mouse-up and for
    // a deactivation in the middle of a drag.
    void BTPencilTool_endDrawing();
    std::optional<std::string> undoActionName() const;
    // Stores a colour setting, registering the old value's undo while active.
    void changeColor(BTOwnedColor* stored, CGEColorRef current, CGEColorRef color, const char* undoSelector);
    void updateFlagsWithModifierFlagsDevice(uint64_t flags, uint64_t device);

    BTOwnedColor strokeColor_, alternateStrokeColor_;
    bool isStrokeColorSet_ = false;
    uint64_t colorPickingOption_ = BTCommandModifierOption;
    uint64_t alternateColorOption_ = BTOptionModifierOption;
    BTPaintCursorSetting willDrawCursor_, doDrawCursor_, willAlternateDrawCursor_, doAlternateDrawCursor_,
        pickColorCursor_;
    BTPaintConsumerRegistry<BTPencilStrokeConsumer> strokeConsumers_;
    plat::Point imageStartPoint_ {};
    uint8_t guidingMode_ = 0;
    bool isTracking_ = false;
    bool isDrawing_ = false;
    bool isUsingAlternateStrokeColor_ = false;
    bool isColorPicking_ = false;
    bool isColorPicked_ = false;
    bool isStroked_ = false;
    bool isUndoActionOpen_ = false;
    bool isChangingContinuously_ = false; // the host heard the stroke begin and not yet end
    bool adjustsStrokeToMatchImagePoints_ = false;
    bool adjustsStrokeToMatchWindowPoints_ = true;
};
