// The host of a tool: the object that activates it in a view, feeds it events, draws its
// feedback and follows what it does. The tool view (BTToolView) is the smallest host; the
// authoring application supplies the full one.
//
// A host answers only about the tool it hosts: every operation compares the tool argument with
// its current tool (or that tool's current subtool) and answers null, or does nothing, for any
// other. A null answer switches the matching feature off for the tool (no converter: image and
// view coordinates coincide; no undo manager: edits are not undoable; no layout-guiding context:
// no snapping; no tracking delegate: nobody else follows the mouse).
//
// Rectangles are in image coordinates.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Protocol.h"

#include <string>

class BTTool;
class BTImageViewTransformer;
class BTMouseTracker;

namespace plat {
class Event;
class MutablePath;
class Object;
class UndoManager;
} // namespace plat

class BTToolDelegate {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~BTToolDelegate() = default;

    // Asked before every snap and guided move.
    virtual plat::Object* layoutGuidingContextForTool(BTTool* tool) = 0;
    // An observer that hears the tool's tracking calls (before the tool's own work).
    virtual BTMouseTracker* mouseTrackingDelegateForTool(BTTool* tool) = 0;
    // Asked on every coordinate conversion.
    virtual BTImageViewTransformer* imageViewTransformerForTool(BTTool* tool) = 0;

    // MARK: Undo
    // The manager whose open group receives the name; null drops the name.
    virtual plat::UndoManager* toolWillSetUndoActionName(BTTool* tool, const std::string& name) = 0;
    virtual void toolWillRegisterUndoInManagerCategory(
        BTTool* tool, plat::UndoManager* undoManager, const std::string& category)
        = 0;
    // The manager to register undo of `category` in; null: nothing of that category is undoable.
    virtual plat::UndoManager* undoManagerForToolCategory(BTTool* tool, const std::string& category) = 0;

    // MARK: Stages and outputs
    // The tool leaves `stage` (`event` may be null; an empty `nextStage`: back to waiting). The
    // host may deactivate the tool here; a tool that finds itself deactivated after the call
    // answers the host's answer as its event result.
    virtual bool toolDidFinalizeStageWithEventNextStage(
        BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
        = 0;
    virtual void toolWillUpdateOutputForKey(BTTool* tool, const std::string& key) = 0;
    virtual void toolDidUpdateOutputForKey(BTTool* tool, const std::string& key) = 0;
    virtual void toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key) = 0;

    // MARK: The work image
    virtual void toolWillChangeImageInRect(BTTool* tool, const plat::Rect& rect) = 0;
    virtual void toolDidChangeImageInRect(BTTool* tool, const plat::Rect& rect) = 0;
    virtual void toolWillReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect) = 0;
    virtual void toolDidReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect) = 0;
    // Around a run of edits that belong together (one brush stroke).
    virtual void toolWillBeginChangingImageContinuously(BTTool* tool) = 0;
    virtual void toolDidEndChangingImageContinuously(BTTool* tool) = 0;

    // The cursor the tool wants may have changed: ask cursorForPointModifierFlags again.
    virtual void toolDidUpdateCursorWithEvent(BTTool* tool, plat::Event* event) = 0;

    // MARK: Optional
    // Whether the host supplies the selection shape itself (the shape-selection subtool asks).
    virtual bool canProvideSelectedShape() { return false; }
    // Appends the shape, transformed by `transform`, to `path`.
    virtual void provideSelectionPathWithOrientedRectTransform(
        plat::MutablePath* path, const plat::AffineTransform& transform)
    {
    }
};
