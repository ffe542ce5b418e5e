/*
 * Stands between a painting tool and a card's editable picture. Activation fixes the card, hands
 * the tool a picture to work on and makes this object its delegate; from then on the tool's change
 * notices are turned into the card's begin and end edit calls. Two flags remember which brackets
 * are open, so that they can be closed if the tool stops midway. The same object converts between
 * picture and view coordinates, from the card's current rectangle and the view's zoom. Notices
 * that open or close brackets count only when they come from the current tool.
 */
#include "deckcore/editor/KXBaseBitmapTool.h"

#include "deckcore/canvas/KXCardView.h"
#include "deckcore/editor/KXBaseBitmapToolCanvasLayer.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXEditableImageAttributes.h"
#include "paintkit/core/BTImage.h"
#include "paintkit/core/BTTool.h"
#include "platform/graphics/Geometry.h"

#include <cmath>

// An instance made through this factory has no card view, so activateTool finds no card and
// refuses its tools. Use create() for a working controller.
QUOR_DEFINE_CLASS(KXBaseBitmapTool, "KXBaseBitmapTool",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXBaseBitmapTool(); }); })

plat::Ref<KXBaseBitmapTool> KXBaseBitmapTool::create(KXCardView* cardView)
{
    auto controller = plat::make<KXBaseBitmapTool>();
    controller->cardView_ = cardView;
    return controller;
}

KXBaseBitmapTool::~KXBaseBitmapTool()
{
    // The tool is stopped first, while the controller can still answer its calls. The layer may
    // outlive the controller in the view's layer tree, so its pointer back is cleared.
    deactivateTool();
    if (layer_) layer_->setTool(nullptr);
}

KXEditableImageAttributes* KXBaseBitmapTool::editableImage() const
{
    // Asked anew each time from `card_`, which is not retained. Null means either no card or a
    // card that does not offer an editable image.
    return card_ ? plat::query<KXEditableImageAttributes>(card_) : nullptr;
}

// MARK: The tool

bool KXBaseBitmapTool::setBitmapTool(BTTool* tool)
{
    // Setting the tool already at work does not restart it. Passing null answers false in either
    // case, so false after null is no failure.
    if (tool == tool_.get()) return tool != nullptr;
    // The old tool is stopped while `tool_` still names it; otherwise isCurrent would turn away
    // its closing notices.
    deactivateTool();
    tool_ = tool;
    if (!tool_) return false;
    if (activateTool()) return true;
    tool_ = nullptr;
    return false;
}

// Expects `tool_` to be set already, since calls the tool makes during activation are checked
// against it. On failure `tool_` is left as it is, and both callers clear it.
bool KXBaseBitmapTool::activateTool()
{
    card_ = cardView_ ? cardView_->card() : nullptr;
    KXEditableImageAttributes* editable = editableImage();
    if (!tool_ || !editable) return false;
    plat::Ref<BTTool> keep(tool_);
    if (!tool_->activateWithDelegateInView(this, cardView_)) return false;
    synchronizeWorkImage();
    // A tool that still has no picture has nothing to paint on, so the activation is taken back
    // before failure is reported.
    if (!tool_->workImage()) {
        tool_->deactivate();
        return false;
    }
    return true;
}

// Leaves `tool_` and `card_` in place. Closing needs the old card: brackets must end on the card
// on which they were opened, so this has to run before `card_` changes.
void KXBaseBitmapTool::deactivateTool()
{
    if (!tool_) return;
    plat::Ref<BTTool> keep(tool_);
    if (tool_->isActive()) tool_->deactivate();
    // An edit the tool left open (it was deactivated mid-stroke) is closed, so the card's
    // brackets stay balanced.
    if (KXEditableImageAttributes* editable = editableImage()) {
        // Read after deactivate(), which may have closed the brackets through the notices below.
        // What is still open is ended here, the single edit before the continuous one that may
        // enclose it.
        if (isEditing_) editable->endEditImage();
        if (isEditingContinuously_) editable->endEditImageContinuously();
    }
    isEditing_ = isEditingContinuously_ = false;
}

void KXBaseBitmapTool::synchronizeWorkImage()
{
    KXEditableImageAttributes* editable = editableImage();
    if (!tool_ || !editable) return;
    std::vector<const plat::Protocol*> required = tool_->requiredImageProtocols();
    // Every tool of the painting library works on one of the two mutable kinds; the card makes a
    // bitmap of its own that answers both when its picture answers neither.
    plat::Object* picture = nullptr;
    bool wantsCG = false;
    // One request for the CG kind among the required protocols decides the choice; a tool that
    // lists others, or none, gets the BTMutableImage kind.
    for (const plat::Protocol* protocol : required) wantsCG |= protocol == &BTCGMutableImage::protocol();
    picture = wantsCG ? editable->queryImageWithRequiredProtocols({ &BTCGMutableImage::protocol() })
                      : editable->queryImageWithRequiredProtocols({ &BTMutableImage::protocol() });
    // The same picture is not set again, and one the tool refuses leaves its present picture in
    // place.
    if (picture && picture != tool_->workImage() && tool_->verifyImage(picture)) tool_->setWorkImage(picture);
}

void KXBaseBitmapTool::reactivate()
{
    // Without a tool there is nothing to restart, but card() must still follow the view.
    if (!tool_) {
        card_ = cardView_ ? cardView_->card() : nullptr;
        return;
    }
    plat::Ref<BTTool> tool(tool_);
    // Deactivation comes first because activateTool overwrites `card_`, and open brackets belong
    // to the old card. If the new card cannot take the tool, the tool is dropped and bitmapTool()
    // answers null.
    deactivateTool();
    if (!activateTool()) tool_ = nullptr;
}

bool KXBaseBitmapTool::isActiveAtPoint(plat::Point cardPoint)
{
    if (!tool_ || !editableImage()) return false;
    return plat::rectContainsPoint(imageRectOnCard(), cardPoint);
}

void KXBaseBitmapTool::handleCancelOpertaion()
{
    if (tool_) tool_->doCommandBySelector(plat::Sel("cancelOperation:"));
}

KXBaseBitmapToolCanvasLayer* KXBaseBitmapTool::canvasLayer()
{
    if (!layer_) {
        // An override of createCanvasLayer must not answer null, as the result is used at once.
        // The layer is kept, so later calls return the same one.
        layer_ = createCanvasLayer();
        layer_->setTool(this);
    }
    return layer_.get();
}

plat::Ref<KXBaseBitmapToolCanvasLayer> KXBaseBitmapTool::createCanvasLayer()
{
    return plat::make<KXBaseBitmapToolCanvasLayer>();
}

// MARK: Coordinates

plat::Rect KXBaseBitmapTool::imageRectOnCard()
{
    KXEditableImageAttributes* editable = editableImage();
    return editable ? editable->imageRect() : plat::Rect();
}

plat::Size KXBaseBitmapTool::imageSize()
{
    // Without a tool picture the size on the card is used, which makes the scale below 1.
    auto* image = tool_ ? plat::query<BTImage>(tool_->workImage()) : nullptr;
    return image ? image->imageSize() : imageRectOnCard().size;
}

// Scales pixels to card units, flips y and applies the zoom. For a 200 x 100 picture at (10, 20)
// sized 100 x 50 on the card, with zoom 2, both scales are 0.5 and the result is { 1, 0, 0, -1,
// 20, 140 }. Image point (0, 0) lands at (20, 140), the bottom left in the view, and (0, 100) at
// (20, 40), the top left.
plat::AffineTransform KXBaseBitmapTool::imageToViewTransform()
{
    const plat::Rect r = imageRectOnCard();
    const plat::Size size = imageSize();
    const double zoom = cardView_ ? cardView_->zoomFactor() : 1;
    // A picture without width or height would divide by zero; the scale falls back to 1.
    const double sx = size.width > 0 ? r.size.width / size.width : 1;
    const double sy = size.height > 0 ? r.size.height / size.height : 1;
    // The picture's origin is at its bottom left; the card's space is flipped.
    return { zoom * sx, 0, 0, -zoom * sy, zoom * r.origin.x, zoom * (r.origin.y + r.size.height) };
}

// Computed on each call rather than stored, so a change of zoom, card rectangle or picture size
// needs no update here.
plat::AffineTransform KXBaseBitmapTool::viewToImageTransform() { return plat::transformInvert(imageToViewTransform()); }

plat::Rect KXBaseBitmapTool::convertImageRectToViewRect(const plat::Rect& rect)
{
    return plat::rectApplyTransform(rect, imageToViewTransform());
}

plat::Point KXBaseBitmapTool::convertImagePointToViewPoint(const plat::Point& point)
{
    return plat::pointApplyTransform(point, imageToViewTransform());
}

plat::Rect KXBaseBitmapTool::convertViewRectToImageRect(const plat::Rect& rect)
{
    return plat::rectApplyTransform(rect, viewToImageTransform());
}

plat::Point KXBaseBitmapTool::convertViewPointToImagePoint(const plat::Point& point)
{
    return plat::pointApplyTransform(point, viewToImageTransform());
}

// MARK: Host questions

plat::Object* KXBaseBitmapTool::layoutGuidingContextForTool(BTTool*) { return nullptr; }
BTMouseTracker* KXBaseBitmapTool::mouseTrackingDelegateForTool(BTTool*) { return nullptr; }

BTImageViewTransformer* KXBaseBitmapTool::imageViewTransformerForTool(BTTool* tool)
{
    // The controller is its own transformer. A tool that is not the current one gets null, as the
    // transform describes the current tool's picture.
    return isCurrent(tool) ? this : nullptr;
}

plat::UndoManager* KXBaseBitmapTool::toolWillSetUndoActionName(BTTool* tool, const std::string&)
{
    // The name is not used; the answer tells the tool which manager to put it in.
    return isCurrent(tool) && card_ ? card_->undoManager() : nullptr;
}

void KXBaseBitmapTool::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) { }

plat::UndoManager* KXBaseBitmapTool::undoManagerForToolCategory(BTTool* tool, const std::string& category)
{
    if (!isCurrent(tool) || !card_) return nullptr;
    // The card snapshots its own picture inside its edit brackets: a second record by the tool
    // would undo the pixels twice.
    if (category == BTToolWorkImageUndoCategory) return nullptr;
    return card_->undoManager();
}

bool KXBaseBitmapTool::toolDidFinalizeStageWithEventNextStage(
    BTTool*, const std::string&, plat::Event*, const std::string&)
{
    // False for every stage: this controller takes over none of the tool's stages.
    return false;
}

void KXBaseBitmapTool::toolWillUpdateOutputForKey(BTTool*, const std::string&) { }
void KXBaseBitmapTool::toolDidUpdateOutputForKey(BTTool*, const std::string&) { }
void KXBaseBitmapTool::toolDidFinalizeOutputForKey(BTTool*, const std::string&) { }

void KXBaseBitmapTool::toolWillChangeImageInRect(BTTool* tool, const plat::Rect& rect)
{
    KXEditableImageAttributes* editable = editableImage();
    // A second notice before the matching end is ignored, so begin and end stay paired; the
    // bracket keeps the rectangle of the first notice.
    if (!isCurrent(tool) || !editable || isEditing_) return;
    isEditing_ = true;
    editable->beginEditImageInRect(tool->workImage(), plat::rectIntegral(rect));
}

void KXBaseBitmapTool::toolDidChangeImageInRect(BTTool* tool, const plat::Rect&)
{
    KXEditableImageAttributes* editable = editableImage();
    if (!isCurrent(tool) || !editable || !isEditing_) return;
    // The flag is cleared before the card is told, so a call that comes back in during
    // endEditImage finds the bracket closed and does not end it twice.
    isEditing_ = false;
    editable->endEditImage();
}

void KXBaseBitmapTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect&)
{
    // The tool replaces its picture (a fill, a pasted region): the replacement becomes the
    // card's picture when the tool reports it done.
    (void)tool;
}

void KXBaseBitmapTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect)
{
    KXEditableImageAttributes* editable = editableImage();
    // Inside an open bracket nothing is added, so single edits do not nest. Otherwise begin and
    // end follow directly, since the tool has already made the change and workImage() is the
    // finished picture.
    if (!isCurrent(tool) || !editable || isEditing_) return;
    editable->beginEditImageInRect(tool->workImage(), plat::rectIntegral(rect));
    editable->endEditImage();
}

void KXBaseBitmapTool::toolWillBeginChangingImageContinuously(BTTool* tool)
{
    KXEditableImageAttributes* editable = editableImage();
    // Has a flag of its own, apart from `isEditing_`, so single edits can open and close while the
    // continuous bracket stays open.
    if (!isCurrent(tool) || !editable || isEditingContinuously_) return;
    isEditingContinuously_ = true;
    editable->beginEditImageContinuously();
}

void KXBaseBitmapTool::toolDidEndChangingImageContinuously(BTTool* tool)
{
    KXEditableImageAttributes* editable = editableImage();
    // Ends the bracket only if it is open: a late notice, after deactivateTool has closed it and
    // reset the flag, does nothing.
    if (!isCurrent(tool) || !editable || !isEditingContinuously_) return;
    isEditingContinuously_ = false;
    editable->endEditImageContinuously();
}

// The card view asks the layer for the cursor as the pointer moves.
void KXBaseBitmapTool::toolDidUpdateCursorWithEvent(BTTool*, plat::Event*) { }
