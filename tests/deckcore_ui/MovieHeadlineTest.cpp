// Movies of a saved stack opened in the player's window (Xvfb), on hand-driven ticks: card 2's cel
// movie of ten frames at 12 a second and its animated picture of eight images at 10 a second,
// started as the play-movie action starts them, show frame after frame; each picture of the
// animated one equals gdk-pixbuf's composite of the same bytes.
#include "../deckcore/CelMovieTestSupport.h"
#include "../deckcore/FolderFixture.h"
#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"
#include "deckcore/celmovie/KXGIFMovieObject.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "tests/support/GifWriter.h"

// Last: the fixture brings in X11.
#include "PlayedPackageFixture.h"

namespace {

// What the play-movie action hears from a movie it started.
class HeadlineStarter : public plat::Object, public KXPlayableObjectStarter {
    QUOR_OBJECT(HeadlineStarter, plat::Object)
public:
    void quorPlayableObjectDidPlayOnce(plat::Object*, uint32_t count) override { passes = count; }
    void quorPlayableObjectDidStop(plat::Object*) override { ++stops; }
    uint32_t passes = 0;
    int stops = 0;
};

} // namespace

QUOR_DEFINE_CLASS(
    HeadlineStarter, "MovieHeadline_Starter", [](plat::Class& c) { c.adopt(KXPlayableObjectStarter::protocol()); })

namespace {

using celtest::pixelsOf;
using celtest::repeatingIntervals;
using celtest::solidFrame;

// Eight 200 × 100 images: delays 0.1 s then 0.2 s, disposals 1 to 3 in turn, a transparent
// index, one image with a local colour table.
plat::Data headlineGif()
{
    quortest::GifPicture picture;
    picture.width = 200, picture.height = 100;
    picture.globalColors
        = std::vector<uint32_t> { 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF };
    for (int i = 0; i < 8; ++i) {
        quortest::GifFrame frame = quortest::GifFrame::filled(120, 60, uint8_t(i % 8), (i * 11) % 80, (i * 5) % 40);
        frame.indices[0] = 7;
        frame.disposal = 1 + i % 3;
        frame.transparentIndex = i % 2 ? 7 : -1;
        frame.delayHundredths = i == 0 ? 10 : 20;
        if (i == 4)
            frame.localColors = std::vector<uint32_t> { 0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x222222 };
        picture.frames.push_back(std::move(frame));
    }
    return quortest::writeGif(picture);
}

class MovieHeadline : public playertest::PlayedPackageTest {
protected:
    void SetUp() override
    {
        playertest::PlayedPackageTest::SetUp();
        KXCelMovieObjectFramesCacheManager::destroySharedManager();
    }
    void TearDown() override
    {
        KXCelMovieObjectFramesCacheManager::destroySharedManager();
        playertest::PlayedPackageTest::TearDown();
    }
    KXPlaybackClock::ManualTicks ticks { 50 };
};

} // namespace

TEST_F(MovieHeadline, CelAndAnimatedPictureMoviesOfASavedStackPlayFrameByFrame)
{
    if (IsSkipped()) return;
    // Ten frames of different colours, registered as media; the animated picture.
    std::vector<plat::Ref<plat::PlatformImage>> pictures;
    std::vector<plat::Ref<KXNewMedia>> media;
    std::vector<plat::Ref<KXUID>> frames;
    for (uint32_t i = 0; i < 10; ++i) {
        pictures.push_back(solidFrame(0x1A0000 * (i + 1) + 0x00300F * (9 - i)));
        media.push_back(KXNewMedia::mediaWithImage(pictures.back().get()));
        frames.emplace_back(media.back()->mediaUID());
    }
    const plat::Data gif = headlineGif();
    plat::Ref<KXNewMedia> gifMedia = KXNewMedia::initWithDataNameType(gif, std::string("moving.gif"), "gif");

    auto stack = KXUserObject::defaultObject<KXStack>();
    for (int i = 0; i < 2; ++i) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    auto* card2 = plat::objectCast<KXCard>(stack->quorChildAtIndex(1));
    plat::Ref<KXCelMovieObject> cel
        = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(frames, 50, plat::Size(20, 20));
    plat::Ref<KXGIFMovieObject> animated = KXGIFMovieObject::initWithMedia(gifMedia.get());
    ASSERT_TRUE(cel && animated);
    card2->addChild(cel.get());
    card2->addChild(animated.get());
    cel = nullptr, animated = nullptr;
    open(save(stack.get(), "Movies.stack"));

    KXCelMovieObject* openedCel = nullptr;
    KXGIFMovieObject* openedGif = nullptr;
    auto* openedCard = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(1));
    ASSERT_NE(openedCard, nullptr);
    for (const plat::Ref<KXNode>& child : openedCard->quorChildren()) {
        if (auto* gif = plat::objectCast<KXGIFMovieObject>(child.get()))
            openedGif = gif;
        else if (auto* movie = plat::objectCast<KXCelMovieObject>(child.get()))
            openedCel = movie;
    }
    ASSERT_TRUE(openedCel && openedGif);

    // Started as the play-movie action starts a movie: the playable asked for, held, started.
    auto starter = plat::make<HeadlineStarter>();
    plat::Ref<plat::Object> celPlayable(openedCel->queryQuorInterface(KXExtendedPlayableObjectAttributes::protocol()));
    auto* celMovie = plat::query<KXExtendedPlayableObjectAttributes>(celPlayable.get());
    auto* celImage = plat::query<KXImageAttributes>(celPlayable.get());
    ASSERT_TRUE(celMovie && celImage);
    celMovie->quorStart(starter.get());
    EXPECT_EQ(repeatingIntervals(), std::vector<double> { 1.0 / 12 });
    for (int k = 1; k <= 20; ++k) {
        ticks.advance(1.0 / 12);
        EXPECT_EQ(pixelsOf(celImage->image()), pixelsOf(pictures[size_t(k % 10)].get())) << k;
    }
    EXPECT_EQ(starter->passes, 2u);
    celMovie->quorStop();
    EXPECT_EQ(starter->stops, 1);

    plat::Ref<plat::Object> gifPlayable(openedGif->queryQuorInterface(KXExtendedPlayableObjectAttributes::protocol()));
    auto* gifMovie = plat::query<KXExtendedPlayableObjectAttributes>(gifPlayable.get());
    auto* gifImage = plat::query<KXImageAttributes>(gifPlayable.get());
    ASSERT_TRUE(gifMovie && gifImage);
    gifMovie->quorStart(starter.get());
    EXPECT_EQ(repeatingIntervals(), std::vector<double> { 0.1 });
    const std::vector<std::vector<uint32_t>> reference = quortest::gdkPixbufFrames(gif, 8);
    ASSERT_EQ(reference.size(), 8u);
    for (int k = 1; k <= 16; ++k) {
        ticks.advance(0.1);
        EXPECT_EQ(pixelsOf(gifImage->image()), reference[size_t(k % 8)]) << k;
    }
    gifMovie->quorStop();
    EXPECT_EQ(starter->stops, 2);
}
