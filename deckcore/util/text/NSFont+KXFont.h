// Fonts rebuilt from a stored font description, and the system font sizes of the control
// sizes. The font class is our text layer's `plat::Font`.
//
//   {"familyName": "DejaVu Sans", "fontName": "DejaVuSans-Bold", "pointSize": 14}
//
// The family chooses the face; the style words of the name (the words after the family's part,
// up to two, each ended by a hyphen: "Family-Bold-Italic") add the bold and italic traits.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/text/Font.h"

#include <optional>
#include <string>

inline constexpr const char* KXFontNameKey = "fontName";
inline constexpr const char* KXFontPointSizeKey = "pointSize"; // 11 when absent
inline constexpr const char* KXFontFamilyNameKey = "familyName";
// The font used when a description cannot be matched and a replacement is allowed (a name the
// machine may lack: it then stands in with another face and keeps this name).
inline constexpr const char* KXDefaultFontName = "Helvetica";

// The font of the description's family at its size, converted to the traits its name spells.
// When the family is not installed and a replacement name is given (any name), the default
// font at that size with those traits; otherwise null.
plat::Ref<plat::Font> convertedFontWithDictionary(
    const plat::Value& description, const std::optional<std::string>& replacementFontName);
plat::Ref<plat::Font> convertedFontWithDictionary(const plat::Value& description);

// The font of text that carries no font of its own: the default font at 12 points. Found once
// and kept, since finding a font asks fontconfig.
plat::Ref<plat::Font> KXDefaultTextFont();

// Control sizes.
enum KXControlSize : int { KXControlSizeRegular = 0, KXControlSizeSmall = 1, KXControlSizeMini = 2 };
// The system font size of a control size: 13 regular, 11 small, 9 mini; 0 for other values.
double systemQuorFontSizeForControlSize(int controlSize);
