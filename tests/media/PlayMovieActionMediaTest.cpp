// A movie object of a real movie played by the play-movie action: it ends its entry when it
// reaches the end of the entry's range, and the entry erases it.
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

// Builds a document with one stack and one card for the action to play on. The pool is the first
// member, so it exists before the other members are made and is destroyed after them.
class PlayMovieActionMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousSink = KXMovie::setDefaultAudioSink("fakesink");
        // The stack and card are put together with undo registration off, so that this setup
        // leaves nothing to undo in the document.
        document->undoManager()->disableUndoRegistration();
        stack->addChild(card.get());
        stack->setSupport(document.get());
        document->undoManager()->enableUndoRegistration();
    }
    void TearDown() override
    {
        // The media player is shared between tests, so it is reset first; the main loop then gets
        // a pass for work still queued, before the sink changes back.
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
        // A failure was recorded above without ending the test, so null is skipped here and
        // returned for the caller to assert.
        if (object) card->addQuorChild(object.get());
        return object;
    }
    plat::AutoreleasePool pool;
    std::string previousSink;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
};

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
    // From 1 s for 0.5 s, so the entry ends at 1.5 s, well before the movie's own end at 2 s.
    item->setPlayRange(KXMakeTimeRange(1, 0.5));
    action->addMovie(item.get());
    int finishes = 0;
    // Listens to this action only. The callback writes to a local variable, so the observer is
    // removed before the test returns.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [&](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action.get());

    plat::Ref<KXActionExecutionContext> context = KXActionExecutionContext::initWithDocument(document.get());
    context->activate();
    action->startInContext(context.get());
    // The movie plays as soon as the action has started, before the main loop runs.
    EXPECT_TRUE(movie->isQuorPlaying());
    ASSERT_TRUE(quortest::runMainUntil([&] { return finishes > 0; }));
    // The finish is what the wait looks for, so by then the movie must already be erased and
    // stopped.
    EXPECT_TRUE(movie->isHiddenInPlayer());
    EXPECT_FALSE(movie->isQuorPlaying());
    EXPECT_EQ(finishes, 1);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    context->deactivate();
}

} // namespace
