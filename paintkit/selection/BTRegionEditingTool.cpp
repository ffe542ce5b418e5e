// The region-editing tool's life cycle, inputs and outputs, its undo targets and how it hears the
// selection tool: stage ends lift the region or flatten it, transform reports move the floating
// pixels, undo names gain "Image " and the pending "Cut and "/"Copy and " prefix.
#include "paintkit/selection/BTRegionEditingTool.h"

#include "paintkit/core/NSEvent+BTKeyBinding.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace {

// Undo steps find their target by these strings. Each must match a method registered in the class
// table below and take the arguments that method expects.
constexpr const char* kSetImageSelection = "BTRegionEditingTool_setImageSelection:";
constexpr const char* kSetImageSelectionBounds = "BTRegionEditingTool_setImageSelectionBounds:";
constexpr const char* kSetImageToPathTransform = "BTRegionEditingTool_setImageToPathTransform:";
constexpr const char* kChangeImageSelection = "BTRegionEditingTool_changeImageSelection:bounds:imageToPathTransform:";
constexpr const char* kSetImageSelectionAll = "BTRegionEditingTool_setImageSelection:bounds:imageToPathTransform:";
constexpr const char* kClearImageSelection = "BTRegionEditingTool_clearImageSelection";
constexpr const char* kRestoreImage = "BTRegionEditingTool_restoreImageWithRestorator:";
constexpr const char* kUnrestoreImage = "BTRegionEditingTool_unrestoreImageWithRestorator:";

// Wraps a possibly missing object so that undo arguments and key getters carry a plain null value.
plat::Value objectValue(plat::Object* object)
{
    return object ? plat::Value(plat::Ref<plat::Object>(object)) : plat::Value();
}

bool isCursorKey(const std::string& key)
{
    const auto& keys = BTSelectionTool::cursorKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// "defaultWillMoveSelectionCursor" names the default of a cursor key.
bool isCursorDefaultKey(const std::string& key)
{
    // The prefix is seven characters long, so a longer key is needed for the first letter of the
    // remainder to exist. That letter is lowered before the lookup, turning
    // "WillMoveSelectionCursor" into "willMoveSelectionCursor".
    if (key.rfind("default", 0) != 0 || key.size() <= 7) return false;
    std::string cursorKey = key.substr(7);
    cursorKey[0] = char(std::tolower(static_cast<unsigned char>(cursorKey[0])));
    return isCursorKey(cursorKey);
}

} // namespace

// Builds the table through which settings, outputs and actions are reached by name. Setters here
// also turn values of the wrong kind into a default or null before they reach the typed methods.
QUOR_DEFINE_CLASS(BTRegionEditingTool, "BTRegionEditingTool", [](plat::Class& c) {
    using T = BTRegionEditingTool;
    // The getter casts away const because the first read loads the default bindings and stores
    // them.
    c.key<T>(
        "modifySelectionKeyBindings", [](const T& t) { return const_cast<T&>(t).modifySelectionKeyBindings(); },
        [](T& t, const plat::Value& v) { t.setModifySelectionKeyBindings(v); });
    c.key<T>("defaultModifySelectionKeyBindings", [](const T& t) { return t.defaultModifySelectionKeyBindings(); });
    c.key<T>(
        "initialCreateSelectionMode",
        [](const T& t) {
            // The selection tool uses an empty string for no mode. Key access shows that as null,
            // and the setter turns null back into the empty string.
            std::string mode = t.selectionTool()->initialCreateSelectionMode();
            return mode.empty() ? plat::Value() : plat::Value(mode);
        },
        [](T& t, const plat::Value& v) {
            t.selectionTool()->setInitialCreateSelectionMode(v.isString() ? v.asString() : std::string());
        });
    c.key<T>(
        "selectionShapePrototypePath",
        [](const T& t) { return plat::Ref<plat::Path>(t.selectionTool()->selectionShapePrototypePath()); },
        [](T& t, const plat::Value& v) {
            t.selectionTool()->setSelectionShapePrototypePath(v.asObject<plat::Path>());
        });
    // A value that is not a string selects the clear mode, so the stored mode is not left empty by
    // a null.
    c.key<T>(
        "backgroundMode", [](const T& t) { return plat::Value(t.backgroundMode()); },
        [](T& t, const plat::Value& v) { t.setBackgroundMode(v.isString() ? v.asString() : BTClearBackgroundMode); });
    c.key<T>(
        "backgroundColor", [](const T& t) { return objectValue(t.backgroundColor()); },
        [](T& t, const plat::Value& v) { t.setBackgroundColor(v.isObject() ? v.asObject() : nullptr); });
    c.key<T>("selectionTolerance", &T::selectionTolerance, &T::setSelectionTolerance);
    // Settings the selection tool keeps, with its defaults.
    for (const char* key :
        { "alternateProportion", "proportionalModePrimaryForSides", "proportionalModePrimaryForCorners",
            "proportionalModePrimaryForCreation", "lassoSwitchingOption", "magicSwitchingOption" }) {
        // The names are strings captured by value, since the accessors are called long after this
        // loop has ended.
        std::string name = key;
        std::string defaultName = "default" + name;
        // Index 7 is the first letter after "default", so "alternateProportion" becomes
        // "defaultAlternateProportion".
        defaultName[7] = char(std::toupper(static_cast<unsigned char>(defaultName[7])));
        c.key<T>(
            key, [name](const T& t) { return t.selectionTool()->valueForKey(name); },
            [name](T& t, const plat::Value& v) { t.selectionTool()->setValueForKey(v, name); });
        // Defaults get a getter and no setter.
        c.key<T>(
            defaultName.c_str(), [defaultName](const T& t) { return t.selectionTool()->valueForKey(defaultName); });
    }
    c.key<T>(
        BTImageSelectionKey, [](const T& t) { return objectValue(t.imageSelection()); },
        [](T& t, const plat::Value& v) { t.setImageSelection(v.isObject() ? v.asObject() : nullptr); });
    c.key<T>(
        BTImageSelectionBoundsKey, [](const T& t) { return plat::Value(t.imageSelectionBounds()); },
        [](T& t, const plat::Value& v) { t.setImageSelectionBounds(v); });
    // Reading this transform may compute and cache it, hence the cast in the getter.
    c.key<T>(
        BTImageSelectionTransformKey,
        [](const T& t) { return plat::Value(const_cast<T&>(t).imageSelectionTransform()); },
        [](T& t, const plat::Value& v) { t.setImageSelectionTransform(v); });
    c.key<T>(
        BTSelectionPathKey, [](const T& t) { return const_cast<T&>(t).selectionPath(); },
        [](T& t, const plat::Value& v) { t.setSelectionPath(v.asObject<plat::Path>()); });
    c.key<T>(BTSelectionPathTransformKey, &T::selectionPathTransform, &T::setSelectionPathTransform);
    c.key<T>(BTSelectionPathFlippedHorizontallyKey, &T::isSelectionPathFlippedHorizontally,
        [](T& t, const plat::Value& v) { t.setSelectionPathFlippedHorizontally(!v.isNull() && v.asBool()); });
    // The current mode is an output, so it has no setter; the initial mode above is the one to
    // set.
    c.key<T>(BTCurrentCreateSelectionModeKey, [](const T& t) {
        std::string mode = t.currentCreateSelectionMode();
        return mode.empty() ? plat::Value() : plat::Value(mode);
    });

    c.method("finalizeSelection:", &T::finalizeSelection);
    c.method("copyIntoSelection:", &T::copyIntoSelection);
    c.method("stamp:", &T::stamp);
    c.method("delete:", &T::deleteSelection);
    c.method("cut:", &T::cut);
    c.method("copy:", &T::copy);
    c.method("paste:", &T::paste);
    c.method("validateAction_finalizeSelection", &T::validateAction_finalizeSelection);
    c.method("validateAction_copyIntoSelection", &T::validateAction_copyIntoSelection);
    c.method("validateAction_stamp", &T::validateAction_stamp);
    c.method("validateAction_delete", &T::validateAction_delete);
    c.method("validateAction_cut", &T::validateAction_cut);
    c.method("validateAction_copy", &T::validateAction_copy);
    c.method("validateAction_paste", &T::validateAction_paste);
    c.method("draw_BTImageRegionFeedbackLayer_Rect:", &T::draw_BTImageRegionFeedbackLayer_Rect);
    c.method("moveSelectionBy:", &T::moveSelectionBy);
    c.method("rotateSelectionAboutCenterBy:", &T::rotateSelectionAboutCenterBy);
    c.method("scaleSelectionAboutCenterBy:", &T::scaleSelectionAboutCenterBy);
    c.method("flipSelectionVertically", &T::flipSelectionVertically);
    c.method("flipSelectionHorizontally", &T::flipSelectionHorizontally);
    c.method("posttransformSelectionUsingAffineTransform:flippingHorizontally:",
        &T::posttransformSelectionUsingAffineTransformFlippingHorizontally);
    c.method("pretransformSelectionUsingAffineTransform:flippingHorizontally:",
        &T::pretransformSelectionUsingAffineTransformFlippingHorizontally);
    c.method("setSelectionAffineTransform:flippingHorizontally:", &T::setSelectionAffineTransformFlippingHorizontally);
    c.method("setSelectionAffineTransform:flippedHorizontally:", &T::setSelectionAffineTransformFlippedHorizontally);
    // Reached by name from the undo stack.
    c.method(kSetImageSelection, &T::BTRegionEditingTool_setImageSelection);
    // These names have to stay the same as the constants used when undo steps are recorded, or a
    // recorded step finds no method to call.
    c.method(kSetImageSelectionBounds, &T::BTRegionEditingTool_setImageSelectionBounds);
    c.method(kSetImageToPathTransform, &T::BTRegionEditingTool_setImageToPathTransform);
    c.method(kChangeImageSelection, &T::BTRegionEditingTool_changeImageSelectionBoundsImageToPathTransform);
    c.method(kSetImageSelectionAll, &T::BTRegionEditingTool_setImageSelectionBoundsImageToPathTransform);
    c.method(kClearImageSelection, &T::BTRegionEditingTool_clearImageSelection);
    c.method(kRestoreImage, &T::BTRegionEditingTool_restoreImageWithRestorator);
    c.method(kUnrestoreImage, &T::BTRegionEditingTool_unrestoreImageWithRestorator);
})

BTRegionEditingTool::BTRegionEditingTool()
    : selectionTool_(plat::make<BTSelectionTool>())
    , backgroundMode_(BTClearBackgroundMode)
    , imageSelectionBounds_(plat::rectNull())
{
}

plat::Ref<BTCGBitmapLayer> BTRegionEditingTool::BTRegionEditingTool_mutableImageOfSize(plat::Size size)
{
    return BTSelectionBlankImageOfSize(size);
}

// MARK: - Helpers

bool BTRegionEditingTool::isModifyStage() const
{
    // This asks for the selection tool's stage, not currentStage, so an outline whose pixels have
    // not been lifted yet counts as well.
    std::string stage = selectionStage();
    return stage == BTWaitingToModifySelectionToolStage || stage == BTModifyingSelectionToolStage;
}

plat::AffineTransform BTRegionEditingTool::selectionTransform() const
{
    // A null transform means that the outline has not been moved, which is the same as the
    // identity.
    plat::Value transform = selectionTool_->selectionAffineTransform();
    return transform.isNull() ? plat::AffineTransform() : transform.asTransform();
}

// Paired with tellDid around a change of an output: the first call must come while the old value
// is still readable, the second after the new one is stored.
void BTRegionEditingTool::tellWill(const char* key)
{
    if (delegate()) delegate()->toolWillUpdateOutputForKey(this, key);
}

void BTRegionEditingTool::tellDid(const char* key)
{
    if (delegate()) delegate()->toolDidUpdateOutputForKey(this, key);
}

void BTRegionEditingTool::tellStageEnd(
    const std::string& stage, plat::Event* event, const std::string& nextStage, bool* answer)
{
    // With no delegate the answer is false. Callers that do not care about the answer leave the
    // pointer null.
    bool answered = delegate() && delegate()->toolDidFinalizeStageWithEventNextStage(this, stage, event, nextStage);
    if (answer) *answer = answered;
}

// Records a call on this tool as an undo step in the selection category. The arguments carry the
// old state, so callers must build them before they change the field. Without a delegate, manager
// or recorder the change goes ahead and simply cannot be undone.
void BTRegionEditingTool::registerSelectionUndo(const char* selector, std::vector<plat::Value> arguments)
{
    plat::UndoManager* undoManager
        = delegate() ? delegate()->undoManagerForToolCategory(this, BTSelectionUndoCategory) : nullptr;
    if (!undoManager) return;
    plat::Object* recorder
        = prepareUndoInManagerCategoryWithInvocationTarget(undoManager, BTSelectionUndoCategory, this);
    if (!recorder) return;
    plat::Invocation undo(recorder, plat::Sel(selector), std::move(arguments));
    recorder->invoke(undo);
}

// Marks the place where the region is shown for redrawing. A change of pixels, bounds or placement
// needs it twice: before, to erase the old place, and after, to draw the new one.
void BTRegionEditingTool::BTRegionEditingTool_invalidateImageSelection()
{
    if (!imageSelection_ || !view() || !isViewInvalidationEnabled() || plat::rectIsNull(imageSelectionBounds_)) return;
    plat::Rect area = plat::rectApplyTransform(imageSelectionBounds_, imageSelectionTransform());
    // The bounds go through two steps, from where the pixels were lifted to where they are shown
    // in the image, then on to the view. The result is the box around the turned or scaled
    // rectangle.
    area = plat::rectApplyTransform(area, imageToViewTransform());
    if (!plat::rectIsFinite(area)) return;
    view()->setNeedsDisplayInRect(plat::rectIntegral(area));
}

// Close enough to the identity that the pixels land where they were lifted: P and S are inverses
// computed in floating point, so their product is rarely the identity to the last bit.
static bool isNearlyIdentity(const plat::AffineTransform& t)
{
    // The scale terms get the tighter limit because they multiply coordinates: an error of 1e-9 at
    // a coordinate of 1000 shifts a pixel by 1e-6, which is the limit for the translation.
    constexpr double e = 1e-9;
    return std::fabs(t.a - 1) < e && std::fabs(t.b) < e && std::fabs(t.c) < e && std::fabs(t.d - 1) < e
        && std::fabs(t.tx) < 1e-6 && std::fabs(t.ty) < 1e-6;
}

// Decides afresh, each time the outline moves, whether a stamp may restore the snapshot. Dragging
// the region away turns the flag off and bringing it back turns it on again, as long as the
// snapshot is still held.
void BTRegionEditingTool::updateRestoreFlag()
{
    // What matters is where the pixels are shown: P then S. S alone at the identity still shows
    // a region that was lifted under another S somewhere else.
    if (workImageRestorator_)
        shouldRestoreWorkImage_
            = isNearlyIdentity(plat::transformConcat(selectionImageToPathTransform_, selectionTransform()));
}

// MARK: - Inputs

plat::Value BTRegionEditingTool::modifySelectionKeyBindings()
{
    // A separate flag records the first load because null is a legal setting and cannot stand for
    // not loaded yet.
    if (!areModifySelectionKeyBindingsInitialized_) {
        modifySelectionKeyBindings_ = defaultModifySelectionKeyBindings();
        areModifySelectionKeyBindingsInitialized_ = true;
    }
    return modifySelectionKeyBindings_;
}

void BTRegionEditingTool::setModifySelectionKeyBindings(const plat::Value& bindings)
{
    // Anything but a dictionary means no bindings. Setting the flag keeps the next read from
    // replacing that choice with the defaults.
    modifySelectionKeyBindings_ = bindings.isDictionary() ? bindings : plat::Value();
    areModifySelectionKeyBindingsInitialized_ = true;
}

plat::Value BTRegionEditingTool::defaultModifySelectionKeyBindings() const
{
    return keyBindingsResource(className() + ".MS");
}

// The mode and the colour are read when a hole is cut, so changing them does not repaint holes
// that already exist.
void BTRegionEditingTool::setBackgroundMode(const std::string& mode) { backgroundMode_ = mode; }
void BTRegionEditingTool::setBackgroundColor(plat::Object* color) { backgroundColor_ = color; }
double BTRegionEditingTool::selectionTolerance() const { return selectionTool_->tolerance(); }
void BTRegionEditingTool::setSelectionTolerance(double tolerance) { selectionTool_->setTolerance(tolerance); }

void BTRegionEditingTool::setImageSelection(plat::Object* image)
{
    if (image == imageSelection_.get()) return;
    // An image that cannot be drawn through BTCGImage is refused, since both the feedback drawing
    // and the stamp need that interface.
    if (image && !plat::query<BTCGImage>(image)) return;
    plat::Ref<plat::Object> kept(image);
    if (isActive()) {
        // While the tool is active, a region can be set only when there is an outline for it to
        // belong to. An inactive tool just stores the image, with no undo and no redraw.
        if (!isModifyStage()) return;
        BTRegionEditingTool_invalidateImageSelection();
        // The snapshot goes with the pixels that were lifted. Once others float in their place, a
        // stamp has to draw them.
        BTRegionEditingTool_disableWorkImageRestoration();
        registerSelectionUndo(kSetImageSelection, { objectValue(imageSelection_.get()) });
    }
    imageSelection_ = kept;
    if (isActive()) BTRegionEditingTool_invalidateImageSelection();
}

// Setting the bounds also decides whether a region floats: null or empty bounds mean that none
// does. Bounds that are not finite are ignored, as they could be neither drawn nor rounded to
// pixels.
void BTRegionEditingTool::setImageSelectionBounds(const plat::Value& bounds)
{
    plat::Rect rect = bounds.isNull() ? plat::rectNull() : bounds.asRect();
    if (!plat::rectIsNull(rect) && !plat::rectIsFinite(rect)) return;
    if (isActive()) {
        if (!isModifyStage()) return;
        // The old bounds are recorded, and their area marked for redrawing, before the field
        // changes.
        registerSelectionUndo(kSetImageSelectionBounds, { plat::Value(imageSelectionBounds_) });
        BTRegionEditingTool_invalidateImageSelection();
        BTRegionEditingTool_disableWorkImageRestoration();
    }
    imageSelectionBounds_ = rect;
    isSelectionPathPositioned_ = !plat::rectIsEmpty(rect);
    if (isActive()) BTRegionEditingTool_invalidateImageSelection();
}

// Gives the transform from where the pixels were lifted to where they are shown, as P followed by
// S. With P a shift by -10 and S a scale by 2, an x of 15 goes to 5 and then to 10. The product is
// cached, so code that changes P or S must also clear the flag or store a matching value.
plat::AffineTransform BTRegionEditingTool::imageSelectionTransform()
{
    if (!isImageSelectionTransformCalculated_) {
        plat::Value s = selectionTool_->selectionAffineTransform();
        imageSelectionTransform_ = s.isNull() ? selectionImageToPathTransform_
                                              : plat::transformConcat(selectionImageToPathTransform_, s.asTransform());
        isImageSelectionTransformCalculated_ = true;
    }
    return imageSelectionTransform_;
}

void BTRegionEditingTool::setImageSelectionTransform(const plat::Value& transform)
{
    plat::AffineTransform t = transform.isNull() ? plat::AffineTransform() : transform.asTransform();
    // A transform that cannot be inverted would leave the pixels nowhere to come back from.
    if (!BTIsUsableTransform(t)) return;
    if (isActive()) {
        if (!isModifyStage()) return;
        // The undo step keeps P and not the shown transform, because P is what this setter
        // changes; the outline's own transform stays as it is.
        registerSelectionUndo(kSetImageToPathTransform, { plat::Value(selectionImageToPathTransform_) });
        BTRegionEditingTool_invalidateImageSelection();
    }
    imageSelectionTransform_ = t;
    isImageSelectionTransformCalculated_ = true;
    plat::Value s = selectionTool_->selectionAffineTransform();
    // P is solved from the wanted result T, which equals P followed by S, so P is T followed by
    // the inverse of S. For T a shift by 30 and S a shift by 50, P is a shift by -20.
    selectionImageToPathTransform_ = s.isNull() ? t : plat::transformConcat(t, plat::transformInvert(s.asTransform()));
    if (isActive()) BTRegionEditingTool_invalidateImageSelection();
}

plat::Ref<plat::Path> BTRegionEditingTool::selectionPath() { return selectionTool_->selectionPath(); }
void BTRegionEditingTool::setSelectionPath(plat::Path* path) { selectionTool_->setSelectionPath(path); }
plat::Value BTRegionEditingTool::selectionPathTransform() const { return selectionTool_->selectionAffineTransform(); }

void BTRegionEditingTool::setSelectionPathTransform(const plat::Value& transform)
{
    // Null is allowed and means no transform. Any other value must be invertible, because its
    // inverse is needed to work out P.
    if (!transform.isNull() && !BTIsUsableTransform(transform.asTransform())) return;
    // The floating pixels stay where they are on the canvas: P takes up the change of S.
    plat::AffineTransform shown = imageSelectionTransform();
    if (isActive() && isSelectionPathPositioned_) BTRegionEditingTool_invalidateImageSelection();
    selectionTool_->setSelectionAffineTransform(transform);
    // If the pixels are shown unmoved and the new S shifts by 5, P becomes a shift by -5 and the
    // two cancel out.
    selectionImageToPathTransform_
        = transform.isNull() ? shown : plat::transformConcat(shown, plat::transformInvert(transform.asTransform()));
    // The selection tool's report of its new transform marks the cached product as stale. The
    // value read before the change is still right, so it is put back here.
    imageSelectionTransform_ = shown;
    isImageSelectionTransformCalculated_ = true;
    if (isActive()) BTRegionEditingTool_invalidateImageSelection();
}

bool BTRegionEditingTool::isSelectionPathFlippedHorizontally() const
{
    return selectionTool_->isSelectionFlippedHorizontally();
}
void BTRegionEditingTool::setSelectionPathFlippedHorizontally(bool flag)
{
    selectionTool_->setSelectionFlippedHorizontally(flag);
}
std::string BTRegionEditingTool::currentCreateSelectionMode() const
{
    return selectionTool_->currentCreateSelectionMode();
}

// Lists the keys a host may set, after those of the base class. The current creation mode is
// missing because it is an output.
std::vector<std::string> BTRegionEditingTool::inputKeys() const
{
    auto keys = BTTool::inputKeys();
    keys.insert(keys.end(),
        { "modifySelectionKeyBindings", "initialCreateSelectionMode", "selectionShapePrototypePath", "backgroundMode",
            "backgroundColor", "selectionTolerance", "alternateProportion", "proportionalModePrimaryForSides",
            "proportionalModePrimaryForCorners", BTImageSelectionKey, BTImageSelectionBoundsKey,
            BTImageSelectionTransformKey, BTSelectionPathKey, BTSelectionPathTransformKey,
            BTSelectionPathFlippedHorizontallyKey });
    // The cursor keys come from the selection tool's own list, so keys added there appear here as
    // well.
    const auto& cursors = BTSelectionTool::cursorKeys();
    keys.insert(keys.end(), cursors.begin(), cursors.end());
    return keys;
}

std::vector<std::string> BTRegionEditingTool::outputKeys() const
{
    auto keys = BTTool::outputKeys();
    keys.insert(keys.end(),
        { BTCurrentCreateSelectionModeKey, BTImageSelectionKey, BTImageSelectionBoundsKey, BTImageSelectionTransformKey,
            BTSelectionPathKey, BTSelectionPathTransformKey, BTSelectionPathFlippedHorizontallyKey });
    return keys;
}

// Cursor keys are not in the class table, so key access ends up here and is passed to the
// selection tool. Their defaults can be read this way too.
plat::Value BTRegionEditingTool::valueForUndefinedKey(const std::string& key) const
{
    if (isCursorKey(key) || isCursorDefaultKey(key)) return selectionTool_->valueForKey(key);
    return BTTool::valueForUndefinedKey(key);
}

void BTRegionEditingTool::setValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    // Only the cursor keys themselves can be set; the name of a default goes on to the base class
    // like any other unknown key.
    if (isCursorKey(key)) {
        selectionTool_->setValueForKey(value, key);
        return;
    }
    BTTool::setValueForUndefinedKey(value, key);
}

// MARK: - Transform commands

void BTRegionEditingTool::moveSelectionBy(plat::Size delta) { selectionTool_->moveSelectionBy(delta); }
// The transform commands act on the outline alone. Floating pixels follow because the selection
// tool reports its new transform back, and that report clears the cached product and redraws the
// region.
void BTRegionEditingTool::rotateSelectionAboutCenterBy(double radians)
{
    selectionTool_->rotateSelectionAboutCenterBy(radians);
}
void BTRegionEditingTool::scaleSelectionAboutCenterBy(plat::Size factors)
{
    selectionTool_->scaleSelectionAboutCenterBy(factors);
}
void BTRegionEditingTool::flipSelectionVertically() { selectionTool_->flipSelectionVertically(); }
void BTRegionEditingTool::flipSelectionHorizontally() { selectionTool_->flipSelectionHorizontally(); }
void BTRegionEditingTool::posttransformSelectionUsingAffineTransformFlippingHorizontally(
    const plat::AffineTransform& transform, bool flipping)
{
    selectionTool_->posttransformSelectionUsingAffineTransformFlippingHorizontally(transform, flipping);
}
void BTRegionEditingTool::pretransformSelectionUsingAffineTransformFlippingHorizontally(
    const plat::AffineTransform& transform, bool flipping)
{
    selectionTool_->pretransformSelectionUsingAffineTransformFlippingHorizontally(transform, flipping);
}
void BTRegionEditingTool::setSelectionAffineTransformFlippingHorizontally(
    const plat::AffineTransform& transform, bool flipping)
{
    selectionTool_->setSelectionAffineTransformFlippingHorizontally(transform, flipping);
}
void BTRegionEditingTool::setSelectionAffineTransformFlippedHorizontally(
    const plat::AffineTransform& transform, bool flipped)
{
    selectionTool_->setSelectionAffineTransformFlippedHorizontally(transform, flipped);
}

// MARK: - Tool

bool BTRegionEditingTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A tool that is already active keeps its present delegate and view; the new ones are ignored.
    if (isActive()) return true;
    if (!BTTool::activateWithDelegateInView(delegate, view)) return false;
    // The subtool is set before it is activated, because reports from a tool that is not the
    // current subtool are dropped.
    setCurrentSubtool(selectionTool_.get());
    if (!selectionTool_->activateWithDelegateInView(this, view)) {
        setCurrentSubtool(nullptr);
        // Only the base class was activated, so only its part is undone. This class's own
        // performDeactivate would also try to stamp a region and shut down the selection tool.
        BTTool::performDeactivate();
        return false;
    }
    if (selectionTool_->currentCreateSelectionMode().empty()) {
        // Without creation the outline comes from outside and the region with it.
        isSelectionPathPositioned_ = true;
    } else {
        // Creation starts with no region, so whatever was set or left from earlier use is dropped.
        // P and the cached product are reset together to keep them in step.
        imageSelection_ = nullptr;
        imageSelectionBounds_ = plat::rectNull();
        selectionImageToPathTransform_ = plat::AffineTransform();
        imageSelectionTransform_ = plat::AffineTransform();
        isImageSelectionTransformCalculated_ = true;
        isSelectionPathPositioned_ = false;
    }
    return true;
}

// Ends the tool without losing floating pixels. They are stamped first, while the delegate, the
// work image and the outline's transform are still there, and the selection tool and the base
// class are shut down afterwards.
void BTRegionEditingTool::performDeactivate()
{
    if (isModifyStage() && isSelectionPathPositioned_) {
        beginUndoAction();
        BTRegionEditingTool_paste();
        BTRegionEditingTool_disableWorkImageRestoration();
        endUndoActionWithName(std::string("Flatten Image Selection"));
    }
    selectionTool_->deactivate();
    setCurrentSubtool(nullptr);
    // A prefix left waiting for an undo name must not turn up in the first action after the next
    // activation.
    selectionPathPositioningUndoActionNamePrefix_.clear();
    BTTool::performDeactivate();
}

// Reports the selection tool's stage with one difference: an outline at rest whose pixels are
// still in the image gets a stage of its own. Hosts can thus tell an outline from a floating
// region.
std::string BTRegionEditingTool::currentStage() const
{
    if (!currentSubtool()) return BTWaitingToolStage;
    std::string stage = selectionStage();
    if (stage == BTWaitingToModifySelectionToolStage && !isSelectionPathPositioned_)
        return BTWaitingToPositionSelectionPathToolStage;
    return stage;
}

plat::Value BTRegionEditingTool::keyBindings()
{
    // The tool's own bindings depend on whether an outline exists, and the selection tool's
    // bindings are merged into them either way.
    plat::Value own = isModifyStage() ? modifySelectionKeyBindings() : generalKeyBindings();
    return BT_mergeKeyBindingDictionaryIntoDictionary(own, selectionTool_->keyBindings());
}

// The region shows once an outline exists, under the outline and its handles.
std::vector<std::string> BTRegionEditingTool::activeFeedbackLayersForDrawing()
{
    // Without a subtool the tool is not running and there is nothing to draw.
    if (!currentSubtool()) return {};
    std::vector<std::string> layers;
    std::string stage = selectionStage();
    // While waiting or creating there is no finished outline, so the region layer is left out.
    if (stage != BTWaitingToolStage && stage != BTCreatingSelectionToolStage)
        layers.push_back(BTImageRegionFeedbackLayer);
    auto subtoolLayers = selectionTool_->activeFeedbackLayersForDrawing();
    layers.insert(layers.end(), subtoolLayers.begin(), subtoolLayers.end());
    return layers;
}

std::set<std::string> BTRegionEditingTool::activeFeedbackLayers()
{
    if (!currentSubtool()) return {};
    // A set has no drawing order, so here the region layer can simply be added to the subtool's
    // layers.
    std::set<std::string> layers = selectionTool_->activeFeedbackLayers();
    std::string stage = selectionStage();
    if (stage != BTWaitingToolStage && stage != BTCreatingSelectionToolStage) layers.insert(BTImageRegionFeedbackLayer);
    return layers;
}

bool BTRegionEditingTool::isFeedbackLayerActive(const std::string& layer)
{
    // The region layer is answered here because the selection tool does not know it. Questions
    // about other layers are passed on.
    if (layer == BTImageRegionFeedbackLayer) return currentSubtool() && isModifyStage();
    return selectionTool_->isFeedbackLayerActive(layer);
}

// Draws the whole region whatever rectangle is asked for. A missing image or context draws
// nothing.
void BTRegionEditingTool::draw_BTImageRegionFeedbackLayer_Rect(const plat::Rect&)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    auto* image = plat::query<BTCGImage>(imageSelection_.get());
    if (!image || !context) return;
    context->saveGState();
    // The bounds are in image coordinates, so the context first takes the region to its shown
    // place and then to the view. Saving and restoring the state keeps this from affecting later
    // layers.
    context->concatCTM(plat::transformConcat(imageSelectionTransform(), imageToViewTransform()));
    image->drawInCGContextInRect(*context, imageSelectionBounds_);
    context->restoreGState();
}

std::set<std::string> BTRegionEditingTool::allUndoCategories() const
{
    // Pixel edits and selection changes are recorded under separate categories, so a host can give
    // them different managers or remove one kind alone.
    return { BTToolWorkImageUndoCategory, BTSelectionUndoCategory };
}

void BTRegionEditingTool::removeAllUndoActionsFromManager(plat::UndoManager* undoManager)
{
    // The selection tool records undo steps of its own, so both tools have to be cleaned out.
    selectionTool_->removeAllUndoActionsFromManager(undoManager);
    BTTool::removeAllUndoActionsFromManager(undoManager);
}

void BTRegionEditingTool::removeAllUndoActionsFromManagerCategory(
    plat::UndoManager* undoManager, const std::string& category)
{
    selectionTool_->removeAllUndoActionsFromManagerCategory(undoManager, category);
    BTTool::removeAllUndoActionsFromManagerCategory(undoManager, category);
}

std::vector<const plat::Protocol*> BTRegionEditingTool::requiredImageProtocols() const
{
    // Lifting and stamping read the work image through BTCGImage. Editing in place is not
    // required, as the pixel code makes a new image when it is lacking.
    return { &BTCGImage::protocol() };
}

void BTRegionEditingTool::changeWorkImageTo(plat::Object* image)
{
    // The snapshot was taken from the image being replaced and must not be restored into another
    // one.
    BTRegionEditingTool_disableWorkImageRestoration();
    BTTool::changeWorkImageTo(image);
    (void)selectionTool_->setWorkImage(image);
}

void BTRegionEditingTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard)
{
    BTTool::changeWorkPasteboardTo(pasteboard);
    // The base class changes first and the selection tool then gets the same value, so that both
    // work with the same surroundings. The reference context and the invalidation switch below
    // follow the same pattern.
    selectionTool_->setWorkPasteboard(pasteboard);
}

void BTRegionEditingTool::changeReferenceCGContextTo(plat::GraphicsContext* context)
{
    BTTool::changeReferenceCGContextTo(context);
    selectionTool_->setReferenceCGContext(context);
}

void BTRegionEditingTool::changeViewInvalidationEnabledTo(bool flag)
{
    BTTool::changeViewInvalidationEnabledTo(flag);
    selectionTool_->setViewInvalidationEnabled(flag);
}

// MARK: - Undo targets

void BTRegionEditingTool::BTRegionEditingTool_setImageSelection(plat::Object* image)
{
    // The reference keeps the incoming image alive while the delegate is told and the old image is
    // let go.
    plat::Ref<plat::Object> kept(image);
    // The step recorded here calls this same method with the present image. When undo runs it, the
    // recording becomes the redo step.
    registerSelectionUndo(kSetImageSelection, { objectValue(imageSelection_.get()) });
    BTRegionEditingTool_invalidateImageSelection();
    tellWill(BTImageSelectionKey);
    imageSelection_ = kept;
    tellDid(BTImageSelectionKey);
    if (isSelectionPathPositioned_) BTRegionEditingTool_invalidateImageSelection();
}

void BTRegionEditingTool::BTRegionEditingTool_setImageSelectionBounds(const plat::Rect& bounds)
{
    // The inverse is recorded before the equality check, so even a call that changes nothing has
    // its counterpart on the stack.
    registerSelectionUndo(kSetImageSelectionBounds, { plat::Value(imageSelectionBounds_) });
    if (plat::rectEqualToRect(bounds, imageSelectionBounds_)) return;
    BTRegionEditingTool_invalidateImageSelection();
    tellWill(BTImageSelectionBoundsKey);
    imageSelectionBounds_ = bounds;
    // Whether a region floats follows from the bounds, as in the public setter, so undo brings
    // that state back together with them.
    isSelectionPathPositioned_ = !plat::rectIsEmpty(bounds);
    tellDid(BTImageSelectionBoundsKey);
    BTRegionEditingTool_invalidateImageSelection();
}

void BTRegionEditingTool::BTRegionEditingTool_setImageToPathTransform(const plat::AffineTransform& transform)
{
    registerSelectionUndo(kSetImageToPathTransform, { plat::Value(selectionImageToPathTransform_) });
    if (isSelectionPathPositioned_ && transform == selectionImageToPathTransform_) return;
    BTRegionEditingTool_invalidateImageSelection();
    bool wasCalculated = isImageSelectionTransformCalculated_;
    // The host is told of a change only if the product was computed. The flag is read into a local
    // because it is cleared in between, and both calls must go by the same answer.
    if (wasCalculated) tellWill(BTImageSelectionTransformKey);
    selectionImageToPathTransform_ = transform;
    // P alone has changed, so the product is left to be worked out on the next read, with the S of
    // that moment.
    isImageSelectionTransformCalculated_ = false;
    if (wasCalculated) tellDid(BTImageSelectionTransformKey);
    BTRegionEditingTool_invalidateImageSelection();
}

// The common part of two undo targets. It reports only the outputs that really differ and records
// no undo, because its callers need different inverses. They also do the final redraw, once the
// floating state is settled.
void BTRegionEditingTool::updateImageSelectionBoundsImageToPathTransform(
    plat::Object* image, const plat::Rect& bounds, const plat::AffineTransform& transform)
{
    plat::Ref<plat::Object> kept(image);
    BTRegionEditingTool_invalidateImageSelection();
    if (!plat::rectEqualToRect(bounds, imageSelectionBounds_)) {
        tellWill(BTImageSelectionBoundsKey);
        imageSelectionBounds_ = bounds;
        tellDid(BTImageSelectionBoundsKey);
    }
    if (!(isSelectionPathPositioned_ && transform == selectionImageToPathTransform_)) {
        bool wasCalculated = isImageSelectionTransformCalculated_;
        if (wasCalculated) tellWill(BTImageSelectionTransformKey);
        selectionImageToPathTransform_ = transform;
        isImageSelectionTransformCalculated_ = false;
        if (wasCalculated) tellDid(BTImageSelectionTransformKey);
    }
    if (kept.get() != imageSelection_.get()) {
        tellWill(BTImageSelectionKey);
        imageSelection_ = kept;
        tellDid(BTImageSelectionKey);
    }
}

void BTRegionEditingTool::BTRegionEditingTool_changeImageSelectionBoundsImageToPathTransform(
    plat::Object* image, const plat::Rect& bounds, const plat::AffineTransform& transform)
{
    // Swapping one region for another is its own inverse: the step holds the present pixels,
    // bounds and P, and undoing it swaps them back.
    registerSelectionUndo(kChangeImageSelection,
        { objectValue(imageSelection_.get()), plat::Value(imageSelectionBounds_),
            plat::Value(selectionImageToPathTransform_) });
    updateImageSelectionBoundsImageToPathTransform(image, bounds, transform);
    BTRegionEditingTool_invalidateImageSelection();
}

void BTRegionEditingTool::BTRegionEditingTool_setImageSelectionBoundsImageToPathTransform(
    plat::Object* image, const plat::Rect& bounds, const plat::AffineTransform& transform)
{
    // This brings a region back where none floated, so its inverse is the clear. The clear in turn
    // records this method, and undo and redo alternate between the two.
    registerSelectionUndo(kClearImageSelection, {});
    updateImageSelectionBoundsImageToPathTransform(image, bounds, transform);
    // Set after the update so that P is stored even if it equals the old one, and before the
    // redraw that shows the region.
    isSelectionPathPositioned_ = true;
    BTRegionEditingTool_invalidateImageSelection();
}

void BTRegionEditingTool::BTRegionEditingTool_clearImageSelection()
{
    // All three parts are recorded together before they are dropped, since each is needed to show
    // the region again.
    registerSelectionUndo(kSetImageSelectionAll,
        { objectValue(imageSelection_.get()), plat::Value(imageSelectionBounds_),
            plat::Value(selectionImageToPathTransform_) });
    BTRegionEditingTool_invalidateImageSelection();
    if (!plat::rectIsEmpty(imageSelectionBounds_)) {
        tellWill(BTImageSelectionBoundsKey);
        imageSelectionBounds_ = plat::rectNull();
        tellDid(BTImageSelectionBoundsKey);
    }
    if (!plat::transformIsIdentity(selectionImageToPathTransform_)) {
        bool wasCalculated = isImageSelectionTransformCalculated_;
        if (wasCalculated) tellWill(BTImageSelectionTransformKey);
        selectionImageToPathTransform_ = plat::AffineTransform();
        imageSelectionTransform_ = plat::AffineTransform();
        isImageSelectionTransformCalculated_ = true;
        if (wasCalculated) tellDid(BTImageSelectionTransformKey);
    }
    if (imageSelection_) {
        tellWill(BTImageSelectionKey);
        imageSelection_ = nullptr;
        tellDid(BTImageSelectionKey);
    }
    // The outline stays; only its pixels are gone. From here on, the stage of an outline at rest
    // is that of one still to be positioned.
    isSelectionPathPositioned_ = false;
}

void BTRegionEditingTool::BTRegionEditingTool_restoreImageWithRestorator(
    BTRegionEditingTool_BTImageRestorator* restorator)
{
    // A step that carries no restorator does nothing.
    if (restorator) restorator->restoreWorkImageForTool(this);
}

void BTRegionEditingTool::BTRegionEditingTool_unrestoreImageWithRestorator(
    BTRegionEditingTool_BTImageRestorator* restorator)
{
    if (restorator) restorator->unrestoreWorkImageForTool(this);
}

// MARK: - Host of the selection tool

BTMouseTracker* BTRegionEditingTool::mouseTrackingDelegateForTool(BTTool*) { return nullptr; }

// Takes over naming undo actions from the selection tool, adapting the name and setting it through
// this tool. The answer is null on every path.
plat::UndoManager* BTRegionEditingTool::toolWillSetUndoActionName(BTTool* tool, const std::string& name)
{
    if (!tool || tool != currentSubtool()) return nullptr;
    // This tool names the removal itself, at the stage end.
    if (name == "Remove Selection") return nullptr;
    std::string renamed = name;
    size_t at = renamed.find("Selection");
    // The name is changed only when a region floats. With the prefix "Cut and ", "Move Selection"
    // becomes "Move Image Selection" and then "Cut and Move Image Selection". The inner word goes
    // in first, because adding the prefix first would shift the position just found.
    if (isSelectionPathPositioned_ && at != std::string::npos) {
        renamed.insert(at, "Image ");
        renamed.insert(0, selectionPathPositioningUndoActionNamePrefix_);
    }
    // The prefix belongs to one action, so it is dropped even when the name did not use it.
    selectionPathPositioningUndoActionNamePrefix_.clear();
    setUndoActionName(renamed);
    return nullptr;
}

// Turns the selection tool's stage changes into this tool's own and does the pixel work they call
// for. A finished outline is only reported, the start of a drag lifts the region or leaves a copy,
// and an empty next stage ends the selection.
bool BTRegionEditingTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    if (!tool || tool != currentSubtool()) return false;
    // The delegate is called several times below and may let go of the tool or the event, so both
    // are held until the method returns.
    plat::Ref<BTRegionEditingTool> keep(this);
    plat::Ref<plat::Event> keptEvent(event);
    // A prefix from an earlier drag that never set a name must not reach the next action.
    selectionPathPositioningUndoActionNamePrefix_.clear();
    bool answer = false;
    bool fromCreation = stage == BTWaitingToolStage || stage == BTCreatingSelectionToolStage;
    bool toModification
        = nextStage == BTWaitingToModifySelectionToolStage || nextStage == BTModifyingSelectionToolStage;
    if (!nextStage.empty() && fromCreation && toModification) {
        // A selection was just made: its pixels are still in the image.
        tellStageEnd(stage, event,
            nextStage == BTWaitingToModifySelectionToolStage ? BTWaitingToPositionSelectionPathToolStage : nextStage,
            &answer);
        return answer;
    }
    if (stage == BTWaitingToModifySelectionToolStage && nextStage == BTModifyingSelectionToolStage) {
        bool wasPositioned = isSelectionPathPositioned_;
        // The delegate hears of the stage end before the pixels are touched, and under the stage
        // name that currentStage gave it.
        tellStageEnd(wasPositioned ? stage : BTWaitingToPositionSelectionPathToolStage, event, nextStage, &answer);
        bool option = event && (event->modifierFlags() & BTOptionModifierFlag) != 0;
        if (!wasPositioned) {
            // With Option held the image keeps its pixels; otherwise a hole is cut. The lift is
            // put off until now, so an outline that is drawn and never dragged leaves the image
            // alone.
            BTRegionEditingTool_finalizeSelectionWithCopyingDeletion(true, !option);
            // The lift and the drag make one action for the user, so the name the selection tool
            // gives the drag gets this prefix.
            selectionPathPositioningUndoActionNamePrefix_ = option ? "Copy and " : "Cut and ";
        } else if (option) {
            // The drag leaves a copy behind.
            BTRegionEditingTool_paste();
            // The pixels just left behind must stay. With the snapshot gone, the next stamp adds
            // the region at its new place instead of restoring the image.
            BTRegionEditingTool_disableWorkImageRestoration();
        }
        return answer;
    }
    if (!nextStage.empty()) {
        tellStageEnd(stage, event, nextStage, &answer);
        return answer;
    }

    // The selection ends.
    if (delegate()) {
        // These outputs have reached their final values. The delegate is told before the region is
        // stamped and cleared, while they can still be read.
        delegate()->toolDidFinalizeOutputForKey(this, BTSelectionPathKey);
        delegate()->toolDidFinalizeOutputForKey(this, BTImageSelectionBoundsKey);
        delegate()->toolDidFinalizeOutputForKey(this, BTImageSelectionKey);
    }
    std::string ending = stage;
    if (isSelectionPathPositioned_) {
        // The pixels go into the image before the stage end is reported, so the delegate finds the
        // finished image when it reacts.
        beginUndoAction();
        BTRegionEditingTool_invalidateImageSelection();
        BTRegionEditingTool_paste();
        BTRegionEditingTool_disableWorkImageRestoration();
        endUndoActionWithName(std::string("Flatten Image Selection"));
    } else {
        setUndoActionName("Remove Selection");
        // The delegate knew this stage under its other name, so the end is reported under that
        // name too.
        if (ending == BTWaitingToModifySelectionToolStage) ending = BTWaitingToPositionSelectionPathToolStage;
    }
    tellStageEnd(ending, event, "", &answer);
    // The delegate may have deactivated the tool in reply, so the subtool is checked again. The
    // region is cleared last, because the stamp above still needed its pixels and placement.
    if (currentSubtool() && isSelectionPathPositioned_) BTRegionEditingTool_clearImageSelection();
    return answer;
}

// Passes the selection tool's coming changes on under this tool's key names. A new outline
// transform also moves a floating region, so the old place is marked for redrawing now, while the
// old transform still holds.
void BTRegionEditingTool::toolWillUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    if (!tool || tool != currentSubtool()) return;
    if (key == BTSelectionPathKey || key == BTCurrentCreateSelectionModeKey) {
        tellWill(key.c_str());
    } else if (key == BTSelectionFlippedHorizontallyKey) {
        tellWill(BTSelectionPathFlippedHorizontallyKey);
    } else if (key == BTSelectionAffineTransformKey) {
        tellWill(BTSelectionPathTransformKey);
        if (isSelectionPathPositioned_) {
            if (isImageSelectionTransformCalculated_) tellWill(BTImageSelectionTransformKey);
            BTRegionEditingTool_invalidateImageSelection();
        }
    }
}

// The second half of the pair. Before the region is lifted, a moved outline takes no pixels along,
// so just the path's own transform is reported.
void BTRegionEditingTool::toolDidUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    if (!tool || tool != currentSubtool()) return;
    if (key == BTSelectionPathKey || key == BTCurrentCreateSelectionModeKey) {
        tellDid(key.c_str());
    } else if (key == BTSelectionFlippedHorizontallyKey) {
        tellDid(BTSelectionPathFlippedHorizontallyKey);
    } else if (key == BTSelectionAffineTransformKey) {
        tellDid(BTSelectionPathTransformKey);
        if (isSelectionPathPositioned_) {
            bool wasCalculated = isImageSelectionTransformCalculated_;
            // The cached product must be dropped before the redraw, which would otherwise mark the
            // old place a second time and miss the new one.
            isImageSelectionTransformCalculated_ = false;
            if (wasCalculated) tellDid(BTImageSelectionTransformKey);
            BTRegionEditingTool_invalidateImageSelection();
            // The outline may have moved away from the lifting place or back to it, so the choice
            // between restoring and drawing is made again.
            updateRestoreFlag();
        }
    }
}

void BTRegionEditingTool::toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key)
{
    if (!tool || tool != currentSubtool() || !delegate()) return;
    // One transform of the outline settles two outputs of this tool, the path's placement and the
    // pixels' placement.
    if (key == BTSelectionAffineTransformKey) {
        delegate()->toolDidFinalizeOutputForKey(this, BTSelectionPathTransformKey);
        delegate()->toolDidFinalizeOutputForKey(this, BTImageSelectionTransformKey);
    } else if (key == BTSelectionFlippedHorizontallyKey) {
        delegate()->toolDidFinalizeOutputForKey(this, BTSelectionPathFlippedHorizontallyKey);
    } else if (key == BTCurrentCreateSelectionModeKey) {
        // The path itself is not passed on here, as this tool reports it as final when the
        // selection ends.
        delegate()->toolDidFinalizeOutputForKey(this, key);
    }
}

// The selection tool does not paint.
void BTRegionEditingTool::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }
// These hooks stay empty because the pixel changes of this tool are reported by its own editing
// code, not through the subtool.
void BTRegionEditingTool::toolDidChangeImageInRect(BTTool*, const plat::Rect&) { }
void BTRegionEditingTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTRegionEditingTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) { }
void BTRegionEditingTool::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTRegionEditingTool::toolDidEndChangingImageContinuously(BTTool*) { }
