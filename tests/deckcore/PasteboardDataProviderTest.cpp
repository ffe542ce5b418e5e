// Copied objects, cards and media on a pasteboard, their data made only when read, and read back
// by the stack and the media loader.
#include "MediaTestSupport.h"
#include "NodeTestDoubles.h"
#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/player/KXPasteboardDataProvider.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/Path.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/RTF.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextView.h"
#include "tests/support/MainLoopWaiting.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace plat;

namespace {

// Any failure of stat counts as absent, so a path under a folder that has been removed also gives
// false.
bool exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

// Each test gets a uniquely named board, so what one test declares can't be read by another. The
// helpers build the smallest objects that differ in what they can offer: a filled shape, a styled
// text and an image object holding a media item.
class PasteboardDataProviderTest : public NodeTestBase {
protected:
    void SetUp() override { board = Pasteboard::pasteboardWithUniqueName(); }
    void TearDown() override
    {
        // The board is emptied while it is still registered, then given up, and only after that
        // does the base fixture tear down.
        board->clearContents();
        board->releaseGlobally();
        NodeTestBase::TearDown();
    }

    // The path is built at the zero origin with only the size of the rect, and the origin is
    // passed separately as the place to put it. For { 10, 10, 40, 30 } that is a 40 by 30 path
    // placed at 10, 10.
    Ref<KXNode> rectangle(Rect rect)
    {
        auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
            BezierPath::bezierPathWithRect(Rect({ 0, 0 }, rect.size)).get(), rect.origin);
        auto fill = make<KXColor>();
        fill->setSolid(true);
        fill->setStartColor(Color::createDeviceRGB(0.8, 0.1, 0.1, 1).get());
        shape->setBackgroundGraphics(fill.get());
        return shape;
    }
    Ref<KXNode> text(const std::u16string& string)
    {
        auto object = KXUserObject::defaultObject<KXTextObject>();
        object->setQuorAttributedStringValue(
            *AttributedString::create(string, { { FontAttributeName, Font::createWithName("DejaVuSans", 12) } }));
        return object;
    }
    // The result can be tested for null, as the first test does before it asks for the dictionary.
    Ref<KXNode> picture(KXNewMedia* media)
    {
        Ref<KXImageObject> object = KXImageObject::initWithMedia(media);
        return object;
    }

    // A plain pointer: set anew in SetUp and given up through releaseGlobally in TearDown, not by
    // a Ref.
    Pasteboard* board = nullptr;
};

// Gives one type per item in the order given, which matters because the type lists are compared in
// order.
std::vector<std::string> mediaTypes(std::initializer_list<KXNewMedia*> items)
{
    std::vector<std::string> types;
    for (KXNewMedia* item : items)
        types.push_back(KXPasteboardDataProvider::mediaInfoPasteboardTypeForUID(item->mediaUID()->stringValue()));
    return types;
}

} // namespace

TEST_F(PasteboardDataProviderTest, TypesFollowWhatWasCopiedWithTheMediaTypesAfter)
{
    Ref<KXNewMedia> media
        = KXNewMedia::initWithDataNameType(mediatest::pngBytes(300, 200), std::string("p.png"), "png");
    ASSERT_TRUE(media);
    Ref<KXNode> styled = text(u"Hello");
    Ref<KXNode> pic = picture(media.get());
    ASSERT_TRUE(pic);
    // The same UIDs go to the text object too, though it holds no picture. Its expected list still
    // ends with the media type, so those types follow the UIDs handed in and not the objects'
    // contents.
    const std::vector<Ref<KXUID>> uids { Ref<KXUID>(media->mediaUID()) };
    const std::string mediaType = mediaTypes({ media.get() })[0];
    const std::string objects = KXObjectsPasteboardType, editor = KXEditorPasteboardType,
                      files = FilenamesPasteboardType, tiff = TIFFPasteboardType, string = StringPasteboardType,
                      rtf = RTFPasteboardType, card = KXCardPasteboardType;
    // Only the presence of this image matters here: it adds the TIFF type to the cards, and its
    // pixels are never looked at.
    auto cardImage = PlatformImage::create({ 10, 10 });

    struct Case {
        const char* what;
        Ref<KXPasteboardDataProvider> provider;
        std::vector<std::string> types;
    };
    // The string type appears only for a single object and RTF only for text. TIFF appears for a
    // picture and for several objects together, but not for one text object. The order is part of
    // what is expected.
    const Case cases[] = {
        { "one text object",
            KXPasteboardDataProvider::initWithObjects({ styled->fullDictionaryRepresentation() }, uids, "T"),
            { objects, editor, files, string, rtf, mediaType } },
        { "one picture", KXPasteboardDataProvider::initWithObjects({ pic->fullDictionaryRepresentation() }, uids, "P"),
            { objects, editor, files, tiff, string, mediaType } },
        { "several objects",
            KXPasteboardDataProvider::initWithObjects(
                { styled->fullDictionaryRepresentation(), pic->fullDictionaryRepresentation() }, uids, "S"),
            { objects, editor, files, tiff, mediaType } },
        { "cards with a picture",
            KXPasteboardDataProvider::initWithCards(
                { KXUserObject::defaultObject<KXCard>()->fullDictionaryRepresentation() }, uids, cardImage.get()),
            { card, tiff, mediaType } },
        { "cards without one",
            KXPasteboardDataProvider::initWithCards(
                { KXUserObject::defaultObject<KXCard>()->fullDictionaryRepresentation() }, {}, nullptr),
            { card } },
    };
    // All cases declare on the same board, so each declaration must replace the types of the one
    // before. The last case, with the card type alone, would fail if the TIFF or media type of the
    // previous one stayed.
    for (const Case& c : cases) {
        ASSERT_TRUE(c.provider) << c.what;
        EXPECT_EQ(c.provider->pasteboardTypes(), c.types) << c.what;
        // Declaring sets nothing: the owner is asked when a type is read.
        EXPECT_TRUE(c.provider->declareTypesForPasteboard(board));
        EXPECT_EQ(board->types(), c.types) << c.what;
    }

    // No drag name, no provider.
    EXPECT_FALSE(
        KXPasteboardDataProvider::initWithObjects({ pic->fullDictionaryRepresentation() }, uids, std::nullopt));
    // An empty UID gives an empty type, not the bare prefix, which would otherwise look like a
    // media type without an item.
    EXPECT_EQ(KXPasteboardDataProvider::mediaInfoPasteboardTypeForUID(""), "");
}

TEST_F(PasteboardDataProviderTest, ObjectDataIsMadeOnDemand)
{
    Ref<KXNode> styled = text(u"Hello there");
    auto provider = KXPasteboardDataProvider::initWithObjects({ styled->fullDictionaryRepresentation() }, {}, "Hi");
    provider->declareTypesForPasteboard(board);
    EXPECT_EQ(board->stringForType(StringPasteboardType), "Hello there");
    // The result is an optional, and an empty optional does not equal "". The editor type must
    // therefore be answered, with a string that has no characters.
    EXPECT_EQ(board->stringForType(KXEditorPasteboardType), "");
    // The RTF is judged by reading it back, so the test doesn't depend on the exact bytes written.
    // Only the characters are compared, not the font.
    std::optional<Data> rtf = board->dataForType(RTFPasteboardType);
    ASSERT_TRUE(rtf);
    Ref<AttributedString> back = attributedStringFromRTF(*rtf);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string(), "Hello there");
    const Value objects = board->propertyListForType(KXObjectsPasteboardType);
    ASSERT_TRUE(objects.isArray());
    EXPECT_EQ(objects.asArray().size(), 1u);

    // A picture object: its name as the string, its image as TIFF.
    Ref<KXNode> shape = rectangle({ 10, 10, 40, 30 });
    auto named = KXPasteboardDataProvider::initWithObjects({ shape->fullDictionaryRepresentation() }, {}, "Box");
    named->declareTypesForPasteboard(board);
    // The string is the object's own name, asked from the shape itself. The drag name "Box" has no
    // part in it.
    EXPECT_EQ(board->stringForType(StringPasteboardType), query<KXObjectAttributes>(shape.get())->quorName());
    std::optional<Data> tiff = board->dataForType(TIFFPasteboardType);
    ASSERT_TRUE(tiff);
    Ref<PlatformImage> image = PlatformImage::createWithData(*tiff);
    ASSERT_TRUE(image);
    // The shape is 40 wide, so a narrower image would have cut it off. A wider one is accepted.
    EXPECT_GE(image->size().width, 40);

    // Taken off: the types stay declared, without an owner to give their data.
    named->removeTypesFromPasteboard(board);
    // The string was already read from this provider above, so a value kept by the board from that
    // read would show up in the last check.
    EXPECT_EQ(board->types(), named->pasteboardTypes());
    EXPECT_FALSE(board->dataForType(KXObjectsPasteboardType));
    EXPECT_FALSE(board->stringForType(StringPasteboardType));
}

// Two boards are needed because no single provider here offers both values: two objects give a
// TIFF but no string, and one text gives a string but no TIFF.
TEST_F(PasteboardDataProviderTest, AReaderOnAnotherThreadGetsValuesMadeOnTheMainThread)
{
    Ref<KXNode> styled = text(u"From afar");
    Ref<KXNode> shape = rectangle({ 0, 0, 30, 20 });
    auto provider = KXPasteboardDataProvider::initWithObjects(
        { styled->fullDictionaryRepresentation(), shape->fullDictionaryRepresentation() }, {}, "Two");
    auto single = KXPasteboardDataProvider::initWithObjects({ styled->fullDictionaryRepresentation() }, {}, "One");
    Pasteboard* other = Pasteboard::pasteboardWithUniqueName();
    provider->declareTypesForPasteboard(board);
    single->declareTypesForPasteboard(other);
    // Only the flag is atomic. The two results are plain variables, written by the reader before
    // it sets the flag and looked at by the main thread only after the join.
    std::atomic<bool> done { false };
    std::optional<Data> tiff;
    std::optional<std::string> string;
    // The new thread needs a pool of its own, since the one the fixture holds belongs to the main
    // thread.
    std::thread reader([&] {
        AutoreleasePool inner;
        tiff = board->dataForType(TIFFPasteboardType);
        string = other->stringForType(StringPasteboardType);
        done = true;
    });
    // The main thread has to keep running its loop while the reader waits, because that is where
    // the values are made. Joining straight away would leave the two waiting for each other.
    const bool finished = quortest::runMainWatching([&] { return done.load(); });
    // The join comes before the assertions: a failed ASSERT returns from the test, and destroying
    // a thread that is still joinable ends the whole program.
    reader.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(tiff);
    EXPECT_TRUE(PlatformImage::createWithData(*tiff));
    EXPECT_EQ(string, "From afar");
    other->clearContents();
    other->releaseGlobally();
}

TEST_F(PasteboardDataProviderTest, ThePictureFileIsWrittenOnceInAPrivateFolderAndGoesWithTheProvider)
{
    Ref<KXNode> shape = rectangle({ 0, 0, 20, 20 });
    // The paths are kept outside the inner scope because they are checked after both providers are
    // gone.
    std::string path, folder, otherPath;
    {
        // The inner pool takes the temporary references made in this block, so that none of them
        // keeps a provider alive beyond it.
        AutoreleasePool inner;
        // Two providers with the same hostile drag name: each writes inside its own folder.
        auto first = KXPasteboardDataProvider::initWithObjects({ shape->fullDictionaryRepresentation() }, {}, "../x");
        auto second = KXPasteboardDataProvider::initWithObjects({ shape->fullDictionaryRepresentation() }, {}, "../x");
        first->declareTypesForPasteboard(board);
        const Value files = board->propertyListForType(FilenamesPasteboardType);
        ASSERT_TRUE(files.isArray());
        ASSERT_EQ(files.asArray().size(), 1u);
        path = files.asArray()[0].asString();
        folder = first->temporaryFolder();
        // Searching backwards from position 0 can only match at the start, so this checks that the
        // path begins with the folder and a slash.
        EXPECT_EQ(path.rfind(folder + "/", 0), 0u) << path;
        // The slash in the drag name becomes a hyphen and the extension is added: "../x" gives
        // "..-x.png", one file name that can't climb out of the folder.
        EXPECT_EQ(path.substr(folder.size() + 1), "..-x.png");
        ASSERT_TRUE(exists(path));
        Ref<PlatformImage> png = PlatformImage::createWithContentsOfFile(path);
        EXPECT_TRUE(png);
        struct stat before { };
        ::stat(path.c_str(), &before);
        // Asked again (a new declaration of the same owner), the same path; not written again.
        first->declareTypesForPasteboard(board);
        EXPECT_EQ(board->propertyListForType(FilenamesPasteboardType), files);
        struct stat after { };
        ::stat(path.c_str(), &after);
        // The inode would change if a new file had taken the old one's place, and the modification
        // time if the same file had been written again. Both are needed to rule out a second
        // write.
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

        second->declareTypesForPasteboard(board);
        otherPath = board->propertyListForType(FilenamesPasteboardType).asArray()[0].asString();
        EXPECT_NE(otherPath, path);
        // The board now belongs to the second provider, but the first is still held by this test,
        // so its file must still be there. A file lives as long as its provider, not as long as
        // its declaration.
        EXPECT_TRUE(exists(path));
        EXPECT_TRUE(exists(otherPath));
        // The pasteboard lets the second go at the next declaration; the test lets go of both.
        board->clearContents();
    }
    // References left in the fixture's pool could still hold the providers, so it is drained
    // before the files and the folder are expected to be gone.
    pool.drain();
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(folder));
    EXPECT_FALSE(exists(otherPath));
}

// The optional UID sets are given from left to right, and each one adds a key: two keys with none,
// three with one and four with both.
TEST_F(PasteboardDataProviderTest, TheCardDictionaryEndsAtTheFirstSetNotGiven)
{
    const Value card = KXUserObject::defaultObject<KXCard>()->fullDictionaryRepresentation();
    const std::vector<Ref<KXUID>> one { KXUID::UID() };
    // The keys are sorted because the order a dictionary lists them in is not what is being
    // tested. The expected list must be in sorted order too.
    auto keys = [](const Value& list) {
        std::vector<std::string> names = list.asDictionary().keys();
        std::sort(names.begin(), names.end());
        return names;
    };
    auto bare = KXPasteboardDataProvider::initWithCards({ card }, one, nullptr);
    EXPECT_EQ(keys(bare->cardsPropertyList()),
        (std::vector<std::string> { KXSerializedCardsKey, KXSerializedCardsMediaUIDsKey }));
    auto grouped = KXPasteboardDataProvider::initWithCards({ card }, one, nullptr, one);
    EXPECT_EQ(keys(grouped->cardsPropertyList()).size(), 3u);
    auto full = KXPasteboardDataProvider::initWithCards({ card }, one, nullptr, one, one);
    const Value list = full->cardsPropertyList();
    EXPECT_EQ(keys(list).size(), 4u);
    // UIDs travel in their coding form, which the stack reads.
    const Value& form = list[KXSerializedUnrefreshingUIDs].asArray()[0];
    EXPECT_EQ(form["stringValue"].asString(), one[0]->stringValue());
}

TEST_F(PasteboardDataProviderTest, UnknownMediaUIDsGiveNoData)
{
    Ref<KXUID> unknown = KXUID::UID();
    auto provider = KXPasteboardDataProvider::initWithMediaUIDs({ unknown });
    provider->declareTypesForPasteboard(board);
    const std::string type = KXPasteboardDataProvider::mediaInfoPasteboardTypeForUID(unknown->stringValue());
    // The type is made from the UID alone, so it is declared even though no media item answers to
    // it. The lack of an item shows only when the data is read.
    EXPECT_EQ(board->types(), std::vector<std::string> { type });
    EXPECT_FALSE(board->dataForType(type));
    // Types the provider does not know, and the bare prefix, are left alone.
    board->addTypes({ KXPasteboardDataProvider::mediaInfoPasteboardTypePrefix(), "Other", "KXMediaInfo_not a uid" });
    for (const char* other : { KXMediaInfoPasteboardTypePrefix, "Other", "KXMediaInfo_not a uid" }) {
        // The provider is called directly, since these types were added to the board without going
        // through its own declaration. The third one has the right prefix, but what follows is not
        // a UID.
        provider->pasteboardProvideDataForType(board, other);
        EXPECT_FALSE(board->dataForType(other)) << other;
    }
}

TEST_F(PasteboardDataProviderTest, ACopiedCardAndItsMediaPasteBackEqual)
{
    const Data png = mediatest::pngBytes(64, 48);
    // This board stands for the receiving program. It holds finished data only and has no provider
    // behind it, so it stays readable after the copying side is gone.
    Ref<Pasteboard> received = Pasteboard::pasteboardWithUniqueName();
    std::string mediaUID;
    Rect frame;
    {
        AutoreleasePool inner;
        Ref<KXNewMedia> media = KXNewMedia::initWithDataNameType(png, std::string("photo.png"), "png");
        auto stack = KXUserObject::defaultObject<KXStack>();
        auto card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        Ref<KXNode> pic = picture(media.get());
        card->addChild(pic.get());
        frame = query<KXGeometryAttributes>(pic.get())->frameBoundingRect();
        mediaUID = media->mediaUID()->stringValue();
        // The UIDs come from the picture object, as they would in a real copy, and not from the
        // media item the test happens to hold.
        std::vector<Ref<KXUID>> uids = query<KXMediaCopySupport>(pic.get())->mediaUIDs();
        ASSERT_EQ(uids.size(), 1u);
        auto provider
            = KXPasteboardDataProvider::initWithCards({ card->fullDictionaryRepresentation() }, uids, nullptr);
        provider->declareTypesForPasteboard(board);
        // What another program would take: every type's data, read now.
        received->declareTypes(board->types());
        // The types are declared first and then filled. A type that gives no data is skipped and
        // stays declared but empty.
        for (const std::string& type : board->types())
            if (std::optional<Data> data = board->dataForType(type)) received->setDataForType(*data, type);
        // Clearing the board makes it let go of the provider, which could otherwise outlive this
        // block.
        board->clearContents();
    }
    pool.drain();
    // The item went with its last holder; the pasted types bring it back under its UID.
    ASSERT_FALSE(KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(KXUID::UIDWithString(mediaUID).get()));
    // The vector holds the loaded item until the end of the test, so the card inserted below can
    // find it by its UID.
    std::vector<Ref<KXNewMedia>> loaded = KXMediaLoader::forceLoadMediasFromPasteboard(received.get());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->mediaUID()->stringValue(), mediaUID);
    // The bytes must match exactly: the picture is carried over as it was, not decoded and encoded
    // again.
    EXPECT_EQ(loaded[0]->mediaData(), png);

    auto target = KXUserObject::defaultObject<KXStack>();
    std::vector<Ref<KXCard>> cards = target->insertCardsFromPasteboardAtIndex(received.get(), 0);
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_EQ(cards[0]->quorChildren().size(), 1u);
    KXNode* pasted = cards[0]->quorChildren()[0].get();
    EXPECT_TRUE(objectCast<KXImageObject>(pasted));
    // The frame was noted before the original was destroyed, so this compares the pasted geometry
    // with the source and not with itself.
    EXPECT_EQ(query<KXGeometryAttributes>(pasted)->frameBoundingRect(), frame);
    std::vector<Ref<KXUID>> pastedUIDs = query<KXMediaCopySupport>(pasted)->mediaUIDs();
    ASSERT_EQ(pastedUIDs.size(), 1u);
    EXPECT_EQ(pastedUIDs[0]->stringValue(), mediaUID);
    received->releaseGlobally();
}
