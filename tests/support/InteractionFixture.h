// A card to play in the interaction layer without a window: a document whose stack has 640 × 480
// cards, shapes placed with the flags a test needs, recording actions (RecordingAction.h) on the
// events it names, comments, key mappings, and the player's root canvas layer over a KXView of
// the card's size that answers the document's action engine. Mouse and key events are made in
// the view's coordinates and pressed through the root, as the view would pass them on; the
// drags and the release of a press are queued first, for the tracking loop to take.
//
//   interactiontest::InteractionFixture f;
//   KXConcreteCardObject* a = f.addShape({ 10, 10, 100, 50 });
//   f.addActions(a, kKXClickActionEventType);
//   f.play();
//   EXPECT_TRUE(f.press({ 20, 20 }, {}, { 20, 20 }));
//   EXPECT_EQ(f.log().countFor(a, kKXClickActionEventType), 1u);
//
// Main thread only. Everything it sets up (the queue, the log, the URL opener) is undone when it
// goes.
#pragma once

#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Geometry.h"
#include "platform/ui/Event.h"
#include "tests/support/RecordingAction.h"

#include <memory>
#include <string>
#include <vector>

class KXActionExecutionContext;
class KXActionExecutionManager;
class KXCard;
class KXConcreteCardObject;
class KXDocument;
class KXInteractiveObjectsLayer;
class KXNode;
class KXPlayerRootCanvasLayer;
class KXStack;
class KXView;

namespace interactiontest {

class FixtureContext;

// The flags of a new object (KXMutableCardObjectAttributes).
struct ObjectFlags {
    bool draggable = false;
    bool resizable = false;
    bool rotatable = false;
    bool noClick = false;
    bool dropOffOnly = false;
    bool hiddenInPlayer = false;
};

class InteractionFixture {
public:
    static constexpr double kCardWidth = 640, kCardHeight = 480;

    InteractionFixture();
    ~InteractionFixture();
    InteractionFixture(const InteractionFixture&) = delete;
    InteractionFixture& operator=(const InteractionFixture&) = delete;

    KXDocument* document() const { return document_.get(); }
    KXStack* stack() const;
    KXCard* card() const;
    KXActionExecutionManager* manager() const;
    // The run context the layer uses: the document's, unless a test puts its own in (a context
    // of the same document that answers, say, a player view in a slideshow); null puts the
    // document's back.
    KXActionExecutionContext* actionContext() const;
    void setActionContext(KXActionExecutionContext* context);

    // MARK: Building the card (before or after play)

    // A filled rectangle shape on top of the card, its frame in card coordinates.
    KXConcreteCardObject* addShape(plat::Rect frame, ObjectFlags flags = {});
    void setFlags(plat::Object* object, ObjectFlags flags);
    // Appends a recording action for the event (kKXClickActionEventType, kKXDefaultActionEventType)
    // to the node's actions (a card object, the card or the stack).
    void addActions(plat::Object* node, const std::string& eventType, const std::string& name = {});
    void setComments(plat::Object* node, const std::string& comments);
    // The key (one UTF-16 unit, with or without Command) runs the node's actions.
    void mapKey(char16_t character, bool useCommandKey, plat::Object* node);

    // MARK: Playing

    // The card in the player's root canvas layer, its interaction layer enabled and running;
    // answers the layer (kept for the fixture's life).
    KXInteractiveObjectsLayer* play();
    KXInteractiveObjectsLayer* layer() const { return layer_; }
    KXPlayerRootCanvasLayer* root() const { return root_.get(); }
    KXView* view() const;

    // A mouse event at a point of the view (its window location is the view's point converted).
    plat::Ref<plat::Event> mouse(plat::EventType type, plat::Point inView, uint64_t modifiers = 0) const;
    // Queues the drags and the release (same modifiers), then presses at `down` through the root;
    // answers the root's answer.
    bool press(plat::Point down, const std::vector<plat::Point>& drags, plat::Point up, uint64_t modifiers = 0);
    // A key-down (or key-up) of `characters` with the flags.
    static plat::Ref<plat::Event> key(
        const std::string& characters, uint64_t modifiers = 0, plat::EventType type = plat::EventType::KeyDown);

    RecordingLog& log() const { return RecordingLog::shared(); }
    // The URLs the system was asked to open while the fixture lived, in order: the fixture puts
    // a recording opener in place of the desktop's (it answers that each opened), so no test
    // launches a browser.
    const std::vector<std::string>& openedURLs() const { return *openedURLs_; }

private:
    plat::AutoreleasePool pool_;
    RecordingLog::Scope logScope_;
    std::shared_ptr<std::vector<std::string>> openedURLs_ = std::make_shared<std::vector<std::string>>();
    plat::Ref<KXDocument> document_;
    plat::Ref<FixtureContext> context_;
    plat::Ref<KXPlayerRootCanvasLayer> root_;
    KXInteractiveObjectsLayer* layer_ = nullptr;
};

} // namespace interactiontest
