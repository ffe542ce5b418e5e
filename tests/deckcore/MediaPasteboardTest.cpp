// Media items made from what the pasteboard holds: the media library's entries, a file URL, and
// the per-item types a copy of cards carries.
#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Pasteboard.h"
#include "tests/deckcore/FolderFixture.h"
#include "tests/deckcore/MediaTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using folder_fixture::TemporaryFolder;
using folder_fixture::writeFile;

namespace {

// A pasteboard of its own per test, so tests never see one another's contents.
class MediaPasteboard : public ::testing::Test {
protected:
    // The fixture made this board under a unique name, so the test that used it has to give it up.
    // Nothing may touch `board` after this.
    void TearDown() override { board->releaseGlobally(); }

    // Adds a type beside those already on the board, so a test can hold several at once;
    // `declareTypes({})` is what empties it. A failing ASSERT leaves this helper only: the calling
    // test runs on, with the failure recorded.
    void put(const std::string& type, const plat::Value& value)
    {
        board->addTypes({ type });
        ASSERT_TRUE(board->setPropertyListForType(value, type));
    }
    // Takes plain values rather than entries, so tests can slip strings or broken dictionaries in
    // among the good ones.
    void putLibrary(std::vector<plat::Value> entries)
    {
        put(KXLibraryReusableMediaPboardType, plat::Value(plat::Array(std::move(entries))));
    }
    // The URL type holds a list whose first element is the URL's text. The text goes in unchecked,
    // which lets tests pass relative, foreign or non-file URLs.
    void putURL(const std::string& url)
    {
        put(plat::URLPasteboardType, plat::Value(plat::Array { plat::Value(url), plat::Value("") }));
    }

    // Neither string is checked: a bad UID or a path to nothing is put in as given.
    static plat::Value libraryEntry(const std::string& uid, const std::string& path)
    {
        return plat::Value(plat::Dictionary { { KXLibraryReusableMediaGlobalUIDKey, plat::Value(uid) },
            { KXLibraryReusableMediaPathKey, plat::Value(path) } });
    }

    // Writes PNG bytes whatever the name's extension is, and answers the path, which tests later
    // compare with the item's own.
    std::string picture(const std::string& name)
    {
        const std::string path = dir / name;
        writeFile(path, std::string(mediatest::pngBytes().view()));
        return path;
    }

    // Members are built in this order and destroyed in reverse, so the pool is there before the
    // board is made and outlives the folder.
    plat::AutoreleasePool pool;
    TemporaryFolder dir;
    plat::Pasteboard* board = plat::Pasteboard::pasteboardWithUniqueName();
};

// Whether `canInit` answers as `mediaWith` does for each group, and makes no item while asking.
void expectAgreement(plat::Pasteboard* board, const std::string& what)
{
    KXNewMediaAccessor* registry = KXNewMediaAccessor::sharedMediaAccessor();
    for (int32_t group : { KXNewMedia::MovieGroup, KXNewMedia::SoundGroup, KXNewMedia::ImageGroup }) {
        // The count is taken anew for each group, because `mediaWith` for the group before may
        // have added an item. Asking has to come before making: the other way round, the new item
        // would already be registered and the count could not show whether asking creates one.
        const size_t before = registry->registeredMediaCount();
        const bool can = KXNewMedia::canInitMediaWithPasteboardMediaGroup(board, group);
        EXPECT_EQ(registry->registeredMediaCount(), before) << what;
        plat::Ref<KXNewMedia> media = KXNewMedia::mediaWithPasteboardMediaGroup(board, group);
        EXPECT_EQ(can, media != nullptr) << what << ", group " << group;
        if (media) {
            // An item of another group would be a wrong answer even where both calls agree that
            // there is one.
            EXPECT_EQ(media->mediaGroup(), group) << what;
        }
    }
}

} // namespace

TEST_F(MediaPasteboard, ALibraryEntryGivesItsRegisteredItemOnlyForItsGroup)
{
    // Held in a local for the whole test, so that the entry's UID goes on naming a registered
    // item.
    plat::Ref<KXNewMedia> registered = KXNewMedia::initWithPath(picture("photo.png"));
    ASSERT_TRUE(registered);
    ASSERT_EQ(registered->mediaGroup(), KXNewMedia::ImageGroup);
    // The registered item answers; the entry's path (here naming nothing) is not looked at.
    putLibrary({ libraryEntry(registered->mediaUID()->stringValue(), dir / "gone.png") });
    // Expects the registered item itself, not a second one with the same UID.
    EXPECT_EQ(KXNewMedia::mediaWithPasteboardMediaGroup(board, KXNewMedia::ImageGroup), registered);
    EXPECT_FALSE(KXNewMedia::mediaWithPasteboardMediaGroup(board, KXNewMedia::SoundGroup));
    expectAgreement(board, "a registered item");

    // An entry whose item of another group is passed over; the next, of an unregistered UID,
    // gives a new item of its file under that UID.
    plat::Ref<KXUID> fresh = KXUID::UID();
    const std::string other = picture("other.png");
    board->declareTypes({});
    // For the image group the string and the bad UID are skipped and the third entry answers with
    // the registered picture, so the fourth is not needed. For the movie group the third is
    // skipped for its group and the fourth names a PNG, so nothing is left.
    putLibrary({ plat::Value("not an entry"), libraryEntry("not a uid", other),
        libraryEntry(registered->mediaUID()->stringValue(), other), libraryEntry(fresh->stringValue(), other) });
    EXPECT_EQ(KXNewMedia::mediaWithPasteboardMediaGroup(board, KXNewMedia::ImageGroup), registered);
    EXPECT_FALSE(KXNewMedia::mediaWithPasteboardMediaGroup(board, KXNewMedia::MovieGroup));
    expectAgreement(board, "entries passed over");
    board->declareTypes({});
    // The new UID now stands alone, with no registered picture ahead of it to answer first.
    putLibrary({ libraryEntry(fresh->stringValue(), other) });
    plat::Ref<KXNewMedia> made = KXNewMedia::mediaWithPasteboardMediaGroup(board, KXNewMedia::ImageGroup);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->mediaUID()->isEqual(fresh.get()));
    EXPECT_EQ(made->fullPathToMediaFile(), other);
    EXPECT_EQ(KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(fresh.get()), made);
    expectAgreement(board, "an unregistered UID");
}

TEST_F(MediaPasteboard, AFileURLOfAPictureGivesAnItemOfThatPath)
{
    // The space has to survive the way into the URL and back into the path, and the upper-case
    // extension still has to count as a picture. The item's name keeps its case too.
    const std::string path = picture("Holiday Photo.PNG");
    putURL(KXFileURLWithPath(path));
    plat::Ref<KXNewMedia> media = KXNewMedia::mediaWithPasteboardMediaGroup(board, KXNewMedia::ImageGroup);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->fullPathToMediaFile(), path);
    EXPECT_EQ(media->mediaName(), std::optional<std::string>("Holiday Photo.PNG"));
    EXPECT_FALSE(KXNewMedia::mediaWithPasteboardMediaGroup(board, KXNewMedia::MovieGroup));
    expectAgreement(board, "a picture's URL");

    // The library type comes before the URL: with it first, its entries decide (none here).
    putLibrary({});
    // The URL is still on the board, since nothing cleared it, and would give the picture if the
    // empty list were passed over.
    EXPECT_FALSE(KXNewMedia::mediaWithPasteboardMediaGroup(board, KXNewMedia::ImageGroup));
    expectAgreement(board, "an empty library list before the URL");
}

TEST_F(MediaPasteboard, BadContentsGiveNoItem)
{
    // A real picture, so that in the cases built on it the named defect is what stops the item.
    const std::string good = picture("photo.png");
    const std::string goodURL = KXFileURLWithPath(good);
    const std::string uid = KXUID::UID()->stringValue();
    // The functions capture by reference and run later, in the loop below, each on an emptied
    // board. The text becomes part of the failure message.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        { "library: a text", [&] { put(KXLibraryReusableMediaPboardType, plat::Value("text")); } },
        { "library: a dictionary", [&] { put(KXLibraryReusableMediaPboardType, libraryEntry(uid, good)); } },
        { "library: a UID of another type",
            [&] {
                // The path is good, so the number in place of the UID's text is the reason for the
                // refusal.
                putLibrary({ plat::Value(plat::Dictionary { { KXLibraryReusableMediaGlobalUIDKey, plat::Value(7) },
                    { KXLibraryReusableMediaPathKey, plat::Value(good) } }) });
            } },
        { "library: no path",
            [&] {
                putLibrary(
                    { plat::Value(plat::Dictionary { { KXLibraryReusableMediaGlobalUIDKey, plat::Value(uid) } }) });
            } },
        { "library: a relative path", [&] { putLibrary({ libraryEntry(uid, "photo.png") }); } },
        { "library: a path to nothing", [&] { putLibrary({ libraryEntry(uid, dir / "gone.png") }); } },
        { "library: a folder", [&] { putLibrary({ libraryEntry(uid, dir / "") }); } },
        { "library: bytes that are no property list",
            [&] {
                // Sets raw data, past the property-list writing that `put` does, so the type is
                // present but its contents were not made from a value.
                board->addTypes({ KXLibraryReusableMediaPboardType });
                ASSERT_TRUE(board->setDataForType(plat::Data("\x00\x01garbage"), KXLibraryReusableMediaPboardType));
            } },
        { "URL: not a file URL", [&] { putURL("https://example.com/photo.png"); } },
        { "URL: another host", [&] { putURL("file://elsewhere" + good); } },
        { "URL: a relative file URL", [&] { putURL("file:photo.png"); } },
        { "URL: a path to nothing", [&] { putURL(KXFileURLWithPath(dir / "gone.png")); } },
        { "URL: a NUL in the path", [&] { putURL(goodURL + "%00.png"); } },
        { "URL: an empty list", [&] { put(plat::URLPasteboardType, plat::Value(plat::Array {})); } },
        { "URL: a number", [&] { put(plat::URLPasteboardType, plat::Value(plat::Array { plat::Value(1) })); } },
        { "URL: a type without contents", [&] { board->addTypes({ plat::URLPasteboardType }); } },
        { "a movie (no movie layer yet)",
            [&] {
                board->addTypes({ QTMoviePasteboardType });
                ASSERT_TRUE(board->setDataForType(plat::Data("moov"), QTMoviePasteboardType));
            } },
    };
    for (const auto& [what, fill] : cases) {
        // Without this a bad library list from an earlier case would decide ahead of the URL, and
        // the URL cases would pass without being tried.
        board->declareTypes({});
        fill();
        for (int32_t group : { KXNewMedia::MovieGroup, KXNewMedia::SoundGroup, KXNewMedia::ImageGroup })
            EXPECT_FALSE(KXNewMedia::mediaWithPasteboardMediaGroup(board, group)) << what << ", group " << group;
        // With no item expected, this asks that `canInit` says no for the three groups as well,
        // and registers nothing.
        expectAgreement(board, what);
    }
    EXPECT_FALSE(KXNewMedia::mediaWithPasteboardMediaGroup(nullptr, KXNewMedia::ImageGroup));

    // A file whose name says picture but whose bytes are none: its type suggests an item, but
    // the item's own group (from its file) is no picture, so none is answered.
    const std::string fake = dir / "fake.png";
    writeFile(fake, "not a picture");
    board->declareTypes({});
    putURL(KXFileURLWithPath(fake));
    EXPECT_FALSE(KXNewMedia::mediaWithPasteboardMediaGroup(board, KXNewMedia::ImageGroup));
}

TEST_F(MediaPasteboard, ForceLoadMakesItemsOfTheMediaInfoTypesOnly)
{
    const plat::Data png = mediatest::pngBytes();
    // Null arguments leave their key out of the dictionary altogether, which is how the cases
    // without a name or a type are made. A value of the wrong type is put in as it is.
    auto info = [&](plat::Value data, plat::Value type, plat::Value name) {
        plat::Dictionary d;
        if (!data.isNull()) d.set("mediaData", std::move(data));
        if (!type.isNull()) d.set("mediaType", std::move(type));
        if (!name.isNull()) d.set("mediaName", std::move(name));
        return plat::Value(std::move(d));
    };
    const plat::Value good = info(plat::Value(png), plat::Value("png"), plat::Value("a.png"));
    plat::Ref<KXUID> first = KXUID::UID();
    plat::Ref<KXNewMedia> registered = KXNewMedia::initWithDataNameType(png, std::string("held"), "png");
    // An item's pasteboard type is this prefix followed by its UID as text. The dictionaries made
    // by `info` hold no UID, so the type's name is the one place to learn it from.
    const std::string prefix = KXMediaInfoPasteboardTypePrefix;

    put(prefix + first->stringValue(), good);
    put("KXCardPasteboardType", good); // not an item's type
    put(prefix + registered->mediaUID()->stringValue(), good); // registered already: passed over
    // No UID follows the prefix and there is no name, yet an item is still made, under a UID of
    // its own.
    put(prefix, info(plat::Value(png), plat::Value("png"), plat::Value()));
    // What follows the prefix is no UID, the name is a number, and the type says tiff though the
    // bytes are PNG. The item is made all the same, with the stated type and without a name.
    put(prefix + "not a uid", info(plat::Value(png), plat::Value("tiff"), plat::Value(3)));
    // Contents of other shapes.
    put(prefix + KXUID::UID()->stringValue(), plat::Value(plat::Array { good }));
    // These types carry fresh UIDs, so none can be dropped for being registered already; the
    // contents alone are at fault. In turn: data that is text, empty data, no type, a type with
    // path parts, an empty type.
    put(prefix + KXUID::UID()->stringValue(), info(plat::Value("text"), plat::Value("png"), plat::Value("b")));
    put(prefix + KXUID::UID()->stringValue(), info(plat::Value(plat::Data()), plat::Value("png"), plat::Value("b")));
    put(prefix + KXUID::UID()->stringValue(), info(plat::Value(png), plat::Value(), plat::Value("b")));
    put(prefix + KXUID::UID()->stringValue(), info(plat::Value(png), plat::Value("../../x"), plat::Value("b")));
    put(prefix + KXUID::UID()->stringValue(), info(plat::Value(png), plat::Value(""), plat::Value("b")));
    board->addTypes({ prefix + "empty" });
    board->addTypes({ prefix + "garbage" });
    ASSERT_TRUE(board->setDataForType(plat::Data("\x01not a plist"), prefix + "garbage"));

    // The three are those of the first UID, the bare prefix and "not a uid", in the order their
    // types were put on the board. `items` goes on holding them, so the second load below finds
    // the first one still registered.
    std::vector<plat::Ref<KXNewMedia>> items = KXMediaLoader::forceLoadMediasFromPasteboard(board);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0]->mediaUID()->isEqual(first.get()));
    EXPECT_EQ(items[0]->mediaName(), std::optional<std::string>("a.png"));
    EXPECT_EQ(items[0]->mediaType(), "png");
    EXPECT_EQ(items[0]->mediaData(), png);
    EXPECT_EQ(KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(first.get()), items[0]);
    EXPECT_EQ(items[1]->mediaName(), std::nullopt);
    EXPECT_EQ(items[2]->mediaType(), "tiff");
    EXPECT_EQ(items[2]->mediaName(), std::nullopt); // a name of another type is none
    for (const auto& item : items) EXPECT_FALSE(item->mediaUID()->isEqual(registered->mediaUID()));
    // Two types without a usable UID must not end up sharing one.
    EXPECT_FALSE(items[1]->mediaUID()->isEqual(items[2]->mediaUID()));

    // Loaded again, every item with a UID of its type is registered now; the two without one
    // are made anew.
    EXPECT_EQ(KXMediaLoader::forceLoadMediasFromPasteboard(board).size(), 2u);
    EXPECT_TRUE(KXMediaLoader::forceLoadMediasFromPasteboard(nullptr).empty());
}
