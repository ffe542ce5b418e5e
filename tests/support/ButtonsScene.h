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
//
// The system buttons carry explicit gray tints (or ignore the tint), so that the gray level each
// face maps is fixed by the tint alone; every title is DejaVu Sans 13.
#pragma once

#include "deckcore/model/KXStack.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace buttonscene {

inline constexpr double kCardWidth = 640, kCardHeight = 480;
// The object names that render_cards --press and --special take.
inline constexpr const char* kPressedName = "Pressed";
inline constexpr const char* kSpecialName = "Special";
// The textured button's design.
inline constexpr const char* kTexturedDesign = "Pill";
// Titles and controls: this face at this size.
inline constexpr const char* kTitleFontName = "DejaVuSans";
inline constexpr const char* kTitleFontFamily = "DejaVu Sans";
inline constexpr double kTitleFontSize = 13;
// The shape buttons' border.
inline constexpr double kShapeBorderWidth = 2;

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
    // System buttons: the tint's gray level, or a negative value for a face that ignores the tint.
    double tintGray = -1;
};

// Every item of the card, in the order they are placed (front last).
std::vector<SceneItem> sceneItems();

// The item of that name (the first item when none has it).
SceneItem sceneItem(const std::string& name);

// The border path of a shape item, in its object's coordinates (a freehand, an expanding and a
// lasso outline, and a rectangle for the invisible button): a closed polygon. Empty for other
// items.
std::vector<plat::Point> shapeOutline(const SceneItem&);

// The shape fills: a linear gradient across the object, left to right.
plat::Ref<plat::Color> shapeFillStart();
plat::Ref<plat::Color> shapeFillEnd();

// The square button's icon (24 × 24) and the image well's picture (80 × 60), as PNG bytes.
plat::Data iconPNG();
plat::Data picturePNG();

// The object of one item, made and placed as `buildButtonsStack` makes it (null when its class
// cannot be made).
plat::Ref<KXNode> makeSceneObject(const SceneItem&);

// The items added to the first card of `stack` (as a user would make them); the card takes the
// scene's size.
void buildButtonsStack(KXStack*);

// A card of `size` holding `items` in the stack's first card (the benchmark's larger cards).
void buildButtonsCard(KXStack*, const std::vector<SceneItem>& items, plat::Size size);

// `count` buttons of every type in turn (system types, then shapes), in a grid over a card of
// `size`, the first `pressed` of them pressed; their titles are their names.
std::vector<SceneItem> buttonGrid(size_t count, size_t pressed, plat::Size size);

// Appends the border path of a shape item as placed on the card (its bounds centred in the frame,
// mirrored top to bottom as drawn) to `cr`'s path, in card coordinates.
void appendPlacedShapePath(cairo_t* cr, const SceneItem& item);

// The rectangles (card coordinates) compared with the control tolerance, and the glyph regions.
std::vector<plat::Rect> controlRegions();
std::vector<plat::Rect> titleRegions();

// Draws the card straight into a card-sized flipped bitmap (white card, the items in order).
// Controls need a running toolkit (a display); without one they are left out.
class ButtonsReference {
public:
    plat::Ref<plat::BitmapContext> drawCard() const;
    // Any items on a white card of `size`.
    plat::Ref<plat::BitmapContext> drawItems(const std::vector<SceneItem>& items, plat::Size size) const;
};

} // namespace buttonscene
