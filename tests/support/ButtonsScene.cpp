// The buttons card made through the model (ButtonsScene.h).
#include "tests/support/ButtonsScene.h"

#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXCustomButton.h"
#include "deckcore/buttons/KXCustomButtonsSharedProvider.h"
#include "deckcore/buttons/KXSystemBox.h"
#include "deckcore/buttons/KXSystemImageView.h"
#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/buttons/KXSystemSquareButton.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXSystemTextField.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/text/Font.h"

#include <cairo.h>
#include <cmath>
#include <numbers>

namespace buttonscene {

namespace {

constexpr double kButtonWidth = 110, kButtonHeight = 28;
// The three fixed outlines in shapeOutline and its lasso formula write 130 and 90 out as numbers,
// so a change here must be made there too. Shape buttons are never given this size directly.
constexpr double kShapeWidth = 130, kShapeHeight = 90;

// The name doubles as the title, so each system button shows its own name. Pressed and special
// access keep their false defaults here; sceneItems and buttonGrid set them later.
SceneItem system(const char* name, double x, double y, const char* type, double tintGray)
{
    SceneItem item { SceneItem::SystemButton, name, { x, y, kButtonWidth, kButtonHeight }, type, name };
    item.tintGray = tintGray;
    return item;
}

// All shapes share the row at y = 150, so a caller that wants another place has to overwrite the
// origin. With no title given, makeButton hides the title.
SceneItem shape(const char* name, double x, const char* type, const char* title = "")
{
    SceneItem item { SceneItem::ShapeButton, name, { x, 150, kShapeWidth, kShapeHeight }, type, title };
    return item;
}

// Cairo calls this repeatedly with successive pieces of the PNG, so each piece is appended to what
// the vector already holds. The closure must be the vector that png passes.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A picture drawn by `draw` on a transparent w × h surface, as PNG bytes.
template <class Draw> plat::Data png(int w, int h, Draw draw)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    // The context goes first so that drawing is over before the surface is encoded. The surface
    // outlives it because the creating reference is still held until after the write.
    cairo_destroy(cr);
    std::vector<uint8_t> bytes;
    cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    cairo_surface_destroy(surface);
    return plat::Data(std::move(bytes));
}

plat::Ref<plat::PlatformImage> imageOf(const plat::Data& bytes) { return plat::PlatformImage::createWithData(bytes); }

// The first point starts the outline and the others add straight edges; closePath supplies the
// last edge, so callers don't repeat the first point. No points give a path with only its line
// width set.
plat::Ref<plat::BezierPath> pathOf(const std::vector<plat::Point>& points)
{
    auto path = plat::BezierPath::bezierPath();
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            path->moveToPoint(points[i]);
        else
            path->lineToPoint(points[i]);
    }
    if (!points.empty()) path->closePath();
    path->setLineWidth(kShapeBorderWidth);
    return path;
}

// Moves the object to the item's origin, and sets its size only when `sized` is true. An object
// that doesn't offer mutable geometry is left as it was.
void place(plat::Object* object, const SceneItem& item, bool sized)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
    if (!geometry) return;
    if (sized) geometry->setSize(item.frame.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(item.frame.origin.x, item.frame.origin.y));
}

plat::Ref<plat::Font> titleFont() { return plat::Font::createWithName(kTitleFontName, kTitleFontSize); }

// The style is set before the background is read, so callers get the background that goes with
// that style. They still cast it and test for null. The pointer is a plain one, used only while
// the caller holds the button.
KXButtonObjectBackground* backgroundOfStyle(KXButtonObject* button, const char* style)
{
    button->setBackgroundStyle(style);
    return button->background();
}

// Sets up what both styles share, then branches on the kind. The item's pressed and specialAccess
// flags are not applied here: they stay on the item for whoever draws it.
plat::Ref<KXNode> makeButton(const SceneItem& item)
{
    plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();
    if (!button) return {};
    button->setName(item.name);
    button->setTitleFont(titleFont().get());
    button->setTitle(item.title);
    button->setTitleVisible(!item.title.empty());
    button->setIconVisible(false);
    button->setHasHighlight(true);
    if (item.kind == SceneItem::SystemButton) {
        auto* system = plat::objectCast<KXButtonObjectSystemBackground>(
            backgroundOfStyle(button.get(), KXButtonObjectSystemBackgroundStyle));
        if (item.type == KXTexturedBackgroundSystemButtonType) {
            // The design's media as the icon (hidden), as the design gallery makes such buttons.
            KXCustomButtonsSharedProvider* provider = KXCustomButtonsSharedProvider::sharedCustomButtonsProvider();
            // With no provider or no design of that name, the button simply gets no media; its
            // type, tint and place are still set below.
            if (KXCustomButton* design = provider ? provider->quorCustomButtonForName(kTexturedDesign) : nullptr)
                button->setMedia(design->media());
            // Taking the media shows it as the icon: hidden again, the design shows only as the face.
            button->setIconVisible(false);
        }
        if (system) {
            system->setSystemButtonType(item.type);
            // Only negative values mean "no tint". A level of 0 is a real tint, black, while 0.35
            // gives a dark gray.
            if (item.tintGray < 0) {
                system->setIgnoreTintColor(true);
            } else {
                system->setIgnoreTintColor(false);
                system->setTintColor(plat::Color::createDeviceGray(item.tintGray).get());
            }
        }
        place(button.get(), item, true);
    } else {
        auto* shapeBackground = plat::objectCast<KXButtonObjectShapeBackground>(
            backgroundOfStyle(button.get(), KXButtonObjectShapeBackgroundStyle));
        if (shapeBackground) {
            shapeBackground->setShapeButtonType(item.type);
            // The outline starts near (0, 0) in the object's own coordinates; the translation in
            // `place` then carries it to the item's origin on the card.
            shapeBackground->setBorderPath(pathOf(shapeOutline(item)).get());
            // The invisible type keeps its rectangular path, which gives it its extent, but gets
            // neither border nor fill from here.
            if (item.type != KXInvisibleShapeButtonType) {
                shapeBackground->setBorderColor(plat::Color::black().get());
                shapeBackground->setBorderWidth(kShapeBorderWidth);
                auto fill = plat::make<KXColor>();
                fill->setSolid(false);
                fill->setStartColor(shapeFillStart());
                fill->setEndColor(shapeFillEnd());
                fill->setAngle(0);
                shapeBackground->setQuorBackgroundGraphicsCopyObject(fill.get(), true);
            }
        }
        // The shape's size is its path's.
        place(button.get(), item, false);
    }
    return button;
}

} // namespace

// The list is built afresh on each call, and the tests' regions come from it too, so moving an
// item here moves its region as well. Names should stay unique, because sceneItem stops at the
// first match.
std::vector<SceneItem> sceneItems()
{
    // System buttons step by 120 across, 110 of width and a gap of 10; shapes step by 150, 130 and
    // a gap of 20.
    std::vector<SceneItem> items {
        system("Regular", 20, 20, KXRegularSystemButtonType, 0.35),
        system("Default", 140, 20, KXDefaultSystemButtonType, -1),
        system("Rectangle", 260, 20, KXRectangleSystemButtonType, 0.9),
        system("Drop Shadow", 380, 20, KXDropShadowRectangleSystemButtonType, 0.8),
        system("Rounded", 20, 64, KXRoundedOldstyleButtonType, -1),
        system("Rounded Default", 140, 64, KXRoundedDefaultOldstyleButtonType, 0.9),
        system("Old Rectangle", 260, 64, KXRectangleOldstyleButtonType, -1),
        system("Old Drop Shadow", 380, 64, KXDropShadowRectangleOldstyleButtonType, -1),
        system(kPressedName, 500, 64, KXRegularSystemButtonType, 0.35),
        system(kSpecialName, 500, 104, KXRectangleSystemButtonType, 0.9),
        shape("Freehand", 20, KXFreehandAreaShapeButtonType),
        shape("Expanding", 170, KXExpandingAreaShapeButtonType),
        shape("Lasso", 320, KXLassoAreaShapeButtonType),
        shape("Invisible", 470, KXInvisibleShapeButtonType, "Invisible"),
        { SceneItem::PushButton, "Push", { 20, 270, 110, 29 }, "", "Push" },
        { SceneItem::SquareButton, "Square", { 150, 270, 90, 40 }, "", "Icon" },
        { SceneItem::TextField, "Field", { 260, 276, 160, 22 }, "", "Field" },
        { SceneItem::Box, "Box", { 440, 270, 180, 120 }, "", "Box" },
        { SceneItem::ImageWell, "Well", { 20, 350, 160, 110 }, "", "" },
    };
    // The textured button takes its design's height and default width.
    SceneItem textured = system("Textured", 500, 22, KXTexturedBackgroundSystemButtonType, -1);
    textured.frame.size = { 129, 24 };
    // Index 4 lies just after "Drop Shadow" and before "Rounded". Adding or removing one of the
    // first four entries shifts where this lands in the drawing order.
    items.insert(items.begin() + 4, textured);
    // The flags follow from the names alone, so exactly the items called kPressedName and
    // kSpecialName get them.
    for (SceneItem& item : items) {
        item.pressed = item.name == kPressedName;
        item.specialAccess = item.name == kSpecialName;
    }
    return items;
}

// An unknown name does not fail: it yields "Regular", the first entry. The result is a copy, since
// the list is local.
SceneItem sceneItem(const std::string& name)
{
    const auto items = sceneItems();
    for (const SceneItem& item : items)
        if (item.name == name) return item;
    return items.front();
}

// Points come in drawing order without repeating the first at the end. Any shape type other than
// the three tested gets the plain rectangle.
std::vector<plat::Point> shapeOutline(const SceneItem& item)
{
    if (item.kind != SceneItem::ShapeButton) return {};
    std::vector<plat::Point> points;
    if (item.type == KXFreehandAreaShapeButtonType) {
        // A wobbly blob drawn by hand, its bounds (0, 0, 129, 89): the freehand area grows by half a
        // point a side, to 130 × 90.
        const plat::Point hand[]
            = { { 10, 0 }, { 60, 12 }, { 129, 4 }, { 112, 44 }, { 126, 89 }, { 64, 70 }, { 0, 86 }, { 18, 46 } };
        points.assign(std::begin(hand), std::end(hand));
    } else if (item.type == KXExpandingAreaShapeButtonType) {
        // An octagon over the whole frame.
        const plat::Point corners[]
            = { { 30, 0 }, { 100, 0 }, { 130, 25 }, { 130, 65 }, { 100, 90 }, { 30, 90 }, { 0, 65 }, { 0, 25 } };
        points.assign(std::begin(corners), std::end(corners));
    } else if (item.type == KXLassoAreaShapeButtonType) {
        // A lasso loop: a flattened ellipse with a notch, 48 points round.
        for (int i = 0; i < 48; ++i) {
            // Steps of 7.5 degrees: i = 0 gives (130, 45), i = 12 gives (65, 90). The loop stops
            // at 47 because i = 48 would repeat the first point.
            const double angle = 2 * std::numbers::pi * i / 48;
            // Points 4 to 8, from 30 to 60 degrees, are pulled in to 0.6 of the radius: i = 6
            // lands near (92.6, 64.1) instead of (111, 76.8). The extremes at i = 0, 12, 24 and 36
            // are untouched, so the bounds stay 130 × 90.
            const double notch = (i >= 4 && i <= 8) ? 0.6 : 1.0;
            points.push_back({ 65 + 65 * notch * std::cos(angle), 45 + 45 * notch * std::sin(angle) });
        }
    } else {
        points = { { 0, 0 }, { 130, 0 }, { 130, 90 }, { 0, 90 } };
    }
    return points;
}

plat::Ref<plat::Color> shapeFillStart() { return plat::Color::createDeviceRGB(1, 0.85, 0, 1); }
plat::Ref<plat::Color> shapeFillEnd() { return plat::Color::createDeviceRGB(0.1, 0.4, 0.9, 1); }

plat::Data iconPNG()
{
    // A radius of 10 about the centre of a 24-wide surface leaves 2 pixels clear on each side, and
    // the corners stay transparent.
    return png(24, 24, [](cairo_t* cr) {
        cairo_arc(cr, 12, 12, 10, 0, 2 * std::numbers::pi);
        cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
        cairo_fill(cr);
    });
}

plat::Data picturePNG()
{
    return png(80, 60, [](cairo_t* cr) {
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 80, 60);
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0.1, 0.5, 0.2);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0.9, 0.9, 0.3);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        // The context keeps its own reference to its source, so this only drops the one taken at
        // creation.
        cairo_pattern_destroy(gradient);
        // Centred: (80 - 40) / 2 = 20 and (60 - 30) / 2 = 15, so the gradient shows as a frame all
        // round.
        cairo_rectangle(cr, 20, 15, 40, 30);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.7);
        cairo_fill(cr);
    });
}

// Each case leaves `made` null when its object can't be made, and the common tail then returns
// null. Otherwise the tail names the object and places the kinds that makeButton hasn't placed
// already.
plat::Ref<KXNode> makeSceneObject(const SceneItem& item)
{
    plat::Ref<KXNode> made;
    switch (item.kind) {
    case SceneItem::SystemButton:
    case SceneItem::ShapeButton:
        made = makeButton(item);
        break;
    case SceneItem::PushButton:
    case SceneItem::SquareButton: {
        // Both kinds are held as a push button so that the font and title code is shared; the cast
        // below picks out the square one for its icon.
        plat::Ref<KXSystemPushButton> button = item.kind == SceneItem::PushButton
            ? KXUserObject::defaultObject<KXSystemPushButton>()
            : plat::Ref<KXSystemPushButton>(KXUserObject::defaultObject<KXSystemSquareButton>());
        if (!button) break;
        button->setTitleFont(titleFont().get());
        button->setTitle(item.title);
        if (auto* square = plat::objectCast<KXSystemSquareButton>(button.get())) {
            square->setImage(imageOf(iconPNG()).get());
            square->setImagePosition(2); // icon left of the title
        }
        made = button;
        break;
    }
    case SceneItem::TextField: {
        plat::Ref<KXSystemTextField> field = KXUserObject::defaultObject<KXSystemTextField>();
        if (!field) break;
        field->setQuorStringValue(item.title);
        // A bezel border: a new field has none, and the card should show the entry's frame.
        field->setQuorBorderType(2);
        made = field;
        break;
    }
    case SceneItem::Box: {
        plat::Ref<KXSystemBox> box = KXUserObject::defaultObject<KXSystemBox>();
        if (!box) break;
        box->setTitleFont(titleFont().get());
        box->setTitle(item.title);
        made = box;
        break;
    }
    case SceneItem::ImageWell: {
        plat::Ref<KXSystemImageView> well = KXUserObject::defaultObject<KXSystemImageView>();
        if (!well) break;
        well->setImage(imageOf(picturePNG()).get());
        made = well;
        break;
    }
    }
    if (!made) return {};
    if (auto* user = plat::objectCast<KXUserObject>(made.get())) user->setName(item.name);
    // Placing a shape button here would force the frame's size on it, over the one its path gave.
    if (item.kind != SceneItem::SystemButton && item.kind != SceneItem::ShapeButton) place(made.get(), item, true);
    return made;
}

// Adds to whatever the card already holds, in list order. Items that can't be made are skipped
// silently. If the first child isn't a card nothing is added, though the stack's size has changed
// by then.
void buildButtonsCard(KXStack* stack, const std::vector<SceneItem>& items, plat::Size size)
{
    stack->setQuorCardSize(size);
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!card) return;
    for (const SceneItem& item : items)
        if (plat::Ref<KXNode> made = makeSceneObject(item)) card->addChild(made.get());
}

void buildButtonsStack(KXStack* stack) { buildButtonsCard(stack, sceneItems(), { kCardWidth, kCardHeight }); }

std::vector<SceneItem> buttonGrid(size_t count, size_t pressed, plat::Size size)
{
    // There are 13 types against 8 columns, so each row starts at a different type from the row
    // above.
    const char* types[] = { KXRegularSystemButtonType, KXDefaultSystemButtonType, KXRectangleSystemButtonType,
        KXDropShadowRectangleSystemButtonType, KXTexturedBackgroundSystemButtonType, KXRoundedOldstyleButtonType,
        KXRoundedDefaultOldstyleButtonType, KXRectangleOldstyleButtonType, KXDropShadowRectangleOldstyleButtonType,
        KXFreehandAreaShapeButtonType, KXExpandingAreaShapeButtonType, KXLassoAreaShapeButtonType,
        KXInvisibleShapeButtonType };
    const size_t columns = 8;
    // Rounds up: 20 buttons give (20 + 7) / 8 = 3 rows. A count of 0 gives 0 rows, which is why
    // the cell height below is guarded against dividing by zero.
    const size_t rows = (count + columns - 1) / columns;
    // Only the spacing follows the card's size; the buttons keep their fixed sizes. Cells narrower
    // than 130 can therefore make neighbours overlap.
    const double cellWidth = size.width / columns, cellHeight = rows ? size.height / double(rows) : 0;
    std::vector<SceneItem> items;
    for (size_t i = 0; i < count; ++i) {
        const std::string type = types[i % std::size(types)];
        // For i = 10 the column is 2 and the row 1, so the button sits 10 points inside the third
        // cell of the second row.
        const double x = double(i % columns) * cellWidth + 10, y = double(i / columns) * cellHeight + 10;
        const std::string name = "Button " + std::to_string(i + 1);
        SceneItem item;
        // The kind is read from the type's text, so a type added to the table must contain "Shape"
        // exactly when it is a shape type.
        if (type.find("Shape") != std::string::npos) {
            item = shape("", 0, type.c_str());
            item.frame.origin = { x, y };
        } else {
            // Odd indexes are tinted and even ones ignore the tint. As 13 is odd, a type
            // alternates from round to round: the first type is untinted at i = 0 and tinted at i
            // = 13.
            item = system("", x, y, type.c_str(), i % 2 ? 0.35 : -1);
            if (type == KXTexturedBackgroundSystemButtonType) item.frame.size = { 129, 24 };
        }
        item.name = name;
        // Shapes get titles here as well, unlike most of those in sceneItems.
        item.title = name;
        // A `pressed` of at least `count` presses every button.
        item.pressed = i < pressed;
        items.push_back(item);
    }
    return items;
}

// Growing by one on each side moves the origin back 1 and adds 2 to each dimension: the push
// button's (20, 270, 110, 29) becomes (19, 269, 112, 31).
std::vector<plat::Rect> controlRegions()
{
    std::vector<plat::Rect> regions;
    for (const SceneItem& item : sceneItems())
        if (item.kind != SceneItem::SystemButton && item.kind != SceneItem::ShapeButton)
            // A point of margin: the widgets' shadows.
            regions.push_back({ item.frame.origin.x - 1, item.frame.origin.y - 1, item.frame.size.width + 2,
                item.frame.size.height + 2 });
    return regions;
}

// Insets of 3 at the sides and 1 above and below turn the Regular button's (20, 20, 110, 28) into
// (23, 21, 104, 26). Among the shapes only "Invisible" has a title, so only it adds a region.
std::vector<plat::Rect> titleRegions()
{
    std::vector<plat::Rect> regions;
    for (const SceneItem& item : sceneItems())
        if ((item.kind == SceneItem::SystemButton || item.kind == SceneItem::ShapeButton) && !item.title.empty())
            // The inner rectangle of the face, where the title may ink.
            regions.push_back({ item.frame.origin.x + 3, item.frame.origin.y + 1, item.frame.size.width - 6,
                item.frame.size.height - 2 });
    return regions;
}

} // namespace buttonscene
