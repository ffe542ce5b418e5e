// QuickTime image effects: one-source effects (blur, sharpen, edges, emboss, convolution, alpha
// gain, brightness and contrast, tint, colour style) described by an effect description atom
// container and drawn by the effect engine (platform/media/effects/EffectEngine.h). Each effect is
// one entry of "QTEffects.plist": its name, effect type, input keys and per key the parameter
// atom's type and ID, default and class.
//
// The description holds 'what' (ID 1, the effect type, big-endian as every atom's data), 'src '
// (ID 1, "srcA") and one atom per parameter set. A key maps to a stem ("InputCell…" to
// "InputCell", "…Multiplier" to "InputMultiplier", else the key) and the stem to a kind: 32-bit
// integer, 16.16 fixed point, boolean, odd amount (2n + 1), or a 16-bit RGB colour. Numbers out of
// 32 bits are taken at the nearest limit (0x7FFFFFFF, 0x80000000); NaN, a value of another kind
// or a key without atom type and ID writes nothing. Setting null writes the key's default (an
// archived default is read back as the class its entry names, and only as that class).
//
// The rendering pipeline's effect layer draws an object's content into a graphics world and calls
// `effectImageForContextImage`; the output has the source's own size, the image description's
// sides are at least 32 (the source's edge pixels fill what it does not cover); a source side
// beyond 32,767 gives no output. An effect that cannot be drawn gives a transparent picture of the
// source's size. Main thread only.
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
    // The image description the effect is drawn with: its type and the sides of the last source.
    struct ImageDescription {
        uint32_t effectType = 0;
        int width = 0, height = 0;
    };

    KXQTEffect() = default;
    // The effect of that entry of "QTEffects", or null.
    static plat::Ref<KXQTEffect> initWithName(const std::string& name);
    // The effect of a description entry in the form of "QTEffects", or null when the entry names no
    // effect type the engine draws.
    static plat::Ref<KXQTEffect> initWithEntry(const plat::Dictionary& entry);
    // "QTEffects.plist" (read once it is found).
    static const plat::Dictionary* effectsDescription();
    // The stem that selects a key's parameter kind.
    static std::string selectorStringForKey(const std::string& key);

    // The entry's "AttributeEffectName" (made without an entry: the name given with `setName`).
    std::string name() const override;
    std::string category() const override { return KXQTEffectsCategory; }
    plat::Dictionary attributes() const override { return effectDescription_; }
    // The entry's "Inputs".
    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override { return {}; }
    // Every input key set to null: its default.
    void setDefaults() override;
    // The parameter's value as its atom holds it; null for a key without atom type and ID or
    // without a kind, and before the parameter is set.
    plat::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;

    plat::AtomContainer* effectDesc() const { return effectDesc_.get(); }
    const ImageDescription& imageDescription() const { return imageDescription_; }
    // A parameter atom's data (at most `size` bytes copied into `value`); false when it is absent.
    bool getParamAtom(uint32_t type, int32_t atomID, size_t size, void* value) const;
    // Replaces the parameter atom of that type and ID with the bytes.
    bool addParamAtom(uint32_t type, int32_t atomID, size_t size, const void* value);

    // The picture the effect makes of the world's pixels, or null for no world, no pixels or a
    // side outside 1…32,767. An effect made without a description answers the pixels as they are.
    virtual plat::Ref<plat::Image> effectImageForContextImage(const KXQuickTimeGraphicsWorld* world);
    // The plain-image road: a platform image or a Quartz image in, the effect's picture out (null
    // without input, or for a side beyond 32,767 points).
    void setInputImage(plat::Object* image) override;
    plat::Ref<plat::Object> outputImage() override;

    void adjustToSize(plat::Size size) { adjustedSize_ = size; }
    plat::Size adjustedSize() const { return adjustedSize_; }

protected:
    ~KXQTEffect() override;

private:
    // The entry's atom type and ID for the key; false when either is missing or no number.
    bool atomOfKey(const std::string& key, uint32_t& type, int32_t& atomID) const;
    // The entry's default for the key, unarchived when stored as an archive.
    plat::Value defaultValueForKey(const std::string& key) const;
    // Draws the world's pixels through the engine into `destination` (the world's size, native
    // words); false, with nothing drawn, when the engine refuses.
    bool renderWorld(const KXQuickTimeGraphicsWorld& world, uint8_t* destination);

    plat::Ref<plat::AtomContainer> effectDesc_;
    ImageDescription imageDescription_;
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
