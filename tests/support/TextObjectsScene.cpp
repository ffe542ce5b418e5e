/*
 * Builds one scene of text items in two independent ways so that their pixels can be compared.
 * sceneCards lists the items, and buildTextObjectsStack turns them into model objects, while
 * TextObjectsReference::drawCard paints the same list straight into a bitmap through drawItem.
 * Both ways take their text, fill and placement from the same helpers, so a change to the scene
 * reaches both sides at once. textViewMaskedRects follows the same frame and gives the areas a
 * comparison leaves out. The reopened_ flag makes the reference draw what remains of the scene
 * after a save and a read.
 */
#include "tests/support/TextObjectsScene.h"

#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXShadowMaskBlur.h"
#include "deckcore/text/KXHeadlineObject.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/text/Font.h"
#include "platform/text/PangoText.h"
#include "platform/text/ParagraphStyle.h"
#include "tests/support/CardRendering.h"
#include "tests/support/HeadlineText.h"
#include "tests/support/PangoReference.h"

#include <cmath>
#include <numbers>
#include <pango/pangocairo.h>
#include <string>

namespace textscene {

namespace {

// Shared by textOf and headlineOutline. Both also name DejaVuSerif at 48, and the two must change
// together, or the reference outline would no longer match the model's glyphs.
constexpr const char* kHeadlineWord = "Headline";

// Maps an item's own coordinates, with its top left at (0, 0), to the card. The rotation comes
// first in the concatenation, so the item turns about its frame's origin and is then moved. For
// the rotatable text at (360, 340), the point (200, 0) turns to about (173.2, 100) and lands at
// about (533.2, 440). With the order swapped, the turn would swing the item about the card's
// corner.
plat::AffineTransform placement(const SceneItem& item)
{
    const plat::AffineTransform move = plat::transformMakeTranslation(item.frame.origin.x, item.frame.origin.y);
    if (item.kind != SceneItem::RotatableText) return move;
    return plat::transformConcat(plat::transformMakeRotation(kRotationDegrees * std::numbers::pi / 180), move);
}

// Gives a model object the size and the transform that drawItem uses, so both sides put the item
// in the same spot. The origin travels inside the transform and is not set separately. An object
// without mutable geometry attributes is left as it is.
void place(plat::Object* object, const SceneItem& item)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
    if (!geometry) return;
    geometry->setSize(item.frame.size);
    geometry->setAffineTransform(placement(item));
}

// An object's shadow as the card draws it: the text's coverage blurred by the shadow mask's
// Gaussian (at the card's scale of one pixel a point), painted black at the shadow's opacity at
// the shadow's offset (y down: right and down), all before the text.
void drawObjectShadow(plat::BitmapContext& context, const plat::AttributedString& text, double width, plat::Size size)
{
    const KXShadowMaskKernel kernel = KXShadowMaskKernel::make(kShadowBlur, kShadowBlur);
    // A full kernel width of empty margin on every side leaves the blur room to fade out before it
    // meets the bitmap's edge.
    const int pad = kernel.width;
    const size_t w = size_t(std::ceil(size.width)) + 2 * size_t(pad);
    const size_t h = size_t(std::ceil(size.height)) + 2 * size_t(pad);
    // Rounds each row up to a multiple of 16 bytes, so a width of 310 gives rows of 320. The
    // bitmap, the blur and the mask must all be given this same stride.
    const size_t rowBytes = (w + 15) & ~size_t(15);
    std::vector<uint8_t> coverage(rowBytes * h, 0);
    {
        // The context draws into coverage's own memory, holding alpha and no colour. The enclosing
        // block ends it before the blur reads those bytes.
        auto bitmap = plat::BitmapContext::create(
            coverage.data(), w, h, 8, rowBytes, nullptr, uint32_t(plat::ImageAlphaInfo::Only));
        // Rows from the top, as the card's flipped user space runs.
        bitmap->concatCTM({ 1, 0, 0, -1, double(pad), double(h) - pad });
        // With the matrix above, the text's (0, 0) falls pad pixels in from the left and pad rows
        // below the top, which centres the block within its margins.
        quortest::drawPangoReference(*bitmap, text, width, { 0, 0 });
    }
    std::vector<uint8_t> blurred(coverage.size(), 0);
    KXShadowMaskConvolvePlanar8(coverage.data(), blurred.data(), w, h, rowBytes, kernel);
    // An image mask normally paints where samples are 0 and blocks where they are full. The
    // reversed decode turns this round, so full coverage gives full shadow and empty margin gives
    // none.
    const double decode[2] = { 1, 0 };
    plat::Ref<plat::Image> mask = plat::Image::createMask(
        w, h, 8, 8, rowBytes, plat::DataProvider::createWithData(plat::Data(std::move(blurred))), decode, true);
    // The save keeps the flip, the clip and the black fill away from the text drawn afterwards. In
    // the matrix below, the mask's top edge, y = h, maps to 3 − pad, because the offset's height
    // of −3 is negated. The margin then cancels out, and the shadow of the text's corner lands at
    // (3, 3), right and down.
    context.saveGState();
    // Upright in the flipped space: the mask's first row at the top.
    context.concatCTM({ 1, 0, 0, -1, kShadowOffset.width - pad, -kShadowOffset.height - pad + double(h) });
    const plat::Rect maskRect { 0, 0, double(w), double(h) };
    context.clipToMask(maskRect, *mask);
    context.setRGBFillColor(0, 0, 0, kShadowOpacity);
    context.fillRect(maskRect);
    context.restoreGState();
}

// The headline word's outline as Pango draws it at (0, 0): the layout's top
// left, y down.
plat::Ref<plat::MutablePath> headlineOutline()
{
    auto font = plat::Font::createWithName("DejaVuSerif", 48);
    // One pixel is enough: the surface is there to give cairo a context, and recording a path is
    // not limited by the surface's size.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_layout_new(plat::pangoLayoutContext());
    PangoFontDescription* description = plat::pangoDescriptionOfFont(*font);
    pango_layout_set_font_description(layout, description);
    // The layout keeps its own copy of the description, so this one can be freed at once.
    pango_font_description_free(description);
    plat::setPangoLayoutText(layout, kHeadlineWord, 0);
    pango_cairo_layout_path(cr, layout);
    cairo_path_t* path = cairo_copy_path(cr);
    auto outline = plat::MutablePath::create();
    // header.length counts the header and the points after it: 2 for a move or a line, 4 for a
    // curve, 1 for a close. Stepping by it lands on the next header, and the points of an element
    // begin at data[1].
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* data = &path->data[i];
        switch (data->header.type) {
        case CAIRO_PATH_MOVE_TO:
            outline->moveToPoint({ data[1].point.x, data[1].point.y });
            break;
        case CAIRO_PATH_LINE_TO:
            outline->addLineToPoint({ data[1].point.x, data[1].point.y });
            break;
        case CAIRO_PATH_CURVE_TO:
            outline->addCurveToPoint({ data[1].point.x, data[1].point.y }, { data[2].point.x, data[2].point.y },
                { data[3].point.x, data[3].point.y });
            break;
        case CAIRO_PATH_CLOSE_PATH:
            outline->closeSubpath();
            break;
        }
    }
    cairo_path_destroy(path);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return outline;
}

// The border's thickness on each side, 1 with the present kTextViewBorder. The masked strips and
// the reference's inner rectangle both depend on it and so stay aligned.
double textViewInset() { return kTextViewBorder == 1 ? 1 : 2; }

} // namespace

std::vector<std::vector<SceneItem>> sceneCards()
{
    // Position matters here: the outer index picks the target card in buildTextObjectsStack, and
    // textViewMaskedRects reads the frame at [1][0], so the text view must stay first on the
    // second card. Items are added and painted in list order.
    return {
        {
            { SceneItem::Text, { 10, 10, 300, 225 }, plat::TextAlignmentLeft },
            { SceneItem::Text, { 330, 10, 300, 225 }, plat::TextAlignmentCenter, true },
            { SceneItem::Text, { 10, 245, 300, 225 }, plat::TextAlignmentRight },
            { SceneItem::Headline, { 330, 250, 300, 70 } },
            { SceneItem::RotatableText, { 360, 340, 200, 40 } },
        },
        {
            { SceneItem::TextView, { 60, 60, 400, 300 } },
        },
    };
}

plat::Ref<plat::MutableAttributedString> textOf(const SceneItem& item)
{
    switch (item.kind) {
    case SceneItem::Text: {
        auto text = quortest::headlineText();
        auto style = plat::MutableParagraphStyle::create();
        style->setAlignment(plat::TextAlignment(item.alignment));
        style->setLineSpacing(4);
        style->setParagraphSpacing(6);
        // The range covers the whole text, so this one style replaces whatever paragraph style the
        // runs had, while their fonts and colours stay.
        text->addAttribute(plat::ParagraphStyleAttributeName, style->copyObject(), { 0, text->length() });
        return text;
    }
    case SceneItem::Headline:
        return plat::MutableAttributedString::createWithUTF8(
            kHeadlineWord, { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSerif", 48) } });
    case SceneItem::RotatableText:
        return plat::MutableAttributedString::createWithUTF8(
            "Turned by thirty degrees", { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSans", 20) } });
    case SceneItem::TextView: {
        std::string lines;
        for (int i = 1; i <= kTextViewLines; ++i) {
            lines += "Line " + std::to_string(i) + " of the scrolled text view";
            // No newline follows the last line. One there would add an empty line, raise the
            // text's height and so shift the half-way scroll position.
            if (i < kTextViewLines) lines += "\n";
        }
        return plat::MutableAttributedString::createWithUTF8(
            lines, { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSans", 14) } });
    }
    }
    // Reached for a kind outside the enum's four values; the result is an empty text, not a null
    // reference.
    return plat::MutableAttributedString::create();
}

// Makes a new object on each call. The model is given one as the headline's background graphics,
// and drawItem paints another through the glyph clip.
plat::Ref<KXColor> headlineFill()
{
    auto fill = plat::make<KXColor>();
    fill->setSolid(false);
    fill->setStartColor(plat::Color::createDeviceRGB(1, 0.85, 0, 1));
    fill->setEndColor(plat::Color::createDeviceRGB(0.85, 0, 0, 1));
    fill->setAngle(0);
    return fill;
}

plat::Ref<plat::Color> textViewBackground() { return plat::Color::createDeviceRGB(0.85, 0.93, 1, 1); }

// Rectangles are in card coordinates and may overlap. With the frame at (60, 60), 400 by 300, and
// an inset of 1, the top strip is (59, 59), 402 by 3. A scroller 15 wide gives a strip from x =
// 443 to 460, one point wider than the scroller on each side. Pass the same scrollerWidth as to
// drawCard, or the mask and the drawing will disagree.
std::vector<plat::Rect> textViewMaskedRects(double scrollerWidth)
{
    const plat::Rect frame = sceneCards()[1][0].frame;
    const double inset = textViewInset();
    return {
        // The border: a strip along each edge, a point wider than the border for
        // antialiasing.
        { frame.origin.x - 1, frame.origin.y - 1, frame.size.width + 2, inset + 2 },
        { frame.origin.x - 1, frame.maxY() - inset - 1, frame.size.width + 2, inset + 2 },
        { frame.origin.x - 1, frame.origin.y - 1, inset + 2, frame.size.height + 2 },
        { frame.maxX() - inset - 1, frame.origin.y - 1, inset + 2, frame.size.height + 2 },
        // The scroller.
        { frame.maxX() - inset - scrollerWidth - 1, frame.origin.y, scrollerWidth + 2, frame.size.height },
    };
}

// MARK: The model

void buildTextObjectsStack(KXStack* stack)
{
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    const auto cards = sceneCards();
    // The stack must already hold a card as its first child. targets then runs parallel to
    // sceneCards, so a third card in the scene needs a third entry here.
    std::vector<KXCard*> targets { plat::objectCast<KXCard>(stack->quorChildAtIndex(0)) };
    auto second = KXUserObject::defaultObject<KXCard>();
    stack->addChild(second.get());
    targets.push_back(second.get());
    for (size_t c = 0; c < cards.size(); ++c)
        for (const SceneItem& item : cards[c]) {
            auto text = textOf(item);
            plat::Ref<KXNode> made;
            switch (item.kind) {
            case SceneItem::Text:
            case SceneItem::Headline: {
                plat::Ref<KXTextObject> object = item.kind == SceneItem::Text
                    ? KXUserObject::defaultObject<KXTextObject>()
                    : plat::Ref<KXTextObject>(KXUserObject::defaultObject<KXHeadlineObject>());
                object->setQuorHeightSetByUser(true);
                place(object.get(), item);
                object->setQuorAttributedStringValue(*text);
                // These values are the constants the reference draws with. Items without the flag
                // keep the object's default shadow settings.
                if (item.shadow) {
                    object->setQuorShadowEnabled(true);
                    object->setQuorShadowOffset(kShadowOffset);
                    object->setQuorShadowBlurRadius(kShadowBlur);
                    object->setQuorShadowOpacity(kShadowOpacity);
                }
                // The cast picks out headlines from the branch shared with plain text objects.
                // Width 2 and the blue repeat the stroke in drawItem and must be changed in both
                // places.
                if (auto* headline = plat::objectCast<KXHeadlineObject>(object.get())) {
                    headline->setQuorOutlineEnabled(true);
                    headline->setQuorOutlineWidth(2);
                    headline->setQuorOutlineColor(plat::Color::createDeviceRGB(0, 0, 1, 1).get());
                    headline->setQuorBackgroundGraphicsCopyObject(headlineFill().get(), false);
                }
                made = object;
                break;
            }
            case SceneItem::RotatableText: {
                plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
                view->setRotatableText(true);
                place(view.get(), item);
                view->setQuorText(*text);
                made = view;
                break;
            }
            case SceneItem::TextView: {
                plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
                view->setRotatableText(false);
                place(view.get(), item);
                view->setEditable(true);
                view->setBorderType(kTextViewBorder);
                view->setHasVerticalScroller(true);
                view->setScrollable(true);
                view->setTransparent(false);
                view->setBackgroundColor(textViewBackground().get());
                view->setQuorText(*text);
                // The position is a share of the scrollable height, which depends on the frame and
                // the text, so it is set after both.
                view->setVerticalScrollPosition(kTextViewScroll);
                made = view;
                break;
            }
            }
            if (made) targets[c]->addChild(made.get());
        }
}

// MARK: The reference

plat::Ref<plat::BitmapContext> TextObjectsReference::drawCard(size_t index, double scrollerWidth) const
{
    auto bitmap = testsupport::flippedCardBitmap({ kCardWidth, kCardHeight });
    const auto cards = sceneCards();
    // A failed bitmap comes back as null. An index past the last card gives back the bitmap with
    // nothing painted, not even the white background.
    if (!bitmap || index >= cards.size()) return bitmap;
    // The cards' own background: white.
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect({ 0, 0, kCardWidth, kCardHeight });
    for (const SceneItem& item : cards[index]) drawItem(*bitmap, item, scrollerWidth);
    return bitmap;
}

// Draws one item in its own coordinates, with (0, 0) at its top left after placement is applied. A
// headline has its outline branch when fresh, but when reopened it falls through to the plain text
// branch. The text view has its own branch in both cases and differs just in its scroll position.
void TextObjectsReference::drawItem(plat::BitmapContext& context, const SceneItem& item, double scrollerWidth) const
{
    auto text = textOf(item);
    const plat::Rect bounds { { 0, 0 }, item.frame.size };
    context.saveGState();
    context.concatCTM(placement(item));
    if (item.kind == SceneItem::Headline && !reopened_) {
        auto outline = headlineOutline();
        const plat::AffineTransform padded = plat::transformMakeTranslation(5, 0);
        auto path = plat::MutablePath::create();
        path->addPath(*outline, &padded);
        // Measured after the shift of 5, so the gradient spans the glyphs themselves and not the
        // 300-wide frame.
        const plat::Rect pathBounds = path->pathBoundingBox();
        // The glyph clip must be gone before the stroke. A line of width 2 lies half outside the
        // outline, and that outer half would be cut away. The path is then added again for the
        // stroke.
        context.saveGState();
        context.beginPath();
        context.addPath(*path);
        context.clip();
        headlineFill()->quorDrawInRectOfBounds(context, pathBounds, pathBounds);
        context.restoreGState();
        context.setStrokeColorWithColor(plat::Color::createDeviceRGB(0, 0, 1, 1).get());
        context.setLineWidth(2);
        context.beginPath();
        context.addPath(*path);
        context.strokePath();
    } else if (item.kind == SceneItem::TextView) {
        const double inset = textViewInset();
        // The area left for text after the border and the scroller: 400 − 2 − 15 = 383 wide and
        // 300 − 2 = 298 high with a scroller of 15.
        const plat::Rect inside { inset, inset, bounds.size.width - 2 * inset - scrollerWidth,
            bounds.size.height - 2 * inset };
        context.setFillColorWithColor(textViewBackground().get());
        context.fillRect(inside);
        const quortest::ReferenceLayout layout = quortest::pangoReferenceLayout(*text, inside.size.width);
        // How far the text reaches below the visible area, never negative, so a short text stays
        // at the top. Were the text 698 high, 400 would be scrollable, and a scroll of 0.5 would
        // raise the text by 200. The layout uses the same width as the drawing below, since other
        // line breaks would change the height.
        const double scrollable = std::max(0.0, layout.usedRect.maxY() - inside.size.height);
        // A stack keeps no scroll position: a reopened text view shows its top.
        const double scroll = reopened_ ? 0 : kTextViewScroll;
        context.clipToRect(inside);
        quortest::drawPangoReference(
            context, *text, inside.size.width, { inside.origin.x, inside.origin.y - scroll * scrollable });
    } else {
        // Text objects and rotatable texts: the text block at the top, cut at the
        // bottom.
        if (item.shadow && !reopened_) drawObjectShadow(context, *text, std::ceil(bounds.size.width), bounds.size);
        // Clipping follows the object shadow, so that shadow may spill past the frame. The text,
        // and a reopened text's character shadow, are cut at the frame.
        context.clipToRect(bounds);
        // A reopened text keeps the shadow's place and blur on its characters, in the text shadow's
        // own colour (the object's shadow opacity does not carry over).
        const bool characterShadow = item.shadow && reopened_;
        if (characterShadow) {
            // The layer opened next gathers the whole text first, so it casts one shadow as a
            // group. Without it each run or underline would cast its own, possibly over text
            // already drawn.
            context.setShadowWithColor(kShadowOffset, kShadowBlur, plat::Color::createGenericGray(0, 0.75).get());
            context.beginTransparencyLayer();
        }
        quortest::drawPangoReference(context, *text, std::ceil(bounds.size.width), { 0, 0 });
        // Closing the layer is what composites the text with its shadow, so it must happen before
        // the state holding that shadow is restored.
        if (characterShadow) context.endTransparencyLayer();
    }
    // Drops the placement, clip and shadow together, so the next item starts again from card
    // coordinates.
    context.restoreGState();
}

} // namespace textscene
