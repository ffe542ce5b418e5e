/*
 * Turns a mouse drag into a shape selection by fitting a prototype path to the rectangle between
 * two points. An owned points subtool collects the points and has this object as its delegate and
 * mouse tracker; its points array notices run takeRectangleFromPoints, which stores the corners
 * and tells the host. The selection path is not stored but computed from prototype, corners and
 * modifier flags. When the corners or the centring change, the old outline area must therefore be
 * marked for redisplay before the change and the new one after it. Undo saves the corners, not the
 * path.
 */
#include "paintkit/core/BTCreateShapeSelectionTool.h"

#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTShapeSelectionGeometry.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <cmath>

namespace {

constexpr const char* kSelectionPathKey = "selectionPath";
constexpr const char* kSelectionStartPointKey = "selectionStartPoint";
// An output key of the points subtool, not of this tool; its update and finalize notices drive the
// selection.
constexpr const char* kPointsArrayKey = "pointsArray";
// Names the method both where it is registered and where undo builds its selector, so the two
// cannot drift apart.
constexpr const char* kRestoreSelection = "BTCreateShapeSelectionTool_restoreSelection:";

// Wraps the cursor as an object value; the key setters take it back with asObject.
plat::Value shapeSelectionCursorValue(plat::Cursor* cursor)
{
    return plat::Value(static_cast<const plat::Object*>(cursor));
}

// Rounds outward, so that partly covered pixels stay inside the area: x from 1.2 to 3.5 becomes 1
// to 4, a width of 3.
plat::Rect integral(const plat::Rect& r)
{
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    return { x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0 };
}

} // namespace

QUOR_DEFINE_CLASS(BTCreateShapeSelectionTool, "BTCreateShapeSelectionTool", [](plat::Class& c) {
    using T = BTCreateShapeSelectionTool;
    c.adopt(BTMouseTracker::protocol());
    // The getters are not const, hence the casts in the readers below; the prototype getter even
    // creates its path on first use.
    c.key<T>(
        "willCreateSelectionCursor",
        [](const T& t) { return shapeSelectionCursorValue(const_cast<T&>(t).willCreateSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setWillCreateSelectionCursor(v.asObject<plat::Cursor>()); });
    c.key<T>(
        "doCreateSelectionCursor",
        [](const T& t) { return shapeSelectionCursorValue(const_cast<T&>(t).doCreateSelectionCursor()); },
        [](T& t, const plat::Value& v) { t.setDoCreateSelectionCursor(v.asObject<plat::Cursor>()); });
    c.key<T>(
        "selectionShapePrototypePath",
        [](const T& t) { return plat::Ref<plat::Path>(const_cast<T&>(t).selectionShapePrototypePath()); },
        [](T& t, const plat::Ref<plat::Path>& path) { t.setSelectionShapePrototypePath(path.get()); });
    c.key<T>("centeringOption", &T::centeringOption, &T::setCenteringOption);
    c.key<T>("alternateProportion", &T::alternateProportion, &T::setAlternateProportion);
    c.key<T>("proportionalModePrimary", &T::proportionalModePrimary, &T::setProportionalModePrimary);
    // The two outputs have no setter, so they are read-only through their keys.
    c.key<T>(kSelectionPathKey, [](const T& t) { return const_cast<T&>(t).selectionPath(); });
    c.key<T>(kSelectionStartPointKey, [](const T& t) { return t.selectionStartPoint(); });

    // Where the subtool holds the real setting, its default is asked of the subtool too.
    c.key<T>("defaultWillCreateSelectionCursor",
        [](const T& t) { return t.pointsCreationTool()->valueForKey("defaultWillStartPointsCollectingCursor"); });
    c.key<T>("defaultDoCreateSelectionCursor",
        [](const T& t) { return t.pointsCreationTool()->valueForKey("defaultDoDragPointCursor"); });
    c.key<T>("defaultSelectionShapePrototypePath", [](const T&) { return plat::Path::createWithRect({ 0, 0, 1, 1 }); });
    c.key<T>("defaultCenteringOption", [](const T&) { return uint64_t(BTUndefinedValue); });
    c.key<T>("defaultAlternateProportion",
        [](const T& t) { return t.pointsCreationTool()->valueForKey("defaultAlternateCorrectionDiagonalTangent"); });
    c.key<T>("defaultProportionalModePrimary", [](const T&) { return false; });

    c.method("selectAllArea:", &T::selectAllArea);
    c.method("draw_BTSelectionFeedbackLayer_Rect:", &T::draw_BTSelectionFeedbackLayer_Rect);
    c.method(kRestoreSelection, &T::BTCreateShapeSelectionTool_restoreSelection);
})

// MARK: - Life cycle

BTCreateShapeSelectionTool::BTCreateShapeSelectionTool()
    : centeringOption_(uint64_t(BTUndefinedValue))
    , pointsCreationTool_(plat::make<BTPointsCreationTool>())
{
    // This tool draws the feedback; the subtool never marks the view.
    pointsCreationTool_->setViewInvalidationEnabled(false);
    // Two dragged points are enough for a rectangle: the press gives one, the drag the other. The
    // diagonal correction is what holds a proportion between them.
    pointsCreationTool_->setMaxPointsCount(2);
    pointsCreationTool_->setCollectingMode(BTCollectingDragPointsMode);
    pointsCreationTool_->setIsLastPointDynamic(false);
    pointsCreationTool_->setCorrectionMode(std::string(BTCorrectionModeDiagonal));
}

bool BTCreateShapeSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A second activation keeps everything as it is.
    if (isActive()) return true;
    // The base class goes first; if it refuses, the subtool has not been touched.
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    isSelectionPathDefined_ = false;
    // Set before the subtool is activated, so that anything it asks its delegate meanwhile passes
    // the isCurrentSubtool tests.
    setCurrentSubtool(pointsCreationTool_.get());
    if (!pointsCreationTool_->activateWithDelegateInView(this, view)) {
        // Undoes the half-made activation. The base version is called because this class's own
        // performDeactivate would also deactivate the subtool, which never became active.
        setCurrentSubtool(nullptr);
        BTTool::performDeactivate();
        return false;
    }
    return true;
}

void BTCreateShapeSelectionTool::performDeactivate()
{
    // The outline's area is marked first, while the subtool's stage still tells whether an outline
    // is showing.
    if (isSelectionPathDefined_ && subtoolCollects()) BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded();
    pointsCreationTool_->deactivate();
    setCurrentSubtool(nullptr);
    BTTool::performDeactivate();
}

std::string BTCreateShapeSelectionTool::currentStage() const
{
    // The host sees only two stages: collecting points counts as creating a selection, and
    // whatever else the subtool does counts as waiting.
    return subtoolCollects() ? BTCreatingSelectionToolStage : BTWaitingToolStage;
}

bool BTCreateShapeSelectionTool::subtoolCollects() const
{
    return pointsCreationTool_->currentStage() == BTCollectingPointsToolStage;
}

void BTCreateShapeSelectionTool::changeWorkImageTo(plat::Object* image)
{
    // The base class takes the new image first, then the subtool gets the same one. The pasteboard
    // and the reference context below are passed on in the same way, so that both tools work with
    // the same objects.
    BTTool::changeWorkImageTo(image);
    (void)pointsCreationTool_->setWorkImage(image);
}

void BTCreateShapeSelectionTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
    pointsCreationTool_->setWorkPasteboard(pasteboard);
}

void BTCreateShapeSelectionTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
    pointsCreationTool_->setReferenceCGContext(context);
}

std::vector<std::string> BTCreateShapeSelectionTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    // These names must match the keys registered with the class, and they are added to those of
    // the base class.
    keys.insert(keys.end(),
        { "willCreateSelectionCursor", "doCreateSelectionCursor", "selectionShapePrototypePath", "centeringOption",
            "alternateProportion", "proportionalModePrimary" });
    return keys;
}

std::vector<std::string> BTCreateShapeSelectionTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.insert(keys.end(), { kSelectionStartPointKey, kSelectionPathKey });
    return keys;
}

// MARK: - Inputs

plat::Cursor* BTCreateShapeSelectionTool::willCreateSelectionCursor()
{
    // Cursors, alternate proportion and primary mode are kept in the subtool alone. The accessors
    // here only forward, so there is no second copy to keep in step.
    return pointsCreationTool_->willStartPointsCollectingCursor();
}

void BTCreateShapeSelectionTool::setWillCreateSelectionCursor(plat::Cursor* cursor)
{
    pointsCreationTool_->setWillStartPointsCollectingCursor(cursor);
}

plat::Cursor* BTCreateShapeSelectionTool::doCreateSelectionCursor() { return pointsCreationTool_->doDragPointCursor(); }

void BTCreateShapeSelectionTool::setDoCreateSelectionCursor(plat::Cursor* cursor)
{
    pointsCreationTool_->setDoDragPointCursor(cursor);
}

double BTCreateShapeSelectionTool::alternateProportion() const
{
    return pointsCreationTool_->alternateCorrectionDiagonalTangent();
}

void BTCreateShapeSelectionTool::setAlternateProportion(double proportion)
{
    pointsCreationTool_->setAlternateCorrectionDiagonalTangent(proportion);
}

bool BTCreateShapeSelectionTool::proportionalModePrimary() const
{
    return pointsCreationTool_->isCorrectionModePrimary();
}

void BTCreateShapeSelectionTool::setProportionalModePrimary(bool flag)
{
    pointsCreationTool_->setIsCorrectionModePrimary(flag);
}

plat::Path* BTCreateShapeSelectionTool::selectionShapePrototypePath()
{
    // A flag and not a null test marks the first use: null is a real setting, meaning no shape,
    // and must not turn back into the unit square on the next read.
    if (!isShapePrototypePathInitialized_) {
        isShapePrototypePathInitialized_ = true;
        selectionShapePrototypePathBounds_ = plat::Rect(0, 0, 1, 1);
        selectionShapePrototypePath_ = plat::Path::createWithRect(selectionShapePrototypePathBounds_);
    }
    return selectionShapePrototypePath_.get();
}

void BTCreateShapeSelectionTool::setSelectionShapePrototypePath(plat::Path* path)
{
    isShapePrototypePathInitialized_ = true;
    // Compares pointers, and the stored path is a copy, so this matches the path that the getter
    // answered, or null when none is stored. Null set before the first read ends here too and
    // leaves the tool without a prototype.
    if (path == selectionShapePrototypePath_.get()) return;
    selectionShapePrototypePath_ = nullptr;
    plat::Rect bounds = path && !path->isEmpty() ? CGEPathGetPathBoundingBox(path) : plat::Rect();
    // A path without width or height cannot be scaled to a rectangle and would break the division
    // below, so it leaves the prototype null and selectionPath empty. A prototype of 200 by 100
    // passes and gives the tangent 100 / 200 = 0.5.
    if (bounds.size.width > 0 && bounds.size.height > 0) {
        selectionShapePrototypePath_ = path->copy();
        selectionShapePrototypePathBounds_ = bounds;
        // The diagonal correction keeps the prototype's proportion.
        pointsCreationTool_->setCorrectionDiagonalTangent(bounds.size.height / bounds.size.width);
    }
    // The marked area depends on the corners and not on the prototype, so marking it once covers
    // the old outline and the new one.
    if (isSelectionPathDefined_ && subtoolCollects()) BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded();
}

void BTCreateShapeSelectionTool::setCenteringOption(uint64_t option)
{
    if (option == centeringOption_) return;
    // Must be read before the option is stored, since isCentring uses the stored one.
    bool before = isCentring();
    bool redraw = isSelectionPathDefined_ && isViewInvalidationEnabled() && subtoolCollects();
    // Redisplay is needed only if the new option changes the outcome under the modifiers now held;
    // a different option with the same outcome is just stored.
    if (redraw && BTModifierOptionIsActive(option, effectiveModifierFlags_) != before) {
        BTCreateShapeSelectionTool_setNeedsDisplaySelectionPath();
        centeringOption_ = option;
        // The same call again marks another area, because the effective start has moved with the
        // new option.
        BTCreateShapeSelectionTool_setNeedsDisplaySelectionPath();
        return;
    }
    centeringOption_ = option;
}

// MARK: - Outputs

bool BTCreateShapeSelectionTool::isCentring() const
{
    return BTModifierOptionIsActive(centeringOption_, effectiveModifierFlags_);
}

plat::Point BTCreateShapeSelectionTool::effectiveStartPoint() const
{
    // Computed on each call while the stored start stays as dragged, so letting go of the centring
    // modifier brings the plain rectangle back.
    return BTShapeSelectionEffectiveStart(selectionStartPoint_, selectionEndPoint_, isCentring());
}

plat::Ref<plat::Path> BTCreateShapeSelectionTool::selectionPath()
{
    plat::Path* prototype = selectionShapePrototypePath();
    // Without a rectangle or a prototype the answer is a null path, even if the host could provide
    // a shape of its own.
    if (!isSelectionPathDefined_ || !prototype) return {};
    plat::AffineTransform t
        = BTShapeSelectionTransform(selectionShapePrototypePathBounds_, effectiveStartPoint(), selectionEndPoint_);
    auto path = plat::MutablePath::create();
    // A host with its own shape fills the path itself and gets the same transform that would be
    // applied to the prototype.
    if (delegate() && delegate()->canProvideSelectedShape())
        delegate()->provideSelectionPathWithOrientedRectTransform(path.get(), t);
    else
        path->addPath(*prototype, &t);
    return path->copy();
}

plat::Value BTCreateShapeSelectionTool::selectionStartPoint() const
{
    // Answers the first point as the subtool gave it, not the corner worked out from it; the value
    // is empty while no rectangle exists.
    return isSelectionPathDefined_ ? plat::Value(initialSelectionPoint_) : plat::Value();
}

// MARK: - Redisplay and feedback

void BTCreateShapeSelectionTool::BTCreateShapeSelectionTool_setNeedsDisplaySelectionPath()
{
    if (!view()) return;
    plat::Rect area = BTShapeSelectionDisplayRect(effectiveStartPoint(), selectionEndPoint_);
    // The area is in image coordinates; it is converted to the view's and only then rounded
    // outward, since whole units matter in the view.
    view()->setNeedsDisplayInRect(integral(convertImageRectToViewRect(area)));
}

void BTCreateShapeSelectionTool::BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded()
{
    // The switch is tested here; setCenteringOption tests it itself and calls the plain version.
    if (isViewInvalidationEnabled()) BTCreateShapeSelectionTool_setNeedsDisplaySelectionPath();
}

std::vector<std::string> BTCreateShapeSelectionTool::activeFeedbackLayersForDrawing()
{
    // The outline is offered only while points are being collected, so outside that stage there is
    // no layer to draw.
    if (!subtoolCollects()) return {};
    return { BTSelectionFeedbackLayer };
}

std::set<std::string> BTCreateShapeSelectionTool::activeFeedbackLayers()
{
    auto layers = activeFeedbackLayersForDrawing();
    return { layers.begin(), layers.end() };
}

bool BTCreateShapeSelectionTool::isFeedbackLayerActive(const std::string& layer)
{
    return layer == BTSelectionFeedbackLayer && subtoolCollects();
}

// The rectangle to redraw is ignored and the whole outline is drawn.
void BTCreateShapeSelectionTool::draw_BTSelectionFeedbackLayer_Rect(const plat::Rect&)
{
    plat::Path* prototype = selectionShapePrototypePath();
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!isSelectionPathDefined_ || !prototype || !context) return;
    // The start as the selection path has it, centred or not, so that the outline shows what
    // will be selected and stays inside the area marked for redisplay.
    plat::Ref<plat::Path> outline = BTShapeSelectionFeedbackPath(*prototype, selectionShapePrototypePathBounds_,
        effectiveStartPoint(), selectionEndPoint_, imageToViewTransform());
    if (outline) BTDrawShapeSelectionFeedback(*context, *outline);
}

plat::Ref<plat::Cursor> BTCreateShapeSelectionTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    // Neither the point nor the modifiers matter: the cursor is the one for a selection about to
    // start.
    return willCreateSelectionCursor();
}

// MARK: - Undo

plat::Value BTCreateShapeSelectionTool::selectionState() const
{
    // Restoring reads the same four names. Prototype and centring option are not part of the
    // state, so an undone rectangle is shown with whatever those are at that time.
    return plat::Value::dict({ { "defined", isSelectionPathDefined_ }, { "initial", initialSelectionPoint_ },
        { "start", selectionStartPoint_ }, { "end", selectionEndPoint_ } });
}

void BTCreateShapeSelectionTool::beginUndoAction()
{
    // The base class opens the action first, so that the registration below falls inside it.
    // Callers must come here before they change the rectangle, because the state is read now.
    BTTool::beginUndoAction();
    // The creation is one undo step: it brings back the rectangle from before it.
    plat::UndoManager* undo
        = delegate() ? delegate()->undoManagerForToolCategory(this, BTSelectionUndoCategory) : nullptr;
    if (undo)
        registerUndoInManagerCategoryWithTargetSelectorObject(
            undo, BTSelectionUndoCategory, this, plat::Sel(kRestoreSelection), selectionState());
}

void BTCreateShapeSelectionTool::BTCreateShapeSelectionTool_restoreSelection(const plat::Value& state)
{
    if (!state.isDictionary()) return;
    plat::UndoManager* undo
        = delegate() ? delegate()->undoManagerForToolCategory(this, BTSelectionUndoCategory) : nullptr;
    // Registers the state that is about to be replaced, so that undoing can itself be reversed. It
    // has to come before the fields are overwritten.
    if (undo)
        registerUndoInManagerCategoryWithTargetSelectorObject(
            undo, BTSelectionUndoCategory, this, plat::Sel(kRestoreSelection), selectionState());
    // The notices surround the change and are nested: path and start point are announced, then
    // reported as done in the opposite order.
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionPathKey);
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionStartPointKey);
    // Marks the rectangle being left; the second marking below covers the one brought back. Either
    // is skipped if its rectangle is undefined.
    if (isSelectionPathDefined_ && subtoolCollects()) BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded();
    isSelectionPathDefined_ = state["defined"].asBool();
    initialSelectionPoint_ = state["initial"].asPoint();
    selectionStartPoint_ = state["start"].asPoint();
    selectionEndPoint_ = state["end"].asPoint();
    if (isSelectionPathDefined_ && subtoolCollects()) BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded();
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionStartPointKey);
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionPathKey);
}

void BTCreateShapeSelectionTool::selectAllArea(plat::Object* sender)
{
    // The action is opened around the subtool's call, so that the change it causes here belongs to
    // one step with its own name.
    beginUndoAction();
    pointsCreationTool_->selectAllArea(sender);
    endUndoActionWithName(std::string("Create All Area Shape Selection"));
}

void BTCreateShapeSelectionTool::tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key)
{
    // A tool without a host stays silent, so callers need no test of their own.
    if (delegate()) (delegate()->*notice)(this, key);
}

// MARK: - From points to the rectangle

void BTCreateShapeSelectionTool::takeRectangleFromPoints()
{
    // With an old rectangle present, a first press leaves fewer than two points: the undo action
    // opens and the rectangle is cleared. The drag then brings two points, finds the creation
    // already open and only sets the corners. Without an old rectangle, the action opens at the
    // first pair of points.
    plat::Ref<BTPointsContainer> points = pointsCreationTool_->pointsArray();
    if (points->count() == 2) {
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionPathKey);
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionStartPointKey);
        // Runs again for every drag step, but the undo action may be opened only once per
        // creation. It comes before the corners are written, so that the saved state is the
        // earlier one.
        if (!isSelectionPathBeingCreated_) {
            beginUndoAction();
            isSelectionPathBeingCreated_ = true;
        }
        bool collects = subtoolCollects();
        // Marks the old outline with the old corners, which are overwritten next.
        if (isSelectionPathDefined_ && collects) BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded();
        // Kept apart from the corners because this untouched point is the one the host reads as
        // the start point output.
        initialSelectionPoint_ = points->pointAtIndex(0);
        plat::View* v = view();
        // The two conversions are each other's inverse: image to view to window, and back. Without
        // a view both stop at view coordinates, so they still match.
        auto toWindow = [this, v](plat::Point p) {
            p = convertImagePointToViewPoint(p);
            return v ? v->convertPointToView(p, nullptr) : p;
        };
        auto toImage = [this, v](plat::Point p) {
            return convertViewPointToImagePoint(v ? v->convertPointFromView(p, nullptr) : p);
        };
        BTShapeSelectionCorners(points->pointAtIndex(0), points->pointAtIndex(1), toWindow, toImage,
            &selectionStartPoint_, &selectionEndPoint_);
        isSelectionPathDefined_ = true;
        if (collects) BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded();
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionStartPointKey);
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionPathKey);
        // The start point is declared final with each pair of points, while the path becomes final
        // only when the subtool finalizes its points array.
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kSelectionStartPointKey);
    } else if (points->count() < 2 && !isSelectionPathBeingCreated_ && isSelectionPathDefined_) {
        // A new press clears the old rectangle inside the new creation's undo step.
        tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionPathKey);
        // Opened while the rectangle is still defined, so that undo can bring it back.
        beginUndoAction();
        isSelectionPathDefined_ = false;
        tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionPathKey);
        // Tells the two-point branch that the undo action is already open.
        isSelectionPathBeingCreated_ = true;
    }
}

// MARK: - Host of the points subtool

plat::Object* BTCreateShapeSelectionTool::layoutGuidingContextForTool(BTTool* tool)
{
    // Questions from the subtool are passed to the host in this tool's name; a tool that is not
    // the current subtool gets null.
    return isCurrentSubtool(tool) && delegate() ? delegate()->layoutGuidingContextForTool(this) : nullptr;
}

BTMouseTracker* BTCreateShapeSelectionTool::mouseTrackingDelegateForTool(BTTool* tool)
{
    // Puts this tool between the subtool and the real observer, so that it sees the modifier flags
    // and can pass the events on.
    return isCurrentSubtool(tool) ? this : nullptr;
}

BTImageViewTransformer* BTCreateShapeSelectionTool::imageViewTransformerForTool(BTTool* tool)
{
    return isCurrentSubtool(tool) && delegate() ? delegate()->imageViewTransformerForTool(this) : nullptr;
}

// The subtool registers no undo of its own.
plat::UndoManager* BTCreateShapeSelectionTool::toolWillSetUndoActionName(BTTool*, const std::string&)
{
    return nullptr;
}
void BTCreateShapeSelectionTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&)
{
}
plat::UndoManager* BTCreateShapeSelectionTool::undoManagerForToolCategory(BTTool*, const std::string&)
{
    return nullptr;
}

bool BTCreateShapeSelectionTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    if (!isCurrentSubtool(tool)) return false;
    // Translates the subtool's collecting stage into this tool's creating stage; other names, the
    // empty one included, pass unchanged.
    auto rename
        = [](const std::string& s) { return s == BTCollectingPointsToolStage ? BTCreatingSelectionToolStage : s; };
    // Holds the tool during the host's call, which may drop the last other reference; a member is
    // still written afterwards.
    plat::Ref<BTCreateShapeSelectionTool> self(this);
    bool answer = delegate()
        && delegate()->toolDidFinalizeStageWithEventNextStage(this, rename(stage), event, rename(nextStage));
    // Back to waiting: the host took the path at the finalize notice, which came first.
    if (nextStage.empty()) isSelectionPathDefined_ = false;
    return answer;
}

// Nothing to do yet: takeRectangleFromPoints sends this tool's own announcements when the new
// points arrive.
void BTCreateShapeSelectionTool::toolWillUpdateOutputForKey(BTTool*, const std::string&) { }

void BTCreateShapeSelectionTool::toolDidUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    if (isCurrentSubtool(tool) && key == kPointsArrayKey) takeRectangleFromPoints();
}

void BTCreateShapeSelectionTool::toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key)
{
    if (!isCurrentSubtool(tool) || key != kPointsArrayKey) return;
    // No creation is open, so no undo action was begun and none may be ended; the host still hears
    // that the path is final.
    if (!isSelectionPathBeingCreated_) {
        tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kSelectionPathKey);
        return;
    }
    // Cleared before the host is told, so that a selection started from within the notice opens
    // its own creation.
    isSelectionPathBeingCreated_ = false;
    tellHost(&BTToolDelegate::toolDidFinalizeOutputForKey, kSelectionPathKey);
    endUndoActionWithName(std::string("Create Shape Selection"));
}

// The image notices of the subtool are not passed on; this tool takes nothing but points from it.
void BTCreateShapeSelectionTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTCreateShapeSelectionTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTCreateShapeSelectionTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTCreateShapeSelectionTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTCreateShapeSelectionTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTCreateShapeSelectionTool::toolDidEndChangingImageContinuously(BTTool*) { }

void BTCreateShapeSelectionTool::toolDidUpdateCursorWithEvent(BTTool* tool, plat::Event* event)
{
    if (isCurrentSubtool(tool) && delegate()) delegate()->toolDidUpdateCursorWithEvent(this, event);
}

// MARK: - Tracking (as the subtool's observer)

void BTCreateShapeSelectionTool::trackMouseDownInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDownInView(event, view);
    // The modifiers held at the press decide on centring from the first rectangle on; a missing
    // event counts as none held.
    effectiveModifierFlags_ = event ? event->modifierFlags() : 0;
}

void BTCreateShapeSelectionTool::trackMouseDraggedInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    // Dragging does not refresh the modifiers; between presses they change only in
    // trackFlagsChangedInView.
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseDraggedInView(event, view);
}

void BTCreateShapeSelectionTool::trackFlagsChangedInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackFlagsChangedInView(event, view);
    uint64_t flags = event ? event->modifierFlags() : 0;
    // If the rectangle is undefined or the centring stays as it was, the outline does not move, so
    // the flags are stored without notice. Pressing a key that has no part in the centring option
    // ends here.
    if (!isSelectionPathDefined_ || BTModifierOptionIsActive(centeringOption_, flags) == isCentring()) {
        effectiveModifierFlags_ = flags;
        return;
    }
    // Storing the flags is what moves the outline, so the old area is marked and the change
    // announced before it. A host that reads the path in the first notice gets the old shape, and
    // in the second the new one.
    BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded();
    tellHost(&BTToolDelegate::toolWillUpdateOutputForKey, kSelectionPathKey);
    effectiveModifierFlags_ = flags;
    tellHost(&BTToolDelegate::toolDidUpdateOutputForKey, kSelectionPathKey);
    BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded();
}

void BTCreateShapeSelectionTool::trackMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->trackMouseUpInView(event, view);
}

void BTCreateShapeSelectionTool::haltWithMouseUpInView(plat::Event* event, plat::View* view)
{
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate()) observer->haltWithMouseUpInView(event, view);
}

bool BTCreateShapeSelectionTool::trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event)
{
    // A foreign view or a missing observer leaves autoscrolling on; otherwise the observer
    // decides.
    if (!isOwnTrackingView(view)) return true;
    BTMouseTracker* observer = mouseTrackingDelegate();
    return observer ? observer->trackingViewShouldAutoscrollWithMouseEvent(view, event) : true;
}

void BTCreateShapeSelectionTool::trackingViewDidAutoscrollWithMouseEvent(
    plat::View* view, bool scrolled, plat::Event* event)
{
    // Only passed on: the corners do not change here but when the subtool reports new points.
    if (!isOwnTrackingView(view)) return;
    if (BTMouseTracker* observer = mouseTrackingDelegate())
        observer->trackingViewDidAutoscrollWithMouseEvent(view, scrolled, event);
}
