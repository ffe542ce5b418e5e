/*
 * Runs the presentation side of actions: it starts and stops the movie of a card, keeps lists of
 * temporary and hidden movies, and hands slideshow, transition, composition, scroll and cursor
 * requests to the views. The movie controls find their target through playableObjectOnCard, which
 * prefers a temporary movie to the card's own. The lists live in impl_ and hold strong references,
 * so an entry stays alive until it is taken out. Requests for the player go through playerView and
 * do nothing, or answer false or an empty value, when there is no player.
 */
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionContextInternal.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/actions/KXScrollCardActionAnimation.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXNode.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Pointer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {
KXPlayableObjectAttributes* playable(plat::Object* object) { return plat::query<KXPlayableObjectAttributes>(object); }
}

// MARK: The movie of a card

plat::Object* KXActionExecutionContext::playableObjectOnCard(KXCard* onCard)
{
    // A movie a play-movie entry shows over the card is the one the movie controls act on.
    if (!impl_->temporaryPlayable.empty())
        return playable(impl_->temporaryPlayable.front().get()) ? impl_->temporaryPlayable.front().get() : nullptr;
    // A null onCard means the context's current card; a temporary movie has already won by now,
    // whichever card was asked for.
    KXCard* target = onCard ? onCard : card();
    if (!target) return nullptr;
    for (const plat::Ref<KXNode>& child : target->quorChildren()) {
        // The first child that is a movie decides. If it turns out not to be playable the answer
        // is null, and later movies are not tried.
        if (!child->conformsToProtocol(KXMovieObjectAttributes::protocol())) continue;
        return playable(child.get()) ? child.get() : nullptr;
    }
    return nullptr;
}

// Answers true only when this call started the movie. No movie, one already playing and one hidden
// in the player all give false, so a caller that waits for the end knows there is nothing to wait
// for.
bool KXActionExecutionContext::playMovieOnCard(plat::Object* requestor, KXCard* onCard)
{
    // playableObjectOnCard hands out a bare pointer; this reference keeps the object alive should
    // starting it change the lists or the card.
    plat::Ref<plat::Object> object(playableObjectOnCard(onCard));
    KXPlayableObjectAttributes* movie = playable(object.get());
    if (!movie || movie->isQuorPlaying()) return false;
    if (auto* attributes = plat::query<KXCardObjectAttributes>(object.get());
        attributes && attributes->isHiddenInPlayer())
        return false;
    movie->quorStart(requestor);
    return true;
}

void KXActionExecutionContext::pauseMovieOnCard(KXCard* onCard)
{
    plat::Ref<plat::Object> object(playableObjectOnCard(onCard));
    // Only a playing movie is stopped, and no time is set here; going back to the start is left to
    // resetMovieOnCard.
    if (KXPlayableObjectAttributes* movie = playable(object.get()); movie && movie->isQuorPlaying()) movie->quorStop();
}

bool KXActionExecutionContext::playPauseMovieOnCard(plat::Object* requestor, KXCard* onCard)
{
    plat::Ref<plat::Object> object(playableObjectOnCard(onCard));
    KXPlayableObjectAttributes* movie = playable(object.get());
    // Without a movie nothing will report a stop: the caller must not wait for one.
    if (!movie) return false;
    // The start can still be refused, for instance for a movie hidden in the player, and that
    // false is passed on. Stopping a playing movie answers true.
    if (!movie->isQuorPlaying()) return playMovieOnCard(requestor, onCard);
    movie->quorStop();
    return true;
}

void KXActionExecutionContext::resetMovieOnCard(KXCard* onCard)
{
    // Looked up before the pause, so the movie that is rewound is the one found now even if
    // stopping it changes the temporary list. The time goes back to the movie's own start time:
    // one that starts at 5 returns to 5, not to 0.
    plat::Ref<plat::Object> object(playableObjectOnCard(onCard));
    pauseMovieOnCard(onCard);
    if (auto* movie = plat::query<KXExtendedPlayableObjectAttributes>(object.get()))
        movie->setQuorCurrentTime(movie->quorStartTime());
}

void KXActionExecutionContext::stepForwardOnCard(KXCard* onCard)
{
    plat::Ref<plat::Object> object(playableObjectOnCard(onCard));
    // Stopped first, whether or not it is playing, so that the step is made from a standing
    // picture. An object without the extended interface is stopped but cannot step.
    if (KXPlayableObjectAttributes* movie = playable(object.get())) movie->quorStop();
    if (auto* movie = plat::query<KXExtendedPlayableObjectAttributes>(object.get())) movie->quorStepForward();
}

void KXActionExecutionContext::stepBackwardOnCard(KXCard* onCard)
{
    plat::Ref<plat::Object> object(playableObjectOnCard(onCard));
    if (KXPlayableObjectAttributes* movie = playable(object.get())) movie->quorStop();
    if (auto* movie = plat::query<KXExtendedPlayableObjectAttributes>(object.get())) movie->quorStepBack();
}

// MARK: Temporary playable objects

namespace {
KXUID* playableObjectUID(plat::Object* object)
{
    // Null for an object that does not identify itself; takeSamePlayable counts such an object as
    // the same as no other.
    auto* identification = plat::query<KXPlayableObjectIdentification>(object);
    return identification ? identification->quorPlayableObjectUID() : nullptr;
}

// Removes the listed objects that play the same thing as `object`; answers them.
std::vector<plat::Ref<KXNode>> takeSamePlayable(std::vector<plat::Ref<KXNode>>& list, KXNode* object)
{
    // Sameness goes by UID, not by pointer, so two nodes showing one movie match. With listed UIDs
    // A, B, A and an object of UID A, the list keeps B and both A nodes are answered. The answer
    // holds references, so the caller can still detach nodes that were erased from the list.
    std::vector<plat::Ref<KXNode>> taken;
    KXUID* uid = playableObjectUID(object);
    if (!uid) return taken;
    std::erase_if(list, [&](const plat::Ref<KXNode>& listed) {
        KXUID* other = playableObjectUID(listed.get());
        if (!other || !other->isEqual(uid)) return false;
        taken.push_back(listed);
        return true;
    });
    return taken;
}
}

void KXActionExecutionContext::addTemporaryPlayableObjectOnCard(KXNode* object)
{
    if (!object) return;
    // The object may itself be in the list; without this reference, erasing it and taking it from
    // its parent could free it before it is added again.
    plat::Ref<KXNode> keep(object);
    for (const plat::Ref<KXNode>& replaced : takeSamePlayable(impl_->temporaryPlayable, object)) {
        // A replaced movie leaves its parent too, or it would stay on the card beside its
        // successor.
        if (KXNode* parent = replaced->quorParent()) parent->removeQuorChild(replaced.get());
    }
    // New entries go to the back while the movie controls use the front. After adding M1 and then
    // a different M2, play and pause still act on M1.
    impl_->temporaryPlayable.push_back(keep);
}

void KXActionExecutionContext::addTemporaryPlayableObjectPlacedBottomOnCard(KXNode* object)
{
    if (!object) return;
    // Unlike the list above, replaced entries here only leave the list; their parents are not
    // touched.
    plat::Ref<KXNode> keep(object);
    (void)takeSamePlayable(impl_->temporaryPlayableBottom, object);
    impl_->temporaryPlayableBottom.push_back(keep);
}

long KXActionExecutionContext::bottomPositionOfLastTemporaryPlayableObject()
{
    // The index is that of the entry added last, which need not be the highest one. With an empty
    // list the answer is -1, so one past it is index 0.
    if (impl_->temporaryPlayableBottom.empty()) return -1;
    return long(impl_->temporaryPlayableBottom.back()->quorIndex());
}

const std::vector<plat::Ref<KXNode>>& KXActionExecutionContext::currentTemporaryPlayableObject() const
{
    return impl_->temporaryPlayable;
}

const std::vector<plat::Ref<KXNode>>& KXActionExecutionContext::currentTemporaryPlayableObjectPlacedBottom() const
{
    return impl_->temporaryPlayableBottom;
}

void KXActionExecutionContext::removeAllTemporaryPlayableObject()
{
    // Only the lists are emptied. Nodes that still have a parent stay there.
    impl_->temporaryPlayable.clear();
    impl_->temporaryPlayableBottom.clear();
}

// MARK: Movies hidden by play-movie entries

void KXActionExecutionContext::addMovieHiddenByPlayMovieAction(KXNode* movie)
{
    // A movie is listed once, which also gives it just one observer for stopObservingHiddenMovie
    // to find.
    if (!movie || std::find(impl_->hiddenMovies.begin(), impl_->hiddenMovies.end(), movie) != impl_->hiddenMovies.end())
        return;
    impl_->hiddenMovies.emplace_back(movie);
    // The list already holds the movie, so the callback refers to it weakly. It captures the
    // context as a bare pointer, so the observer has to be invalidated before the context goes
    // away.
    plat::WeakRef<KXNode> weakMovie(movie);
    auto observer = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [this, weakMovie](KXAttributeNotification*) {
            if (plat::Ref<KXNode> held = weakMovie.lock()) hiddenStateChanged(held.get());
        },
        KXAttributeDidChange, &KXCardObjectHiddenAttribute::protocol(), movie, 0.25f);
    impl_->hiddenMovieObservers.emplace_back(movie, std::move(observer));
}

void KXActionExecutionContext::hiddenStateChanged(KXNode* movie)
{
    // Hidden by the user's own setting now: nothing to give back later.
    auto* attributes = plat::query<KXCardObjectAttributes>(movie);
    // Only a change to hidden drops the movie from the list; a change to visible leaves it there.
    if (attributes && attributes->isHidden()) removeMovieHiddenByPlayMovieAction(movie);
}

void KXActionExecutionContext::removeMovieHiddenByPlayMovieAction(KXNode* movie)
{
    auto found = std::find(impl_->hiddenMovies.begin(), impl_->hiddenMovies.end(), movie);
    if (found == impl_->hiddenMovies.end()) return;
    // The list may hold the last reference, and the movie is still needed to find its observer.
    plat::Ref<KXNode> keep(movie);
    impl_->hiddenMovies.erase(found);
    stopObservingHiddenMovie(movie);
}

void KXActionExecutionContext::stopObservingHiddenMovie(KXNode* movie)
{
    for (auto entry = impl_->hiddenMovieObservers.begin(); entry != impl_->hiddenMovieObservers.end(); ++entry) {
        if (entry->first != movie) continue;
        // This can run inside the observer's own callback, by way of hiddenStateChanged. The local
        // reference keeps the observer alive until invalidate returns, and the entry is gone
        // before any code outside is called. The loop must end here because the erase makes its
        // iterator invalid.
        plat::Ref<KXAttributeCallbackObserver> observer = std::move(entry->second);
        impl_->hiddenMovieObservers.erase(entry);
        observer->invalidate();
        return;
    }
}

void KXActionExecutionContext::forgetHiddenMovies()
{
    // The entries are moved out first, so a callback during invalidate finds no half-cleared list.
    // The movies are only forgotten; showing them again is up to
    // restoreMovieHiddenByPlayMovieAction.
    auto observers = std::move(impl_->hiddenMovieObservers);
    impl_->hiddenMovieObservers.clear();
    for (auto& entry : observers) entry.second->invalidate();
    impl_->hiddenMovies.clear();
}

const std::vector<plat::Ref<KXNode>>& KXActionExecutionContext::currentHiddenMovieObjects() const
{
    return impl_->hiddenMovies;
}

void KXActionExecutionContext::restoreMovieHiddenByPlayMovieAction(KXNode* movie)
{
    // Only a movie hidden by a play-movie entry is given back. It takes its own hidden setting as
    // its player state, so one with isHidden false shows again and one with true stays hidden. It
    // remains in the list.
    if (std::find(impl_->hiddenMovies.begin(), impl_->hiddenMovies.end(), movie) == impl_->hiddenMovies.end()) return;
    if (auto* attributes = plat::query<KXMutableCardObjectAttributes>(movie))
        attributes->setHiddenInPlayer(attributes->isHidden());
}

// MARK: Slideshow, transitions, compositions (the player view's)

KXActionPlayerView* KXActionExecutionContext::playerView() const
{
    // Null when the card view is no KXActionCardView or has no player; the callers check for both
    // at once.
    auto* view = plat::query<KXActionCardView>(cardView());
    return view ? view->actionPlayerView() : nullptr;
}

bool KXActionExecutionContext::isSlideshow() const
{
    KXActionPlayerView* view = playerView();
    return view && view->isSlideshow();
}

void KXActionExecutionContext::stopSlideshow()
{
    if (KXActionPlayerView* view = playerView()) view->stopSlideshow();
}

bool KXActionExecutionContext::slideshowExecutedByAction() const
{
    KXActionPlayerView* view = playerView();
    return view && view->slideshowExecutedByAction();
}

plat::Value KXActionExecutionContext::currentSlideshowAttributes() const
{
    KXActionPlayerView* view = playerView();
    return view ? view->slideshowAttributes() : plat::Value();
}

void KXActionExecutionContext::startSlideshowWithAttributes(const plat::Value& attributes)
{
    KXActionPlayerView* view = playerView();
    if (!view) return;
    plat::Dictionary options;
    options.set(KXCustomSlideshowAttributesKey, attributes);
    // Marks the slideshow as started by an action; the variant with a data source sends its
    // options without this mark.
    options.set(KXSlideshowExecutedByActionKey, plat::Value(true));
    view->startSlideshowWithOptions(plat::Value(std::move(options)));
}

void KXActionExecutionContext::startSlideshowWithDataSourceAttributes(
    plat::Object* dataSource, const plat::Value& attributes)
{
    KXActionPlayerView* view = playerView();
    if (!view) return;
    plat::Dictionary options;
    options.set(KXCustomSlideshowAttributesKey, attributes);
    view->startSlideshowWithDataSourceOptions(dataSource, plat::Value(std::move(options)));
}

void KXActionExecutionContext::stopTransition()
{
    if (KXActionPlayerView* view = playerView()) view->stopTransition();
}

void KXActionExecutionContext::showTransition(plat::Object* transition)
{
    if (KXActionPlayerView* view = playerView()) view->showTransition(transition);
}

void KXActionExecutionContext::showGraphicCompositionDuringTimeIntervalStopOnMouseClick(
    plat::Object* composition, double seconds, bool stopOnMouseClick)
{
    KXActionPlayerView* player = playerView();
    if (!player) return;
    plat::Ref<plat::View> held(player->actionPlayerViewAsView());
    // The end is told once, to whoever waits on the context.
    auto& center = plat::NotificationCenter::defaultCenter();
    // Drops the observer of a composition that has not ended yet; otherwise a second call would
    // leave two observers and the end would be told twice.
    center.removeObserver(this, KXPlayerViewGraphicCompositionDidEndNotification);
    center.addObserver(
        this,
        [this](const plat::Notification&) {
            // Removing the observer or telling the receivers may release the context, which is
            // used until the post is done.
            plat::Ref<KXActionExecutionContext> keep(this);
            // Removed before posting, because a receiver may show the next composition at once,
            // and a later removal would take away the observer just added for it.
            plat::NotificationCenter::defaultCenter().removeObserver(
                this, KXPlayerViewGraphicCompositionDidEndNotification);
            plat::NotificationCenter::defaultCenter().postNotificationName(
                KXActionExecutionContextGraphicCompositionDidEndNotification, this);
        },
        KXPlayerViewGraphicCompositionDidEndNotification, held.get());
    // Shown after the observer is in place, so an end that comes during this call is heard as
    // well.
    player->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(composition, seconds, stopOnMouseClick);
}

bool KXActionExecutionContext::isGraphicCompositionPlaying() const
{
    KXActionPlayerView* view = playerView();
    return view && view->isGraphicCompositionPlaying();
}

void KXActionExecutionContext::stopGraphicComposition()
{
    if (KXActionPlayerView* view = playerView()) view->stopGraphicComposition();
}

// MARK: Scrolling, cursor, animations

bool KXActionExecutionContext::scrollCardToPointWithAnimationDelegate(plat::Point point, plat::Object* delegate)
{
    KXCardView* view = cardView();
    // False means that no animation started and the delegate was not attached, so the caller must
    // not wait for its end.
    if (!view || isFullscreen()) return false;
    // In the web player the page scrolls the whole player, whose header the card sits below.
    plat::View* target = view;
    if (isInWebPlayer()) {
        KXActionPlayerView* player = playerView();
        plat::ScrollView* outer
            = player ? plat::ScrollView::enclosingScrollView(player->actionPlayerViewAsView()) : nullptr;
        // Without an enclosing scroll view the target becomes null and the method answers false
        // below.
        target = outer ? outer->documentView() : nullptr;
        // Moves the target down by the header: a y of 100 on the card becomes 140 in the page.
        point.y += 40;
    }
    plat::Ref<KXScrollCardActionAnimation> glide
        = target ? KXScrollCardActionAnimation::initWithViewScrollPoint(target, point) : nullptr;
    if (!glide) return false;
    glide->setAnimationBlockingMode(plat::AnimationBlockingMode::Blocking);
    // A delegate that is no AnimationDelegate becomes null here, and the scroll then runs without
    // one.
    glide->setDelegate(dynamic_cast<plat::AnimationDelegate*>(delegate));
    glide->startAnimation();
    return true;
}

void KXActionExecutionContext::setCursorPosition(plat::Point point)
{
    KXCardView* view = cardView();
    plat::Window* window = view ? view->window() : nullptr;
    if (!window) return;
    // Global coordinates already count y up from the bottom of the first screen, as the
    // window's base coordinates do: no flip is needed on the way.
    plat::Point inView = view->convertPointFromUserSpaceToViewSpace(point);
    // A null target view means the window's base coordinates, the step between view and screen.
    plat::Point inWindow = view->convertPointToView(inView, nullptr);
    (void)plat::movePointerTo(window->convertBaseToScreen(inWindow));
}

void KXActionExecutionContext::obscureCursor()
{
    if (KXCardView* view = cardView()) view->obscureCursor();
}

void KXActionExecutionContext::hideCursor()
{
    if (KXCardView* view = cardView()) view->hideCursor();
}

void KXActionExecutionContext::showCursor()
{
    if (KXCardView* view = cardView()) view->showCursor();
}

void KXActionExecutionContext::pauseAllPlayAnimationActions()
{
    // Goes to the card of this moment. Pausing and resuming reach the same animations only while
    // card() stays the same.
    if (KXCard* current = card()) current->animationControllerInterface()->pauseAllPlayingAnimations();
}

void KXActionExecutionContext::resumeAllPlayAnimationActions()
{
    if (KXCard* current = card()) current->animationControllerInterface()->resumeAllPlayingAnimations();
}
