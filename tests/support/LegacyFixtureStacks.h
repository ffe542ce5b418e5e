// Whole older stacks the import's play test, tool, fuzz seeds and benchmark share, written with
// LegacyStackWriter, and the writer's own pixels of what their cards must show.
//
// The headline stack has three 512 × 342 cards:
//   1. a depth-8 background packed row by row with LZRW1-A (pack type 4) through its palette; a
//      PackBits graphic drawn through a disc mask; a hidden graphic "LOGO"; three invisible
//      buttons: "Next" (to the next card at speed 8), "Script" (a script item, which the import
//      asks about) and "Show" (the plug-in action that shows graphic LOGO);
//   2. a text box "Jump there" in DejaVu Sans (from character 5 bold and red) whose link "there"
//      goes to card 3;
//   3. a background of one colour.
// Its resources: a font list, an 8-bit sound, an icon and a cursor.
#pragma once

#include "tests/support/LegacyStackWriter.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testsupport::legacy {

// Pack type 4: one LZRW1-A block a row, each block's bytes 2 and 3 its length.
Bytes lzrw1aRows(std::span<const uint8_t> pixels, size_t rowBytes);

// A Windows icon (cursor: a cursor with its hot spot) of one 32-bit image: `argb` a row of
// width pixels at a time, top row first; every pixel shows (the AND mask is clear).
Bytes windowsIconFile(int width, int height, const std::vector<uint32_t>& argb, bool cursor = false, uint16_t hotX = 0,
    uint16_t hotY = 0);

// A picture of the writer's: palette indices, a row at a time, and which pixels show (all of
// them when `shows` is empty).
struct FixturePicture {
    Rect16 rect;
    Bytes indices;
    std::vector<bool> shows;
    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
};

struct HeadlineStack {
    static constexpr int kCardWidth = 512, kCardHeight = 342;

    StackWriter writer;
    // Card 1: the background's palette and indices, the disc and the hidden LOGO, which index
    // the same palette.
    std::vector<PaletteEntry> palette;
    Bytes background;
    FixturePicture disc, logo;
    Rect16 nextButton, scriptButton, showButton;
    // Card 2's text box and its text; card 3's one colour.
    Rect16 textBox;
    std::string text;
    PaletteEntry card3Colour;
};

HeadlineStack headlineStack();

// The benchmark's stack: `cards` cards, each with a pack-4 background, five buttons, two text
// boxes and a graphic; a font list (ID 2, "DejaVu Sans") and a sound (ID 9). The values of each
// card's items are the makers' below, so that a benchmark can build the same cards itself.
StackWriter manyCardStack(int cards);
struct ManyCardBackground {
    std::vector<PaletteEntry> palette;
    Bytes indices; // 512 × 342
    Background record;
};
const ManyCardBackground& manyCardBackground();
Button manyCardButton(int card, int index, int cards); // index 0 to 4
TextBox manyCardTextBox(int card, int index); // index 0 or 1
Graphic manyCardGraphic();
Card manyCard(int card, int cards); // card from 0

} // namespace testsupport::legacy
