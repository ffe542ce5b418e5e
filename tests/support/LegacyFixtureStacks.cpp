/*
 * Builds stacks in memory for tests, keeping the plain pixels, rectangles and colours beside the
 * packed records so that a drawing can be compared with what went in. headlineStack makes three
 * different cards that exercise pictures, buttons, text and links; manyCardStack repeats one
 * layout for as many cards as asked. Both fill a StackWriter with cards and with blobs, which
 * cards refer to by number, so the ids in the two places must agree. The helpers at the top pad,
 * pack and wrap the bytes those records need.
 */
#include "tests/support/LegacyFixtureStacks.h"

namespace testsupport::legacy {

namespace {

// Low byte first: 0x1234 is written as 34 12.
void put16LE(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Low half first, so 1128 (0x468) is written as 68 04 00 00.
void put32LE(Bytes& out, uint32_t value)
{
    put16LE(out, uint16_t(value));
    put16LE(out, uint16_t(value >> 16));
}

// A 16-bit channel whose two bytes are equal: any reading of it gives the same 8 bits.
constexpr uint16_t channel(uint8_t value) { return uint16_t(value << 8 | value); }

// Widens each 8-bit value to 16 bits by repeating it: 0x30 becomes 0x3030.
PaletteEntry colour(uint8_t red, uint8_t green, uint8_t blue)
{
    return { channel(red), channel(green), channel(blue) };
}

// Row bytes of unpacked storage at 8 bits per pixel.
size_t rowBytes8(int width) { return size_t(8 * ((width + 15) / 16) * 2); }

// The picture's rows padded to the storage's row bytes.
Bytes storageRows(const FixturePicture& picture)
{
    // The width is rounded up to a multiple of 16: a 150-pixel row takes 160 bytes and its last 10
    // stay 0.
    const size_t rowBytes = rowBytes8(picture.width());
    Bytes rows(rowBytes * size_t(picture.height()), 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            rows[size_t(y) * rowBytes + size_t(x)] = picture.indices[size_t(y * picture.width() + x)];
    return rows;
}

// The settings the headline card's buttons share. It does nothing by itself: the caller adds a
// card link or an action item.
Button invisibleButton(uint16_t id, const std::string& name, Rect16 rect)
{
    Button b;
    b.id = id;
    b.name = name;
    b.rect = rect;
    b.kind = 4;
    b.flags = 0x04; // no highlight, no title
    b.textFont = 2;
    return b;
}

} // namespace

// Packs each row as a block of its own and joins the blocks. A remainder shorter than a row is
// left out: 1000 bytes at 512 to a row give one block. rowBytes must be above 0, or the loop would
// not advance.
Bytes lzrw1aRows(std::span<const uint8_t> pixels, size_t rowBytes)
{
    Bytes out;
    for (size_t at = 0; at + rowBytes <= pixels.size(); at += rowBytes) {
        Bytes block = lzrw1a(pixels.subspan(at, rowBytes));
        // Bytes 2 and 3 of a block take its whole length, header included, high byte first: 300
        // bytes give 01 2C. The field holds at most 65535.
        block[2] = uint8_t(block.size() >> 8);
        block[3] = uint8_t(block.size());
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Makes an icon or cursor file with a single 32-bit image. For 16 × 16 pixels a colour row is 64
// bytes and a mask row 4, so the image takes 40 + 1024 + 64 = 1128 bytes. argb must hold width ×
// height pixels, top row first.
Bytes windowsIconFile(
    int width, int height, const std::vector<uint32_t>& argb, bool cursor, uint16_t hotX, uint16_t hotY)
{
    const size_t colourRow = size_t(width) * 4, maskRow = size_t((width + 31) / 32 * 4);
    const size_t imageBytes = 40 + colourRow * size_t(height) + maskRow * size_t(height);
    Bytes out;
    put16LE(out, 0);
    put16LE(out, cursor ? 2 : 1);
    put16LE(out, 1);
    // The size fields are one byte each; 256 wraps to 0, which the format reads as 256.
    out.push_back(uint8_t(width));
    out.push_back(uint8_t(height));
    out.push_back(0);
    out.push_back(0);
    // These two fields mean different things by file type: the hot spot in a cursor, the colour
    // planes and bits per pixel in an icon.
    put16LE(out, cursor ? hotX : 1);
    put16LE(out, cursor ? hotY : 32);
    put32LE(out, uint32_t(imageBytes));
    // The image starts after the 6-byte file header and one 16-byte directory entry.
    put32LE(out, 22);
    // The bitmap header: the height counts the colour rows and the mask rows.
    put32LE(out, 40);
    put32LE(out, uint32_t(width));
    put32LE(out, uint32_t(height * 2));
    put16LE(out, 1);
    put16LE(out, 32);
    put32LE(out, 0);
    put32LE(out, uint32_t(imageBytes - 40));
    put32LE(out, 0);
    put32LE(out, 0);
    put32LE(out, 0);
    put32LE(out, 0);
    // Bitmap rows are stored bottom row first, and each pixel as blue, green, red, alpha:
    // 0xFFC02020 becomes 20 20 C0 FF.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = argb[size_t(y * width + x)];
            out.push_back(uint8_t(p));
            out.push_back(uint8_t(p >> 8));
            out.push_back(uint8_t(p >> 16));
            out.push_back(uint8_t(p >> 24));
        }
    // A mask of zeros hides no pixel, which leaves transparency to the alpha bytes.
    out.resize(out.size() + maskRow * size_t(height), 0);
    return out;
}

HeadlineStack headlineStack()
{
    HeadlineStack s;
    constexpr int W = HeadlineStack::kCardWidth, H = HeadlineStack::kCardHeight;
    s.writer.header.cardWidth = W;
    s.writer.header.cardHeight = H;
    s.writer.header.stackDepth = 8;

    // Sixteen colours: eight for the background's bands, eight for the pictures.
    s.palette
        = { colour(0xF0, 0xF0, 0xE0), colour(0xE0, 0xD0, 0xB0), colour(0xC0, 0xD8, 0xF0), colour(0xA0, 0xC0, 0xE0),
              colour(0xD0, 0xE8, 0xC0), colour(0xB0, 0xD0, 0x90), colour(0xF0, 0xC8, 0xC8), colour(0xE0, 0xA8, 0xA8),
              colour(0x20, 0x30, 0x80), colour(0x80, 0x20, 0x30), colour(0x30, 0x70, 0x20), colour(0xD0, 0x90, 0x10),
              colour(0x10, 0x10, 0x10), colour(0x60, 0x10, 0x90), colour(0x00, 0x80, 0x80), colour(0xFF, 0xFF, 0xFF) };
    s.background.resize(size_t(W) * H);
    // Uses only entries 0 to 7, so no background pixel shares an index with the pictures, which
    // use 8 to 15. Pixel (64, 0) gets 1, (0, 57) gets 3 and (320, 114) gets (5 + 6) % 8 = 3.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) s.background[size_t(y * W + x)] = uint8_t((x / 64 + (y / 57) * 3) % 8);

    Card first;
    first.id = 1;
    first.name = "First";
    Background bg;
    bg.palette = s.palette;
    bg.packtype = 4;
    // The indices are laid out W to a row without padding, so packing them by rowBytes8(W) is
    // right only while W is a multiple of 16.
    bg.packedPixels = lzrw1aRows(s.background, rowBytes8(W));
    first.items.push_back(background(bg));

    // The disc: diagonal stripes through a round mask.
    s.disc.rect = { 40, 40, 200, 200 };
    const int dw = s.disc.width(), dh = s.disc.height();
    s.disc.indices.resize(size_t(dw * dh));
    s.disc.shows.resize(size_t(dw * dh));
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            // Stripes 12 pixels wide in entries 8 to 11: where x + y is 30 the index is 8 + 2 =
            // 10.
            s.disc.indices[size_t(y * dw + x)] = uint8_t(8 + ((x + y) / 12) % 4);
            // Doubled coordinates measure from the pixel's middle to the disc's centre in whole
            // numbers: across 160 pixels dx runs from −159 to 159, with −1 and 1 beside the
            // centre. The limit of 150 is thus a radius of 75 pixels.
            const int dx = 2 * x + 1 - dw, dy = 2 * y + 1 - dh;
            s.disc.shows[size_t(y * dw + x)] = dx * dx + dy * dy <= 150 * 150;
        }
    Graphic disc;
    disc.id = 10;
    disc.name = "Disc";
    disc.rect = s.disc.rect;
    disc.packflags = 0; // PackBits over the whole storage
    disc.pixels = packBits(storageRows(s.disc));
    std::vector<bool> maskBits = s.disc.shows;
    disc.mask = maskBlock(uint16_t(dw), uint16_t(dh), maskBits);
    first.items.push_back(graphic(disc));

    // LOGO: hidden until the "Show" button shows it; checks of four colours.
    s.logo.rect = { 60, 300, 108, 460 };
    const int lw = s.logo.width(), lh = s.logo.height();
    s.logo.indices.resize(size_t(lw * lh));
    // Checks of 16 pixels in entries 12 to 15; pixel (16, 16) gets 12 + 2 = 14.
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x) s.logo.indices[size_t(y * lw + x)] = uint8_t(12 + (x / 16 + y / 16) % 4);
    Graphic logo;
    logo.id = 11;
    logo.name = "LOGO";
    logo.rect = s.logo.rect;
    logo.packflags = 0;
    logo.itemstatflags = kHiddenFlag;
    logo.pixels = packBits(storageRows(s.logo));
    first.items.push_back(graphic(logo));

    s.nextButton = { 270, 20, 320, 140 };
    s.scriptButton = { 270, 160, 320, 280 };
    s.showButton = { 270, 300, 320, 420 };
    Button next = invisibleButton(1, "Next", s.nextButton);
    next.linktocard = 65535;
    next.transspeed = 8;
    first.items.push_back(button(next));
    Button script = invisibleButton(2, "Script", s.scriptButton);
    script.items = { buttonItem(kScriptItem, Bytes { 'g', 'o', ' ', 'n', 'e', 'x', 't' }) };
    first.items.push_back(button(script));
    Button show = invisibleButton(3, "Show", s.showButton);
    // Refers to the graphic by name, so it must change together with logo.name.
    const std::string showText = "show graphic LOGO";
    show.items = { buttonItem(kPlugInActionItem, Bytes(showText.begin(), showText.end()), 18) };
    first.items.push_back(button(show));
    s.writer.cards.push_back(std::move(first));

    // Card 2: the text and its link.
    Card second;
    second.id = 2;
    second.name = "Second";
    s.textBox = { 40, 40, 120, 400 };
    s.text = "Jump there";
    TextBox box;
    box.id = 1;
    box.name = "Story";
    box.rect = s.textBox;
    box.textflags = 0x02; // not editable
    box.itemstatflags = 0x80; // clear background
    box.defaultFont = 2;
    box.defaultSize = 18;
    // The record starts with this card's id. The second run starts at offset 5, the "t" of
    // "there", the word the link blob below carries.
    box.records.push_back({ 2, s.text, { { 0, 18, 17, 2, 0, 0, 0, 0 }, { 5, 18, 17, 2, 1, 0xFFFF, 0, 0 } } });
    second.items.push_back(textBox(box));
    s.writer.cards.push_back(std::move(second));

    // Card 3: one colour.
    Card third;
    third.id = 3;
    third.name = "Third";
    s.card3Colour = colour(0x30, 0x90, 0x60);
    Background flat;
    flat.palette = { s.card3Colour };
    flat.packtype = 4;
    // Every pixel is index 0, the palette's single entry.
    flat.packedPixels = lzrw1aRows(Bytes(size_t(W) * H, 0), rowBytes8(W));
    third.items.push_back(background(flat));
    s.writer.cards.push_back(std::move(third));

    // Font number 2 is the one the buttons and text boxes above ask for.
    s.writer.blobs.push_back({ fourCC("FntL"), 0, "", fontList({ { 2, "DejaVu Sans" } }) });
    Bytes samples(1000);
    // A square wave around the midpoint 128: 25 samples at 88, then 25 at 168. At 22050 samples a
    // second that is 441 Hz, lasting about 45 ms. The rate is passed in the upper 16 bits.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(128 + ((i / 25) % 2 ? 40 : -40));
    s.writer.blobs.push_back({ fourCC("Snd "), 9, "Beep", soundResource(samples, 22050u << 16) });
    std::vector<uint32_t> iconPixels(16 * 16);
    for (size_t i = 0; i < iconPixels.size(); ++i) iconPixels[i] = (i / 16 + i % 16) % 2 ? 0xFFC02020 : 0xFFFFFFFF;
    s.writer.blobs.push_back({ fourCC("Icon"), 5, "Icon", windowsIconFile(16, 16, iconPixels) });
    std::vector<uint32_t> cursorPixels(16 * 16, 0xFF000000);
    // The hot spot (3, 3) is given twice, to the cursor record and to the file inside it; keep the
    // two equal.
    s.writer.blobs.push_back(
        { fourCC("Crsr"), 6, "Pointer", cursor(3, 3, windowsIconFile(16, 16, cursorPixels, true, 3, 3)) });
    // The link of text box 1: its carrier button goes to card 3.
    Button toThird;
    toThird.linktocard = 3;
    // The button record must directly follow the link's own bytes, so it is appended once the flag
    // is set.
    Bytes there = link(1, "there");
    there[5] = 1; // hasAction: the carrier follows
    const Bytes carrier = button(toThird);
    there.insert(there.end(), carrier.begin(), carrier.end());
    s.writer.blobs.push_back({ fourCC("Hlnk"), 1, "", there });
    return s;
}

// Built on the first call and kept for the rest of the program, so the packing is done once
// however many cards use it.
const ManyCardBackground& manyCardBackground()
{
    static const ManyCardBackground made = [] {
        ManyCardBackground m;
        for (int i = 0; i < 256; ++i) m.palette.push_back(colour(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)));
        m.indices.resize(size_t(512) * 342);
        // p / 512 is the row, so each row has one index, rising down the card: row 0 gets 0, row
        // 171 gets 127 and row 341 gets 254.
        for (size_t p = 0; p < m.indices.size(); ++p) m.indices[p] = uint8_t((p / 512) * 255 / 342);
        m.record.palette = m.palette;
        m.record.packtype = 4;
        m.record.packedPixels = lzrw1aRows(m.indices, 512);
        return m;
    }();
    return made;
}

// card and index count from 0, while the link counts cards from 1, so card + 2 is the next card
// and the last one leads back to the first: of three cards, 0 links to 2, 1 to 3 and 2 to 1. The
// buttons are 30 units deep at steps of 40, so they never touch.
Button manyCardButton(int card, int index, int cards)
{
    Button b;
    b.id = uint16_t(index + 1);
    b.name = "Button " + std::to_string(index + 1);
    b.rect = { int16_t(20 + 40 * index), 20, int16_t(50 + 40 * index), 140 };
    b.textFont = 2;
    b.linktocard = uint16_t(card + 2 <= cards ? card + 2 : 1);
    // Sound 9 is the "Beep" blob that manyCardStack adds.
    b.items = { soundResourceItem(9, 4, 0) };
    return b;
}

// Ids start at 10 to stay clear of the buttons' 1 to 5 and the graphic's 20. The boxes begin at
// 200, past the buttons' edge at 140.
TextBox manyCardTextBox(int card, int index)
{
    TextBox box;
    box.id = uint16_t(10 + index);
    box.name = "Text " + std::to_string(index + 1);
    box.rect = { int16_t(60 + 100 * index), 200, int16_t(150 + 100 * index), 500 };
    box.defaultFont = 2;
    // 100 + card is the id manyCard gives the same card; the two must stay in step. The second run
    // starts at offset 10, the "b" of "brown".
    box.records.push_back({ uint16_t(100 + card), "The quick brown fox jumps over the lazy dog.",
        { { 0, 18, 14, 2, 0, 0, 0, 0 }, { 10, 18, 14, 2, 1, 0xFFFF, 0, 0 } } });
    return box;
}

Graphic manyCardGraphic()
{
    Graphic g;
    g.id = 20;
    g.name = "Logo";
    g.rect = { 300, 400, 332, 432 };
    g.packflags = 0;
    // 32 is already a multiple of 16, so the rows need no padding.
    g.pixels = packBits(Bytes(size_t(32) * 32, 7));
    g.mask = maskBlock(32, 32, std::vector<bool>(size_t(32) * 32, true));
    return g;
}

// Ids start at 100 and differ from the 1-based numbers the buttons link to. The background is the
// first item, and its packed bytes are the same for each card.
Card manyCard(int index, int cards)
{
    Card card;
    card.id = uint16_t(100 + index);
    card.name = "Card " + std::to_string(index + 1);
    card.items.push_back(background(manyCardBackground().record));
    for (int b = 0; b < 5; ++b) card.items.push_back(button(manyCardButton(index, b, cards)));
    for (int t = 0; t < 2; ++t) card.items.push_back(textBox(manyCardTextBox(index, t)));
    card.items.push_back(graphic(manyCardGraphic()));
    return card;
}

// One font list and one sound serve all the cards. The samples stay at the midpoint 0x80, so the
// sound is silent, about 0.36 seconds long. With 0 cards only the two blobs remain.
StackWriter manyCardStack(int cards)
{
    StackWriter w;
    for (int i = 0; i < cards; ++i) w.cards.push_back(manyCard(i, cards));
    w.blobs.push_back({ fourCC("FntL"), 0, "", fontList({ { 2, "DejaVu Sans" } }) });
    w.blobs.push_back({ fourCC("Snd "), 9, "Beep", soundResource(Bytes(8000, 0x80), 22050u << 16) });
    return w;
}

} // namespace testsupport::legacy
