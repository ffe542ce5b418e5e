// Places opened through the desktop's default for "geo:", and hiding the pointer.
#include "DesktopEnvironment.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Pointer.h"
#include "platform/ui/URLOpener.h"

#include <gtest/gtest.h>

namespace {

using namespace desktoptest;

TEST(Places, OpenWithThePlaceDefault)
{
    clearRecords();
    ASSERT_TRUE(plat::openURL("geo:47.3686,8.5392,408"));
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(records()[0], (std::vector<std::string> { "recorder", "geo:47.3686,8.5392,408" }));
}

TEST(PointerHiding, IsOneRequestAmongTheCursorsHidings)
{
    const size_t before = plat::Cursor::hideDepth();
    plat::setPointerHidden(true);
    plat::setPointerHidden(true);
    EXPECT_TRUE(plat::pointerIsHidden());
    EXPECT_EQ(plat::Cursor::hideDepth(), before + 1);
    // Other code's hiding outlives our showing, and ours outlives its unhiding.
    plat::Cursor::hide();
    plat::setPointerHidden(false);
    EXPECT_FALSE(plat::pointerIsHidden());
    EXPECT_EQ(plat::Cursor::hideDepth(), before + 1);
    plat::setPointerHidden(true);
    plat::Cursor::unhide();
    EXPECT_EQ(plat::Cursor::hideDepth(), before + 1);
    plat::setPointerHidden(false);
    plat::setPointerHidden(false);
    EXPECT_EQ(plat::Cursor::hideDepth(), before);
}

} // namespace
