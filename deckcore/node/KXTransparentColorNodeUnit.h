// The unit that keeps an object's transparent colour, attached under the role "Transparent Color
// Unit". It serves KXTransparentColorAttributes through KXTransparentColorAttributesImplementation.
//
// A new unit has no colour, is disabled, and has all three tolerances 0.13. The enabled flag and
// the colour are independent: a colour may be kept while the effect is off.
//
// The setters (`setTransparentColor`, `setTransparentColorEnabled`, the three tolerances) are
// undoable and announce the change (will, then did) through every host node; a colour change of
// a disabled unit is undoable but not announced, and so is switching the effect on or off while
// there is no colour. Each undoable step is wrapped in the two unnamed change kinds: undoing or
// redoing posts kind 256 before the value comes back and kind 512 after it, for the attribute
// concerned (renderers that keep an image with the colour removed drop it there).
//
// Stored form (next to "UID"): whenever a colour is set, "transparentColorAsColor" (with the
// "-EXMultiRepresentations" marker) and "hueToleranceAsDouble", "chromaToleranceAsDouble",
// "lightnessToleranceAsDouble"; the flag under "transparentColorEnabledAsBool" when it is on or a
// colour is set. Older files wrote the colour and tolerances only for an enabled unit and had no
// flag key, so a stored colour without the flag reads as enabled. "toleranceAsDouble", the one
// tolerance of older files, is read (all three tolerances) and never written; a separate
// tolerance in the same dictionary wins over it, in whatever order the keys load.
//
// Tolerances are finite fractions: values outside 0…1 are held to that range, and NaN or
// infinities are refused (the value stays).
#pragma once

#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"

#include <functional>

// The role under which image and movie objects attach their transparent colour unit.
inline constexpr const char* KXTransparentColorUnitRole = "Transparent Color Unit";

class KXTransparentColorNodeUnit : public KXNodeUnit {
    QUOR_OBJECT(KXTransparentColorNodeUnit, KXNodeUnit)
public:
    static constexpr double defaultTolerance = 0.13;

    KXTransparentColorNodeUnit() = default;

    // MARK: Values
    bool isTransparentColorEnabled() const { return enabled_; }
    plat::Color* transparentColor() const { return color_.get(); }
    double hueTolerance() const { return hueTolerance_; }
    double chromaTolerance() const { return chromaTolerance_; }
    double lightnessTolerance() const { return lightnessTolerance_; }

    // Undoable and announced (see above).
    void setTransparentColorEnabled(bool enabled);
    // The colour is preprocessed first (`preprocessedColor`); an equal colour changes nothing.
    void setTransparentColor(plat::Color* color);
    void setHueTolerance(double tolerance);
    void setChromaTolerance(double tolerance);
    void setLightnessTolerance(double tolerance);

    // MARK: Stored values (no undo, no notification)
    plat::Color* transparentColorAsColor() const { return color_.get(); }
    // Preprocesses the colour; the unit is enabled exactly when the colour is not null.
    void setTransparentColorAsColor(plat::Color* color);
    bool transparentColorEnabledAsBool() const { return enabled_; }
    void setTransparentColorEnabledAsBool(bool enabled) { enabled_ = enabled; }
    double hueToleranceAsDouble() const { return hueTolerance_; }
    void setHueToleranceAsDouble(double tolerance);
    double chromaToleranceAsDouble() const { return chromaTolerance_; }
    void setChromaToleranceAsDouble(double tolerance);
    double lightnessToleranceAsDouble() const { return lightnessTolerance_; }
    void setLightnessToleranceAsDouble(double tolerance);
    // Always 0; the setter sets all three tolerances.
    double toleranceAsDouble() const { return 0; }
    void setToleranceAsDouble(double tolerance);

    // MARK: Colour preprocessing
    // The colour space of the main display's profile, or null. Device colours set on the unit
    // are converted into it so that the colour removed is the colour the user saw. This system
    // reads no display profiles: by default there is none and colours stay as they are;
    // `setDisplayColorSpaceProvider` installs a source (an empty function removes it).
    using DisplayColorSpaceProvider = std::function<plat::Ref<plat::ColorSpace>()>;
    static void setDisplayColorSpaceProvider(DisplayColorSpaceProvider provider);
    // A colour of a device space converted into the display's space; any other colour, and any
    // colour when there is no display space or the conversion fails, unchanged.
    static plat::Ref<plat::Color> preprocessedColor(plat::Color* color);

    // MARK: The unit interface
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // The five value attributes, enabled flag first.
    plat::Ref<NSEProtocolSet> attributes() const override;
    // {KXTransparentColorAttributes}, served by KXTransparentColorAttributesImplementation.
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    // A new unit (new UID) with the receiver's flag, colour and tolerances.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXTransparentColorNodeUnit() override = default;

private:
    friend struct KXTransparentColorNodeUnitStoredKeys;

    void setTolerance(double KXTransparentColorNodeUnit::*field, double tolerance, const plat::Protocol& attribute,
        const char* undoName, void (KXTransparentColorNodeUnit::*setter)(double));
    void registerUndoStep(const plat::Protocol& attribute, const char* undoName, std::function<void()> restore);

    // The stored keys, as loading sets them: what one load gave separately wins over what the
    // older keys imply (see `keysForExtraLoadingWithCodingContext`, where a load begins).
    enum LoadedKey : unsigned { LoadedHue = 1, LoadedChroma = 2, LoadedLightness = 4, LoadedFlag = 8 };
    void loadColor(plat::Color* color);
    void loadFlag(bool enabled);
    void loadTolerance(double KXTransparentColorNodeUnit::*field, LoadedKey key, double tolerance);
    void loadSingleTolerance(double tolerance);

    plat::Ref<plat::Color> color_;
    double hueTolerance_ = defaultTolerance;
    double chromaTolerance_ = defaultTolerance;
    double lightnessTolerance_ = defaultTolerance;
    bool enabled_ = false;
    mutable unsigned loadedKeys_ = 0;
};
