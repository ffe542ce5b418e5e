// The stored state of a live camera-video object: which capture device it shows.
#pragma once

#include "deckcore/model/KXShadowedObjectData.h"

class KXLiveObjectData : public KXShadowedObjectData {
    QUOR_OBJECT(KXLiveObjectData, KXShadowedObjectData)
public:
    KXLiveObjectData() = default;

    uint64_t deviceIndex() const { return deviceIndex_; }
    void setDeviceIndex(uint64_t index) { deviceIndex_ = index; }

    // "deviceIndex" (not in a style), then "opacity".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXLiveObjectData() override = default;

private:
    uint64_t deviceIndex_ = 0;
};
