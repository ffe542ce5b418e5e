// A shadow as a value: offset, blur radius and colour, as objects and text carry it and as the
// graphics layer draws it (GraphicsContext::setShadowWithColor).
//
// Stored under the platform's class name "NSShadow" with the keys "shadowOffsetAsString" (the
// offset as "{width, height}", see KXGeometryText.h), "shadowBlurRadius" (number) and
// "shadowColor" (a stored colour, see NSColor+EXColorValue.h).
//
// The shadow attributes of objects see the offset as an angle and a distance:
//   distance = sqrt(width² + height²), angle = atan2(-height, width)
//   width = distance·cos(angle), height = -distance·sin(angle)
// in single precision (the offset is a 32-bit float size).
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/Class.h"

#include <string>

class KXShadow : public plat::Shadow, public EXKeyValueCoding {
    QUOR_OBJECT(KXShadow, plat::Shadow)
public:
    // No offset, no blur, black at a third of full alpha (the platform shadow's defaults).
    KXShadow();
    KXShadow(plat::Size offset, double blurRadius, plat::Ref<plat::Color> color);

    // The shadow of text objects: distance 2 at π/4 (offset (1.4142135, -1.4142135)), blur 3,
    // black (calibrated white 0) at alpha 0.75.
    static plat::Ref<KXShadow> quorShadowWithDefaultSettingsForTextObject();

    // Offsets are kept in single precision, as stored.
    void setShadowOffset(plat::Size offset) override;
    // Null means no colour (nothing is drawn). A stored colour that cannot be read (not a
    // colour dictionary, a pattern without a usable image) gives no colour and is written back
    // exactly as it was stored, until a colour is set: a round trip never turns it into another
    // colour.
    void setShadowColor(plat::Ref<plat::Color> color) override
    {
        color_ = std::move(color);
        unreadColor_ = plat::Value();
    }

    // The offset as "{width, height}"; setting reads that form (text that is not the form gives
    // no offset).
    std::string shadowOffsetAsString() const;
    void setShadowOffsetAsString(const std::string& text);

    // MARK: Angle and distance
    float quorShadowAngle() const { return quorShadowAngleWithShadowOffset(offset_); }
    float quorShadowDistance() const { return quorShadowDistanceWithShadowOffset(offset_); }
    // Keeps the distance.
    void setQuorShadowAngle(float angle) { setShadowOffset(quorShadowOffsetForAngle(angle)); }
    // Keeps the angle.
    void setQuorShadowDistance(float distance) { setShadowOffset(quorShadowOffsetForDistance(distance)); }
    // The offsets the shadow would have.
    plat::Size quorShadowOffsetForAngle(float angle) const
    {
        return quorShadowOffsetWithShadowAngleCurrentOffset(angle, offset_);
    }
    plat::Size quorShadowOffsetForDistance(float distance) const
    {
        return quorShadowOffsetWithShadowDistanceCurrentOffset(distance, offset_);
    }

    static float quorShadowAngleWithShadowOffset(plat::Size offset);
    static float quorShadowDistanceWithShadowOffset(plat::Size offset);
    static plat::Size quorShadowOffsetWithShadowAngleShadowDistance(float angle, float distance);
    static plat::Size quorShadowOffsetWithShadowAngleCurrentOffset(float angle, plat::Size currentOffset);
    static plat::Size quorShadowOffsetWithShadowDistanceCurrentOffset(float distance, plat::Size currentOffset);
    // The offset's angle brought into [0, 2π). Angles within 5e-4 (relative) below 2π come out
    // as small negative numbers just below 0 rather than as 2π.
    static float quorNormalizedShadowAngleWithShadowOffset(plat::Size offset);

    // MARK: Storing
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override;
    // The colour travels through the hooks below: it is stored as a colour dictionary and read
    // from one, whatever the loading of nested objects makes of it.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext*) const override;
    std::string extraClassNameForStoring() const override { return "NSShadow"; }
    std::optional<plat::Value> extraValueForUndefinedKey(const std::string& key) const override;
    bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    plat::Ref<plat::Object> copyObject() const override;
    std::string description() const override;

private:
    plat::Value unreadColor_; // the stored colour that gave no colour, as read
};
