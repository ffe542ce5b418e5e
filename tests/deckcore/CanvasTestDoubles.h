// Small doubles for canvas-layer trees: a context holding a plain view (no window), leaves that
// write what reaches them into a shared journal, and events located in the view.
#pragma once

#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXRootCanvasLayer.h"
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"
#include "deckcore/model/KXCursor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <string>
#include <vector>

namespace canvastest {

using Journal = std::vector<std::string>;

// Gives a tree a real view of 200 by 100 that is in no window, so x = 500 or y = -40 is outside
// it. The hit tester and both action objects are null.
class Context : public plat::Object, public KXCanvasLayerContext {
    QUOR_OBJECT(Context, plat::Object)
public:
    Context()
        : view_(plat::View::create({ 0, 0, 200, 100 }))
    {
    }
    plat::View* renderingView() const override { return view_.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return nullptr; }
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }

    // What the view base posts as the view enters and leaves a window.
    void postMounted() { post("KXViewDidMountIntoWindowNotification"); }
    void postWillUnmount() { post("KXViewWillUnmountFromWindowNotification"); }

protected:
    ~Context() override = default;

private:
    // Posted with the view as the object, the same one that `renderingView` returns, so a root
    // that watches this view gets the notification without a window being involved.
    void post(const char* name) { plat::NotificationCenter::defaultCenter().postNotificationName(name, view_.get()); }
    plat::Ref<plat::View> view_;
};

// A leaf that covers `hitRect` and writes every notification and event into the journal, with
// whether it had a parent then. Its answers are set per test.
class Leaf : public KXSimpleCanvasSublayer {
    // Subclassing the simple sublayer lets the leaf stand anywhere in a tree. Tests compare its
    // journal entries as exact strings, so changing the wording of a note means changing the
    // expected journals too.
    QUOR_OBJECT(Leaf, KXSimpleCanvasSublayer)
public:
    Leaf() = default;
    Leaf(std::string name, Journal* journal, plat::Rect hitRect = {})
        : name(std::move(name))
        , journal(journal)
        , hitRect(hitRect)
    {
        // A new object per leaf, so its address identifies the leaf that was hit. The default
        // constructor leaves it null, with an empty name and no journal.
        info = plat::make<plat::Object>();
    }

    std::string name;
    Journal* journal = nullptr;
    plat::Rect hitRect;
    plat::Ref<plat::Object> info; // what the leaf puts into the hit-test info
    // The answer to both mouse-down and mouse-up. False sends the event on to the next leaf below.
    bool takesMouse = true;
    // Off by default, so a key walks through the whole tree unless a test stops it at one leaf.
    bool takesKeys = false;
    bool takesTouches = true;
    // The root whose active layer the leaf reports as it gets a mouse-down or touches.
    KXCanvasRootLayerMixin* watchedRoot = nullptr;

    void note(const std::string& what)
    {
        // Without a journal the leaf stays silent, which suits leaves whose notes a test does not
        // compare.
        if (journal) journal->push_back(name + " " + what);
    }
    // The parent is read at the moment of the call, so the note shows on which side of linking or
    // unlinking the notification came.
    void noteWithParent(const std::string& what) { note(what + (parentLayer() ? " (parent)" : " (no parent)")); }

    void contextWillChange() override { noteWithParent("contextWillChange"); }
    void contextDidChange() override { noteWithParent("contextDidChange"); }
    void representedObjectWillChange() override { noteWithParent("representedObjectWillChange"); }
    void representedObjectDidChange() override { noteWithParent("representedObjectDidChange"); }
    void didStartRunning() override { noteWithParent("didStartRunning"); }
    void willStopRunning() override { noteWithParent("willStopRunning"); }
    void didStartRunningInWindow() override { noteWithParent("didStartRunningInWindow"); }
    void willStopRunningInWindow() override { noteWithParent("willStopRunningInWindow"); }
    void renderingViewTransformDidChange() override { note("renderingViewTransformDidChange"); }
    void invalidateDisplay() override { note("invalidateDisplay"); }
    void renderRect(plat::Rect) override { note("renderRect"); }
    // The same rectangle as for hit testing, so a leaf made without one adds nothing to its
    // parent's bounds.
    plat::Rect boundingRectOccupiedByLayer() const override { return hitRect; }

    // Tests the point against `hitRect` alone; the inside-view flag, click count and modifier
    // flags are ignored. A miss returns null and leaves the info as it was. A hit writes the
    // leaf's own info object if the caller passed a place for it.
    KXCanvasSublayer* hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        plat::Point point, bool, uint32_t, uint32_t, KXCanvasHitTestInfo* hitTestInfo) override
    {
        if (!plat::rectContainsPoint(hitRect, point)) return nullptr;
        if (hitTestInfo) *hitTestInfo = info;
        return this;
    }
    bool handleMouseDownAtPointEventHitTestInfo(plat::Point, plat::Event*, plat::Object* hitInfo) override
    {
        // Compares identity, so both null and another leaf's object read as "other info". The
        // active layer is looked up during the call, which shows whether it was cleared
        // beforehand.
        note(std::string("mouseDown") + activeText() + (hitInfo == info.get() ? " info" : " other info"));
        return takesMouse;
    }
    bool handleMouseUpAtPointEventHitTestInfo(plat::Point, plat::Event*, plat::Object*) override
    {
        note(std::string("mouseUp") + activeText());
        return takesMouse;
    }
    bool handleTouchesBeganWithEventHitTestInfo(plat::Event*, plat::Object* hitInfo) override
    {
        // The touch notes distinguish just null from non-null, unlike the mouse-down note, which
        // checks whose info it is.
        note(std::string("touchesBegan") + (hitInfo ? " info" : " nil info"));
        return takesTouches;
    }
    bool handleTouchesMovedWithEventHitTestInfo(plat::Event*, plat::Object* hitInfo) override
    {
        note(std::string("touchesMoved") + (hitInfo ? " info" : " nil info"));
        return takesTouches;
    }
    bool handleTouchesEndedWithEventHitTestInfo(plat::Event*, plat::Object* hitInfo) override
    {
        note(std::string("touchesEnded") + (hitInfo ? " info" : " nil info"));
        return takesTouches;
    }
    bool handleTouchesCancelledWithEventHitTestInfo(plat::Event*, plat::Object* hitInfo) override
    {
        // Cancelling has its own note, so a journal shows whether a sequence was ended or broken
        // off.
        note(std::string("touchesCancelled") + (hitInfo ? " info" : " nil info"));
        return takesTouches;
    }
    bool handleRawKeyDownEvent(plat::Event*) override
    {
        note("keyDown");
        return takesKeys;
    }
    bool handleMouseMovedAtPointInsideViewEvent(plat::Point point, bool insideView, plat::Event*) override
    {
        // The conversion to int drops fractions, so the entries read like "mouseMoved 500,-40
        // outside". Tests should use whole coordinates if they compare them.
        note("mouseMoved " + std::to_string(int(point.x)) + "," + std::to_string(int(point.y))
            + (insideView ? " inside" : " outside"));
        return false;
    }

protected:
    ~Leaf() override = default;

private:
    // Gives an empty string without a watched root, so those entries read "top mouseDown other
    // info". An active layer that is not a Leaf, such as a composite, fails the cast and reads as
    // "none", just like no active layer.
    std::string activeText() const
    {
        if (!watchedRoot) return "";
        auto* active = dynamic_cast<Leaf*>(watchedRoot->activeLayer());
        return std::string(" active=") + (active ? active->name : "none");
    }
};

// Builds an event with type, location and click count, a single click unless told otherwise. The
// other fields keep their defaults.
inline plat::Ref<plat::Event> event(plat::EventType type, plat::Point location, long clickCount = 1)
{
    plat::Event::Fields fields;
    fields.type = type;
    fields.locationInWindow = location;
    fields.clickCount = clickCount;
    return plat::Event::create(fields);
}

// Picks the entries that start with `prefix`, in journal order; no match gives an empty list. The
// prefix "leaf didStart" finds "leaf didStartRunning (parent)" and the in-window variant alike, so
// a test can check that one of them is absent.
inline std::vector<std::string> entriesOf(const Journal& journal, const std::string& prefix)
{
    std::vector<std::string> entries;
    for (const auto& e : journal)
        if (e.rfind(prefix, 0) == 0) entries.push_back(e);
    return entries;
}

} // namespace canvastest
