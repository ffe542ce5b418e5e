// The common base of the core's content views (card views, object views). On top of the
// Quartz-OpenGL view it offers what the editor, the player and the canvas layers ask of any of
// them:
// - user space (the model's coordinates, such as a card's) and view space, with conversions; a
//   subclass that zooms or offsets overrides userSpaceToViewSpaceTransform only;
// - cursor visibility (shown, hidden, hidden until the mouse moves) with one saved state, and
//   the cursor update that follows the mouse;
// - content-change accumulation: a nesting count around one user event, whose changes are
//   processed once, at the outermost end;
// - the acceptable drawing-quality loss: the smallest loss any client asked to accept, which
//   the user object view turns into the validness limit of its caches;
// - notifications of superview bounds changes and of entering and leaving a window.
//
// Main thread only.
#pragma once

#include "deckcore/render/KXQuartzOpenGLView.h"
#include "deckcore/util/geometry/KXAffineTransform.h"

#include <cstdint>
#include <map>
#include <memory>

namespace plat {
class Event;
}

// Object: the view; no user info.
inline constexpr const char* KXViewSuperviewBoundsDidChangeNotification = "KXViewSuperviewBoundsDidChangeNotification";
inline constexpr const char* KXViewDidMountIntoWindowNotification = "KXViewDidMountIntoWindowNotification";
inline constexpr const char* KXViewWillUnmountFromWindowNotification = "KXViewWillUnmountFromWindowNotification";

class KXView : public KXQuartzOpenGLView {
    QUOR_OBJECT(KXView, KXQuartzOpenGLView)
public:
    static plat::Ref<KXView> create(plat::Rect frame);

    // MARK: Coordinate spaces
    // A new transform; the identity here.
    virtual plat::Ref<KXAffineTransform> userSpaceToViewSpaceTransform() const;
    // The inverse of userSpaceToViewSpaceTransform (a singular one is answered as it is).
    virtual plat::Ref<KXAffineTransform> viewSpaceToUserSpaceTransform() const;
    plat::AffineTransform userSpaceToViewSpaceCGAffineTransform() const;
    plat::AffineTransform viewSpaceToUserSpaceCGAffineTransform() const;
    virtual plat::Point convertPointFromUserSpaceToViewSpace(plat::Point point) const;
    virtual plat::Point convertPointFromViewSpaceToUserSpace(plat::Point point) const;
    // The bounding rectangle of the four transformed corners.
    virtual plat::Rect viewBoundingRectForUserRect(plat::Rect rect) const;
    virtual plat::Rect userBoundingRectForViewRect(plat::Rect rect) const;

    // MARK: Content-change accumulation
    void beginContentChangeAccumulation();
    // The outermost end processes the changes. An end without a begin does nothing.
    void endContentChangeAccumulation();
    bool areContentChangesBeingAccumulated() const { return contentChangesAccumulation_ != 0; }
    // Hook for subclasses; nothing here.
    virtual void processAccumulatedContentChanges();

    // MARK: Cursor
    enum CursorVisibility : int { CursorShown = 0, CursorHidden = 1, CursorObscured = 2 };
    int cursorVisibilityState() const { return cursorVisibility_; }
    int previousCursorVisibilityState() const { return previousCursorVisibility_; }
    // Each saves the state as the previous one, sets its own and updates the cursor.
    void showCursor();
    void hideCursor();
    void obscureCursor();
    void savePreviosCursorVisabilityState();
    void restorePreviosCursorVisabilityState();
    virtual void handleMouseMoved(plat::Event* event);
    void updateCursorWithMouseEvent(plat::Event* event);
    // With the window's current event (or a mouse-moved event made at the pointer's place).
    void updateCursor();
    // Whether the mouse at `point` is in `rect` (view coordinates): the edge the y axis starts
    // from belongs to it, the opposite one does not (top and bottom swap in a flipped view).
    static bool mouseInRect(plat::Point point, plat::Rect rect, bool flipped);
    // Inside: in the visible rectangle, and the window is the front-most one under the mouse.
    void updateCursorAtPointModifierFlagsEvent(plat::Point point, uint64_t flags, plat::Event* event);
    virtual void updateCursorVisibilityAtPointInsideModifierFlagsEvent(
        plat::Point point, bool inside, uint64_t flags, plat::Event* event);
    // Hook that sets the cursor for the point; nothing here.
    virtual void updateCursorAtPointInsideModifierFlagsEvent(
        plat::Point point, bool inside, uint64_t flags, plat::Event* event);

    // MARK: Drawing-quality loss
    // Losses are fractions (0: none), kept to four decimal places.
    virtual void acceptDrawingQualityLoss(float loss);
    virtual void declineDrawingQualityLoss(float loss);
    // The smallest accepted loss; 0 when none is.
    float acceptableDrawingQualityLoss();
    // The accepted losses by key (the loss × 10000, rounded) and how often each was accepted.
    std::map<long, uint32_t> acceptedDrawingQualityLosses() const
    {
        return lossRequests_ ? *lossRequests_ : std::map<long, uint32_t> {};
    }
    static long drawingQualityLossKey(float loss);

    // MARK: Interactive subviews (the user object view implements these)
    virtual void beginRenderInteractiveSubview() { }
    virtual void stopRenderInteractiveSubview() { }
    virtual bool isRenderInteractiveSubview() const { return false; }
    virtual void interactiveSubviewDidUpdate() { }

    // MARK: Superview observation
    bool observesAndNotifiesOfSuperviewBoundsChanges() const { return observesSuperviewBounds_; }
    void setObservesAndNotifiesOfSuperviewBoundsChanges(bool flag);
    void noteSuperviewBoundsDidChange();
    void noteDidSetSuperview();
    void noteWillResetSuperview();
    void noteDidResetSuperview();

    void viewWillMoveToSuperview(plat::View* superview) override;
    void viewDidMoveToSuperview() override;
    void viewWillMoveToWindow(plat::Window* window) override;
    void viewDidMoveToWindow() override;

    KXView() = default;

protected:
    ~KXView() override;

private:
    int cursorVisibility_ = CursorShown;
    int previousCursorVisibility_ = CursorShown;
    uint32_t contentChangesAccumulation_ = 0;
    // Requests by key (lroundf(loss × 10000)) and their counts; made on first use.
    std::unique_ptr<std::map<long, uint32_t>> lossRequests_;
    float acceptableLoss_ = 0;
    bool observesSuperviewBounds_ = false;
    bool observingSuperview_ = false;
    bool acceptableLossCalculated_ = false;
    plat::NotificationCenter::Token superviewToken_ = 0;
};
