// The unit of a vector brush object (role "KXVectorBrushRole"): the recorded touches
// (BTBrushTouchStorage), the tool bounds computed from them (lazily; NaN blur with a shadow mask),
// the renderer and its cache bitmap with the PNG media that stores it ("brushImage"). The tool is
// a BTBrushTool; until the touches are replayed the pattern phase follows the first touch (no
// touch: no phase).
//
// No cache bitmap when the rounded bounds have a side of 0, one that is not finite or one beyond
// 32768 (drawing replays). A stored cache picture whose pixel size is not the rounded tool bounds
// is dropped and made again by replaying. An archive that cannot be read keeps the current
// storage.
//
// Stored: the superclass's keys, then "touchStorageData" (the storage's archive) and
// "rendererCacheImageUID" (the cache media's UID, absent without one). Serves
// KXVectorBrushAttributes, KXBrushMutableAttributes and KXGenericSolidColorAttributes; announces
// KXBrushColorAttribute, KXBrushThicknessAttribute, KXVectorBrushToolBoundingRectAttribute.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/pictures/KXVectorDrawingNodeUnit.h"
#include "paintkit/paint/BTBrushTool.h"
#include "paintkit/paint/BTBrushTouchStorage.h"

inline constexpr const char* KXVectorBrushRole = "KXVectorBrushRole";

class KXVectorBrushRenderer;

class KXVectorBrushNodeUnit : public KXVectorDrawingNodeUnit {
    QUOR_OBJECT(KXVectorBrushNodeUnit, KXVectorDrawingNodeUnit)
public:
    KXVectorBrushNodeUnit();

    plat::Ref<BTTool> createNewTool() const override;
    // The tool; while the storage's first touch sets the pattern phase, it is set on each call.
    BTTool* tool() override;
    BTBrushTool* brushTool();

    BTBrushTouchStorage* touchProvider() const { return touchStorage_.get(); }
    void setTouchStorage(BTBrushTouchStorage* storage);
    // The storage's archive (empty without a storage); data that cannot be read leaves the
    // storage as it is.
    plat::Data touchStorageData() const;
    void setTouchStorageData(const plat::Data& data);
    // The archive through the core's 8-byte coder, both ways; null for data that cannot be read.
    static plat::Data archiveOfTouchStorage(const BTBrushTouchStorage* storage);
    static plat::Ref<BTBrushTouchStorage> touchStorageWithArchive(const plat::Data& data);

    plat::Rect toolBoundingRect();
    KXVectorBrushRenderer* brushRenderer();
    // The cache media's UID, the media made again first when the renderer's bitmap changed.
    KXUID* rendererCacheImageUID();
    void setRendererCacheImageUID(KXUID* uid);
    KXNewMedia* rendererCacheMedia() const { return rendererCacheMedia_.get(); }

    // The settings wrapper's delegate: undo of the change, the brush attributes announced, the
    // strokes moved to the origin after a size change.
    void settingWillChangeInSerialization(
        const std::optional<std::string>& name, KXSettingsSerialization* serialization) override;
    void settingDidChangeInSerialization(
        const std::optional<std::string>& name, KXSettingsSerialization* serialization) override;

    std::vector<plat::Ref<KXUID>> mediaUIDs() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    plat::Ref<NSEProtocolSet> attributes() const override;
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;

protected:
    ~KXVectorBrushNodeUnit() override;

private:
    plat::Image* rendererCacheImage();
    void recreateRendererCacheIfNeeded();
    plat::Size normalizeStorageBounds();
    // Moves the touches (undoably, when they are the unit's).
    void translateTouchStorage(BTBrushTouchStorage* storage, plat::Size offset);

    plat::Ref<BTBrushTouchStorage> touchStorage_;
    plat::Rect boundingRect_ {};
    bool areBoundsValid_ = false;
    bool isPatternPhaseSet_ = true;
    plat::Ref<KXVectorBrushRenderer> renderer_;
    plat::Ref<KXNewMedia> rendererCacheMedia_;
    plat::Ref<plat::Image> rendererCacheImage_;
};
