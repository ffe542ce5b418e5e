// What the tool tests share: a host that records what it is told and answers a configurable
// undo manager and converter, and events made from a few fields.
#pragma once

#include "paintkit/core/BTTool.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"

#include <string>
#include <vector>

namespace tooltest {

// Suits events that carry no characters or key code. Those fields keep whatever Fields starts
// with.
inline plat::Ref<plat::Event> event(plat::EventType type, plat::Point at = {}, uint64_t flags = 0, double timestamp = 0)
{
    plat::Event::Fields f;
    f.type = type;
    f.locationInWindow = at;
    f.modifierFlags = flags;
    f.timestamp = timestamp;
    return plat::Event::create(f);
}

// Nothing is derived from the flags: a caller who wants Shift-a passes "A" together with the Shift
// flag. Characters are UTF-8, so function keys are written as the bytes of their private-use code
// points, for example EF 9C 82 for U+F702.
inline plat::Ref<plat::Event> key(const std::string& characters, uint16_t keyCode, uint64_t flags = 0)
{
    plat::Event::Fields f;
    f.type = plat::EventType::KeyDown;
    f.characters = characters;
    f.keyCode = keyCode;
    f.modifierFlags = flags;
    return plat::Event::create(f);
}

// %g drops trailing zeros, so Rect(0, 0, 20, 30) reads "0 0 20 30" and tests can compare whole
// strings. It keeps six significant digits, so larger or finer values would be rounded.
inline std::string rectText(const plat::Rect& r)
{
    return plat::format("%g %g %g %g", { r.origin.x, r.origin.y, r.size.width, r.size.height });
}

// A host for one tool: answers only about that tool, records the notifications.
struct RecordingHost : BTToolDelegate {
    // Not owned. A test must set it before activating the tool, since until then the host treats
    // every caller as a stranger and hands out no undo manager.
    BTTool* tool = nullptr;
    // Owned by the host; the delegate methods lend out the bare pointer.
    plat::Ref<plat::UndoManager> undo = plat::make<plat::UndoManager>();
    BTImageViewTransformer* transformer = nullptr;
    // In order of arrival, each entry being a short prefix and then a name, a category or a
    // rectangle. Tests clear it just before the step they want to observe.
    std::vector<std::string> calls;

    // The first check matters while tool is still null: a null argument would otherwise compare
    // equal to it and count as the host's own.
    bool mine(BTTool* t) const { return t && t == tool; }
    plat::Object* layoutGuidingContextForTool(BTTool*) override { return nullptr; }
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool*) override { return nullptr; }
    BTImageViewTransformer* imageViewTransformerForTool(BTTool* t) override { return mine(t) ? transformer : nullptr; }
    plat::UndoManager* toolWillSetUndoActionName(BTTool* t, const std::string& name) override
    {
        // Recorded before the caller is checked, so a name from another tool shows up here too,
        // although that tool gets null back.
        calls.push_back("name " + name);
        return mine(t) ? undo.get() : nullptr;
    }
    void toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string& category) override
    {
        calls.push_back("register " + category);
    }
    // The category is ignored: one manager serves them all. Actions of different categories
    // therefore share its stacks, and telling them apart is left to the tool.
    plat::UndoManager* undoManagerForToolCategory(BTTool* t, const std::string&) override
    {
        return mine(t) ? undo.get() : nullptr;
    }
    bool toolDidFinalizeStageWithEventNextStage(BTTool*, const std::string&, plat::Event*, const std::string&) override
    {
        return false;
    }
    void toolWillUpdateOutputForKey(BTTool*, const std::string&) override { }
    void toolDidUpdateOutputForKey(BTTool*, const std::string&) override { }
    void toolDidFinalizeOutputForKey(BTTool*, const std::string&) override { }
    // The four image notifications differ in their prefix, "change" for edits within an image and
    // "replace" for a new one. Tests filter on those words, so keep them distinct.
    void toolWillChangeImageInRect(BTTool*, const plat::Rect& r) override
    {
        calls.push_back("will-change " + rectText(r));
    }
    void toolDidChangeImageInRect(BTTool*, const plat::Rect& r) override
    {
        calls.push_back("did-change " + rectText(r));
    }
    void toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect& r) override
    {
        calls.push_back("will-replace " + rectText(r));
    }
    void toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect& r) override
    {
        calls.push_back("did-replace " + rectText(r));
    }
    // These leave no entry in calls, so a test can't tell from the list whether they arrived.
    void toolWillBeginChangingImageContinuously(BTTool*) override { }
    void toolDidEndChangingImageContinuously(BTTool*) override { }
    void toolDidUpdateCursorWithEvent(BTTool*, plat::Event*) override { }
};

// A host that answers null to every question and ignores every notification.
struct NullHost : BTToolDelegate {
    // Enough for tests that need an active tool but look at neither undo nor notifications, such
    // as the key interpretation by a view.
    plat::Object* layoutGuidingContextForTool(BTTool*) override { return nullptr; }
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool*) override { return nullptr; }
    BTImageViewTransformer* imageViewTransformerForTool(BTTool*) override { return nullptr; }
    // A tool on this host gets no undo manager, neither here nor by category.
    plat::UndoManager* toolWillSetUndoActionName(BTTool*, const std::string&) override { return nullptr; }
    void toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) override { }
    plat::UndoManager* undoManagerForToolCategory(BTTool*, const std::string&) override { return nullptr; }
    bool toolDidFinalizeStageWithEventNextStage(BTTool*, const std::string&, plat::Event*, const std::string&) override
    {
        return false;
    }
    void toolWillUpdateOutputForKey(BTTool*, const std::string&) override { }
    void toolDidUpdateOutputForKey(BTTool*, const std::string&) override { }
    void toolDidFinalizeOutputForKey(BTTool*, const std::string&) override { }
    void toolWillChangeImageInRect(BTTool*, const plat::Rect&) override { }
    void toolDidChangeImageInRect(BTTool*, const plat::Rect&) override { }
    void toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) override { }
    void toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) override { }
    void toolWillBeginChangingImageContinuously(BTTool*) override { }
    void toolDidEndChangingImageContinuously(BTTool*) override { }
    void toolDidUpdateCursorWithEvent(BTTool*, plat::Event*) override { }
};

} // namespace tooltest
