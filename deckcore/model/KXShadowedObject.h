// An object on a card that can cast a drop shadow (images, texts, movies, vector graphics, web
// pages...): one shadow value and its switch in the node data, with undoable setters for the
// opacity, blur radius and offset, the offset also set as a distance or an angle. Changes within
// one part in two thousand of the larger value (or 0.0005 near zero) of the radius or offset are
// no change: no undo step, no announcement. Distance and angle changes are undone as offset
// changes, so that undo brings back the exact offset.
#pragma once

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXShadowAttributes.h"
#include "deckcore/model/KXShadowedObjectData.h"

class KXShadowedObject : public KXConcreteCardObject, public KXMutableShadowAttributes {
    QUOR_OBJECT(KXShadowedObject, KXConcreteCardObject)
public:
    KXShadowedObject() = default;

    const plat::Class& nodeDataClass() const override { return KXShadowedObjectData::classObject(); }
    KXShadowedObjectData* shadowedObjectData() { return plat::objectCast<KXShadowedObjectData>(nodeData()); }

    // Plain accessors (loading, the kinds): no undo, no announcement.
    KXShadow* shadow();
    void setShadow(KXShadow* shadow);
    bool isShadowEnabled();
    void setShadowEnabled(bool enabled);

    bool hasMultipleShadowStyles() override { return false; }
    KXShadow* quorShadow() override { return shadow(); }
    plat::Size quorShadowOffset() override;
    float quorHorizontalShadowOffset() override { return float(quorShadowOffset().width); }
    float quorVerticalShadowOffset() override { return float(quorShadowOffset().height); }
    float quorShadowAngle() override;
    float quorShadowDistance() override;
    bool isQuorShadowEnabled() override { return isShadowEnabled(); }
    float quorShadowBlurRadius() override;
    float quorShadowOpacity() override;

    // The card object's dictionary with "hasShadow" and, for a shadow shown live, "shadow"
    // (deckcore/actions/KXUserObject+HTML5Export.cpp).
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    void setQuorShadowEnabled(bool enabled) override;
    void setQuorShadowOffset(plat::Size offset) override;
    void setQuorHorizontalShadowOffset(float width) override;
    void setQuorVerticalShadowOffset(float height) override;
    void setQuorShadowAngle(float angle) override;
    void setQuorShadowDistance(float distance) override;
    void setQuorShadowBlurRadius(float radius) override;
    void setQuorShadowOpacity(float opacity) override;

    // The rectangle moved by the offset (down for a positive height on a flipped canvas).
    static plat::Rect shadowRectForWithOffsetAndBlurRadiusIsFlipped(
        plat::Rect rect, plat::Size offset, float blurRadius, bool flipped);

    // "shadow" after the card object's shared part (KXShadowedObject+Exchange.cpp).
    void storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    void importSharedPropertiesFromXMLElementRepresentation(
        const KXXMLElement& element, plat::Object* context) override;

    // Style copying carries the shadow too, and announces it when loaded.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;

protected:
    ~KXShadowedObject() override = default;
};
