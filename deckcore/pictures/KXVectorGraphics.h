// The editable vector path of a vector graphics object: one bezier path with its stroke settings,
// a dash pattern (a catalogue entry, owner-counted while held; null: no outline), a stroke colour,
// the connected elements and the dynamic stroke-width factor the render layer reads (2 once a
// path is set through `setQuorBezierPath`, 0 for a new model). It implements
// KXMutableVectorGraphicsAttributes, and the object hands it out for every interface of that
// family.
//
// The path is kept canonical (its bounds begin at the origin); the owning object's geometry
// transform places it on the card, and after every edit the model canonizes the path again and
// moves the object's geometry (undo registration off) so that the drawing stays in place. The
// `quor` element operations take and answer card coordinates (the inverse of the object's
// `affineTransform` converts them); `setElementTypeAtIndex` and `applyEditingModeToElementsInRange`
// work in path coordinates.
//
// The owner (the node data, not retained) gives the object, whose undo manager and attribute
// notices the model uses; without an owner there is neither, and the geometry steps do nothing.
// Element setters given an index at or past the count do nothing. A path whose points are not all
// finite is refused (`initWithBezierPath` null, `setBezierPath` keeps the old one).
//
// Stored form: "lineDashInfoKey" ("none" or the catalogue name) or "lineDashInfo" (an entry the
// catalogue lacks, whole); "bezierPath"; "dynamicStrokeWidthAdjustmentFactor";
// "strokeColor-EXMultiRepresentations"; "canonizingTransform". Style copying: "quorLineWidth" and
// the colour key. Loading also reads the older "path" and "strokeColor" (such a model, stored
// without a dash key, gets the solid entry).
#pragma once

#include "deckcore/model/KXVectorGraphicsAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObject.h"
#include "deckcore/pictures/KXVectorGraphicsLineEnding.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>

class KXNode;
namespace plat {
class UndoManager;
}
class KXVectorGraphics;

class KXVectorGraphicsOwner {
public:
    virtual ~KXVectorGraphicsOwner() = default;
    virtual KXNode* quorObjectForVectorGraphics(KXVectorGraphics* graphics) = 0;
};

class KXVectorGraphics : public plat::Object, public EXKeyValueCoding, public KXMutableVectorGraphicsAttributes {
    QUOR_OBJECT(KXVectorGraphics, plat::Object)
public:
    using IndexSet = std::set<uint32_t>;
    // An index that names no element (the "not found" of the connection operations).
    static constexpr uint32_t notFound = 0xFFFFFFFF;

    KXVectorGraphics() = default;
    // Null for a path that is null, has no elements or has points that are not all finite.
    static plat::Ref<KXVectorGraphics> initWithBezierPath(plat::BezierPath* path);

    KXVectorGraphicsOwner* owner() const { return owner_; }
    void setOwner(KXVectorGraphicsOwner* owner) { owner_ = owner; }
    // The object using the model (null without an owner or while no object uses the data).
    KXNode* ownerObject() { return owner_ ? owner_->quorObjectForVectorGraphics(this) : nullptr; }
    plat::UndoManager* undoManager();
    KXAttributeObserving* attributeObservingController() override;

    // MARK: KXVectorGraphicsAttributes
    uint32_t quorElementCount() override;
    plat::BezierPath* quorBezierPath() override { return path(); }
    uint32_t quorElementAtIndexAssociatedPoints(uint32_t index, plat::Point* points) override;
    double quorLineWidth() override;
    uint32_t quorLineCapStyle() override;
    uint32_t quorLineJoinStyle() override;
    uint32_t quorWindingRule() override;
    double quorMiterLimit() override;
    double quorFlatness() override;
    KXVectorGraphicsLineDashInfoObject* quorLineDashInfo() override;
    plat::Color* quorStrokeColor() override { return strokeColor(); }
    uint32_t quorDynamicStrokeWidthAdjustmentFactor() override { return dynamicFactor_; }
    bool isQuorEmpty() override;
    bool isQuorShape() override;

    // MARK: KXMutableVectorGraphicsAttributes (undo names: "Change Vector Path", "Change Control
    // Point Position", "Insert Element", "Append Element", "Delete Element", "Change Line Width",
    // "Change Line Cap Style", "Change Line Join Style", "Change Line Smooth Style", "Change Winding
    // Rule", "Change Miter Limit", "Change Flatness", "Change Line Dash", "Set Stroke Color")
    void setQuorBezierPath(plat::BezierPath* path) override;
    void setQuorBezierPathDynamicStrokeWidthAdjustmentFactor(plat::BezierPath* path, uint32_t factor) override;
    void setQuorBezierPathDynamicStrokeWidthAdjustmentFactorResetTransform(
        plat::BezierPath* path, uint32_t factor, bool resetTransform) override;
    void appendQuorBezierPath(plat::BezierPath* path) override;
    void setQuorElementAtIndexAssociatedPoints(uint32_t index, const plat::Point* points) override;
    void appendQuorElementAssociatedPoints(uint32_t type, const plat::Point* points) override;
    void insertQuorElementAssociatedPointsAtIndex(uint32_t type, const plat::Point* points, uint32_t index) override;
    void deleteQuorElementAtIndexGlueWithEditingMode(uint32_t index, int32_t mode) override;
    void insertQuorPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode) override;
    void setQuorPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode) override;
    void appendQuorVectorGraphicsObject(plat::Object*) override { }
    void setQuorLineWidth(double width) override;
    void setQuorLineCapStyle(uint32_t style) override;
    void setQuorLineJoinStyle(uint32_t style) override;
    void setQuorLineSmoothStyle(int32_t style) override;
    void setQuorWindingRule(uint32_t rule) override;
    void setQuorMiterLimit(double limit) override;
    void setQuorFlatness(double flatness) override;
    void setExtraLineDashInfo(KXVectorGraphicsLineDashInfoObject* info) override;
    void setQuorStrokeColor(plat::Color* color) override;
    // The undo forms of the element setters (themselves undoable); points in card coordinates.
    void _setQuorElementAtIndexPointControlPoint1ControlPoint2(
        uint32_t index, plat::Point point, plat::Point control1, plat::Point control2);
    void _insertQuorElementPointControlPoint1ControlPoint2AtIndex(
        uint32_t type, plat::Point point, plat::Point control1, plat::Point control2, uint32_t index);

    // MARK: Plain operations (no undo, no notice)
    plat::BezierPath* path() const { return path_.get(); }
    plat::BezierPath* bezierPath() const { return path(); }
    // `setBezierPathResetTransform(path, false)`.
    void setBezierPath(plat::BezierPath* path);
    // Takes the path, canonizes it (concatenating with the object's geometry unless `reset`),
    // applies the dash scaled by the line width; a non-finite path is refused.
    void setBezierPathResetTransform(plat::BezierPath* path, bool resetTransform);
    const plat::AffineTransform& canonizingTransform() const { return canonizingTransform_; }
    void setCanonizingTransform(const plat::AffineTransform& transform) { canonizingTransform_ = transform; }
    plat::AffineTransform renderingTransform() const { return canonizingTransform_; }
    void canonizePathWithScaling(bool scaling) { canonizePathWithScalingConcatWithCurrentTransform(scaling, true); }
    void canonizePathWithScalingConcatWithCurrentTransform(bool scaling, bool concatenate);
    // The path's bounds size ((0, 0) when empty). `setSize` scales about the origin; a dimension
    // with extent is never set to 0.0005 or less, a negative or a non-finite value.
    plat::Size size();
    void setSize(plat::Size size);
    void setLineWidth(double width);
    void setLineCapStyle(uint32_t style);
    void setLineJoinStyle(uint32_t style);
    void setWindingRule(uint32_t rule);
    void setMiterLimit(double limit);
    void setFlatness(double flatness);
    KXVectorGraphicsLineDashInfoObject* lineDashInfo() const { return lineDashInfo_.get(); }
    void setLineDashInfo(KXVectorGraphicsLineDashInfoObject* info);
    // "none" without a pattern, else its catalogue name (nothing when it has none).
    std::optional<std::string> lineDashInfoKey() const;
    void setLineDashInfoKey(const std::string& key);
    plat::Color* strokeColor() const { return strokeColor_.get(); }
    void setStrokeColor(plat::Color* color) { strokeColor_ = color; }
    uint32_t dynamicStrokeWidthAdjustmentFactor() const { return dynamicFactor_; }
    void setDynamicStrokeWidthAdjustmentFactor(uint32_t factor) { dynamicFactor_ = factor; }

    // Elements (see the class comment for the coordinates).
    void setElementTypeAtIndex(uint32_t type, uint32_t index);
    void setElementAtIndexAssociatedPoints(uint32_t index, plat::Point* points);
    void insertElementAssociatedPointsAtIndex(uint32_t type, const plat::Point* points, uint32_t index);
    void appendElementAssociatedPoints(uint32_t type, const plat::Point* points);
    void deleteElementAtIndexGlueWithEditingMode(uint32_t index, int32_t mode);
    void setPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode);
    void insertPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode);
    void applyEditingModeToElementsInRange(int32_t mode, uint32_t location, uint32_t length);
    // The handles of the current anchor C between A (previous) and B (next); coincident anchors
    // give both handles at C. Either out pointer may be null.
    static void tangentPoint1Point2ForThreePoints(
        plat::Point* point1, plat::Point* point2, plat::Point a, plat::Point b, plat::Point c);

    // Connections: children move with their master's point.
    void connectElementIndexToElemenAtIndex(uint32_t child, uint32_t master);
    // `master` notFound: from every master.
    void disconnectElementIndexFromElementAtIndex(uint32_t child, uint32_t master);
    void shiftConnectedElementsFromIndexWithOffset(uint32_t index, int64_t offset);
    // Null when the master has no children.
    const IndexSet* connectedIndexesForElementIndex(uint32_t master) const;
    std::map<uint32_t, IndexSet>& connectedElementsMap();
    IndexSet& connectedChildElementIndexes();
    // (location count − 3, length 3) for three or more elements (a shape's closing segment, close
    // and trailing move); nothing otherwise.
    std::optional<std::pair<uint32_t, uint32_t>> staticallyConnectedElementIndexes() const;
    // Does nothing in this model.
    void connectStandartElements() { }

    // The stored key of a pattern and its value: "lineDashInfoKey" with the catalogue name
    // ("none" for no pattern), or "lineDashInfo" with the entry itself.
    static std::string serializationKeyForLineDashInfo(KXVectorGraphicsLineDashInfoObject* info, plat::Value* value);

    // A new model with a copy of the path, the canonizing transform, the pattern and the colour
    // (no owner, factor or connections).
    plat::Ref<plat::Object> copyObject() const override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

    // The older stored form's path ("path"): a model stored so had no dash key and was stroked
    // solid, so it gets the catalogue's solid entry when it holds no pattern.
    void setLegacyPath(plat::BezierPath* path);

protected:
    ~KXVectorGraphics() override;

    // The owning object's geometry transform (identity without one) and its inverse on a point.
    plat::AffineTransform pathToCardTransform();
    plat::Point cardToPathPoint(plat::Point point);

private:
    // The element's points in card coordinates (type KXVectorGraphicsNoElement past the count).
    uint32_t cardPointsOfElement(uint32_t index, plat::Point* points);
    // Names the undo step and registers the inverse with the owning object's undo manager.
    void registerUndo(const char* name, std::function<void()> inverse);
    void nameUndo(const char* name);
    // The undoable step of a smooth style, and its inverse.
    void setLineCapAndJoinStyle(uint32_t cap, uint32_t join);
    // Will-change notices in the given order, or did-change notices in the reverse order.
    void notify(uint32_t change, std::initializer_list<const plat::Protocol*> attributes);
    // The geometry of the owning object set to `transform`, undo registration off.
    void setOwnerGeometryTransform(const plat::AffineTransform& transform);
    void insertQuorElementNamed(const char* name, uint32_t type, const plat::Point* points, uint32_t index);

private:
    KXVectorGraphicsOwner* owner_ = nullptr;
    plat::Ref<plat::BezierPath> path_;
    plat::AffineTransform canonizingTransform_ {};
    plat::Ref<KXVectorGraphicsLineDashInfoObject> lineDashInfo_;
    plat::Ref<plat::Color> strokeColor_;
    std::unique_ptr<std::map<uint32_t, IndexSet>> connectedMasterElements_;
    std::unique_ptr<IndexSet> connectedChildElementIndexes_;
    uint32_t dynamicFactor_ = 0;
};
