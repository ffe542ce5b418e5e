// Play ranges of movies and sounds: a start and a length in seconds.
#pragma once

struct KXTimeRange {
    double location = 0;
    double length = 0;
};

// The range; a length that is not greater than 0 (NaN included) becomes 0.
KXTimeRange KXMakeTimeRange(double location, double length);
// location + length.
double KXMaxTimeRange(KXTimeRange range);
// location <= time < location + length (so never for an empty range).
bool KXLocationInTimeRange(double time, KXTimeRange range);
// Both locations and both lengths equal within the relative tolerance 5e-4, computed in single
// precision; a value of exactly 0 counts as 1, so near zero the tolerance is an absolute 5e-4.
bool KXEqualTimeRanges(KXTimeRange a, KXTimeRange b);
// inner starts no earlier and ends no later than outer.
bool KXTimeRangeInsideRange(KXTimeRange inner, KXTimeRange outer);
// Both empty: (0, 0); a empty: b; b empty (or negative): a; otherwise from the smaller
// location to the larger end.
KXTimeRange KXMergeTimeRanges(KXTimeRange a, KXTimeRange b);
