#include "deckcore/media/KXVolumeCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Raw arithmetic runs in 64 bits so that wide ranges cannot overflow; answers are brought back
// into the 32-bit range.
int64_t widthOf(const KXRawPoint& point) { return int64_t(point.maximum()) - point.minimum(); }

// The whole position is rounded, not only the part inside a range, so that halves go away from
// zero on either side of raw 0.
int32_t saturatedRaw(double value)
{
    if (std::isnan(value)) return 0;
    value = std::round(value); // halves away from zero
    if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

int32_t saturatedRaw(int64_t value)
{
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

void KXVolumeCurve::resetRange()
{
    rawArray_.clear();
    dbArray_.clear();
}

void KXVolumeCurve::addRange(int32_t minRaw, int32_t maxRaw, double minDB, double maxDB)
{
    KXRawPoint raw(minRaw, maxRaw);
    for (const KXRawPoint& stored : rawArray_) {
        if (KXRawPoint::overlapRawPointWithRawPoint(stored, raw)) return;
        if (minRaw >= stored.minimum()) break;
    }
    rawArray_.push_back(raw);
    dbArray_.emplace_back(minDB, maxDB);
}

int32_t KXVolumeCurve::minimumRaw() const { return rawArray_.empty() ? 0 : rawArray_.front().minimum(); }
int32_t KXVolumeCurve::maximumRaw() const { return rawArray_.empty() ? 0 : rawArray_.back().maximum(); }
double KXVolumeCurve::minimumDB() const { return dbArray_.empty() ? 0 : dbArray_.front().minimum(); }
double KXVolumeCurve::maximumDB() const { return dbArray_.empty() ? 0 : dbArray_.back().maximum(); }

bool KXVolumeCurve::levelsAreDecibels() const { return maximumDB() - minimumDB() > kDecibelLevelSpan; }

double KXVolumeCurve::convertRawToDB(int32_t raw) const
{
    // Raised to the minimum first, then lowered to the maximum: on a curve whose ranges were
    // added out of order the maximum may lie below the minimum, and the offset is then never
    // positive.
    int64_t offset = int64_t(std::min(std::max(raw, minimumRaw()), maximumRaw())) - minimumRaw();
    double level = minimumDB();
    for (size_t i = 0; i < rawArray_.size() && offset > 0; ++i) {
        int64_t width = widthOf(rawArray_[i]);
        if (width == 0) continue;
        int64_t take = std::min(offset, width);
        level += (dbArray_[i].maximum() - dbArray_[i].minimum()) / double(width) * double(take);
        offset -= take;
    }
    return level;
}

int32_t KXVolumeCurve::convertDBToRaw(double db) const
{
    if (db < minimumDB()) db = minimumDB();
    if (db > maximumDB()) db = maximumDB();
    int64_t offset = 0;
    for (size_t i = 0; i < rawArray_.size(); ++i) {
        int64_t width = widthOf(rawArray_[i]);
        const KXDBPoint& levels = dbArray_[i];
        if (db <= levels.maximum()) {
            double levelSpan = levels.maximum() - levels.minimum();
            // A flat range reaches its level where it starts; so does one of width 0.
            if (levelSpan == 0 || width == 0) return saturatedRaw(minimumRaw() + offset);
            double within = (db - levels.minimum()) / (levelSpan / double(width));
            return saturatedRaw(double(minimumRaw() + offset) + within);
        }
        offset += width;
    }
    return saturatedRaw(minimumRaw() + offset);
}

double KXVolumeCurve::convertRawToScalar(int32_t raw) const
{
    int64_t span = int64_t(maximumRaw()) - minimumRaw();
    if (span == 0) return 0;
    int64_t offset = int64_t(std::min(std::max(raw, minimumRaw()), maximumRaw())) - minimumRaw();
    double scalar = double(offset) / double(span);
    return levelsAreDecibels() ? scalar * scalar : scalar;
}

int32_t KXVolumeCurve::convertScalarToRaw(double scalar) const
{
    scalar = std::isnan(scalar) ? 0 : std::clamp(scalar, 0.0, 1.0);
    if (levelsAreDecibels()) scalar = std::sqrt(scalar);
    double span = double(int64_t(maximumRaw()) - minimumRaw());
    return saturatedRaw(double(minimumRaw()) + span * scalar);
}

double KXVolumeCurve::convertScalarToDB(double scalar) const { return convertRawToDB(convertScalarToRaw(scalar)); }

double KXVolumeCurve::convertDBToScalar(double db) const { return convertRawToScalar(convertDBToRaw(db)); }

bool KXVolumeCurve::checkForContinuity() const
{
    if (rawArray_.size() < 2) return true;
    int64_t raw = rawArray_.front().minimum();
    double level = dbArray_.front().minimum();
    for (size_t i = 1; i < rawArray_.size(); ++i) {
        raw += widthOf(rawArray_[i - 1]);
        level += dbArray_[i - 1].maximum() - dbArray_[i - 1].minimum();
        if (rawArray_[i].minimum() != raw || dbArray_[i].minimum() != level) return false;
    }
    return true;
}
