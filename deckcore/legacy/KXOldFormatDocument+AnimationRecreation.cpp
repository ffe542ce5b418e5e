// The recreation of sprites: an animation item of a button becomes the object that shows it,
// moved behind the card's other objects, and a path animation played by the button.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationOptions.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/legacy/KXOldFormatAnimation.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"

#include <cmath>
#include <cstring>

// Pairs the parser's handler name with the method that takes the call; the string has to match the
// name the parser uses.
KXOldFormatDocument::HandlerList KXOldFormatDocument::animationHandlers()
{
    return {
        { "processBy_buttonAnimStkItem_buttonItem_ANIM_STK_ITEM_body_WithParser:value:parameters:",
            &KXOldFormatDocument::processBy_buttonAnimStkItem_body },
    };
}

void KXOldFormatDocument::processBy_buttonAnimStkItem_body(const KXOldFormatHandlerCall& call)
{
    // Old-style animations (without the mark) do not come over; the problems check reports them.
    if (!call.value.isData()) return;
    const plat::Data& data = call.value.asData();
    if (data.size() < 4 || std::memcmp(data.bytes(), "Sprt", 4) != 0) return;
    KXCard* card = currentCard();
    if (!card) return;
    KXOldFormatAnimation animation;
    // Data, document and graphics import must all be set before imageObject(), which starts the
    // one read of the record. Without the import no cel object would come out of it.
    animation.setSpriteData(data);
    animation.setOldFormatDocument(this);
    animation.setGraphicsImport(graphicsImport());
    // Held by a reference of its own, because `animation` is local to this call. The image is
    // preferred and the movie is the fallback.
    plat::Ref<KXConcreteCardObject> object = animation.imageObject();
    if (!object) object = animation.movieObject();
    if (!object) return;
    card->addQuorChild(object.get());
    object->moveToQuorBegin();

    // The object is already on the card here, so a sprite without a path, or with trigger kind 1,
    // stays as a still object without an animation.
    if (animation.triggerKind() == 1 || !animation.bezierPath() || animation.keyFrames().empty()) return;
    // Rounds to the nearest whole number, halves away from zero: 12.5 becomes 13.
    auto round = [](double value) { return int32_t(std::lround(value)); };
    auto path = plat::make<KXAnimation>();
    path->setAnimatedObject(object.get());
    path->setPathKeyFrames(animation.bezierPath(), animation.keyFrames());
    KXAnimationOptions* options = path->options();
    options->setOldFormatHideMode(animation.hideMode());
    options->setMatchToMovement(animation.isMatchToMovement());
    if (dynamic_cast<KXMovieObject*>(object.get())) options->setPlayMovie(true);
    path->setUsesTransparentColor(animation.isHasTransColor());
    // transColor() does not start the read itself; the getters called above have done so.
    path->setTransparentColor(animation.transColor());
    if (plat::query<KXTransparentColorAttributes>(object.get())) {
        path->setTransparentColorHueTolerance(0);
        path->setTransparentColorChromaTolerance(0);
        path->setTransparentColorLightnessTolerance(0);
    }
    options->setMovieSpeed(round(animation.framesPerSec()));
    options->setHideOnFirstFrame(!animation.isShowFirstFrame());
    options->setHideOnLastFrame(!animation.isShowLastFrame());
    // Trigger kind 0 is the non-stop case. Kinds 2, 4 and 5 select a loop mode together with the
    // amount it needs: seconds, frame repeats or path repeats. Any other kind keeps the loop mode
    // of the new options.
    if (animation.isNonStop()) {
        options->setLoopMode(1);
    } else if (animation.triggerKind() == 2) {
        options->setLoopMode(3);
        options->setLoopSeconds(round(animation.playSeconds()));
    } else if (animation.triggerKind() == 4) {
        options->setLoopMode(4);
        options->setLoopFrameRepeats(round(animation.playFrameRepeats()));
    } else if (animation.triggerKind() == 5) {
        options->setLoopMode(2);
        options->setLoopPathRepeats(round(animation.playPathRepeats()));
    }
    options->setUseClones(animation.isAllowClones());
    options->setPlayBackAndForth(animation.motionKind() == 3);
    options->setHorizontalFlipAtStart(animation.isBegFlipHor());
    options->setVerticalFlipAtStart(animation.isBegFlipVert());
    options->setHorizontalFlipAtFinish(animation.isEndFlipHor());
    options->setVerticalFlipAtFinish(animation.isEndFlipVert());
    // Kinds 1 and 2 map to other numbers, 2 and 0; for the rest the layer stays as the options had
    // it.
    if (animation.layerKind() == 1) options->setLayer(2);
    if (animation.layerKind() == 2) options->setLayer(0);
    options->setDontEraseGoing(animation.goingDraw());
    options->setDontEraseReturning(animation.returnDraw());
    if (animation.goingOver()) path->setGoingAbsoluteLayer(1);
    if (animation.returnOver()) path->setReturningAbsoluteLayer(1);
    if (animation.isStartEnd()) path->setPlaybackDirection(1);
    // The timer kind decides which one of the three speed values is passed on; an unknown kind
    // leaves the speed settings alone.
    switch (animation.timerKind()) {
    case 0:
        options->setSpeedMode(2);
        options->setTimesPerSecond(round(animation.moveTimesPerSecond()));
        break;
    case 1:
        options->setSpeedMode(0);
        // A factor that rounds to 4 is replaced by 3. A stored multiple of 25 gives 100 / 25 = 4
        // and so 3; the same holds for 23 to 28, while 29 gives about 3.45 and is kept.
        options->setSpeedMultiplier(round(animation.moveMultiple()) == 4 ? 3.0f : animation.moveMultiple());
        break;
    case 2:
        options->setSpeedMode(1);
        // The step time multiplied by the number of path points, in seconds and not rounded.
        options->setClampedDuration(animation.moveSeconds());
        break;
    default:
        break;
    }
    auto action = plat::make<KXPlayAnimationAction>();
    action->setAnimation(path.get());
    // Added last, when the animation has its object, path and options.
    addQuorAction(action.get(), call.parser.valuesBufferObjectForKey("~ActionableObject"), call.parser);
}
