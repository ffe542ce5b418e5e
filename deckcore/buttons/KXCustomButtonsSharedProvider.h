// The ready-made button designs of the core's resources, and the textured-background questions
// that a system-style background of type KXTexturedBackgroundSystemButtonType asks by the UID of
// its button's icon media (the design's media UID).
//
// Resources (in the resource folder of the core's bundle, deckcore/render/KXButtonFaceImageNames.h):
// - "CustomButtons/": one picture per design at any depth (regular files only; links are not
//   followed); the design's name is the file name without extension.
// - "CustomButtonsSettings.plist": design name → { "customButtonName" (key of the title in the
//   strings table "CustomButtonNames"), "customButtonUID" (the design media's UID text),
//   "BackgroundSettings" { "texturedBackgroundPartsPrefix", "shouldTileMiddleBackgroundParts"
//   (false when absent), "additionalHorizontalTitleSpace" (12 when absent) } }.
// - "CustomButtonsOrderedList.plist": design names in display order; unlisted designs follow,
//   by name.
// - "TexturedButtonBackgrounds/<prefix>/<prefix>_<suffix>.png": the parts 0–8 (numbered row by
//   row from the top left): nine-part suffixes "left_top", "middle_top", "right_top",
//   "left_middle", "middle", "right_middle", "left_bottom", "middle_bottom", "right_bottom",
//   preferred to the three-part "left", "middle", "right" of parts 3, 4, 5.
//
// Everything is read once, lazily, and kept for the process. Missing lists read as empty; a design
// without a background entry answers vertical resizing yes, no parts, no tiling and a title space
// of 0; an unknown name gives no design and no description. Main thread only.
#pragma once

#include "deckcore/buttons/KXCustomButton.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

class KXUID;

class KXCustomButtonsSharedProvider : public plat::Object {
    QUOR_OBJECT(KXCustomButtonsSharedProvider, plat::Object)
public:
    // The one provider, made on first use.
    static KXCustomButtonsSharedProvider* sharedCustomButtonsProvider();

    // The core bundle's resource folder, "CustomButtons", and the two joined.
    static std::string resourcesPath();
    static constexpr const char* customButtonsFolderName() { return "CustomButtons"; }
    std::string folderPath() const;

    // The property lists, read once (empty when missing).
    virtual const plat::Dictionary& customButtonsSettingsDictionary();
    virtual const plat::Array& customButtonsOrderedList();

    // The designs in display order (listed names first, in the list's order; then by name).
    virtual const std::vector<plat::Ref<KXCustomButton>>& quorCustomButtons();
    // The first design of that name, or null; its picture.
    virtual KXCustomButton* quorCustomButtonForName(const std::string& name);
    virtual plat::PlatformImage* quorCustomButtonImageForName(const std::string& name);
    // The stored dictionary of a button made from the design (title hidden, highlight on, the
    // design's media as icon; textured system style at the design's default size when it has a
    // background, else an invisible shape over the picture's rectangle). Empty (null) for a name
    // that is not a design.
    virtual plat::Value quorCustomButtonDescriptionForName(const std::string& name);

    // The background entries by design media UID text: "shouldTileMiddleBackgroundParts",
    // "imageParts" (part number → picture), "additionalHorizontalTitleSpace".
    virtual const plat::Dictionary& backgroundSettings();
    virtual plat::Value backgroundSettingsForButtonWithMediaUID(KXUID* uid);
    // The part picture 0–8 of the design, or null.
    virtual plat::PlatformImage* backgroundImagePartForButtonWithMediaUID(KXUID* uid, int partType);
    // True unless the design has exactly three parts (true without an entry).
    virtual bool canResizeVerticallyBackgroundForButtonWithMediaUID(KXUID* uid);
    virtual bool shouldTileMiddleBackgroundPartsForButtonWithMediaUID(KXUID* uid);
    virtual double additionalHorizontalTitleSpaceForButtonWithMediaUID(KXUID* uid);

    // Width 129 and the sum of the heights of parts 1, 4 and 7; zero when that sum is zero.
    virtual plat::Size sizeForCustomButtonWithTexturedBackground(KXCustomButton* button);
    // The suffix of the part (nine-part or three-part names), empty for a part without one.
    static std::string texturedBackgroundImageSuffixForTypeNineParts(int partType, bool nineParts);
    // The part's picture in `folder` (nine-part name first, then three-part), or null.
    virtual plat::Ref<plat::PlatformImage> texturedBackgroundImageForTypePrefixAtPath(
        int partType, const std::string& prefix, const std::string& folder);

    // The keys of a button description.
    static constexpr const char* borderedAttributeKey() { return "bordered"; }
    static constexpr const char* imagePositionAttributeKey() { return "imagePosition"; }
    static constexpr const char* titleAttributeKey() { return "title"; }
    static constexpr const char* buttonSizeAttributeKey() { return "sizeAsString"; }

    KXCustomButtonsSharedProvider() = default;

protected:
    ~KXCustomButtonsSharedProvider() override = default;

private:
    std::vector<plat::Ref<KXCustomButton>> customButtons_;
    plat::Dictionary settings_;
    plat::Array orderedList_;
    plat::Dictionary backgroundSettings_;
    bool customButtonsRead_ = false;
    bool settingsRead_ = false;
    bool orderedListRead_ = false;
    bool backgroundSettingsRead_ = false;
};

// The display order of two designs by the ordered-name list (see above): negative, zero or
// positive.
int customButtonsSort(const KXCustomButton& a, const KXCustomButton& b, const plat::Array& orderedList);
