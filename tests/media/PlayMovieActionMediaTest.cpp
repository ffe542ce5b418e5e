// Movie objects of real movies and the play-movie action: placed on a card, a movie with a
// transparent picture loops on arrival and no longer starts on a press, an opaque one plays once;
// and a played movie ends its entry when it reaches the end of the entry's range.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieFixtures.h"

#include <gtest/gtest.h>

namespace {

class PlayMovieActionMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousSink = KXMovie::setDefaultAudioSink("fakesink");
        document->undoManager()->disableUndoRegistration();
        stack->addChild(card.get());
        stack->setSupport(document.get());
        document->undoManager()->enableUndoRegistration();
    }
    void TearDown() override
    {
        KXActionMediaPlayer::sharedActionMediaPlayer()->resetForTesting();
        ASSERT_TRUE(quortest::runMainPass());
        KXMovie::setDefaultAudioSink(previousSink);
    }

    plat::Ref<KXMovieObject> placed(const testsupport::MovieSpec& spec)
    {
        const std::string path = testsupport::movie(spec);
        EXPECT_FALSE(path.empty());
        plat::Ref<KXNewMedia> media = KXNewMedia::initWithPathName(path, std::string("Clip"));
        plat::Ref<KXMovieObject> object = media ? KXMovieObject::initWithMedia(media.get()) : nullptr;
        EXPECT_TRUE(object);
        if (object) card->addQuorChild(object.get());
        return object;
    }
    KXPlayMovieAction* arriveAction()
    {
        return plat::objectCast<KXPlayMovieAction>(
            card->actor()->quorActionOfTypeForEvent("KXPlayMovieAction", KXActionEvent::arrive()));
    }

    plat::AutoreleasePool pool;
    std::string previousSink;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
};

TEST_F(PlayMovieActionMedia, APlacedTransparentMovieLoopsOnArrivalAndAnOpaqueOnePlaysOnce)
{
    plat::Ref<KXMovieObject> transparent = placed({ .alpha = true });
    plat::Ref<KXMovieObject> opaque = placed({});
    ASSERT_TRUE(transparent && opaque);
    ASSERT_FALSE(transparent->quorMovie()->isOpaque());
    KXPlayMovieAction* action = arriveAction();
    ASSERT_TRUE(action);
    ASSERT_EQ(action->movies().size(), 2u) << "one action for both";
    EXPECT_EQ(action->movies()[0]->movieObjectForCard(nullptr), transparent.get());
    EXPECT_EQ(action->movies()[0]->playCount(), 0u);
    EXPECT_FALSE(transparent->isQuorStartingOnClick());
    EXPECT_EQ(action->movies()[1]->playCount(), 1u);
    EXPECT_TRUE(transparent->isAutoplayed() && opaque->isAutoplayed());

    // Undoing the placement takes the movie out of the action again.
    document->undoManager()->undo();
    EXPECT_EQ(arriveAction() ? arriveAction()->movies().size() : 0u, 1u);
}

TEST_F(PlayMovieActionMedia, AnEntryEndsAtTheEndOfItsRangeAndErasesItsMovie)
{
    plat::Ref<KXMovieObject> movie = placed({ .seconds = 2 });
    ASSERT_TRUE(movie);
    auto action = plat::make<KXPlayMovieAction>();
    card->actor()->setQuorActions({ action });
    plat::Ref<KXMoviePlaybackItem> item
        = KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(movie.get(), action.get());
    item->setEnabled(true);
    item->setEraseWhenDone(true);
    item->setPlayRange(KXMakeTimeRange(1, 0.5));
    action->addMovie(item.get());
    int finishes = 0;
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action.get());

    plat::Ref<KXActionExecutionContext> context = KXActionExecutionContext::initWithDocument(document.get());
    context->activate();
    action->startInContext(context.get());
    EXPECT_TRUE(movie->isQuorPlaying());
    ASSERT_TRUE(quortest::runMainUntil([&] { return finishes > 0; }));
    EXPECT_TRUE(movie->isHiddenInPlayer());
    EXPECT_FALSE(movie->isQuorPlaying());
    EXPECT_EQ(finishes, 1);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    context->deactivate();
}

} // namespace
