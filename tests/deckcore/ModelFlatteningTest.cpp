// Flattening objects of a card: into one image object (the flags they share, their merged
// actions, what undo brings back), converting one object, and into the painted background when
// no editor takes the pixels; and objects drawn onto the background through their renderers.
// The image object comes from a test double of the document's media-to-object maker, or from the
// media tables (a picture object fitted to what the objects drew).
#include "RenderTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXMergeableActions.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/library/KXSequencerAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "paintkit/core/BTImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

namespace {

// A shaped object with free geometry, standing for the objects on a card and for the image
// object the document makes.
class FlatTestShape : public KXShadowedObject,
                      public KXResizingBehaviorSubattributes,
                      public KXGeometryBehaviorSubattributes {
    QUOR_OBJECT(FlatTestShape, KXShadowedObject)
public:
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
            { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
            { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
    }
    bool canBreakSizeAspectRatio() const override { return true; }
    bool canResizeHorizontally() const override { return true; }
    bool canResizeVertically() const override { return true; }
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return true; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return true; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }
};

// A show-message action: an ordinary action, neither exclusive nor mergeable.
class FlatTestShowMessage : public KXNBAAction {
    QUOR_OBJECT(FlatTestShowMessage, KXNBAAction)
};

class ModelFlattening : public ::testing::Test {
protected:
    void SetUp() override
    {
        undo()->setGroupsByEvent(false);
        KXDocument::setUserObjectWithMediaMaker([](KXDocument*, KXNewMedia* media) -> plat::Ref<KXNode> {
            plat::Ref<plat::PlatformImage> image = media->image();
            if (!image) return nullptr;
            auto object = KXUserObject::defaultObject<FlatTestShape>();
            plat::query<KXMutableGeometryAttributes>(object.get())->setSize(image->size());
            return object;
        });
        // Undo is registered only where a test asks for it (`step`).
        undo()->disableUndoRegistration();
        stack->addChild(card.get());
        stack->setSupport(document.get());
    }
    // Runs `change` as one undoable step.
    void step(const std::function<void()>& change)
    {
        undo()->enableUndoRegistration();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        undo()->disableUndoRegistration();
    }
    // Undoes the last step, registering its redo.
    void undoStep()
    {
        undo()->enableUndoRegistration();
        undo()->undo();
        undo()->disableUndoRegistration();
    }
    void redoStep()
    {
        undo()->enableUndoRegistration();
        undo()->redo();
        undo()->disableUndoRegistration();
    }
    void TearDown() override { KXDocument::setUserObjectWithMediaMaker(nullptr); }
    plat::UndoManager* undo() { return document->undoManager(); }

    // A blue rectangle that the player draws (no stroke, so that it paints exactly its frame).
    plat::Ref<KXVectorGraphicsObject> shape(const std::string& name, plat::Rect frame)
    {
        auto path = plat::BezierPath::bezierPathWithRect({ 0, 0, frame.size.width, frame.size.height });
        auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), frame.origin);
        if (!object) object = KXUserObject::defaultObject<KXVectorGraphicsObject>();
        object->setStrokeColor(nullptr);
        auto colour = plat::make<KXColor>();
        colour->setClear(false);
        colour->setStartColor(plat::Color::createDeviceRGB(0, 0, 1, 1));
        object->setBackgroundGraphics(colour.get());
        object->setName(name);
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        geometry->setSize(frame.size);
        geometry->setAffineTransform(plat::AffineTransform { 1, 0, 0, 1, frame.origin.x, frame.origin.y });
        card->addQuorChild(object.get());
        return object;
    }
    // The whole-number rectangle around what the objects paint as the player draws them.
    static plat::Rect paintedRect(const std::vector<plat::Ref<KXVectorGraphicsObject>>& objects)
    {
        auto view = KXUserObjectInPlayerPreviewView::create({});
        for (const auto& object : objects) view->addUserObject(object.get());
        return plat::rectIntegral(view->renderersBoundingRect());
    }
    // An object that no visualization draws.
    plat::Ref<FlatTestShape> plainShape(const std::string& name, plat::Rect frame)
    {
        auto object = KXUserObject::defaultObject<FlatTestShape>();
        object->setName(name);
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        geometry->setSize(frame.size);
        geometry->setAffineTransform(plat::AffineTransform { 1, 0, 0, 1, frame.origin.x, frame.origin.y });
        card->addQuorChild(object.get());
        return object;
    }
    static plat::Rect frameOf(KXNode* object)
    {
        auto* geometry = plat::query<KXGeometryAttributes>(object);
        const plat::AffineTransform t = geometry->affineTransform();
        return plat::Rect(t.tx, t.ty, geometry->size().width, geometry->size().height);
    }
    static void setActions(KXUserObject* object, std::vector<plat::Ref<KXAction>> actions)
    {
        object->actor()->setActions(std::move(actions));
    }

    // The colour of the painted background under the card's pixel (x, y), y growing downwards
    // as on the card (the picture's own rows run upwards).
    plat::Ref<plat::Color> backgroundColourAt(plat::Point p)
    {
        auto* image = plat::query<BTCGImage>(card->backgroundImage());
        if (!image) return nullptr;
        return image->colorAtPoint({ p.x, image->imageSize().height - 1 - p.y });
    }
    bool backgroundIs(plat::Point p, double red, double green, double blue)
    {
        plat::Ref<plat::Color> colour = backgroundColourAt(p);
        if (!colour) return false;
        const auto rgba = colour->rgba();
        return std::abs(rgba.red - red) < 0.05 && std::abs(rgba.green - green) < 0.05
            && std::abs(rgba.blue - blue) < 0.05;
    }

    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
};

} // namespace

QUOR_DEFINE_CLASS(FlatTestShape, "FlatTestShape", [](plat::Class& c) {
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
})
QUOR_DEFINE_CLASS(FlatTestShowMessage, "FlatTestShowMessage")

TEST_F(ModelFlattening, ObjectsBecomeOneImageObjectWithTheFlagsTheyAllShare)
{
    auto b = shape("beta", { 10, 20, 30, 40 });
    auto a = shape("Alpha", { 100, 50, 20, 20 });
    auto c = shape("gamma", { 50, 5, 10, 10 });
    // Measured while shown: the player leaves hidden objects out.
    const plat::Rect painted = paintedRect({ b, a, c });
    for (auto* object : { a.get(), b.get(), c.get() }) {
        object->setHidden(true);
        object->setDraggable(true);
    }
    b->setComments("from beta");
    EXPECT_TRUE(plat::rectContainsRect(painted, plat::Rect(10, 5, 110, 65)));
    plat::Ref<KXNode> made;
    step([&] { made = card->flatObjectsToImageObjectAddToCard({ b, a, c }, true); });
    ASSERT_TRUE(made);
    auto* image = plat::objectCast<FlatTestShape>(made.get());
    ASSERT_EQ(card->quorCount(), 1u);
    EXPECT_EQ(card->quorChildAtIndex(0), image);
    EXPECT_EQ(frameOf(image), painted); // what the objects paint, in whole points
    EXPECT_TRUE(image->isHidden());
    EXPECT_TRUE(image->isDraggable());
    EXPECT_FALSE(image->isShadowEnabled());
    EXPECT_EQ(image->quorName(), "Alpha"); // the first in name order, case ignored
    EXPECT_NE(image->quorComments().find("from beta"), std::string::npos);
    EXPECT_EQ(undo()->undoActionName(), "Flat to Image");

    undoStep();
    ASSERT_EQ(card->quorCount(), 3u);
    EXPECT_EQ(card->quorChildAtIndex(0), b.get());
    EXPECT_TRUE(a->isHidden());

    // One visible object makes the image object visible.
    b->setHidden(false);
    made = card->flatObjectsToImageObjectAddToCard({ a, b }, true);
    ASSERT_TRUE(made);
    EXPECT_FALSE(plat::objectCast<FlatTestShape>(made.get())->isHidden());
    EXPECT_EQ(card->quorCount(), 2u); // gamma and the new object
}

TEST_F(ModelFlattening, NothingRenderedLeavesTheObjectsAsTheyWere)
{
    auto empty = shape("Empty", { 10, 10, 0, 0 });
    empty->setHidden(true);
    EXPECT_FALSE(card->flatObjectsToImageObjectAddToCard({ empty }, true));
    EXPECT_EQ(card->quorCount(), 1u);
    EXPECT_TRUE(empty->isHidden());
}

// Without a test maker the media tables make the picture object: its frame is fitted to the
// pixels the objects drew, at their place on the card, and that outline becomes its border path.
TEST_F(ModelFlattening, TwoShapesBecomeAPictureFramedToTheirDrawnPixels)
{
    KXDocument::setUserObjectWithMediaMaker(nullptr);
    auto left = shape("Left", { 10, 20, 50, 40 });
    auto right = shape("Right", { 100, 90, 30, 30 });
    // The shapes fill their frames and draw nothing else.
    const plat::Rect painted { 10, 20, 120, 100 };
    ASSERT_TRUE(plat::rectContainsRect(paintedRect({ left, right }), painted));
    plat::Ref<KXNode> made = card->flatObjectsToImageObjectAddToCard({ left, right }, true);
    auto* picture = plat::objectCast<KXImageObject>(made.get());
    ASSERT_TRUE(picture);
    EXPECT_EQ(card->quorCount(), 1u);
    const plat::Rect fitted = frameOf(picture);
    EXPECT_NEAR(fitted.origin.x, painted.origin.x, 1e-4);
    EXPECT_NEAR(fitted.origin.y, painted.origin.y, 1e-4);
    EXPECT_NEAR(fitted.size.width, painted.size.width, 1e-4);
    EXPECT_NEAR(fitted.size.height, painted.size.height, 1e-4);
    auto* clip = plat::query<KXMutableClipPathsAttributes>(
        picture->queryQuorInterface(KXMutableClipPathsAttributes::protocol()));
    ASSERT_TRUE(clip);
    const auto outlines = clip->clipPaths();
    ASSERT_EQ(outlines.size(), 1u);
    // Both shapes' outlines, in the unit square of the frame (y downwards).
    const plat::Rect box = outlines[0]->bounds();
    EXPECT_NEAR(box.origin.x, 0, 0.01);
    EXPECT_NEAR(box.origin.y, 0, 0.01);
    EXPECT_NEAR(box.size.width, 1, 0.01);
    EXPECT_NEAR(box.size.height, 1, 0.01);
    EXPECT_TRUE(outlines[0]->containsPoint(
        { (10 + 25 - painted.origin.x) / painted.size.width, (20 + 20 - painted.origin.y) / painted.size.height }));
    EXPECT_FALSE(outlines[0]->containsPoint(
        { (80 - painted.origin.x) / painted.size.width, (40 - painted.origin.y) / painted.size.height }));
}

TEST_F(ModelFlattening, ActionsAreTakenMergedOrHandedBack)
{
    auto make = [](const char* className) {
        plat::Ref<plat::Object> made = plat::Class::named(className)->make();
        return plat::Ref<KXAction>(plat::objectCast<KXAction>(made.get()));
    };
    const struct {
        std::vector<const char*> first, second; // the actions of the two objects
        std::vector<const char*> kept; // the image object's actions
        size_t mergedIntoFirst;
        std::vector<const char*> dropped;
    } cases[] = {
        { { "KXPlaySoundAction" }, { "KXPlaySoundAction" }, { "KXPlaySoundAction" }, 1, {} },
        { { "FlatTestShowMessage" }, { "FlatTestShowMessage" }, { "FlatTestShowMessage", "FlatTestShowMessage" }, 0,
            {} },
        { { "KXKeyMapperAction" }, { "KXSequencerAction" }, { "KXKeyMapperAction" }, 0, { "KXSequencerAction" } },
        { { "KXSequencerAction" }, { "KXSequencerAction" }, { "KXSequencerAction" }, 1, {} },
    };
    // Each sequencer names an object that stays, so that the one kept shows what was folded in.
    plat::Ref<KXUID> outside = KXUID::UID();
    for (const auto& c : cases) {
        auto one = shape("One", { 0, 0, 10, 10 });
        auto two = shape("two", { 20, 0, 10, 10 });
        std::vector<plat::Ref<KXAction>> actions;
        for (const char* name : c.first) actions.push_back(make(name));
        setActions(one.get(), actions);
        actions.clear();
        for (const char* name : c.second) actions.push_back(make(name));
        setActions(two.get(), actions);
        for (auto* object : { one.get(), two.get() })
            for (const plat::Ref<KXAction>& action : object->actor()->quorActions())
                if (auto* sequencer = plat::objectCast<KXSequencerAction>(action.get()))
                    sequencer->setSequenceItems({ KXSequenceItem::initWithUIDWithDelay(outside.get(), 1) });
        // The second sound action stops a sound: the merge folds that into the first.
        plat::Ref<KXUID> stopped = KXUID::UID();
        if (auto* sound = plat::objectCast<KXPlaySoundAction>(actions.empty() ? nullptr : actions[0].get()))
            sound->addSoundUIDToStopWithFadeOutTime(stopped.get(), 1);

        std::vector<plat::Ref<KXAction>> dropped;
        plat::Ref<KXNode> made = card->flatObjectsToImageObjectAddToCard({ two, one }, true, &dropped);
        ASSERT_TRUE(made);
        std::vector<plat::Ref<KXAction>> kept = plat::objectCast<KXUserObject>(made.get())->actor()->quorActions();
        ASSERT_EQ(kept.size(), c.kept.size()) << c.first[0];
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i]->actionType(), c.kept[i]);
        if (std::string(c.first[0]) == "KXSequencerAction") {
            EXPECT_EQ(
                plat::objectCast<KXSequencerAction>(kept[0].get())->sequenceItems().size(), 1 + c.mergedIntoFirst);
        } else if (auto* sound = plat::objectCast<KXPlaySoundAction>(kept[0].get())) {
            EXPECT_EQ(sound->soundsUIDsToStop().size(), c.mergedIntoFirst);
        }
        ASSERT_EQ(dropped.size(), c.dropped.size()) << c.first[0];
        for (size_t i = 0; i < dropped.size(); ++i) EXPECT_EQ(dropped[i]->actionType(), c.dropped[i]);
    }
}

TEST_F(ModelFlattening, AConvertedObjectKeepsWhatMadeItThatObject)
{
    auto object = shape("Door", { 30, 30, 40, 60 });
    setActions(object.get(), { plat::make<FlatTestShowMessage>(), plat::make<FlatTestShowMessage>() });
    auto cursor = plat::make<KXCursor>();
    cursor->setName("hand");
    object->setCursor(cursor.get());
    object->setComments("opens");
    plat::Ref<KXNode> made;
    step([&] { made = card->convertObjectToImage(object.get()); });
    auto* image = plat::objectCast<FlatTestShape>(made.get());
    ASSERT_TRUE(image);
    ASSERT_EQ(card->quorCount(), 1u);
    EXPECT_EQ(card->quorChildAtIndex(0), image);
    EXPECT_EQ(image->quorName(), "Door");
    EXPECT_EQ(image->actor()->quorActions().size(), 2u);
    ASSERT_TRUE(image->quorCursor());
    EXPECT_EQ(image->quorCursor()->name(), "hand");
    EXPECT_EQ(image->quorComments(), "opens");
    EXPECT_EQ(undo()->undoActionName(), "Convert to Image");
    undoStep();
    ASSERT_EQ(card->quorCount(), 1u);
    EXPECT_EQ(card->quorChildAtIndex(0), object.get());
}

TEST_F(ModelFlattening, WithoutAnEditorTheObjectsAreDrawnIntoTheBackground)
{
    auto object = shape("Sign", { 100, 100, 50, 20 });
    auto post = shape("Post", { 100, 200, 10, 10 });
    step([&] { card->flatObjectsToBackground({ object, post }); });
    EXPECT_EQ(card->quorCount(), 0u);
    // Where each object was on the card, not mirrored within their area.
    for (const auto& [point, blue] : std::vector<std::pair<plat::Point, bool>> { { { 100, 100 }, true },
             { { 149, 119 }, true }, { { 99, 100 }, false }, { { 150, 119 }, false }, { { 100, 99 }, false },
             { { 100, 120 }, false }, { { 105, 205 }, true }, { { 140, 205 }, false }, { { 105, 125 }, false } })
        EXPECT_EQ(backgroundIs(point, 0, 0, 1), blue) << point.x << ", " << point.y;
    EXPECT_EQ(undo()->undoActionName(), "Flat To Background");

    // One undo: the objects back on the card and the background untouched.
    undoStep();
    EXPECT_EQ(card->quorCount(), 2u);
    EXPECT_TRUE(plat::query<KXPlaceholderImage>(card->backgroundImage()));

    // With an editor, the pixels go to it and the card draws nothing itself.
    std::vector<plat::Rect> handed;
    KXCard::setBackgroundImagePlacer([&](KXCard*, plat::PlatformImage*, plat::Rect rect) { handed.push_back(rect); });
    card->flatObjectsToBackground({ object });
    KXCard::setBackgroundImagePlacer(nullptr);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], paintedRect({ object }));
    EXPECT_TRUE(plat::rectContainsRect(handed[0], plat::Rect(100, 100, 50, 20)));
    EXPECT_TRUE(plat::query<KXPlaceholderImage>(card->backgroundImage()));
}

TEST_F(ModelFlattening, ObjectsAreDrawnOntoTheBackgroundThroughTheirRenderers)
{
    RenderTestScreen screen;
    auto filled = [&](plat::Rect rect, double r, double g, double b) {
        auto path = plat::BezierPath::bezierPathWithRect({ 0, 0, rect.size.width, rect.size.height });
        auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), rect.origin);
        object->setStrokeColor(nullptr);
        auto colour = plat::make<KXColor>();
        colour->setClear(false);
        colour->setStartColor(plat::Color::createDeviceRGB(r, g, b, 1));
        object->setBackgroundGraphics(colour.get());
        card->addQuorChild(object.get());
        return object;
    };
    auto red = filled({ 100, 100, 50, 20 }, 1, 0, 0);
    auto blue = filled({ 300, 200, 10, 10 }, 0, 0, 1);
    auto frameOnly = plainShape("Frame only", { 400, 300, 20, 20 }); // no visualization: not drawn

    step([&] { card->drawObjectsOnBackground({ red, blue, frameOnly }); });
    EXPECT_EQ(card->quorCount(), 3u); // the objects stay
    EXPECT_FALSE(plat::query<KXPlaceholderImage>(card->backgroundImage()));
    for (const auto& [point, r, g, b] : std::vector<std::tuple<plat::Point, double, double, double>> {
             { { 100, 100 }, 1, 0, 0 }, { { 149, 119 }, 1, 0, 0 }, { { 99, 100 }, 1, 1, 1 }, { { 100, 120 }, 1, 1, 1 },
             { { 305, 205 }, 0, 0, 1 }, { { 410, 310 }, 1, 1, 1 } })
        EXPECT_TRUE(backgroundIs(point, r, g, b)) << point.x << ", " << point.y;

    // One edit: one undo gives the untouched background back.
    undoStep();
    EXPECT_TRUE(plat::query<KXPlaceholderImage>(card->backgroundImage()));

    // Objects that paint nothing leave the background as it was, with no edit.
    ASSERT_FALSE(undo()->canUndo());
    step([&] { card->drawObjectsOnBackground({ frameOnly }); });
    EXPECT_TRUE(plat::query<KXPlaceholderImage>(card->backgroundImage()));
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(ModelFlattening, ThePictureTakesOverTheShowHideOfTheObjectsItReplaces)
{
    // "One" comes before "two" by name: the picture toggles with One's show settings and two's
    // hide settings; the entry for the object left on the card stays.
    auto one = shape("One", { 0, 0, 10, 10 });
    auto two = shape("two", { 20, 0, 10, 10 });
    auto other = shape("Other", { 40, 0, 10, 10 });
    const plat::Dictionary show { { KXShowHideTransitionNameKey, "Fade" }, { KXShowHideTransitionDurationKey, 1.0 } };
    const plat::Dictionary hide { { KXShowHideTransitionNameKey, "Push" }, { KXShowHideTransitionDurationKey, 2.0 } };
    auto action = plat::make<KXShowHideObjectAction>();
    action->addObjectUIDActionShowEffectSettingsHideEffectSettings(one->UID(), KXShowVisibilityAction, &show, nullptr);
    action->addObjectUIDActionShowEffectSettingsHideEffectSettings(two->UID(), KXHideVisibilityAction, nullptr, &hide);
    action->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        other->UID(), KXHideVisibilityAction, nullptr, nullptr);
    setActions(other.get(), { action });
    auto later = plat::make<KXShowHideObjectAction>();
    later->addObjectUIDActionShowEffectSettingsHideEffectSettings(other->UID(), KXShowVisibilityAction, &show, nullptr);
    setActions(one.get(), { action->copy() });
    setActions(two.get(), { later });

    plat::Ref<KXNode> made = card->flatObjectsToImageObjectAddToCard({ two, one }, true);
    ASSERT_TRUE(made);
    auto* image = plat::objectCast<KXUserObject>(made.get());
    std::vector<plat::Ref<KXAction>> kept = image->actor()->quorActions();
    ASSERT_EQ(kept.size(), 1u);
    auto* merged = plat::objectCast<KXShowHideObjectAction>(kept[0].get());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->actionForObjectWithUID(image->UID()), KXToggleVisibilityAction);
    EXPECT_EQ(merged->showEffectSettingsWithUID(image->UID()), show);
    EXPECT_EQ(merged->hideEffectSettingsWithUID(image->UID()), hide);
    EXPECT_EQ(merged->actionForObjectWithUID(one->UID()), 0);
    // The later action shows the object the first one hides: it toggles.
    EXPECT_EQ(merged->actionForObjectWithUID(other->UID()), KXToggleVisibilityAction);
}

TEST_F(ModelFlattening, TheFirstObjectByNameWithActionsOnTheirOwnLendsThePictureItsTiming)
{
    auto timed = [this](const char* name, bool automatic, double before, double between) {
        auto object = shape(name, { 0, 0, 10, 10 });
        KXAutomaticTimer* timer = object->actor()->automaticTimerForActionEvent(
            KXActionEvent::actionEventOfType(kKXDefaultActionEventType));
        timer->loadRunActionsAutomatically(automatic);
        timer->loadDelayBeforeRunActionsAutomatically(before);
        timer->loadDelayBetweenRepeatingActions(between);
        return object;
    };
    // Name order (case ignored): "alpha" runs nothing on its own, "Beta" comes before "gamma".
    auto gamma = timed("gamma", true, 5, 6);
    auto alpha = timed("alpha", false, 1, 1);
    auto beta = timed("Beta", true, 2, 3);
    plat::Ref<KXNode> made = card->flatObjectsToImageObjectAddToCard({ gamma, alpha, beta }, true);
    ASSERT_TRUE(made);
    KXActor* actor = plat::objectCast<KXUserObject>(made.get())->actor();
    EXPECT_TRUE(actor->runActionsAutomatically());
    EXPECT_EQ(actor->delayBeforeRunActionsAutomatically(), 2);
    EXPECT_EQ(actor->delayBetweenRepeatingActions(), 3);

    // Without such an object the picture runs nothing on its own.
    auto plain = timed("plain", false, 4, 4);
    made = card->flatObjectsToImageObjectAddToCard({ plain }, true);
    ASSERT_TRUE(made);
    EXPECT_FALSE(plat::objectCast<KXUserObject>(made.get())->actor()->runActionsAutomatically());
}

TEST_F(ModelFlattening, AColourDroppedOnTheCardBecomesItsBackgroundInOneStep)
{
    auto picture = plat::make<KXImage>();
    card->setBackgroundGraphicsCopyObject(picture.get(), false);
    EXPECT_FALSE(card->quorSolidColor());
    // A colour well sets nothing on a card.
    card->setQuorSolidColor(plat::Color::createDeviceRGB(0, 1, 0, 1).get());
    EXPECT_EQ(card->backgroundGraphics(), picture.get());

    plat::Ref<plat::Color> red = plat::Color::createDeviceRGB(1, 0, 0, 1);
    step([&] { card->setQuorDroppedSolidColor(red.get()); });
    ASSERT_TRUE(plat::objectCast<KXColor>(card->backgroundGraphics()));
    ASSERT_TRUE(card->quorSolidColor());
    EXPECT_EQ(card->quorSolidColor()->rgba(), red->rgba());
    // A second colour changes the fill already there.
    KXGraphics* fill = card->backgroundGraphics();
    step([&] { card->setQuorDroppedSolidColor(plat::Color::createDeviceRGB(0, 0, 1, 1).get()); });
    EXPECT_EQ(card->backgroundGraphics(), fill);
    EXPECT_EQ(card->quorSolidColor()->rgba().blue, 1);

    undoStep();
    EXPECT_EQ(card->quorSolidColor()->rgba(), red->rgba());
    undoStep();
    EXPECT_EQ(card->backgroundGraphics(), picture.get());
}
