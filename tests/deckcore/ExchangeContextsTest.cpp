// The state one exchange export or import keeps for the objects that write and read it.
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

TEST(ExchangeContexts, TheExportRemembersOnePathPerMediaUID)
{
    plat::AutoreleasePool pool;
    auto context = plat::make<KXiPadExportContext>();
    auto first = KXUID::UID(), second = KXUID::UID();
    EXPECT_FALSE(context->shouldTerminateExport());
    EXPECT_EQ(context->mediaNameForUID(first.get()), nullptr);
    context->addUIDWithMediaName(first.get(), "media/a.png");
    context->addUIDWithMediaName(first.get(), "media/b.png");
    ASSERT_NE(context->mediaNameForUID(first.get()), nullptr);
    EXPECT_EQ(*context->mediaNameForUID(first.get()), "media/b.png");
    // Found by the UID's value, not by the object.
    EXPECT_EQ(*context->mediaNameForUID(KXUID::UIDWithString(first->stringValue()).get()), "media/b.png");
    EXPECT_EQ(context->mediaNameForUID(second.get()), nullptr);
    EXPECT_EQ(context->mediaNameForUID(nullptr), nullptr);
}

TEST(ExchangeContexts, TheImportFindsRegisteredMediaByTheirUIDText)
{
    plat::AutoreleasePool pool;
    auto context = plat::make<KXExchangeImportContext>();
    const uint8_t bytes[] = { 1, 2, 3 };
    auto media = KXNewMedia::initWithDataNameType(plat::Data(bytes, sizeof bytes), "bytes", "path");
    ASSERT_TRUE(media);
    EXPECT_EQ(context->mediaForUIDString(media->mediaUID()->stringValue()).get(), media.get());
    EXPECT_EQ(context->mediaForUIDString(KXUID::UID()->stringValue()), nullptr);
    EXPECT_EQ(context->mediaForUIDString("not a UID"), nullptr);
}
