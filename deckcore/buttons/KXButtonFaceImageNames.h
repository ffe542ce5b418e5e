// The names of the core bundle's resources that buttons and system controls load: the button-face
// image sets, the custom-button designs, the text field's tables and the controls' templates. One
// place for each name, so that the drawing code, the resource folder and the tests that hide a
// resource (tests/support/CoreResourceOverride.h) agree.
//
// Face images: four sets of nine, named by a set prefix and a part name, the parts numbered row by
// row from the top left (0 "Left_Top" … 8 "Right_Bottom"): "GB_" regular, "BB_" default, "SB_"
// rectangle, "RB_" drop-shadow rectangle. Loaded with DeckcoreID's imageNamed (PNG files of the
// resource folder, without extension); a missing image is absent and its part draws nothing.
#pragma once

#include <array>
#include <string>

namespace KXButtonFaceImageNames {

inline constexpr const char* RegularSetPrefix = "GB_";
inline constexpr const char* DefaultSetPrefix = "BB_";
inline constexpr const char* RectangleSetPrefix = "SB_";
inline constexpr const char* DropShadowSetPrefix = "RB_";
inline constexpr std::array<const char*, 4> SetPrefixes { RegularSetPrefix, DefaultSetPrefix, RectangleSetPrefix,
    DropShadowSetPrefix };

// Part names by part index 0–8.
inline constexpr std::array<const char*, 9> PartNames { "Left_Top", "Center_Top", "Right_Top", "Left_Center",
    "Center_Center", "Right_Center", "Left_Bottom", "Center_Bottom", "Right_Bottom" };

// "GB_Left_Top" and so on; empty for a part outside 0–8.
inline std::string faceImageName(const char* setPrefix, int part)
{
    if (part < 0 || part >= int(PartNames.size())) return {};
    return std::string(setPrefix) + PartNames[size_t(part)];
}

} // namespace KXButtonFaceImageNames

// The custom-button designs (KXCustomButtonsSharedProvider.h).
namespace KXCustomButtonResourceNames {

inline constexpr const char* DesignsFolder = "CustomButtons";
inline constexpr const char* Settings = "CustomButtonsSettings";
inline constexpr const char* OrderedList = "CustomButtonsOrderedList";
inline constexpr const char* TexturedBackgroundsFolder = "TexturedButtonBackgrounds";
inline constexpr const char* NamesStringsTable = "CustomButtonNames";
// "<prefix>_<suffix>.png" in the prefix's folder.
inline constexpr const char* PartFileFormat = "%s_%s.png";

} // namespace KXCustomButtonResourceNames

// The system controls' resources.
namespace KXSystemControlResourceNames {

inline constexpr const char* TextFieldBorders = "KXSystemTextFieldBorders";
inline constexpr const char* TextFieldSizes = "KXSystemTextFieldSizes";
inline constexpr const char* BoxTemplate = "VisualSystemBox";
inline constexpr const char* PushButtonTemplate = "VisualSystemPushButton";
inline constexpr const char* SquareButtonTemplate = "VisualSquareButton";
inline constexpr const char* ImageViewTemplate = "VisualSystemImageView";
inline constexpr const char* TextFieldTemplate = "VisualSystemTextField";
inline constexpr const char* TextViewTemplate = "VisualSystemTextView";
// The key of a template that names its widget's kind: "pushButton", "squareButton", "textField",
// "box", "imageWell".
inline constexpr const char* ControlKindKey = "controlKind";

} // namespace KXSystemControlResourceNames
