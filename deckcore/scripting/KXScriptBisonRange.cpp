/*
 * Arithmetic on script ranges: widening, joining, comparing and finding the gap between two. A
 * line and its column are treated as one position, so a column counts only between equal lines.
 */
#include "deckcore/scripting/KXScriptBisonRange.h"

namespace {

int sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

} // namespace

KXScriptBisonRange KXScriptMakeZeroBisonRange() { return {}; }

KXScriptBisonRange* KXScriptExtendBisonRange(
    KXScriptBisonRange* r, int32_t firstLine, int32_t lastLine, int32_t firstColumn, int32_t lastColumn)
{
    if (!r) return nullptr;
    // A smaller line brings its own column along, even a larger one: a start of 3:5 extended by
    // 2:9 becomes 2:9, not 2:5. The end works the same way in the other direction.
    if (firstLine < r->first_line) {
        r->first_line = firstLine;
        r->first_column = firstColumn;
    } else if (firstLine == r->first_line && firstColumn < r->first_column) {
        r->first_column = firstColumn;
    }
    if (lastLine > r->last_line) {
        r->last_line = lastLine;
        r->last_column = lastColumn;
    } else if (lastLine == r->last_line && lastColumn > r->last_column) {
        r->last_column = lastColumn;
    }
    return r;
}

KXScriptBisonRange KXScriptUnionBisonRange(KXScriptBisonRange a, KXScriptBisonRange b)
{
    // `a` is a copy, so the caller's range stays as it was.
    KXScriptExtendBisonRange(&a, b.first_line, b.last_line, b.first_column, b.last_column);
    return a;
}

bool KXScriptBisonRangesAreEqual(KXScriptBisonRange a, KXScriptBisonRange b)
{
    return a.first_line == b.first_line && a.last_line == b.last_line && a.first_column == b.first_column
        && a.last_column == b.last_column;
}

bool KXScriptBisonRangesAreOverlapped(KXScriptBisonRange a, KXScriptBisonRange b)
{
    if (a.last_line < b.first_line) return false;
    // With the end exclusive, 1:0 to 1:5 and 1:5 to 1:9 only touch.
    if (a.last_line == b.first_line && b.first_column >= a.last_column) return false;
    if (b.last_line < a.first_line) return false;
    // B ends on a later line than A starts here, so the columns no longer matter.
    if (a.first_line != b.last_line) return true;
    return a.first_column < b.last_column;
}

int KXScriptBisonRangesCompareStarts(KXScriptBisonRange a, KXScriptBisonRange b)
{
    // Subtracting in 64 bits keeps far-apart 32-bit values from overflowing and flipping the sign.
    if (a.first_line != b.first_line) return sign(int64_t(a.first_line) - b.first_line);
    return sign(int64_t(a.first_column) - b.first_column);
}

int KXScriptBisonRangesCompareEnds(KXScriptBisonRange a, KXScriptBisonRange b)
{
    if (a.last_line != b.last_line) return sign(int64_t(a.last_line) - b.last_line);
    return sign(int64_t(a.last_column) - b.last_column);
}

bool KXScriptBisonRangeIsContained(KXScriptBisonRange a, KXScriptBisonRange b)
{
    // Equal bounds count as inside, so a range contains itself.
    return KXScriptBisonRangesCompareStarts(a, b) <= 0 && KXScriptBisonRangesCompareEnds(a, b) >= 0;
}

KXScriptBisonRange KXScriptBetweenBisonRange(KXScriptBisonRange a, KXScriptBisonRange b)
{
    KXScriptBisonRange r;
    // A ending at 1:4 and B starting at 2:0 give 1:4 to 2:0. The order is not checked: if A ends
    // after B starts, the result runs backwards.
    r.first_line = a.last_line;
    r.first_column = a.last_column;
    r.last_line = b.first_line;
    r.last_column = b.first_column;
    r.text = a.text;
    return r;
}
