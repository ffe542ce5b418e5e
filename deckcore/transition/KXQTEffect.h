// QuickTime image effects: one-source effects (blur, sharpen, edges, emboss, convolution, alpha
// gain, brightness and contrast, tint, colour style) described by an effect description atom
// container and drawn by the effect engine (platform/media/effects/EffectEngine.h). Each effect is
// one entry of "QTEffects.plist": its name, effect type, input keys and per key the parameter
// atom's type and ID, default and class.
//
// The description holds 'what' (ID 1, the effect type), 'src ' (ID 1, "srcA") and one atom per
// parameter set. A key maps to a stem ("InputCell…" to "InputCell", "…Multiplier" to
// "InputMultiplier", else the key) and the stem to a kind: 32-bit integer, 16.16 fixed point
// (clamped, NaN writes nothing), boolean, odd amount (2n + 1), or a 16-bit RGB colour. Setting
// null writes the key's default.
//
// The rendering pipeline's effect layer draws an object's content into a graphics world and calls
// `effectImageForContextImage`; the output has the source's own size, the description's sides at
// least 32; a source side beyond 32,767 gives no output. Main thread only.
#pragma once

#include "deckcore/model/KXEffect.h"
#include "platform/graphics/Image.h"
#include "platform/media/effects/AtomContainer.h"

#include <cstdint>

// QuickTime's graphics world over pixel memory: the frame (16-bit sides, top-left origin) and
// 32-bit ARGB pixels in big-endian byte order (bitmap info 2), rows top row first.
struct KXQuickTimeGraphicsWorld {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    uint8_t* pixels = nullptr;
    size_t rowBytes = 0;

    int width() const { return int(right) - int(left); }
    int height() const { return int(bottom) - int(top); }
};

class KXQTEffect : public KXEffect {
    QUOR_OBJECT(KXQTEffect, KXEffect)
public:
    KXQTEffect() = default;
    // The effect of that entry of "QTEffects", or null.
    static plat::Ref<KXQTEffect> initWithName(const std::string& name);
    // "QTEffects.plist" (read once it is found).
    static const plat::Dictionary* effectsDescription();
    // The stem that selects a key's parameter kind.
    static std::string selectorStringForKey(const std::string& key);

    plat::AtomContainer* effectDesc() const { return effectDesc_.get(); }
    // A parameter atom's data (at most `size` bytes copied into `value`); false when it is absent.
    bool getParamAtom(uint32_t type, int32_t atomID, size_t size, void* value) const;
    // Replaces the parameter atom of that type and ID with the bytes.
    bool addParamAtom(uint32_t type, int32_t atomID, size_t size, const void* value);

    // A picture of the rendered result, or null; this one answers the pixels as they are.
    virtual plat::Ref<plat::Image> effectImageForContextImage(const KXQuickTimeGraphicsWorld* world);
    void setInputImage(plat::Object* image) override;
    plat::Ref<plat::Object> outputImage() override;

    void adjustToSize(plat::Size size) { adjustedSize_ = size; }
    plat::Size adjustedSize() const { return adjustedSize_; }

protected:
    ~KXQTEffect() override;

private:
    plat::Ref<plat::AtomContainer> effectDesc_;
    plat::Ref<plat::Object> inputImage_;
    plat::Dictionary effectDescription_;
    plat::Size adjustedSize_ {};
};

// Registers every name of "QTEffects" (KXQTEffectsCategory), once per process.
class KXQTEffectRegistrar : public KXObjectRegistrar {
    QUOR_OBJECT(KXQTEffectRegistrar, KXObjectRegistrar)
public:
    // Joins the effect registry (once).
    static void load();
    void registerObjects() override;

protected:
    ~KXQTEffectRegistrar() override = default;
};
