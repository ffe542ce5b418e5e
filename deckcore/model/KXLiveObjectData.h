// The stored state of a live camera-video object: which camera it shows (its index in the
// shared list of video cameras) and its opacity.
#pragma once

#include "deckcore/model/KXShadowedObjectData.h"

#include <cstdint>

class KXLiveObjectData : public KXShadowedObjectData {
    QUOR_OBJECT(KXLiveObjectData, KXShadowedObjectData)
public:
    KXLiveObjectData() = default;

    uint32_t deviceIndex() const { return deviceIndex_; }
    void setDeviceIndex(uint32_t index) { deviceIndex_ = index; }
    // A stored index as the object takes it: whole numbers below 2³² as they are; a negative
    // number, one that is no number or not finite is 0, one beyond the range the largest index
    // (no camera has it).
    static uint32_t deviceIndexFromStoredValue(const plat::Value& value);

    // "deviceIndex" (not in a style), then "opacity".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXLiveObjectData() override = default;

private:
    uint32_t deviceIndex_ = 0;
};
