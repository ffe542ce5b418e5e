// The rules of a movie's export that need no movie: how frames fill sprite sheets, and the
// progress procedure through which the user's cancel ends a conversion.
#include "deckcore/media/KXQuickTimeMovieHelper.h"
#include "deckcore/movie/KXMovieExport.h"
#include "tests/support/ExportContextDouble.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

// Checks two pure calculations against tables of cases, with no document or movie open.
// KXMovieSpriteSheetLayout::forMovie answers a whole layout or nothing, so its result is tested
// before any count is read. The cancel cases call the progress procedure directly, with the export
// context as its last argument. The double defined here adopts the KXExportContext protocol,
// unlike the plain object passed at the end.
QUOR_DEFINE_CLASS(testsupport::ExportContextDouble, "TestExportContextDouble",
    [](plat::Class& c) { c.adopt(KXExportContext::protocol()); })

TEST(MovieSpriteSheetLayout, FramesAt15ASecondFillWholeColumnsAndRows)
{
    // The frame count is the whole fifteenths in the length plus frame 0: 2 s gives 30 + 1 = 31.
    // Columns and rows are what fits whole into 1600 x 1200: 1600 / 799.5 is just over 2, so 2
    // columns, and 1200 / 100 gives 12 rows.
    const struct {
        double seconds, width, height;
        int64_t frames, columns, rows;
    } cases[] = {
        { 2, 320, 240, 31, 5, 5 },
        { 0, 320, 240, 1, 5, 5 },
        { 1.99, 320, 240, 30, 5, 5 }, // 29.85 fifteenths: frames 0 to 29
        { 1, 1600, 1200, 16, 1, 1 }, // a frame as wide as a sheet: one column
        { 1, 799.5, 100, 16, 2, 12 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.width << " x " << c.height);
        auto layout = KXMovieSpriteSheetLayout::forMovie(c.seconds, { c.width, c.height });
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->frameCount, c.frames);
        EXPECT_EQ(layout->columns, c.columns);
        EXPECT_EQ(layout->rowsPerSheet, c.rows);
    }
    // Rows are counted over all sheets: 31 frames in 5 columns need 7, the last holding one frame.
    EXPECT_EQ(KXMovieSpriteSheetLayout::forMovie(2, { 320, 240 })->rowsNeeded(), 7);
}

TEST(MovieSpriteSheetLayout, FramesNoSheetHoldsHaveNoLayout)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The first two exceed the sheet by a little in one direction; the others are zero, negative
    // or not finite. A length of 0 is missing here because it does have a layout, of one frame.
    const struct {
        double seconds, width, height;
    } cases[] = { { 1, 1600.5, 100 }, { 1, 100, 1201 }, { 1, 0, 100 }, { 1, 100, 0 }, { 1, -5, 100 }, { 1, nan, 100 },
        { 1, 100, inf }, { nan, 100, 100 }, { inf, 100, 100 }, { -1, 100, 100 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.width << " x " << c.height);
        EXPECT_FALSE(KXMovieSpriteSheetLayout::forMovie(c.seconds, { c.width, c.height }));
    }
}

TEST(MovieExportCancel, TheProgressProcedureStopsOpeningAndProgressOnceCancelled)
{
    auto context = plat::make<testsupport::ExportContextDouble>();
    const int16_t messages[] = { KXMovieProgressOpen, KXMovieProgressUpdatePercent, KXMovieProgressClose, 7 };
    for (bool cancelled : { false, true }) {
        context->cancelled = cancelled;
        for (int16_t message : messages) {
            SCOPED_TRACE(testing::Message() << "cancelled " << cancelled << ", message " << message);
            // Close answers 0 even after a cancel, and so does 7, which is none of the named
            // messages.
            const bool stops = cancelled && message != KXMovieProgressClose && message != 7;
            EXPECT_EQ(
                kKXCancelExportMovieProgressProc(nullptr, message, KXMovieProgressOperationExport, 0.5, context.get()),
                stops ? -128 : 0);
        }
    }
    // A sender that is no export context never cancels.
    auto stranger = plat::make<plat::Object>();
    EXPECT_EQ(kKXCancelExportMovieProgressProc(nullptr, KXMovieProgressOpen, 0, 0, stranger.get()), 0);
    EXPECT_EQ(kKXCancelExportMovieProgressProc(nullptr, KXMovieProgressOpen, 0, 0, nullptr), 0);
}
