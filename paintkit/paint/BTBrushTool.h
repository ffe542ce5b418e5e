// The brush: a painting tool that stamps its pad along the path of the mouse or stylus. At every
// step of a drag it records a touch (one stamp, with its own random deviations of position, size,
// rotation, opacity and colour, and the pressure's share of size and opacity) and draws the
// touches of that step into the work image; each gesture is one undo step, "Paint" (or "Erase"
// for a brush with neither pad image nor colour, which clears its pad's area).
//
//   auto brush = plat::make<BTBrushTool>();
//   brush->setValueForInputKey(plat::Value(plat::Size(12, 12)), "size");
//   brush->setValueForInputKey(plat::Value(3.0), "spacing");
//   view->setCurrentToolForceSwitch(brush.get(), false);   // then the view's events paint
//
// The core's vector brushes use two entry points without activating the tool: recording along a
// polyline into a consumer of theirs, and drawing stored touches into any context.
//
// The pieces: BTBrushTool.cpp (recording, the mouse flow, the airbrush timer, picking, undo),
// BTBrushTool+Pad.cpp (drawing touches, pads and their caches), BTBrushTool+Settings.cpp (the
// inputs, their defaults and which caches each drops), BTBrushTool+Cursors.cpp (cursors and their
// shape-contour forms). Main thread only.
#pragma once

#include "paintkit/core/BTTrackingTool.h"
#include "paintkit/paint/BTBrushTouchStorage.h"
#include "paintkit/paint/BTPaintToolSupport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

#include <memory>
#include <optional>
#include <vector>

namespace plat {
class Cursor;
class Timer;
} // namespace plat

class BTBrushPadCache;
struct BTBrushPadLayer;

// The keys of an overlay dictionary of "overlays".
inline constexpr const char* BTBrushOverlayImageKey = "overlayImage";
inline constexpr const char* BTBrushOverlayBlendModeKey = "overlayBlendMode";

// What the touch-consumer log says when a consumer raises.
inline constexpr const char* BTBrushConsumerExceptionMessage
    = "Exception was raised while providing touch data to a consumer. Ignored.";

class BTBrushTool : public BTTrackingTool {
    QUOR_OBJECT(BTBrushTool, BTTool)
public:
    BTBrushTool();

    // MARK: Recording (BTBrushTool.cpp)
    // Counted registration of an object that also is a BTBrushTouchConsumer (anything else is
    // ignored): each start adds one, each stop takes one away; an unknown consumer's stop does
    // nothing. Registered consumers hear every touch the user paints.
    void startRecordTouchesWithConsumer(plat::Object* consumer);
    void stopRecordTouchesWithConsumer(plat::Object* consumer);
    // Records touches along the polyline into `consumer` only (the registered ones are not
    // told) and answers the rectangle they cover: the zero rectangle for no point, one segment
    // from the point to itself for one point.
    plat::Rect recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(const plat::Point* points,
        uint64_t count, bool alternateColor, double pressure, BTBrushTouchConsumer* consumer);

    // MARK: Drawing (BTBrushTool+Pad.cpp)
    // Draws every touch of the provider, in order, with the current settings; `bounds` is the
    // image's rectangle in the context's user space.
    void drawWithTouchProviderInContextWithBounds(
        const BTBrushTouchProvider* provider, plat::GraphicsContext* context, plat::Rect bounds);
    // How many times drawWithTouchProvider… ran (the core's tests tell a replay from a cached
    // bitmap by it).
    uint64_t drawCount() const { return drawCount_; }
    // The cache of finished pads, masks and overlays (tests read its counters).
    BTBrushPadCache* padCache() const { return padCache_.get(); }

    // MARK: Settings (BTBrushTool+Settings.cpp). Setters ignore values that are not finite and
    // changes that change nothing; each drops the caches its value shapes.
    plat::Size size() const { return size_; }
    void setSize(plat::Size size);
    plat::Size sizeOscillation() const { return sizeOscillation_; }
    void setSizeOscillation(plat::Size oscillation);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    double spacingOscillation() const { return spacingOscillation_; }
    void setSpacingOscillation(double oscillation);
    plat::Size positionOscillation() const { return positionOscillation_; }
    void setPositionOscillation(plat::Size oscillation);
    double rotationAngle() const { return rotationAngle_; }
    void setRotationAngle(double angle);
    double rotationAngleOscillation() const { return rotationAngleOscillation_; }
    void setRotationAngleOscillation(double oscillation);
    double touchInterval() const { return touchInterval_; }
    // While tracking, a new interval replaces the airbrush timer.
    void setTouchInterval(double interval);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    double opacityOscillation() const { return opacityOscillation_; }
    void setOpacityOscillation(double oscillation);
    // Amplitudes of the colour deviations: HSVA (exactly four values, else none applies) and
    // native (one per colour component, alpha last). None when unset.
    const std::optional<std::vector<double>>& colorHSVAOscillation() const { return colorHSVAOscillation_; }
    void setColorHSVAOscillation(std::optional<std::vector<double>> oscillation);
    const std::optional<std::vector<double>>& colorNativeOscillation() const { return colorNativeOscillation_; }
    void setColorNativeOscillation(std::optional<std::vector<double>> oscillation);
    const std::optional<std::vector<double>>& shadowColorHSVAOscillation() const { return shadowColorHSVAOscillation_; }
    void setShadowColorHSVAOscillation(std::optional<std::vector<double>> oscillation);
    const std::optional<std::vector<double>>& shadowColorNativeOscillation() const
    {
        return shadowColorNativeOscillation_;
    }
    void setShadowColorNativeOscillation(std::optional<std::vector<double>> oscillation);

    // The pad colours; none by default. The platform form is the colour the graphics layer
    // paints (null for none and for colours that have none of their own, such as gradients).
    CGEColorRef extendedColor() const { return color_.get(); }
    void setExtendedColor(CGEColorRef color);
    CGEColorRef alternateExtendedColor() const { return alternateColor_.get(); }
    void setAlternateExtendedColor(CGEColorRef color);
    plat::Color* color() const;
    void setColor(plat::Color* color);
    plat::Color* alternateColor() const;
    void setAlternateColor(plat::Color* color);

    // The pad picture (adopts BTCGImage), drawn instead of the colour.
    plat::Object* image() const { return image_.get(); }
    void setImage(plat::Object* image);
    // Grey masks: a platform image, or an image object made into a mask when first needed.
    plat::Object* mask() const { return mask_.get(); }
    void setMask(plat::Object* mask);
    plat::Object* shadowMask() const { return shadowMask_.get(); }
    void setShadowMask(plat::Object* mask);
    // The pad's outline, scaled from its own box onto the pad; an empty path or one with an
    // empty box counts as none.
    plat::Path* shapePrototypePath() const { return shapePrototypePath_.get(); }
    void setShapePrototypePath(plat::Path* path);
    plat::Object* colorizationImage() const { return colorizationImage_.get(); }
    void setColorizationImage(plat::Object* image);
    double colorizationGrayMidPoint() const { return colorizationGrayMidPoint_; }
    void setColorizationGrayMidPoint(double midPoint);
    plat::Color* colorizationShadowColor() const { return colorizationShadowColor_.get(); }
    void setColorizationShadowColor(plat::Color* color);
    plat::Color* colorizationLightColor() const { return colorizationLightColor_.get(); }
    void setColorizationLightColor(plat::Color* color);
    // Black and white in generic RGB; once a colour was set (to none included), that colour.
    plat::Ref<plat::Color> defaultColorizationShadowColor() const;
    plat::Ref<plat::Color> defaultColorizationLightColor() const;
    // An opaque grey of generic RGB (0 black, 1 white).
    static plat::Ref<plat::Color> BTBrushTool_genericRGBColor(double level);
    // Dictionaries of BTBrushOverlayImageKey and BTBrushOverlayBlendModeKey.
    const plat::Array& overlays() const { return overlays_; }
    void setOverlays(const plat::Array& overlays);
    plat::Point userPatternPhase() const { return userPatternPhase_; }
    void setUserPatternPhase(plat::Point phase);
    bool padding() const { return padding_; }
    void setPadding(bool flag);
    bool isPadFlippedHorizontally() const { return isPadFlippedHorizontally_; }
    void setPadFlippedHorizontally(bool flag);
    bool isPadFlippedVertically() const { return isPadFlippedVertically_; }
    void setPadFlippedVertically(bool flag);
    plat::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(plat::Size offset);
    double shadowBlurRadius() const { return shadowBlurRadius_; }
    void setShadowBlurRadius(double radius);
    // No shadow without a shadow colour.
    plat::Color* shadowColor() const { return shadowColor_.get(); }
    void setShadowColor(plat::Color* color);

    uint64_t colorPickingOption() const { return colorPickingOption_; }
    void setColorPickingOption(uint64_t option) { colorPickingOption_ = option; }
    uint64_t alternateColorOption() const { return alternateColorOption_; }
    void setAlternateColorOption(uint64_t option) { alternateColorOption_ = option; }

    // MARK: Cursors (BTBrushTool+Cursors.cpp). A cursor set explicitly, to none included, never
    // returns to its default.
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
    plat::Path* willDrawCursorShapeContour() const { return willDrawCursorShapeContour_.get(); }
    void setWillDrawCursorShapeContour(plat::Path* contour);
    plat::Path* doDrawCursorShapeContour() const { return doDrawCursorShapeContour_.get(); }
    void setDoDrawCursorShapeContour(plat::Path* contour);
    // The cached shape-contour forms of a source cursor (its own setting for null).
    plat::Cursor* BTBrushTool_willDrawShapeContourCursor(plat::Cursor* source);
    plat::Cursor* BTBrushTool_willAlternateDrawShapeContourCursor(plat::Cursor* source);
    plat::Cursor* BTBrushTool_doDrawShapeContourCursor(plat::Cursor* source);
    plat::Cursor* BTBrushTool_doAlternateDrawShapeContourCursor(plat::Cursor* source);
    // The source cursor with the contour of a pad of `size` (image units, through the tool's
    // image-to-view transform) drawn about its hot spot; the source itself without a contour or
    // when the contour's rectangle is not finite or beyond 1024 points a side.
    plat::Ref<plat::Cursor> BTBrushTool_cursorWithShapeContourShapeContourPrototypeBoundsSourceCursorSize(
        plat::Path* contour, const plat::Rect& prototypeBounds, plat::Cursor* source, plat::Size size);

    // MARK: The tool
    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;
    void setValueForUndefinedKey(const plat::Value& value, const std::string& key) override;
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    bool mouseDown(plat::Event* event) override;
    bool flagsChanged(plat::Event* event) override;
    bool isTracking() override { return isTracking_; }
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    // The brush paints straight into the image: no feedback layers.
    std::vector<std::string> activeFeedbackLayersForDrawing() override { return {}; }
    std::set<std::string> activeFeedbackLayers() override { return {}; }
    bool isFeedbackLayerActive(const std::string&) override { return false; }
    void drawRect(const plat::Rect&) override { }

    // MARK: BTMouseTracker
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;

    // MARK: Recording steps (BTBrushTool.cpp)
    // One segment: the touches from `from` (excluded) to `to` (included) into `consumer`, and
    // into the registered consumers when `toConsumers`; answers the rectangle they cover.
    plat::Rect BTBrushTool_recordTouchesFromPointToPointWithAlternateColorWithPressureToStorageConsumers(
        plat::Point from, plat::Point to, bool alternateColor, double pressure, BTBrushTouchConsumer* consumer,
        bool toConsumers);
    // One touch to every registered consumer; a consumer that raises is logged and skipped.
    void BTBrushTool_recordTouch(const BTBrushTouch& touch);
    // A segment from the last point to `point`, recorded into a fresh storage and the registered
    // consumers, then drawn into the work image.
    void BTBrushTool_drawToPointWithPressure(plat::Point point, double pressure);
    // (BTBrushRandom() mod 10000) × 0.0001.
    static double BTBrushTool_randomFactor();
    // While drawing: (re)starts the airbrush timer for the current touchInterval (none for an
    // interval of 0 or less); the settings call it when the interval changes.
    void BTBrushTool_scheduleTouchTimerIfNeeded();

    // MARK: Pads (BTBrushTool+Pad.cpp)
    void BTBrushTool_drawTouchInContextWithBounds(
        const BTBrushTouch& touch, plat::GraphicsContext* context, const plat::Rect& bounds);
    // The blend mode of an overlay's name; Normal for an unknown name or none.
    static plat::BlendMode BTBrushTool_blendModeForName(const plat::Value& name);

protected:
    ~BTBrushTool() override;
    void performDeactivate() override;

private:
    // Settings (BTBrushTool+Settings.cpp)
    plat::Size size_ { 20, 20 };
    plat::Size sizeOscillation_ {};
    double spacing_ = 0;
    double spacingOscillation_ = 0;
    plat::Size positionOscillation_ {};
    double rotationAngle_ = 0;
    double rotationAngleOscillation_ = 0;
    double touchInterval_ = 0;
    double opacity_ = 1;
    double opacityOscillation_ = 0;
    std::optional<std::vector<double>> colorHSVAOscillation_, colorNativeOscillation_;
    std::optional<std::vector<double>> shadowColorHSVAOscillation_, shadowColorNativeOscillation_;
    BTOwnedColor color_, alternateColor_;
    plat::Ref<plat::Object> image_, mask_, shadowMask_, colorizationImage_;
    plat::Ref<plat::Path> shapePrototypePath_;
    plat::Rect shapePrototypeBounds_ {};
    double colorizationGrayMidPoint_ = 0.5;
    // Black and white in generic RGB until set (to none included).
    plat::Ref<plat::Color> colorizationShadowColor_ = BTBrushTool_genericRGBColor(0),
                           colorizationLightColor_ = BTBrushTool_genericRGBColor(1);
    bool isColorizationShadowColorSet_ = false, isColorizationLightColorSet_ = false;
    plat::Array overlays_;
    plat::Point userPatternPhase_ {};
    bool padding_ = true;
    bool isPadFlippedHorizontally_ = false;
    bool isPadFlippedVertically_ = false;
    plat::Size shadowOffset_ {};
    double shadowBlurRadius_ = 0;
    plat::Ref<plat::Color> shadowColor_;
    uint64_t colorPickingOption_ = BTCommandModifierOption;
    uint64_t alternateColorOption_ = BTOptionModifierOption;

    // What a change drops from the pad cache.
    void BTBrushTool_dropPadLayers();
    void BTBrushTool_dropOverlayLayers();
    void BTBrushTool_dropScaledMask();
    void BTBrushTool_dropColorizedPadLayers();

    // Cursors (BTBrushTool+Cursors.cpp)
    BTPaintCursorSetting willDrawCursor_, doDrawCursor_, willAlternateDrawCursor_, doAlternateDrawCursor_,
        pickColorCursor_;
    plat::Ref<plat::Path> willDrawCursorShapeContour_, doDrawCursorShapeContour_;
    plat::Rect willDrawCursorShapeContourBounds_ {}, doDrawCursorShapeContourBounds_ {};
    plat::Ref<plat::Cursor> willDrawShapeContourCursor_, doDrawShapeContourCursor_,
        willAlternateDrawShapeContourCursor_, doAlternateDrawShapeContourCursor_;

    // Recording and the mouse flow (BTBrushTool.cpp)
    void BTBrushTool_beginDrawing();
    void BTBrushTool_endDrawing();
    bool BTBrushTool_pickColorAtPoint(plat::Point point);
    void BTBrushTool_stopTouchTimer();
    std::string BTBrushTool_undoActionName() const;
    BTPaintConsumerRegistry<BTBrushTouchConsumer> touchConsumers_;
    plat::Point imageStartPoint_ {};
    uint8_t guidingMode_ = 0;
    plat::Ref<plat::Timer> touchTimer_;
    bool isTracking_ = false;
    bool isDrawing_ = false;
    bool isUsingAlternateColor_ = false;
    bool isColorPicking_ = false;
    // Between beginning and ending a drawing: the undo action, the work-image grouping and the
    // host's continuous change are open.
    bool isChangingImage_ = false;

    // Pads (BTBrushTool+Pad.cpp)
    std::unique_ptr<BTBrushPadCache> padCache_;
    uint64_t drawCount_ = 0;
    // One pad painted into `rect` with the touch's deviations (none for a cached pad), casting
    // the shadow when `shadow`.
    void BTBrushTool_drawPadInContext(plat::GraphicsContext* context, const plat::Rect& bounds, double sx, double sy,
        const plat::Rect& rect, CGEColorRef color, const BTBrushTouch* deviations, bool shadow);
    BTBrushPadLayer BTBrushTool_createPadLayerForRect(const plat::Rect& rect, CGEColorRef color, bool shadow,
        plat::GraphicsContext* context, const plat::Rect& bounds, double sx, double sy);
    void BTBrushTool_clipPadInContextWithScaleInRect(
        plat::GraphicsContext* context, double sx, double sy, const plat::Rect& rect);
    plat::Image* BTBrushTool_shadowMaskForSize(plat::Size device);
    void BTBrushTool_drawShadowMaskInContextWithScaleInRectWithColor(
        plat::GraphicsContext* context, double sx, double sy, const plat::Rect& rect, plat::Color* color);
    void BTBrushTool_colorizeInContextInRectWithColor(
        plat::GraphicsContext* context, const plat::Rect& rect, CGEColorRef padColor);
    void BTBrushTool_drawOverlaysInContextWithScaleInRect(
        plat::GraphicsContext* context, double sx, double sy, const plat::Rect& rect);
};
