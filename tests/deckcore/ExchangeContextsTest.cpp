// The state one exchange export or import keeps for the objects that write and read it.
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

// The lookup returns a pointer to the stored name, null when there is none, so each result is
// checked before it is read.
TEST(ExchangeContexts, TheExportRemembersOnePathPerMediaUID)
{
    plat::AutoreleasePool pool;
    auto context = plat::make<KXiPadExportContext>();
    auto first = KXUID::UID(), second = KXUID::UID();
    EXPECT_FALSE(context->shouldTerminateExport());
    EXPECT_EQ(context->mediaNameForUID(first.get()), nullptr);
    context->addUIDWithMediaName(first.get(), "media/a.png");
    // The same UID again: the later name replaces the first one.
    context->addUIDWithMediaName(first.get(), "media/b.png");
    ASSERT_NE(context->mediaNameForUID(first.get()), nullptr);
    EXPECT_EQ(*context->mediaNameForUID(first.get()), "media/b.png");
    // Found by the UID's value, not by the object.
    EXPECT_EQ(*context->mediaNameForUID(KXUID::UIDWithString(first->stringValue()).get()), "media/b.png");
    EXPECT_EQ(context->mediaNameForUID(second.get()), nullptr);
    // A null UID is a valid question with the answer "nothing", the same as for a UID never added.
    EXPECT_EQ(context->mediaNameForUID(nullptr), nullptr);
}

TEST(ExchangeContexts, TheExportRecordsTheMediaOfImageObjectsAndTheObjectsOfEachMediaUID)
{
    plat::AutoreleasePool pool;
    auto context = plat::make<KXiPadExportContext>();
    const uint8_t bytes[] = { 1, 2, 3 };
    auto media = KXNewMedia::initWithDataNameType(plat::Data(bytes, sizeof bytes), "a", "png");
    // The same bytes as the first media, yet the checks below need the two to have different UIDs:
    // `other`'s must find nothing.
    auto other = KXNewMedia::initWithDataNameType(plat::Data(bytes, sizeof bytes), "b", "png");
    ASSERT_TRUE(media && other);
    auto first = KXUserObject::defaultObject<KXShadowedObject>();
    auto second = KXUserObject::defaultObject<KXShadowedObject>();
    // Nothing recorded yet: no media, no objects.
    EXPECT_EQ(context->iPadMediaForImageObject(first.get()), nullptr);
    EXPECT_TRUE(context->imageObjectsForMediaUID(media->mediaUID()).empty());

    // Two separate records are filled here: the media of an object, and the objects of a UID. The
    // null UID two calls down updates only the first record; the calls with a null media or a null
    // object change neither.
    context->setMediaForObjectAndUID(media.get(), first.get(), media->mediaUID());
    context->setMediaForObjectAndUID(media.get(), second.get(), media->mediaUID());
    context->setMediaForObjectAndUID(other.get(), first.get(), nullptr);
    context->setMediaForObjectAndUID(nullptr, second.get(), other->mediaUID());
    context->setMediaForObjectAndUID(other.get(), nullptr, other->mediaUID());
    // The latest media of each object; the objects of a UID in the order recorded, by the UID's text.
    EXPECT_EQ(context->iPadMediaForImageObject(first.get()), other.get());
    EXPECT_EQ(context->iPadMediaForImageObject(second.get()), media.get());
    // Asks with a new UID object made from the text, so a match by pointer would find nothing.
    const auto objects = context->imageObjectsForMediaUID(KXUID::UIDWithString(media->mediaUID()->stringValue()).get());
    ASSERT_EQ(objects.size(), 2u);
    // The first object is still listed under the old media's UID although its latest media is now
    // `other`: replacing an object's media does not take it off the earlier list.
    EXPECT_EQ(objects[0].get(), first.get());
    EXPECT_EQ(objects[1].get(), second.get());
    EXPECT_TRUE(context->imageObjectsForMediaUID(other->mediaUID()).empty()) << "null media or object record nothing";
    EXPECT_TRUE(context->imageObjectsForMediaUID(nullptr).empty());
}

TEST(ExchangeContexts, TheImportFindsRegisteredMediaByTheirUIDText)
{
    plat::AutoreleasePool pool;
    auto context = plat::make<KXExchangeImportContext>();
    const uint8_t bytes[] = { 1, 2, 3 };
    auto media = KXNewMedia::initWithDataNameType(plat::Data(bytes, sizeof bytes), "bytes", "path");
    ASSERT_TRUE(media);
    // The context is never handed this media, and was even made before it: creating the media is
    // enough for it to be found.
    EXPECT_EQ(context->mediaForUIDString(media->mediaUID()->stringValue()).get(), media.get());
    EXPECT_EQ(context->mediaForUIDString(KXUID::UID()->stringValue()), nullptr);
    // Text that can't be read as a UID gives null, the same as a well-formed UID that belongs to
    // no media.
    EXPECT_EQ(context->mediaForUIDString("not a UID"), nullptr);
}
