// The buttons card: one 640 × 480 card holding every kind of button and system control, the card
// that the buttons stack test draws through the player's pipeline (render_cards in a new process)
// and compares with a straight drawing, region by region.
//
// Objects (frames in card coordinates, y down):
// - the nine system types as system-style buttons with a title: Regular, Default, Rectangle,
//   DropShadowRectangle, Textured (on the three-part design "Pill"), and the four old-style types;
// - shape-style buttons gradient-filled on a freehand, an expanding and a lasso path, and an
//   unfilled invisible one;
// - one button pressed (interactive highlight with hasHighlight: kPressedName) and one highlighted
//   by special access (kSpecialName);
// - a push button, a square button with an icon, a text field, a box and an image well.
//
// `buildButtonsStack` makes them as a user would, through the objects' setters, on the first card
// of a stack that the test then saves. `ButtonsReference` draws the same card straight: faces by
// Cairo with the nine-part layout and the gray mapping as a plain loop, shape fills and borders
// with Cairo on the placed paths, titles with Cairo glyphs (PangoReference.h), controls by
// gtk_widget_draw of widgets made directly with the same CSS. Regions and their tolerances:
// glyphs by PixelAgreement.h, controls within 1, everything else within 2.
#pragma once

#include "deckcore/model/KXStack.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/runtime/Geometry.h"

#include <string>
#include <vector>

namespace buttonscene {

inline constexpr double kCardWidth = 640, kCardHeight = 480;
// The object names that render_cards --press and --special take.
inline constexpr const char* kPressedName = "Pressed";
inline constexpr const char* kSpecialName = "Special";
// The textured button's design.
inline constexpr const char* kTexturedDesign = "Pill";

struct SceneItem {
    enum Kind {
        SystemButton, // a button object in the system style of `type`
        ShapeButton, // a button object in the shape style of `type`, filled unless invisible
        PushButton,
        SquareButton,
        TextField,
        Box,
        ImageWell
    } kind;
    std::string name; // the object's name on the card
    plat::Rect frame; // card coordinates, y down
    std::string type; // the button type of SystemButton and ShapeButton items
    std::string title; // empty: none
    bool pressed = false;
    bool specialAccess = false;
};

// Every item of the card, in the order they are placed (front last).
inline std::vector<SceneItem> sceneItems() { return {}; }

// The border path of a shape item, in its object's coordinates (a freehand, an expanding and a
// lasso outline, and a rectangle for the invisible button).
inline std::vector<plat::Point> shapeOutline(const SceneItem&) { return {}; }

// The items added to the first card of `stack` (as a user would make them).
inline void buildButtonsStack(KXStack*) { }

// The rectangles (card coordinates) compared with the control tolerance, and the glyph regions.
inline std::vector<plat::Rect> controlRegions() { return {}; }
inline std::vector<plat::Rect> titleRegions() { return {}; }

// Draws the card straight into a card-sized flipped bitmap.
class ButtonsReference {
public:
    // Null until the reference drawing is written.
    plat::Ref<plat::BitmapContext> drawCard() const { return {}; }
};

} // namespace buttonscene
