// A volume curve: a piecewise-linear map from integer positions ("raw" values, for a movie its
// time values in its time scale) to levels ("DB" in the operation names, for a movie a volume
// from 0 to 1). The movie keeps one per sound fade and asks it for the level at the current time
// on every tick of the fade.
//
// The curve is a list of ranges, kept in the order they were added. Range i runs from
// rawArray[i].minimum to rawArray[i].maximum on the raw side, and its level goes linearly from
// dbArray[i].minimum to dbArray[i].maximum over it (a range may fall as well as rise). The
// conversions read the ranges as laid end to end from the first range's raw minimum: only the
// widths of the later ranges matter to them, not where those ranges say they start.
//
//   KXVolumeCurve curve;
//   curve.addRange(0, 1200, 0, 0.8);        // fade in
//   curve.addRange(1200, 4200, 0.8, 0.8);   // hold
//   curve.addRange(4200, 6000, 0.8, 0);     // fade out
//   curve.convertRawToDB(600);              // 0.4
//
// A range is refused when it overlaps a stored range (ranges that only touch do not overlap);
// the search for an overlap stops at the first stored range that does not start after the new
// one, so ranges added in increasing order are compared with the first range only.
//
// The scalar is a position from 0 to 1 across the whole raw span; when the levels span more than
// 30 (they are then taken for decibels) the scalar follows a square law. A curve whose raw span is
// 0 answers the scalar 0; asking for the raw value of a level that lies in a flat range (equal
// levels at both ends) answers where that range starts. An empty curve answers 0 everywhere.
//
// A plain value: copy it, keep it as a member. Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

// One range on the raw side.
class KXRawPoint {
public:
    KXRawPoint() = default;
    KXRawPoint(int32_t minimum, int32_t maximum)
        : minimum_(minimum)
        , maximum_(maximum)
    {
    }

    int32_t minimum() const { return minimum_; }
    void setMinimum(int32_t minimum) { minimum_ = minimum; }
    int32_t maximum() const { return maximum_; }
    void setMaximum(int32_t maximum) { maximum_ = maximum; }

    // Open ranges: two ranges that only touch do not overlap.
    static bool overlapRawPointWithRawPoint(const KXRawPoint& a, const KXRawPoint& b)
    {
        return a.minimum_ < b.maximum_ && b.minimum_ < a.maximum_;
    }

    bool operator==(const KXRawPoint&) const = default;

private:
    int32_t minimum_ = 0;
    int32_t maximum_ = 0;
};

// The levels at the two ends of a range.
class KXDBPoint {
public:
    KXDBPoint() = default;
    KXDBPoint(double minimum, double maximum)
        : minimum_(minimum)
        , maximum_(maximum)
    {
    }

    double minimum() const { return minimum_; }
    void setMinimum(double minimum) { minimum_ = minimum; }
    double maximum() const { return maximum_; }
    void setMaximum(double maximum) { maximum_ = maximum; }

    // Half-open on a's side: b overlaps a when it ends above a's minimum and starts at or below
    // a's maximum.
    static bool overlapDBPointWithDBPoint(const KXDBPoint& a, const KXDBPoint& b)
    {
        return b.maximum_ > a.minimum_ && a.maximum_ >= b.minimum_;
    }

    bool operator==(const KXDBPoint&) const = default;

private:
    double minimum_ = 0;
    double maximum_ = 0;
};

class KXVolumeCurve {
public:
    KXVolumeCurve() = default;

    // Empties the curve.
    void resetRange();
    // Appends the range (minRaw, maxRaw) with the levels (minDB, maxDB) unless it overlaps a
    // stored range (see above); a refused range leaves the curve as it was.
    void addRange(int32_t minRaw, int32_t maxRaw, double minDB, double maxDB);

    // Entry i of both lists is range i; the lists always have the same length.
    const std::vector<KXRawPoint>& rawArray() const { return rawArray_; }
    const std::vector<KXDBPoint>& dbArray() const { return dbArray_; }

    // The first range's raw minimum, the last range's raw maximum, the first range's minimum
    // level, the last range's maximum level; 0 for an empty curve.
    int32_t minimumRaw() const;
    int32_t maximumRaw() const;
    double minimumDB() const;
    double maximumDB() const;

    // The level at a raw value, which is first brought inside minimumRaw ... maximumRaw.
    double convertRawToDB(int32_t raw) const;
    // The raw value where the curve first reaches a level, which is first brought inside
    // minimumDB ... maximumDB; rounded to the nearest integer, halves away from zero.
    int32_t convertDBToRaw(double db) const;
    double convertRawToScalar(int32_t raw) const;
    int32_t convertScalarToRaw(double scalar) const;
    double convertScalarToDB(double scalar) const;
    double convertDBToScalar(double db) const;

    // True when every range starts where the one before it ends, in raw value and in level
    // (levels compared exactly); always true for fewer than two ranges.
    bool checkForContinuity() const;

private:
    // Above this level span the levels are decibels and the scalar follows a square law.
    static constexpr double kDecibelLevelSpan = 30;
    bool levelsAreDecibels() const;

    std::vector<KXRawPoint> rawArray_;
    std::vector<KXDBPoint> dbArray_;
};
