// The disjoint rectangle list that display passes build from invalid rectangles.
#include "basekit/views/NSEView.h"

#include <gtest/gtest.h>

using plat::Rect;

// The function edits the list in place. In these cases it returns true when the added rectangle
// contributed area and false when it was empty or already covered, leaving the list as it was.
TEST(NSEViewDisjointRects, AddingKeepsTheListDisjointAndCoveringTheSameArea)
{
    const double touch = 1.0 / 1024; // within 1/512: touching, not overlapping
    struct Case {
        const char* name;
        std::vector<Rect> list;
        Rect added;
        bool result;
        std::vector<Rect> after;
    };
    // Existing entries stay whole and the newcomer is cut. In the corner case, (5,5,10,10) loses
    // the quarter up to (10,10) and leaves a 10 by 5 strip from y = 10 and a 5 by 5 piece from x =
    // 10: 50 + 25 = 100 - 25.
    const Case cases[] = {
        { "apart", { Rect(0, 0, 10, 10) }, Rect(20, 0, 10, 10), true, { Rect(0, 0, 10, 10), Rect(20, 0, 10, 10) } },
        { "touching within 1/512", { Rect(0, 0, 10, 10) }, Rect(10 - touch, 0, 10, 10), true,
            { Rect(0, 0, 10, 10), Rect(10 - touch, 0, 10, 10) } },
        { "strictly containing an entry", { Rect(5, 5, 2, 2), Rect(20, 20, 5, 5) }, Rect(0, 0, 10, 10), true,
            { Rect(20, 20, 5, 5), Rect(0, 0, 10, 10) } },
        { "covered by an entry", { Rect(0, 0, 10, 10) }, Rect(2, 2, 3, 3), false, { Rect(0, 0, 10, 10) } },
        { "equal to an entry", { Rect(0, 0, 10, 10) }, Rect(0, 0, 10, 10), false, { Rect(0, 0, 10, 10) } },
        { "overlapping a corner", { Rect(0, 0, 10, 10) }, Rect(5, 5, 10, 10), true,
            { Rect(0, 0, 10, 10), Rect(5, 10, 10, 5), Rect(10, 5, 5, 5) } },
        { "around an entry", { Rect(4, 4, 2, 2) }, Rect(4, 0, 2, 10), true,
            { Rect(4, 4, 2, 2), Rect(4, 0, 2, 4), Rect(4, 6, 2, 4) } },
        { "bridging two entries", { Rect(0, 0, 10, 10), Rect(20, 0, 10, 10) }, Rect(5, 0, 20, 10), true,
            { Rect(0, 0, 10, 10), Rect(20, 0, 10, 10), Rect(10, 0, 10, 10) } },
        { "empty", { Rect(0, 0, 10, 10) }, Rect(3, 3, 0, 5), false, { Rect(0, 0, 10, 10) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rect> list = c.list;
        EXPECT_EQ(NSEViewAddDisjointRect(list, c.added), c.result);
        // Order counts too: surviving entries keep their places and new pieces follow at the end.
        EXPECT_EQ(list, c.after);
    }
}
