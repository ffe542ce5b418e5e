// The text-objects stack: card 1 holds three text objects (left, centred and
// right aligned, in the headline styles: two fonts, a red run, an underlined
// run and a Hebrew run), the middle one with a shadow (3, −3) blurred 2; a
// headline outlined 2 in blue over a gradient fill; and a rotatable text turned
// by 30°. Card 2 holds an editable text view with a line border, a scroller and
// a background colour, showing 40 lines scrolled half way.
//
// The model builds it (`buildTextObjectsStack`), and `TextObjectsReference`
// draws the same cards straight: each text as the Pango reference lays it out
// at its place and width (the object's shadow blurred as shadow masks are), the
// headline's Pango outline (pango_cairo_layout_path) filled with the same
// gradient and stroked in blue. Saved stacks bring text objects and headlines
// back as rotatable text views, which draw plain text in their characters'
// colours with the shadow on the characters, and show a text view from its
// top: `reopened` draws them so. Tests compare the two with PixelAgreement's
// tolerance.
#pragma once

#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/runtime/Geometry.h"
#include "platform/text/AttributedString.h"

#include <vector>

class KXColor;

namespace textscene {

inline constexpr double kCardWidth = 640, kCardHeight = 480;
// The text objects' shadow: offset (3, −3) (right and down on the card), blur
// 2, black at the platform's default shadow opacity, which the text view's
// character shadow also has.
inline const plat::Size kShadowOffset { 3, -3 };
inline constexpr float kShadowBlur = 2;
inline constexpr float kShadowOpacity = 1.0f / 3;
inline constexpr double kRotationDegrees = 30;
inline constexpr int kTextViewLines = 40;
inline constexpr double kTextViewScroll = 0.5;

struct SceneItem {
    enum Kind { Text, Headline, RotatableText, TextView } kind;
    plat::Rect frame; // card coordinates, y down; a rotated item turns about its
                      // frame's origin
    int64_t alignment = 0; // plat::TextAlignment of the text
    bool shadow = false;
};

// Card 1, then card 2.
std::vector<std::vector<SceneItem>> sceneCards();

// The styled text an item shows: the headline paragraphs in the item's
// alignment; the headline's one word in DejaVu Serif 48; the rotatable text a
// line in DejaVu Sans 20; the text view's numbered lines in DejaVu Sans 14.
plat::Ref<plat::MutableAttributedString> textOf(const SceneItem& item);
// The headline's fill: a linear gradient from yellow to red across its glyphs.
plat::Ref<KXColor> headlineFill();
// The text view's border (1: a line), background colour and the width of its
// scroller.
inline constexpr uint64_t kTextViewBorder = 1;
plat::Ref<plat::Color> textViewBackground();
// The rectangle of the text view's frame and scroller strip on card 2 that the
// pixel comparison leaves out (the platform draws them in its own theme).
std::vector<plat::Rect> textViewMaskedRects(double scrollerWidth);

// The scene's cards added to `stack` (its first card is card 1), as a user
// would make them.
void buildTextObjectsStack(KXStack* stack);

// Draws the cards straight, in card-sized flipped bitmaps.
class TextObjectsReference {
public:
    // `reopened`: the stack was saved and read, so the headline draws as plain
    // text.
    explicit TextObjectsReference(bool reopened)
        : reopened_(reopened)
    {
    }
    // `scrollerWidth`: the scroller's width the platform gives text views (15
    // without a display).
    plat::Ref<plat::BitmapContext> drawCard(size_t index, double scrollerWidth = 15) const;

private:
    void drawItem(plat::BitmapContext& context, const SceneItem& item, double scrollerWidth) const;
    bool reopened_;
};

} // namespace textscene
