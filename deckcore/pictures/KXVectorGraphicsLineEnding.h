// The head or tail ending of an open vector path (an arrow head, a dot, a bar): a catalogue entry
// (KXVectorGraphicsLineEndingInfoObject, owner-counted while held; null: no ending) and a size
// factor (4 for a new ending). The node data of a vector graphics object holds two, made on first
// use with the data as owner (not retained); through the owner the ending finds its object, whose
// undo manager and attribute notices it uses.
//
// `setQuorScale` ("Change Line Ending Size") and `setQuorInfoObject` ("Change Line Ending") are
// undoable and announce KXVectorGraphicsLineEndingScaleAttribute /
// KXVectorGraphicsLineEndingsInfoObjectAttribute on the object; the plain setters neither.
//
// `pathAtPointAngleAdditionalScaleIsInverse` places the entry's outline (scaled by `scale`, turned
// by angle + π, moved to the point) and keeps it: the same outline object comes back while only
// the point moves (translated in place); a change of angle, additional scale, flag, scale or entry
// makes a new one. The additional scale and the flag do not change the geometry. Callers may set
// the returned outline's line width before drawing it.
//
// Stored form: "infoObjectKey" (the catalogue name) or, for an entry the catalogue does not name,
// "infoObject" (the entry whole); "scale". Loading also reads the older "endingStyle" (1 the open
// arrow, 2 and above the filled one).
#pragma once

#include "deckcore/model/KXVectorGraphicsAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObject.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/BezierPath.h"

#include <optional>

class KXNode;
namespace plat {
class UndoManager;
}
class KXVectorGraphicsLineEnding;

class KXVectorGraphicsLineEndingOwner {
public:
    virtual ~KXVectorGraphicsLineEndingOwner() = default;
    virtual KXNode* quorObjectForLineEnding(KXVectorGraphicsLineEnding* ending) = 0;
};

class KXVectorGraphicsLineEnding : public plat::Object,
                                   public EXKeyValueCoding,
                                   public KXMutableVectorGraphicsLineEndingAttributes {
    QUOR_OBJECT(KXVectorGraphicsLineEnding, plat::Object)
public:
    KXVectorGraphicsLineEnding() = default;

    KXVectorGraphicsLineEndingOwner* owner() const { return owner_; }
    void setOwner(KXVectorGraphicsLineEndingOwner* owner) { owner_ = owner; }
    // The object using the ending (null without an owner or while no object uses the data).
    KXNode* ownerObject() { return owner_ ? owner_->quorObjectForLineEnding(this) : nullptr; }
    plat::UndoManager* undoManager();
    KXAttributeObserving* attributeObservingController() override;

    // MARK: KXMutableVectorGraphicsLineEndingAttributes
    int32_t quorScale() override { return scale_; }
    KXVectorGraphicsLineEndingInfoObject* quorInfoObject() override { return infoObject_.get(); }
    void setQuorScale(int32_t scale) override;
    void setQuorInfoObject(KXVectorGraphicsLineEndingInfoObject* info) override;

    // MARK: Plain values (no undo, no notice; the placed outline is dropped)
    int32_t scale() const { return scale_; }
    void setScale(int32_t scale);
    KXVectorGraphicsLineEndingInfoObject* infoObject() const { return infoObject_.get(); }
    void setInfoObject(KXVectorGraphicsLineEndingInfoObject* info);
    // The catalogue name of the entry; nothing without an entry or a name.
    std::optional<std::string> infoObjectKey() const;
    // The catalogue's entry of that name (none when absent).
    void setInfoObjectKey(const std::string& name);
    // The older stored form: 0 none, 1 the open arrow, 2 and above the filled arrow.
    void setEndingStyle(int64_t style);
    int64_t endingStyle() const { return style_; }

    // The entry's filled flag (false without one); the entry's outline (null without one).
    bool isFilled() const;
    plat::BezierPath* path() const;

    // The placed outline (see above); null without an entry.
    plat::Ref<plat::BezierPath> pathAtPointAngleAdditionalScaleIsInverse(
        plat::Point point, double angle, double additionalScale, bool inverse);
    void invalidateCache() { cachedPath_ = nullptr; }
    // The additional scale the placed outline was last asked with (0 before the first request).
    double additionalScale() const { return additionalScale_; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXVectorGraphicsLineEnding() override;

private:
    KXVectorGraphicsLineEndingOwner* owner_ = nullptr;
    plat::Ref<KXVectorGraphicsLineEndingInfoObject> infoObject_;
    int32_t scale_ = 4;
    plat::Ref<plat::BezierPath> cachedPath_;
    double angle_ = 0;
    double additionalScale_ = 0;
    plat::Point origin_ {};
    bool inverse_ = false;
    int64_t style_ = 0;
};
