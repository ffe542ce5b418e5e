// The first-frame capturer plays a stopped video stream until 30 frames have come and stops it
// again; a stream that was playing goes on playing; a change of the playing state by other hands
// ends the capture; objects without the stream interface are left alone. A test object stands
// for the stream: it shows a frame whenever the test says so.
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXVideoStreamAttributes.h"
#include "deckcore/movie/KXFirstVideoFrameCapturer.h"
#include "deckcore/node/KXAttributeNotification.h"

#include <gtest/gtest.h>

namespace {

class PlayableObject : public KXConcreteCardObject, public KXPlayableObjectAttributes {
    QUOR_OBJECT(PlayableObject, KXConcreteCardObject)
public:
    bool isQuorPlaying() override { return playing; }
    void quorStart(plat::Object* requestor) override
    {
        ++starts;
        lastRequestor = requestor;
        setPlaying(canPlay);
    }
    void quorStop() override
    {
        ++stops;
        setPlaying(false);
    }
    void setPlaying(bool flag)
    {
        if (playing == flag) return;
        playing = flag;
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXPlayingVideoStateAttribute::protocol());
    }
    void showFrames(int count)
    {
        for (int i = 0; i < count; ++i)
            notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVideoFrameAttribute::protocol());
    }

    bool canPlay = true;
    bool playing = false;
    int starts = 0, stops = 0;
    plat::Object* lastRequestor = nullptr;
};

class StreamObject : public PlayableObject, public virtual KXVideoStreamAttributes {
    QUOR_OBJECT(StreamObject, PlayableObject)
};

} // namespace

QUOR_DEFINE_CLASS(
    PlayableObject, "CapturerTestPlayable", [](plat::Class& c) { c.adopt(KXPlayableObjectAttributes::protocol()); })
QUOR_DEFINE_CLASS(
    StreamObject, "CapturerTestStream", [](plat::Class& c) { c.adopt(KXVideoStreamAttributes::protocol()); })

namespace {

TEST(FirstVideoFrameCapturer, PlaysAStoppedStreamForThirtyFrames)
{
    auto stream = KXUserObject::defaultObject<StreamObject>();
    KXFirstVideoFrameCapturer::captureFirstFrameForObject(stream.get());
    EXPECT_EQ(stream->starts, 1);
    EXPECT_TRUE(plat::objectCast<KXFirstVideoFrameCapturer>(stream->lastRequestor));
    EXPECT_TRUE(stream->playing);
    stream->showFrames(29);
    EXPECT_TRUE(stream->playing);
    stream->showFrames(1);
    EXPECT_FALSE(stream->playing);
    EXPECT_EQ(stream->stops, 1);
    // The capturer is gone: later frames stop nothing.
    stream->setPlaying(true);
    stream->showFrames(40);
    EXPECT_EQ(stream->stops, 1);
}

TEST(FirstVideoFrameCapturer, LeavesAPlayingStreamPlaying)
{
    auto stream = KXUserObject::defaultObject<StreamObject>();
    stream->setPlaying(true);
    KXFirstVideoFrameCapturer::captureFirstFrameForObject(stream.get());
    EXPECT_EQ(stream->starts, 0);
    stream->showFrames(30);
    EXPECT_TRUE(stream->playing);
    EXPECT_EQ(stream->stops, 0);
}

TEST(FirstVideoFrameCapturer, EndsWhenThePlayingStateChangesByOtherHands)
{
    auto stream = KXUserObject::defaultObject<StreamObject>();
    KXFirstVideoFrameCapturer::captureFirstFrameForObject(stream.get());
    stream->showFrames(5);
    stream->quorStop();
    stream->setPlaying(true);
    stream->showFrames(30);
    EXPECT_TRUE(stream->playing);
    EXPECT_EQ(stream->stops, 1);
}

TEST(FirstVideoFrameCapturer, LeavesOtherObjectsAlone)
{
    // A playable object without the stream interface (a movie object) is not started.
    auto movie = KXUserObject::defaultObject<PlayableObject>();
    KXFirstVideoFrameCapturer::captureFirstFrameForObject(movie.get());
    EXPECT_EQ(movie->starts, 0);
    KXFirstVideoFrameCapturer::captureFirstFrameForObject(nullptr);

    // A stream that cannot play is asked once and then not waited for.
    auto dead = KXUserObject::defaultObject<StreamObject>();
    dead->canPlay = false;
    KXFirstVideoFrameCapturer::captureFirstFrameForObject(dead.get());
    EXPECT_EQ(dead->starts, 1);
    dead->setPlaying(true);
    dead->showFrames(30);
    EXPECT_EQ(dead->stops, 0);
}

} // namespace
