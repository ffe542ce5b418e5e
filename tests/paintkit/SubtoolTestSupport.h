// What the subtool tests share: a host that writes down what a tool tells it (with the tool's
// points or selection at each notice), events made from a few fields, and queueing events for
// the tracking loop that a press starts.
#pragma once

#include "paintkit/core/BTCreateShapeSelectionTool.h"
#include "paintkit/core/BTPointsCreationTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

#include <functional>
#include <string>
#include <vector>

namespace subtooltest {

// The location is in window coordinates, so a tool converts it for its view. The defaults make a
// single click at the origin with no modifier keys.
inline plat::Ref<plat::Event> event(plat::EventType type, plat::Point at = {}, uint64_t flags = 0, long clicks = 1)
{
    plat::Event::Fields f;
    f.type = type;
    f.locationInWindow = at;
    f.modifierFlags = flags;
    f.clickCount = clicks;
    return plat::Event::create(f);
}

// Call this before sending the press, since the loop that reads these events runs while the press
// is being handled.
inline void queue(std::initializer_list<plat::Ref<plat::Event>> events)
{
    for (const auto& e : events) plat::EventQueue::postEvent(e.get(), false);
}

inline std::string pointText(plat::Point p) { return plat::format("(%g, %g)", { p.x, p.y }); }

// An empty container gives "[]"; the points (1, 2) and (3, 4.5) give "[(1, 2) (3, 4.5)]".
inline std::string pointsText(const BTPointsContainer& points)
{
    std::string text = "[";
    for (uint64_t i = 0; i < points.count(); ++i) text += (i ? " " : "") + pointText(points.pointAtIndex(i));
    return text + "]";
}

// Answers only about `tool`; `describe` says what a did-update notice saw.
struct Host : BTToolDelegate {
    // Set this to the tool under test. Until then mine() refuses everyone, and the context,
    // tracker and undo manager are all answered as null.
    BTTool* tool = nullptr;
    plat::Ref<plat::UndoManager> undo;
    // The context and the tracker are bare pointers, so the test must keep both alive while the
    // tool can ask for them.
    plat::Object* context = nullptr;
    BTMouseTracker* tracker = nullptr;
    std::function<std::string(const std::string& key)> describe;
    std::function<void(const std::string& key)> onDidUpdate;
    std::vector<std::string> calls;

    // The null check matters while no tool is set: without it a null argument would equal the null
    // member and count as a match.
    bool mine(BTTool* t) const { return t && t == tool; }
    plat::Object* layoutGuidingContextForTool(BTTool* t) override { return mine(t) ? context : nullptr; }
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool* t) override { return mine(t) ? tracker : nullptr; }
    BTImageViewTransformer* imageViewTransformerForTool(BTTool*) override { return nullptr; }
    plat::UndoManager* toolWillSetUndoActionName(BTTool* t, const std::string& name) override
    {
        return mine(t) ? undo.get() : nullptr;
    }
    void toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string& category) override
    {
        // Recorded whichever tool is calling; the answers are limited to the one tool, the log is
        // not.
        calls.push_back("register " + category);
    }
    plat::UndoManager* undoManagerForToolCategory(BTTool* t, const std::string&) override
    {
        return mine(t) ? undo.get() : nullptr;
    }
    bool toolDidFinalizeStageWithEventNextStage(
        BTTool*, const std::string& stage, plat::Event*, const std::string& next) override
    {
        // An empty next stage is written as "none", so a final stage reads "stage X -> none".
        calls.push_back("stage " + stage + " -> " + (next.empty() ? "none" : next));
        return false;
    }
    void toolWillUpdateOutputForKey(BTTool*, const std::string& key) override { calls.push_back("will " + key); }
    void toolDidUpdateOutputForKey(BTTool*, const std::string& key) override
    {
        // The entry is added before onDidUpdate runs, so whatever that callback makes the tool
        // report comes later in calls. Both functions are optional and are tested before use.
        calls.push_back("did " + key + (describe ? " " + describe(key) : ""));
        if (onDidUpdate) onDidUpdate(key);
    }
    void toolDidFinalizeOutputForKey(BTTool*, const std::string& key) override
    {
        // The describe text is added here as well, but no callback runs.
        calls.push_back("final " + key + (describe ? " " + describe(key) : ""));
    }
    // The image notices leave no entry, so an expected list of calls need not mention them.
    void toolWillChangeImageInRect(BTTool*, const plat::Rect&) override { }
    void toolDidChangeImageInRect(BTTool*, const plat::Rect&) override { }
    void toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) override { }
    void toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) override { }
    void toolWillBeginChangingImageContinuously(BTTool*) override { }
    void toolDidEndChangingImageContinuously(BTTool*) override { }
    void toolDidUpdateCursorWithEvent(BTTool*, plat::Event*) override { calls.push_back("cursor"); }
};

} // namespace subtooltest
