// Where in a script a message applies, by lines and columns (zero-based; the end column is
// exclusive). Positions compare by line, then by column.
#pragma once

#include <cstdint>

struct KXScriptBisonRange {
    int32_t first_line = 0;
    int32_t last_line = 0;
    int32_t first_column = 0;
    int32_t last_column = 0;
    // The parser's text pointer: carried along, never read or freed here.
    const char* text = nullptr;
};

KXScriptBisonRange KXScriptMakeZeroBisonRange();
// Widens `range` in place to cover the given range and answers it; null changes nothing.
KXScriptBisonRange* KXScriptExtendBisonRange(
    KXScriptBisonRange* range, int32_t firstLine, int32_t lastLine, int32_t firstColumn, int32_t lastColumn);
// A widened by B; the text pointer is A's.
KXScriptBisonRange KXScriptUnionBisonRange(KXScriptBisonRange a, KXScriptBisonRange b);
// The four numbers equal (text pointers not compared).
bool KXScriptBisonRangesAreEqual(KXScriptBisonRange a, KXScriptBisonRange b);
// A starts before B ends and B starts before A ends: ranges that only touch do not overlap.
bool KXScriptBisonRangesAreOverlapped(KXScriptBisonRange a, KXScriptBisonRange b);
// -1, 0 or 1 by the starts (ends).
int KXScriptBisonRangesCompareStarts(KXScriptBisonRange a, KXScriptBisonRange b);
int KXScriptBisonRangesCompareEnds(KXScriptBisonRange a, KXScriptBisonRange b);
// B lies within A.
bool KXScriptBisonRangeIsContained(KXScriptBisonRange a, KXScriptBisonRange b);
// The gap from A's end to B's start (text: A's).
KXScriptBisonRange KXScriptBetweenBisonRange(KXScriptBisonRange a, KXScriptBisonRange b);
