/*
 * Runs a document's first card in the player's interaction layer with no window on screen. A
 * FixtureContext stands in for the card view: the canvas layers ask it for the rendering view, the
 * hit tester and the action engine. Tests build the card first or while it plays, play() creates
 * the root layer on first use, and press() drives it with queued events. The event queue and the
 * URL opener are shared outside the fixture, so construction and destruction both reset them, and
 * destruction unhooks the root layer before the context lets go of the card.
 */
#include "tests/support/InteractionFixture.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXKeyMapping.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXInteractivePlayerCanvasLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXCommentsAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BezierPath.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/URLOpener.h"

namespace interactiontest {

// The card view's part: the rendering view, the card's hit tester and the document's engine.
class FixtureContext : public plat::Object, public KXCanvasLayerContext {
    QUOR_OBJECT(FixtureContext, plat::Object)
public:
    FixtureContext() = default;
    // The hit tester gets its context before its root node; tearDown clears the two in the reverse
    // order.
    void setUp(KXDocument* document, plat::Object* card)
    {
        document_ = document;
        view_ = KXView::create({ 0, 0, InteractionFixture::kCardWidth, InteractionFixture::kCardHeight });
        hitTester_ = plat::make<KXCanvasHitTester>(&KXUserObjectInteractiveHitTesting::protocol());
        hitTester_->setCanvasLayerContext(this);
        hitTester_->setRootNode(card);
    }
    // Does nothing if setUp never ran. The view, the hit tester and the document stay referenced
    // until the context itself goes, so the getters still answer afterwards.
    void tearDown()
    {
        if (!hitTester_) return;
        hitTester_->setRootNode(nullptr);
        hitTester_->setCanvasLayerContext(nullptr);
    }
    plat::View* renderingView() const override { return view_.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return hitTester_.get(); }
    KXActionExecutionManager* actionExecutionManager() const override
    {
        return document_ ? document_->actionExecutionManager() : nullptr;
    }
    // A context put in by a test wins over the document's. It is looked up on each call, so a
    // change during play shows at the next question.
    plat::Object* actionExecutionContext() const override
    {
        if (executionContext) return executionContext.get();
        return document_ ? document_->actionExecutionContext() : nullptr;
    }
    // Null means the document's own context.
    plat::Ref<KXActionExecutionContext> executionContext;
    KXView* view() const { return view_.get(); }

protected:
    ~FixtureContext() override = default;

private:
    plat::Ref<KXDocument> document_;
    plat::Ref<KXView> view_;
    plat::Ref<KXCanvasHitTester> hitTester_;
};

} // namespace interactiontest

QUOR_DEFINE_CLASS(interactiontest::FixtureContext, "InteractionTestFixtureContext",
    [](plat::Class& c) { c.adopt(KXCanvasLayerContext::protocol()); })

namespace interactiontest {

// The card size is set before the context is set up on the card. card() takes the stack's child 0,
// so this relies on a new document already having a card.
InteractionFixture::InteractionFixture()
    : document_(plat::make<KXDocument>())
    , context_(plat::make<FixtureContext>())
{
    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
    // The closure holds its own share of the vector, so a call that comes late still has somewhere
    // to write.
    plat::setURLOpenerForTesting([opened = openedURLs_](const std::string& url) {
        opened->push_back(url);
        return true;
    });
    document_->stack()->setQuorCardSize({ kCardWidth, kCardHeight });
    // The objects' flags and actions change here without undo steps; a test that looks at undo
    // turns registration back on.
    document_->undoManager()->disableUndoRegistration();
    context_->setUp(document_.get(), card());
}

// Members go only after this body, in reverse order of declaration: the root layer, the context,
// then the document, with the log scope and the autorelease pool last. The document and its engine
// are therefore still alive for the calls below.
InteractionFixture::~InteractionFixture()
{
    plat::setURLOpenerForTesting(nullptr);
    plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
    // Null when the test never played the card.
    if (root_) {
        root_->setEnabledSublayerIdentifiers(nullptr);
        root_->setRepresentedObject(nullptr);
        root_->setContext(nullptr);
    }
    context_->tearDown();
    if (KXActionExecutionManager* engine = manager()) engine->stopAllActionQueues();
}

KXStack* InteractionFixture::stack() const { return document_->stack(); }

KXCard* InteractionFixture::card() const { return plat::objectCast<KXCard>(stack()->quorChildAtIndex(0)); }

KXActionExecutionManager* InteractionFixture::manager() const { return document_->actionExecutionManager(); }

// Asks through the context, so mapKey changes the test's own run context when one is set.
KXActionExecutionContext* InteractionFixture::actionContext() const
{
    return plat::objectCast<KXActionExecutionContext>(context_->actionExecutionContext());
}

void InteractionFixture::setActionContext(KXActionExecutionContext* context) { context_->executionContext = context; }

KXView* InteractionFixture::view() const { return context_->view(); }

// The outline is made at the origin with only the frame's size, and the position is given
// separately: { 10, 10, 100, 50 } becomes a 100 × 50 path placed at (10, 10). The caller gets a
// borrowed pointer, good for as long as the card keeps the shape.
KXConcreteCardObject* InteractionFixture::addShape(plat::Rect frame, ObjectFlags flags)
{
    plat::Ref<plat::BezierPath> outline = plat::BezierPath::bezierPathWithRect({ { 0, 0 }, frame.size });
    plat::Ref<KXVectorGraphicsObject> shape
        = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline.get(), frame.origin);
    if (!shape) return nullptr;
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    shape->setBackgroundGraphics(fill.get());
    card()->addChild(shape.get());
    setFlags(shape.get(), flags);
    return shape.get();
}

// Writes all six flags, so one left out of the braces is turned off, not kept. An object without
// mutable card object attributes is passed over silently.
void InteractionFixture::setFlags(plat::Object* object, ObjectFlags flags)
{
    auto* attributes = plat::query<KXMutableCardObjectAttributes>(object);
    if (!attributes) return;
    attributes->setDraggable(flags.draggable);
    attributes->setResizable(flags.resizable);
    attributes->setRotatable(flags.rotatable);
    attributes->setNoClick(flags.noClick);
    attributes->setDropOffOnly(flags.dropOffOnly);
    attributes->setHiddenInPlayer(flags.hiddenInPlayer);
}

// setActions takes a whole list, so the present actions are read, extended and set again; setting
// just the new one would drop the others. A node that is no actor is left alone, and nothing will
// be logged for it.
void InteractionFixture::addActions(plat::Object* node, const std::string& eventType, const std::string& name)
{
    auto* actor = plat::query<KXActor>(node);
    if (!actor) return;
    KXActor::Actions actions = actor->quorActions();
    actions.push_back(RecordingAction::make(eventType, name));
    actor->setActions(actions);
}

void InteractionFixture::setComments(plat::Object* node, const std::string& comments)
{
    if (auto* attributes = plat::query<KXCommentsAttributes>(node)) attributes->setQuorComments(comments);
}

// Adds to the run context in use at this moment. A test with its own context must call
// setActionContext first, or the mapping lands in the document's.
void InteractionFixture::mapKey(char16_t character, bool useCommandKey, plat::Object* node)
{
    KXActionExecutionContext::KeyMappings mappings = actionContext()->keyMappings();
    mappings.emplace_back(
        KXKeyMapping::keyMappingForStoredCharacter(character, useCommandKey), plat::Ref<plat::Object>(node));
    actionContext()->setKeyMappings(std::move(mappings));
}

// Later calls return the same layer, so press() can call this without restarting the card. The
// root gets its context and card before the interactive sublayer is enabled, and the layer is
// fetched last.
KXInteractiveObjectsLayer* InteractionFixture::play()
{
    if (layer_) return layer_;
    root_ = plat::make<KXPlayerRootCanvasLayer>();
    root_->setContext(context_.get());
    root_->setCard(card());
    const KXNamedSublayersCanvasLayer::IdentifierSet enabled { KXInteractivePlayerCanvasLayerIdentifier };
    root_->setEnabledSublayerIdentifiers(&enabled);
    layer_ = root_->interactiveObjectsLayer();
    return layer_;
}

// The click count is fixed at 1, so double clicks need an event made elsewhere.
plat::Ref<plat::Event> InteractionFixture::mouse(plat::EventType type, plat::Point inView, uint64_t modifiers) const
{
    plat::Event::Fields fields;
    fields.type = type;
    fields.locationInWindow = view()->convertPointToView(inView, nullptr);
    fields.modifierFlags = modifiers;
    fields.clickCount = 1;
    return plat::Event::create(fields);
}

// The press goes last because handling it may run a tracking loop that takes the queued events
// before it returns. With drags a and b and release c, the queue holds a, b, c when the root sees
// the press. Events that nobody takes stay queued for a later press, until the destructor discards
// them.
bool InteractionFixture::press(
    plat::Point down, const std::vector<plat::Point>& drags, plat::Point up, uint64_t modifiers)
{
    play();
    for (plat::Point p : drags)
        plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseDragged, p, modifiers).get(), false);
    plat::EventQueue::postEvent(mouse(plat::EventType::LeftMouseUp, up, modifiers).get(), false);
    return root_->handleMouseDown(mouse(plat::EventType::LeftMouseDown, down, modifiers).get());
}

// Sets no location or click count; those keep the defaults of Fields.
plat::Ref<plat::Event> InteractionFixture::key(const std::string& characters, uint64_t modifiers, plat::EventType type)
{
    plat::Event::Fields fields;
    fields.type = type;
    fields.characters = characters;
    fields.modifierFlags = modifiers;
    return plat::Event::create(fields);
}

} // namespace interactiontest
