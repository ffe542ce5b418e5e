// A transition effect described by a QuickTime effect description (an atom container, see
// platform/media/effects/AtomContainer.h) and drawn by the effect engine through
// KXQTTransitionQuartzRenderer. Its description comes from a "qfx" file of the bundle's
// "Transitions" folder, or from stored bytes ("atomContainerData"), which make it external.
//
// A file is read the first time the description is needed: at most 1 MiB, the whole file, parsed
// as an atom container, then the two source atoms ('src ' 1 "srcA", 'src ' 2 "srcB") are added.
// Any failure leaves no description (no renderer can be made) and the next request tries again;
// success drops the path, so a file is read once. Stored bytes that do not parse give no
// description either.
//
// With swapped inputs the end image is the effect's first source and the start image its second.
// A new frame is one whose time, scaled to 2147483647 steps, differs from the previous time's
// (times out of range, and NaN, all fall on one step). Equal: same swap flag and the same
// description bytes, both descriptions read first (paths compared when either cannot be read);
// the hash is the description's byte size. Main thread only.
#pragma once

#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

class KXQTTransitionEffect : public KXTransitionEffect, public EXKeyValueCoding {
    QUOR_OBJECT(KXQTTransitionEffect, KXTransitionEffect)
public:
    KXQTTransitionEffect() = default;

    // The effect of the file at `path` (not read yet); null for an empty path.
    static plat::Ref<KXQTTransitionEffect> initWithEffectFilePath(const std::string& path, bool swappedInputs = false);
    // An external effect over a copy of the bytes; null for empty data.
    static plat::Ref<KXQTTransitionEffect> initWithAtomContainerData(const plat::Data& data);

    // Empty data is ignored; other bytes become the description (parsed; refused bytes leave
    // none), the effect turns external and its inputs unswapped.
    void setAtomContainerData(const plat::Data& data);
    // The description's bytes (read first when needed); nothing without a description.
    std::optional<plat::Data> atomContainerData();
    // The description, read first when needed; null when it cannot be had.
    plat::AtomContainer* effectDescription();
    // The file not read yet, or empty.
    const std::string& effectFilePath() const { return path_; }
    bool swapsInputs() const { return swapsInputs_; }

    bool hasQuartzRenderer() const override { return true; }
    bool isNewFrameAtTime(double time, double previousTime) const override;
    plat::Ref<KXQuartzTransitionRenderer> createQuartzRendererForSize(plat::Size size) override;
    bool isExternal() const override { return external_; }

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;

    // MARK: Storing ("atomContainerData" alone, both ways)
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXQTTransitionEffect() override;

private:
    std::string path_;
    plat::Ref<plat::AtomContainer> description_;
    // Stored description bytes this reader refused, kept so that saving writes them back as read.
    std::optional<plat::Data> refusedBytes_;
    bool swapsInputs_ = false;
    bool external_ = false;
};
