/*
 * Builds older-format stacks as byte vectors from the inside out. The makers turn plain structs
 * into item records and resource bodies, which the caller puts into a Card, Button or Blob, and
 * StackWriter::bytes() joins them as a 128-byte header, then the cards, then the blobs. A record's
 * size is known only at its end, so the makers write a zero first and patch it once the last byte
 * is in; nested bytes are copied as they are, so an item must be complete before its card is
 * written. Numbers are big-endian except in windowsIcon and in the control words of lzrw1a. The
 * packers stand apart: their output is handed in as pixel data, and only cel calls one itself.
 */
#include "tests/support/LegacyStackWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testsupport::legacy {

// Puts the high byte first, whatever the host's byte order: 0x0156 becomes 01 56. Signed fields
// are cast to uint16_t by the callers, which keeps their two's complement bits.
void put16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(Bytes& out, uint32_t value)
{
    put16(out, uint16_t(value >> 16));
    put16(out, uint16_t(value));
}

// Writes a length byte, the text and zeros, fieldSize bytes in all, so that the fields after it
// keep their offsets. fieldSize must be at least 1, and at most 256 for the length to fit its
// byte.
void putPascal(Bytes& out, const std::string& text, size_t fieldSize)
{
    // Text too long for the field is cut: a 32-byte field holds 31 characters.
    const size_t length = std::min(text.size(), fieldSize - 1);
    out.push_back(uint8_t(length));
    out.insert(out.end(), text.begin(), text.begin() + ptrdiff_t(length));
    // The length byte and the text are already in, so "Next" in a 32-byte field leaves 32 - 1 - 4
    // = 27 zeros to add.
    out.resize(out.size() + fieldSize - 1 - length, 0);
}

namespace {

void putRect(Bytes& out, Rect16 r)
{
    put16(out, uint16_t(r.top));
    put16(out, uint16_t(r.left));
    put16(out, uint16_t(r.bottom));
    put16(out, uint16_t(r.right));
}

void putZeros(Bytes& out, size_t n) { out.resize(out.size() + n, 0); }

// Overwrites four bytes in place, unlike put32, which appends. The bytes at `at` to `at` + 3 must
// already exist, as nothing here checks the range.
void patch32(Bytes& out, size_t at, uint32_t value)
{
    out[at] = uint8_t(value >> 24);
    out[at + 1] = uint8_t(value >> 16);
    out[at + 2] = uint8_t(value >> 8);
    out[at + 3] = uint8_t(value);
}

// The 24-byte item header; the size is patched when the item is complete.
void putItemHeader(
    Bytes& out, uint16_t kind, uint16_t id, Rect16 rect, int32_t itemvar1, int16_t itemvar2, uint16_t flags)
{
    // Holds the place of the size at offset 0, where finishItem writes it.
    put32(out, 0);
    put16(out, kind);
    put16(out, id);
    putRect(out, rect);
    put32(out, uint32_t(itemvar1));
    put16(out, uint16_t(itemvar2));
    put16(out, flags);
}

// Ends an item: the pad byte when flagged, then the whole size at 0.
Bytes finishItem(Bytes item, uint16_t flags)
{
    // The pad byte goes in before the size is taken, so the size counts it. Only the flag decides;
    // whether the length is odd is not looked at.
    if (flags & kPadFlag) item.push_back(0);
    patch32(item, 0, uint32_t(item.size()));
    return item;
}

// A 64-byte card header followed by the card's items in their order. Item bytes are copied
// unchanged, so each must already carry its own size.
Bytes cardBytes(const Card& card)
{
    Bytes out;
    put32(out, 0);
    put16(out, card.items.empty() ? 0 : 1);
    put16(out, card.id);
    put16(out, card.master);
    put16(out, card.flags);
    put16(out, uint16_t(card.width));
    put16(out, uint16_t(card.height));
    put16(out, uint16_t(card.depth));
    put16(out, uint16_t(card.cursorID));
    put16(out, card.openCdActionID);
    put16(out, card.closeCdActionID);
    put16(out, card.backgdActionID);
    put16(out, 0);
    putPascal(out, card.name, 32);
    putZeros(out, 4);
    for (const Bytes& item : card.items) out.insert(out.end(), item.begin(), item.end());
    // A card with items ends its list with two zero bytes.
    if (!card.items.empty()) putZeros(out, 2);
    // Patched last so that the size covers the header, the items and the two closing zeros: an
    // empty card gives 64, one with a single 84-byte button 64 + 84 + 2 = 150.
    patch32(out, 0, uint32_t(out.size()));
    return out;
}

// A 68-byte head (tag, ID, real length, padded length, 52-byte name), then the body.
Bytes blobBytes(const Blob& blob)
{
    Bytes out;
    // Rounds an odd length up to even, so a 5-byte body is stored in 6 bytes. Both lengths are
    // written, so that a reader can drop the pad byte yet step over it to the next blob.
    const size_t padded = blob.body.size() + (blob.body.size() & 1);
    put32(out, blob.tag);
    put32(out, uint32_t(blob.id));
    put32(out, uint32_t(blob.body.size()));
    put32(out, uint32_t(padded));
    putPascal(out, blob.name, 52);
    out.insert(out.end(), blob.body.begin(), blob.body.end());
    out.resize(out.size() + padded - blob.body.size(), 0);
    return out;
}

// An 84-byte button record with its action items inside it. button, link and action share it,
// since a link's or an action resource's items travel in a button record too.
Bytes buttonRecord(const Button& b)
{
    Bytes out;
    put32(out, 0);
    put16(out, kButtonItem);
    put16(out, b.id);
    putRect(out, b.rect);
    put16(out, uint16_t(b.kind));
    put16(out, b.flags);
    put16(out, uint16_t(b.testfun));
    put16(out, b.itemstatflags);
    putPascal(out, b.name, 32);
    put16(out, b.textcolor);
    put16(out, b.backcolor);
    put16(out, b.framecolor);
    put16(out, uint16_t(b.iconID));
    put16(out, uint16_t(b.cursorID));
    put16(out, b.linktocard);
    put16(out, uint16_t(b.transition));
    put16(out, uint16_t(b.transspeed));
    put16(out, uint16_t(b.effectID));
    put16(out, uint16_t(b.textFont));
    put16(out, uint16_t(b.textSize));
    put16(out, uint16_t(b.autoactflag));
    put16(out, b.delaytime);
    put16(out, b.textFace);
    for (const Bytes& item : b.items) out.insert(out.end(), item.begin(), item.end());
    // The size takes in the nested action items, so a reader that skips by it passes the whole
    // button.
    patch32(out, 0, uint32_t(out.size()));
    return out;
}

} // namespace

// Builds the file afresh from the current fields at each call, so header, cards and blobs may be
// changed between calls. The two counts come from the vectors and cannot disagree with what is
// written.
Bytes StackWriter::bytes() const
{
    Bytes out;
    put16(out, uint16_t(header.version));
    put16(out, header.flags);
    put32(out, uint32_t(cards.size()));
    put32(out, 0); // offsetToBlobs, patched below
    put32(out, uint32_t(blobs.size()));
    put16(out, uint16_t(header.cardWidth));
    put16(out, uint16_t(header.cardHeight));
    put16(out, uint16_t(header.stackDepth));
    put16(out, uint16_t(header.autoSaveOn));
    put16(out, uint16_t(header.advancedUser));
    put16(out, uint16_t(header.locked));
    put16(out, uint16_t(header.autoButtonOn));
    put16(out, uint16_t(header.cursorID));
    put16(out, header.openStkActionID);
    put16(out, header.closeStkActionID);
    put16(out, header.backgdActionID);
    put16(out, uint16_t(header.presMode));
    put16(out, uint16_t(header.presColor));
    put16(out, uint16_t(header.presFlags));
    put16(out, header.newreserved2);
    put16(out, 0);
    putPascal(out, header.password, 32);
    // These zeros fill the header up to 128 bytes, the length that cardOffset counts on.
    putZeros(out, 48);
    for (const Card& card : cards) {
        Bytes c = cardBytes(card);
        out.insert(out.end(), c.begin(), c.end());
    }
    // The blobs start where the cards end, which is known only now. Offset 8 is the field after
    // the version, the flags and the four-byte card count.
    patch32(out, 8, uint32_t(out.size()));
    for (const Blob& blob : blobs) {
        Bytes b = blobBytes(blob);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Adds up the sizes of the cards before `index` by building them again, so the result agrees with
// bytes(). An index past the last card gives the offset where the blobs start.
size_t StackWriter::cardOffset(size_t index) const
{
    // The length of the stack header written by bytes(); the two must change together.
    size_t offset = 128;
    for (size_t i = 0; i < index && i < cards.size(); ++i) offset += cardBytes(cards[i]).size();
    return offset;
}

Bytes button(const Button& b) { return buttonRecord(b); }

// An 80-byte head, then the pixels, the mask and perhaps a pad byte. The pixels are copied as
// given and must already be packed in the way packtype says.
Bytes graphic(const Graphic& g)
{
    Bytes out;
    put32(out, 0);
    put16(out, kGraphicItem);
    put16(out, g.id);
    put16(out, uint16_t(g.cursorID));
    put16(out, g.actionID);
    put16(out, uint16_t(g.opacity));
    put16(out, uint16_t(g.borderwidth));
    put16(out, g.bordercolor);
    putZeros(out, 4);
    put16(out, g.itemstatflags);
    putZeros(out, 4);
    put16(out, g.packflags);
    putRect(out, g.rect);
    putPascal(out, g.name, 16);
    put16(out, uint16_t(g.depth));
    put32(out, 0);
    // Only the mask's length is stored; the pixels take what is left of the item between the head
    // and the mask.
    put32(out, uint32_t(g.mask.size()));
    put32(out, 0);
    put16(out, uint16_t(g.packtype));
    putZeros(out, 10);
    out.insert(out.end(), g.pixels.begin(), g.pixels.end());
    out.insert(out.end(), g.mask.begin(), g.mask.end());
    return finishItem(std::move(out), g.itemstatflags);
}

// A 64-byte head followed by one record for each TextRecord: a 10-byte head, the text, then style
// runs of 20 bytes each.
Bytes textBox(const TextBox& box)
{
    Bytes out;
    put32(out, 0);
    put16(out, kTextItem);
    put16(out, box.id);
    putRect(out, box.rect);
    put16(out, uint16_t(box.just));
    put16(out, uint16_t(box.cursorID));
    put16(out, box.actionID);
    put16(out, box.itemstatflags);
    out.push_back(box.textflags);
    out.push_back(0);
    put16(out, box.contentcolor);
    putPascal(out, box.name, 32);
    put16(out, uint16_t(box.defaultFont));
    put16(out, uint16_t(box.defaultSize));
    for (const TextRecord& record : box.records) {
        put16(out, record.card);
        put16(out, 0);
        put32(out, uint32_t(record.text.size()));
        put16(out, uint16_t(record.runs.size()));
        // Each line feed becomes one carriage return, so the length written above and the runs'
        // character positions still hold.
        for (char c : record.text) out.push_back(c == '\n' ? '\r' : uint8_t(c));
        // A record without runs still carries one run: the layouts read a count below 2 as one.
        std::vector<StyleRun> runs = record.runs;
        // The added run is a default StyleRun: from character 0, height 12, black. The count
        // already written stays 0.
        if (runs.empty()) runs.push_back({});
        for (const StyleRun& run : runs) {
            put32(out, uint32_t(run.startChar));
            put16(out, uint16_t(run.height));
            put16(out, uint16_t(run.ascent));
            put16(out, uint16_t(run.font));
            put16(out, run.face);
            put16(out, run.red);
            put16(out, run.green);
            put16(out, run.blue);
            put16(out, 0);
        }
    }
    // The text records run to the item's end.
    patch32(out, 0, uint32_t(out.size()));
    return out;
}

// A 32-byte head, the colour table, then the packed pixels. The table is built first because its
// length goes into the head.
Bytes background(const Background& bg)
{
    Bytes table;
    put32(table, 0);
    put16(table, 0);
    // An empty palette still gets one entry, a black one, which also keeps the count below from
    // wrapping round.
    const size_t entries = std::max<size_t>(bg.palette.size(), 1);
    // The field holds the last index, not the count: 256 colours give 255, and a table of 8 + 256
    // × 8 = 2056 bytes.
    put16(table, uint16_t(entries - 1));
    for (size_t i = 0; i < entries; ++i) {
        PaletteEntry e = i < bg.palette.size() ? bg.palette[i] : PaletteEntry {};
        put16(table, uint16_t(i));
        put16(table, e.red);
        put16(table, e.green);
        put16(table, e.blue);
    }
    Bytes out;
    put32(out, 0);
    put16(out, kBackgroundItem);
    put16(out, bg.id);
    put16(out, bg.flags);
    put16(out, uint16_t(bg.packtype));
    put32(out, uint32_t(table.size()));
    putZeros(out, 6);
    put16(out, 0);
    putZeros(out, 8);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), bg.packedPixels.begin(), bg.packedPixels.end());
    return finishItem(std::move(out), bg.flags);
}

// The item's ID and itemvar2 are always 0 here. `body` follows the header directly, so it must
// hold whatever fields the kind puts before its data.
Bytes buttonItem(uint16_t kind, const Bytes& body, int32_t itemvar1, uint16_t itemstatflags, Rect16 rect)
{
    Bytes out;
    putItemHeader(out, kind, 0, rect, itemvar1, 0, itemstatflags);
    // A web address's header record is four bytes longer.
    if (kind == kWebAddressItem) putZeros(out, 4);
    out.insert(out.end(), body.begin(), body.end());
    return finishItem(std::move(out), itemstatflags);
}

// The item header, zeros that depend on the kind, then the path. A kind other than the two tested
// gets its path straight after the 24-byte header.
Bytes pathItem(uint16_t kind, const std::string& oldPath)
{
    Bytes out;
    putItemHeader(out, kind, 0, {}, 0, 0, 0);
    if (kind == kSoundFileItem) {
        putZeros(out, 8); // the rest of the sound item record
    } else if (kind == kStackLinkItem) {
        putZeros(out, 4); // the rest of the launch item record
    }
    // The field is the length byte and the path, rounded up to even: a path of 4 characters needs
    // 5 bytes and gets 6, one of 5 needs 6 and gets 6. The rounding does the padding, so the pad
    // flag stays clear.
    putPascal(out, oldPath, oldPath.size() + 1 + ((oldPath.size() + 1) & 1));
    return finishItem(std::move(out), 0);
}

Bytes launchItem(const std::string& application, const std::string& document)
{
    Bytes body;
    // The size of the whole first field, with its length byte and padding. It is written ahead of
    // the paths, so that a reader can step from the first to the second: "Tool" takes 5 bytes,
    // rounded up to 6.
    const size_t applicationField = application.size() + 1 + ((application.size() + 1) & 1);
    putPascal(body, application, applicationField);
    putPascal(body, document, document.size() + 1 + ((document.size() + 1) & 1));
    Bytes out;
    putItemHeader(out, kLaunchItem, 0, {}, 0, 0, 0);
    put16(out, uint16_t(applicationField));
    put16(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return finishItem(std::move(out), 0);
}

Bytes soundResourceItem(int16_t resourceID, int16_t volume, uint16_t flags)
{
    Bytes out;
    putItemHeader(out, kSoundResourceItem, 0, {}, 0, 0, 0);
    put16(out, uint16_t(resourceID));
    put16(out, uint16_t(volume));
    put16(out, flags);
    put16(out, 0);
    return finishItem(std::move(out), 0);
}

// Entries of 36 bytes: a 32-byte name, the ID and two zero bytes. No count is written, so the
// number of fonts follows from the body's length.
Bytes fontList(const std::vector<std::pair<uint16_t, std::string>>& fonts)
{
    Bytes out;
    for (const auto& [id, name] : fonts) {
        putPascal(out, name, 32);
        put16(out, id);
        put16(out, 0);
    }
    return out;
}

// A 20-byte resource head with one command, then a sound header of 22 bytes (8-bit) or 64 bytes
// (any other size), then the samples. The samples are copied as they are, so wider ones must come
// in the byte order the reader expects.
Bytes soundResource(const Bytes& samples, uint32_t sampleRate16_16, int16_t sampleSize, int32_t modInit)
{
    Bytes out;
    put16(out, 1); // format
    put16(out, 1); // modifiers
    put16(out, 5); // sampled synthesizer
    put32(out, uint32_t(modInit));
    put16(out, 1); // commands
    put16(out, 0x8051); // buffer command
    put16(out, 0);
    // The resource head written so far, with this field, is exactly 20 bytes long; a field added
    // before the sound header would change this number.
    put32(out, 20); // the sound header follows this record
    put32(out, 0); // samples follow the header
    if (sampleSize == 8) {
        put32(out, uint32_t(samples.size()));
        put32(out, sampleRate16_16);
        put32(out, 0);
        put32(out, 0);
        out.push_back(0); // standard header
        out.push_back(60);
    } else {
        put32(out, 1); // channels
        put32(out, sampleRate16_16);
        put32(out, 0);
        put32(out, 0);
        out.push_back(0xFF); // extended header
        out.push_back(60);
        // Counts samples, not bytes, at two bytes each on one channel: 1000 bytes are 500 samples.
        put32(out, uint32_t(samples.size() / 2));
        putZeros(out, 10);
        putZeros(out, 12);
        put16(out, uint16_t(sampleSize));
        putZeros(out, 14);
    }
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// An 11-byte head, the text, its padding and, when there are actions, a button record that carries
// them.
Bytes link(int32_t fieldID, const std::string& text, const std::vector<Bytes>& actionItems)
{
    Bytes out;
    put32(out, uint32_t(fieldID));
    put16(out, actionItems.empty() ? 0 : 1);
    // The text starts at the header's last byte (11); padCount + 1 bytes follow it, so that the
    // actions start at an even offset.
    const uint16_t padCount = (11 + text.size() + 1) % 2 == 0 ? 0 : 1;
    // For "there" the text ends at 11 + 5 = 16, and one zero byte would make 17, so padCount is 1
    // and the actions start at 18. A text of 4 characters ends at 15, so padCount is 0 and they
    // start at 16.
    put16(out, padCount);
    put16(out, uint16_t(text.size()));
    out.push_back(0);
    out.insert(out.end(), text.begin(), text.end());
    putZeros(out, size_t(padCount) + 1);
    if (!actionItems.empty()) {
        // Only the items matter here; the other fields keep Button's defaults.
        Button carrier;
        carrier.items = actionItems;
        Bytes record = buttonRecord(carrier);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

Bytes action(const std::vector<Bytes>& items)
{
    Button carrier;
    carrier.items = items;
    return buttonRecord(carrier);
}

// A 28-byte head, then the Windows file unchanged. The hot spot in the head is the caller's and is
// not compared with one inside the file.
Bytes cursor(uint16_t hotSpotX, uint16_t hotSpotY, const Bytes& windowsCursorFile)
{
    Bytes out;
    put16(out, 1);
    putZeros(out, 4);
    put16(out, hotSpotX);
    put16(out, hotSpotY);
    putZeros(out, 18);
    out.insert(out.end(), windowsCursorFile.begin(), windowsCursorFile.end());
    return out;
}

// A 64-byte head, three tables of four bytes a frame, then the images end to end. With two frames
// the first image starts at 64 + 3 × 8 = 88.
Bytes animatedCursor(uint16_t hotSpotX, uint16_t hotSpotY, const std::vector<CursorFrame>& frames)
{
    Bytes out;
    put16(out, 2);
    putZeros(out, 4);
    put16(out, hotSpotX);
    put16(out, hotSpotY);
    putZeros(out, 22);
    put32(out, uint32_t(frames.size()));
    putZeros(out, 28);
    // The tables lie one after the other, not interleaved, so each needs its own pass in the same
    // frame order. The size table is what lets a reader find where each image starts.
    for (const CursorFrame& f : frames) put32(out, f.ticks);
    for (const CursorFrame& f : frames) put32(out, f.position);
    for (const CursorFrame& f : frames) put32(out, uint32_t(f.image.size()));
    for (const CursorFrame& f : frames) out.insert(out.end(), f.image.begin(), f.image.end());
    return out;
}

// Builds the bitmap first, because the directory in front of it states its size. bgraPixels must
// hold at least size × size × 4 bytes. For size 16 the bitmap is 40 + 1024 + 64 = 1128 bytes and
// the file 1150.
Bytes windowsIcon(uint8_t size, const Bytes& bgraPixels)
{
    auto le16 = [](Bytes& out, uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto le32 = [&](Bytes& out, uint32_t v) {
        le16(out, uint16_t(v));
        le16(out, uint16_t(v >> 16));
    };
    Bytes image;
    le32(image, 40);
    le32(image, size);
    // The icon format counts the colour rows and the mask rows together, so the height is twice
    // the picture's.
    le32(image, 2u * size);
    le16(image, 1);
    le16(image, 32);
    putZeros(image, 24);
    // Colour rows bottom-up, then the mask rows (all clear: every pixel shows).
    const size_t rowBytes = size_t(size) * 4;
    // Testing before the decrement takes y from size - 1 down to 0 without the unsigned counter
    // wrapping round.
    for (size_t y = size; y-- > 0;)
        image.insert(image.end(), bgraPixels.begin() + ptrdiff_t(y * rowBytes),
            bgraPixels.begin() + ptrdiff_t((y + 1) * rowBytes));
    // Mask rows hold one bit a pixel and are padded to 4 bytes: 16 pixels take 4 bytes a row, 48
    // pixels take 8.
    putZeros(image, size_t(size) * ((size_t(size) + 31) / 32 * 4));
    Bytes out;
    le16(out, 0);
    le16(out, 1);
    le16(out, 1);
    out.push_back(size);
    out.push_back(size);
    out.push_back(0);
    out.push_back(0);
    le16(out, 1);
    le16(out, 32);
    le32(out, uint32_t(image.size()));
    // The bitmap's offset: the 6-byte directory head and its one 16-byte entry come before it.
    le32(out, 22);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// A 24-byte head, then the rows from the top. `shows` needs width × height entries, as at() throws
// when one is missing; an empty vector does not stand for a full mask here.
Bytes maskBlock(uint16_t width, uint16_t height, const std::vector<bool>& shows)
{
    Bytes out;
    put16(out, width);
    put16(out, height);
    put16(out, 0);
    put16(out, 0);
    putZeros(out, 16);
    // Rounds up to whole groups of 32 pixels: width 32 gives 4 bytes, width 33 gives 8.
    const size_t rowBytes = (size_t(width) + 31) / 32 * 4;
    for (size_t y = 0; y < height; ++y) {
        Bytes row(rowBytes, 0);
        // The leftmost pixel is the highest bit of its byte, so x = 10 sets 0x20 in byte 1. Bits
        // past the width stay clear.
        for (size_t x = 0; x < width; ++x)
            if (shows.at(y * width + x)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Alternates between repeat and literal packets. AA AA AA 01 02 becomes FE AA for the run, then 01
// 01 02 for two literal bytes. Empty input gives empty output.
Bytes packBits(std::span<const uint8_t> in)
{
    Bytes out;
    size_t i = 0;
    while (i < in.size()) {
        size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            // The head is 1 - run as a signed byte: a run of 3 gives -2 (FE), the longest of 128
            // gives -127 (81). The value -128 is thus not written.
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three.
        size_t start = i, count = 0;
        // Runs of two stay among the literals. The break cannot fire on the first byte, since a
        // run of three there was taken above, so count is at least 1 and the head below cannot
        // wrap.
        while (i < in.size() && count < 128) {
            if (i + 2 < in.size() && in[i] == in[i + 1] && in[i] == in[i + 2]) break;
            ++i;
            ++count;
        }
        out.push_back(uint8_t(count - 1));
        out.insert(out.end(), in.begin() + ptrdiff_t(start), in.begin() + ptrdiff_t(start + count));
    }
    return out;
}

// Greedy matching with a table that keeps the latest position for each hash of three bytes. Items
// come in groups of up to 16 behind a control word. Seven bytes 41 become the head 00 00 00 00,
// the control word 02 00, the literal 41 and the copy 03 01 (length 6, offset 1). Empty input
// gives the four-byte head alone.
Bytes lzrw1a(std::span<const uint8_t> in)
{
    Bytes out { 0, 0, 0, 0 };
    std::vector<size_t> table(4096, SIZE_MAX);
    size_t i = 0;
    while (i < in.size()) {
        // The control word comes before its items, but its bits are known only after them, so its
        // place is kept and filled at the end of the group.
        const size_t controlAt = out.size();
        out.push_back(0);
        out.push_back(0);
        uint16_t control = 0;
        for (int bit = 0; bit < 16 && i < in.size(); ++bit) {
            size_t bestLength = 0, bestOffset = 0;
            // The hash reads three bytes, so an item that starts within the last two bytes is a
            // literal.
            if (i + 3 <= in.size()) {
                const size_t hash = ((size_t(in[i]) << 8) ^ (size_t(in[i + 1]) << 4) ^ in[i + 2]) & 4095;
                const size_t candidate = table[hash];
                // Stored only after the old entry is read; the other way round, each position
                // would find itself at distance 0.
                table[hash] = i;
                if (candidate != SIZE_MAX && i - candidate >= 1 && i - candidate <= 4095) {
                    // Different bytes can share a hash, so the match is compared byte by byte. It
                    // may run past i into the bytes it is producing, which a decoder gets right by
                    // copying forward one byte at a time.
                    size_t length = 0;
                    while (length < 18 && i + length < in.size() && in[candidate + length] == in[i + length]) ++length;
                    if (length >= 3) {
                        bestLength = length;
                        bestOffset = i - candidate;
                    }
                }
            }
            if (bestLength) {
                control |= uint16_t(1u << bit);
                // The high four bits hold the top of the offset and the low four the length less
                // 3, hence the limits of 4095 and 18. Offset 300 (0x12C) with length 5 gives 12
                // 2C.
                out.push_back(uint8_t(((bestOffset >> 8) << 4) | (bestLength - 3)));
                out.push_back(uint8_t(bestOffset & 0xFF));
                i += bestLength;
            } else {
                out.push_back(in[i]);
                ++i;
            }
        }
        // Low byte first, unlike the numbers elsewhere in the stack. A set bit marks a copy, the
        // lowest bit being the group's first item.
        out[controlAt] = uint8_t(control & 0xFF);
        out[controlAt + 1] = uint8_t(control >> 8);
    }
    // A stored block takes the input and a 4-byte head. Sixteen bytes without a match would need 4
    // + 2 + 16 = 22, so they are stored in 20; at equal size the compressed form stays.
    if (out.size() > in.size() + 4) {
        Bytes stored { 1, 0, 0, 0 };
        stored.insert(stored.end(), in.begin(), in.end());
        return stored;
    }
    return out;
}

// The flags travel in the header's itemvar2; the cast to a signed type keeps their bits. Unlike in
// pathItem, the path field is not rounded up to even, so the item's length may be odd.
Bytes movieFileItem(const std::string& oldPath, uint16_t qtFlags, Rect16 rect)
{
    Bytes out;
    putItemHeader(out, kMovieFileItem, 0, rect, 0, int16_t(qtFlags), 0);
    putPascal(out, oldPath, oldPath.size() + 1);
    return finishItem(std::move(out), 0);
}

namespace {

// Overwrites at a fixed offset in a buffer that already has its full size, as sprite and cel do
// with their heads.
void set16(Bytes& out, size_t at, uint16_t value)
{
    out[at] = uint8_t(value >> 8);
    out[at + 1] = uint8_t(value);
}

void set32(Bytes& out, size_t at, uint32_t value)
{
    set16(out, at, uint16_t(value >> 16));
    set16(out, at + 2, uint16_t(value));
}

} // namespace

// Starts from a zeroed buffer and sets fields at their offsets, so whatever is not set stays zero.
// With two points the path area takes 110 + 56 = 166 bytes, and the cel area starts at 766.
Bytes sprite(const Sprite& s)
{
    // The head, then the path area: 110 bytes and 28 a point.
    const size_t pathArea = 600, celArea = pathArea + 110 + 28 * s.points.size();
    Bytes out(celArea, 0);
    std::memcpy(out.data(), "Sprt", 4);
    set16(out, 50, s.matchWord);
    set16(out, 52, uint16_t(s.triggerKind));
    set32(out, 84, s.playSeconds);
    out[124] = s.clones, out[130] = s.firstFrame, out[131] = s.lastFrame, out[133] = s.noEraseGoing;
    out[134] = s.noEraseReturning, out[136] = s.overGoing, out[137] = s.overReturning, out[139] = s.endFlip;
    set16(out, 140, uint16_t(s.layerKind));
    set16(out, 150, s.begFlipHor);
    set16(out, 152, s.begFlipVert);
    set16(out, 156, s.endFlipHor);
    set16(out, 158, s.endFlipVert);
    set16(out, 244, uint16_t(s.filmMotionWhen));
    set32(out, 276, s.msPerCel);
    set32(out, 296, s.frameRepeats);
    set16(out, 334, uint16_t(s.timerKind));
    set16(out, 360, uint16_t(s.motionKind));
    set32(out, 364, s.msPerStep);
    set32(out, 368, s.moveMultiple);
    set32(out, 376, s.startToEnd);
    set32(out, 384, s.pathRepeats);
    // The path area's length, from which a reader gets to the cel area behind it.
    set32(out, 456, uint32_t(celArea - pathArea));
    set32(out, pathArea + 106, uint32_t(s.points.size()));
    for (size_t i = 0; i < s.points.size(); ++i) {
        const size_t at = pathArea + 110 + 28 * i;
        set16(out, at, uint16_t(s.points[i].x));
        set16(out, at + 2, uint16_t(s.points[i].y));
        set32(out, at + 6, s.points[i].msToNext);
    }
    if (s.frames.empty() && s.celKind == 0) return out;
    // Descriptors start at 242 and take 120 bytes each, so 362 already has room for one. The area
    // is therefore one descriptor longer than the frames need: two frames end at 482, and the
    // first picture starts at 602.
    Bytes area(362 + 120 * s.frames.size(), 0);
    set16(area, 32, s.celKind);
    set16(area, 34, s.hasTransColor);
    set16(area, 40, s.transRed);
    set16(area, 42, s.transGreen);
    set16(area, 44, s.transBlue);
    set32(area, 46, uint32_t(s.frames.size()));
    set32(area, 166, uint32_t(s.firstPicture.size()));
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const size_t at = 242 + 120 * i;
        const Rect16& b = s.frames[i].bounds;
        set16(area, at, uint16_t(b.top));
        set16(area, at + 2, uint16_t(b.left));
        set16(area, at + 4, uint16_t(b.bottom));
        set16(area, at + 6, uint16_t(b.right));
        // Taken from the caller unchecked: the offsets must match where the data lie in
        // differenceData.
        set32(area, at + 60, s.frames[i].dataOffset);
        set32(area, at + 64, s.frames[i].dataLength);
    }
    if (s.celKind == 3) {
        // The movie's path lies where the descriptors start after the first (kind 3 has one).
        area.resize(std::max<size_t>(area.size(), 362 + 1 + s.moviePath.size()), 0);
        // The length byte holds 255 at most and also limits the copy below, so a longer path is
        // cut.
        area[362] = uint8_t(std::min<size_t>(s.moviePath.size(), 255));
        std::memcpy(area.data() + 363, s.moviePath.data(), area[362]);
    }
    // The picture must come straight before the difference data, because the frames' offsets count
    // from its end.
    area.insert(area.end(), s.firstPicture.begin(), s.firstPicture.end());
    area.insert(area.end(), s.differenceData.begin(), s.differenceData.end());
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

// A 58-byte head, the colour table, then the packed rows. Both lengths are in the head, so a
// reader can find the rows; without a table its length is 0 and they start at 58.
Bytes cel(uint16_t width, uint16_t height, uint16_t depth, const Bytes& rows, const Bytes& table)
{
    Bytes out(58, 0);
    set16(out, 10, width);
    set16(out, 12, height);
    set16(out, 14, depth);
    set32(out, 26, uint32_t(table.size()));
    out.insert(out.end(), table.begin(), table.end());
    // All rows are packed as one stream, so a run may cross from one row into the next.
    const Bytes packed = packBits(rows);
    set32(out, 30, uint32_t(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

} // namespace testsupport::legacy
