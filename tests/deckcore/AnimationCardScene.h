// A card for the animation controller and play-animation tests: a 640 × 480 stack with one card
// holding three plain 10 × 10 shapes (ordinary children), hand-driven playback time, and
// animations of a 20 × 20 shape that is not on the card, along move (100, 100), line (130, 100),
// line (130, 220) with key frames 0.01, 0.51, 2.51.
#pragma once

#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationController.h"
#include "deckcore/animation/KXAnimationPositioning.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace animationtest {

// A shape of `side` × `side` centred on `centre`.
inline plat::Ref<KXVectorGraphicsObject> square(double side, plat::Point centre)
{
    auto outline = plat::BezierPath::bezierPathWithRect({ 0, 0, side, side });
    plat::Ref<KXVectorGraphicsObject> shape
        = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline.get(), { 0, 0 });
    plat::query<KXMutableGeometryAttributes>(shape.get())
        ->setAffineTransform(plat::transformMakeTranslation(centre.x - side / 2, centre.y - side / 2));
    return shape;
}

inline plat::Point centreOf(plat::Object* object) { return KXAnimationPositioning::positionOfObject(object); }

class AnimationCardScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXStack* stack = document->stack();
        stack->setQuorCardSize({ 640, 480 });
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        for (int i = 0; i < 3; ++i) {
            plain.push_back(square(10, { 300.0 + 20 * i, 300 }));
            card->addChild(plain.back().get());
        }
        document->undoManager()->removeAllActions();
    }
    void TearDown() override
    {
        controller()->stopAllPlayingAnimations();
        controller()->removeAllTemporaryObjects();
    }

    KXAnimationController* controller() const { return card->animationController(); }

    // An animation of a new 20 × 20 shape (off the card) along the scene's path, playing once
    // forward, with the given layer and absolute layers.
    plat::Ref<KXAnimation> animation(int32_t layer = 1, int32_t going = 1, int32_t returning = 1) const
    {
        auto made = plat::make<KXAnimation>();
        made->setAnimatedObject(square(20, { 0, 0 }).get());
        auto path = plat::make<plat::BezierPath>();
        path->moveToPoint({ 100, 100 });
        path->lineToPoint({ 130, 100 });
        path->lineToPoint({ 130, 220 });
        made->setPathKeyFrames(path.get(), { 0.01, 0.51, 2.51 });
        made->options()->setLayer(layer);
        made->options()->setGoingAbsoluteLayer(going);
        made->options()->setReturningAbsoluteLayer(returning);
        return made;
    }

    size_t childIndex(KXNode* object) const { return card->indexOfObjectForAnimationController(object, nullptr); }

    plat::AutoreleasePool pool;
    KXPlaybackClock::ManualTicks ticks { 100.0 };
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXCard> card;
    std::vector<plat::Ref<KXVectorGraphicsObject>> plain;
};

} // namespace animationtest
