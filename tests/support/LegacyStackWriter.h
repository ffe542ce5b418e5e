// Writes stacks of the older single-file format from plain values, following the record tables
// of docs/legacy-import.md (all numbers big-endian). The import's tests, its fuzz seeds and its
// benchmark use it; it never includes the import nor reads its layout resource, so that a fault
// in the layouts shows as a disagreement between the two.
//
// Items and resource bodies are built by the static makers and handed to the cards and the stack
// as bytes; anything a maker does not cover can be written byte by byte and passed the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testsupport::legacy {

using Bytes = std::vector<uint8_t>;

// Item kinds on cards and inside buttons.
enum ItemKind : uint16_t {
    kScriptItem = 1,
    kPlugInActionItem = 2,
    kStackLinkItem = 3,
    kLaunchItem = 4,
    kWebAddressItem = 5,
    kSoundFileItem = 6,
    kSoundResourceItem = 7,
    kMovieFileItem = 8,
    kLiveVideoItem = 9,
    kRegionItem = 10,
    kOldRegionItem = 11,
    kAnimationItem = 12,
    kButtonItem = 48,
    kGraphicItem = 49,
    kTextItem = 50,
    kBackgroundItem = 51,
};

struct Rect16 {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
};

// Item status flags.
constexpr uint16_t kLockedFlag = 0x08, kSharedFlag = 0x10, kHiddenFlag = 0x20, kLinkedFileFlag = 0x40,
                   kPadFlag = 0x0200;

struct StackHeader {
    int16_t version = 5;
    uint16_t flags = 0;
    int16_t cardWidth = 512, cardHeight = 342, stackDepth = 8;
    int16_t autoSaveOn = 0, advancedUser = 0, locked = 0, autoButtonOn = 0;
    int16_t cursorID = 0;
    uint16_t openStkActionID = 0, closeStkActionID = 0, backgdActionID = 0;
    int16_t presMode = 0, presColor = 0, presFlags = 0;
    uint16_t newreserved2 = 0;
    std::string password;
};

struct Card {
    uint16_t id = 1;
    uint16_t master = 0;
    uint16_t flags = 0;
    int16_t width = 512, height = 342, depth = 8;
    int16_t cursorID = 0;
    uint16_t openCdActionID = 0, closeCdActionID = 0, backgdActionID = 0;
    std::string name;
    // Whole item records (made by the makers below); a card without items has header type 0.
    std::vector<Bytes> items;
};

struct Blob {
    uint32_t tag = 0; // four characters, as a number (see fourCC)
    int32_t id = 0;
    std::string name;
    Bytes body;
};

struct Button {
    uint16_t id = 1;
    Rect16 rect;
    int16_t kind = 0;
    uint16_t flags = 0x08;
    int16_t testfun = 0;
    uint16_t itemstatflags = 0;
    std::string name;
    uint16_t textcolor = 0, backcolor = 0, framecolor = 0;
    int16_t iconID = 0, cursorID = 0;
    uint16_t linktocard = 0;
    int16_t transition = 0, transspeed = 0, effectID = 0;
    int16_t textFont = 0, textSize = 12;
    int16_t autoactflag = 0;
    uint16_t delaytime = 0;
    uint16_t textFace = 0;
    // Whole item records of the button's actions (made by buttonItem and the like).
    std::vector<Bytes> items;
};

struct Graphic {
    uint16_t id = 1;
    int16_t cursorID = 0;
    uint16_t actionID = 0;
    int16_t opacity = 0, borderwidth = 0;
    uint16_t bordercolor = 0;
    uint16_t itemstatflags = 0;
    uint16_t packflags = 0x0010;
    Rect16 rect;
    std::string name;
    int16_t depth = 8;
    int16_t packtype = 0;
    // Packed pixel rows, then the mask block (maskBlock), then nothing: the pad byte is added
    // when the status flags ask for it.
    Bytes pixels;
    Bytes mask;
};

struct StyleRun {
    int32_t startChar = 0;
    int16_t height = 12, ascent = 10, font = 0;
    uint16_t face = 0;
    uint16_t red = 0, green = 0, blue = 0;
};

struct TextRecord {
    uint16_t card = 1;
    std::string text; // Mac OS Roman bytes; line feeds are written as carriage returns
    std::vector<StyleRun> runs;
};

struct TextBox {
    uint16_t id = 1;
    Rect16 rect;
    int16_t just = 0;
    int16_t cursorID = 0;
    uint16_t actionID = 0;
    uint16_t itemstatflags = 0;
    uint8_t textflags = 0;
    uint16_t contentcolor = 0;
    std::string name;
    int16_t defaultFont = 0, defaultSize = 12;
    std::vector<TextRecord> records;
};

struct PaletteEntry {
    uint16_t red = 0, green = 0, blue = 0;
};

struct Background {
    uint16_t id = 1;
    uint16_t flags = 0;
    int16_t packtype = 0;
    std::vector<PaletteEntry> palette;
    Bytes packedPixels;
};

constexpr uint32_t fourCC(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

class StackWriter {
public:
    StackHeader header;
    std::vector<Card> cards;
    std::vector<Blob> blobs;

    // The whole file.
    Bytes bytes() const;
    // Where the card of that index starts in bytes() (for tests that change a byte of it).
    size_t cardOffset(size_t index) const;
};

// Item records.
Bytes button(const Button& button);
Bytes graphic(const Graphic& graphic);
Bytes textBox(const TextBox& box);
Bytes background(const Background& background);
// An item inside a button with a 24-byte item header and `body` (plug-in actions: `itemvar1` the
// action's number). A pad byte is added when the flags ask for one.
Bytes buttonItem(uint16_t kind, const Bytes& body, int32_t itemvar1 = 0, uint16_t itemstatflags = 0, Rect16 rect = {});
// A stack link, sound file or movie file: the length-prefixed old path.
Bytes pathItem(uint16_t kind, const std::string& oldPath);
// An application launch: the two old paths.
Bytes launchItem(const std::string& application, const std::string& document);
// A sound resource played by a button.
Bytes soundResourceItem(int16_t resourceID, int16_t volume, uint16_t flags);

// A movie file played by a button: the old path, the movie's place, its flags (the header's
// itemvar2: 0x01 controller, 0x04 first frame, 0x08 erase when done, 0x10 over the objects, 0x20
// play once).
Bytes movieFileItem(const std::string& oldPath, uint16_t qtFlags, Rect16 rect);

// Animations. A point of the path: where, and the milliseconds to the next point.
struct SpritePoint {
    int16_t x = 0, y = 0;
    uint32_t msToNext = 0;
};
// A cel's frame descriptor: its bounds, and where its difference data lie after the first picture.
struct SpriteFrame {
    Rect16 bounds;
    uint32_t dataOffset = 0, dataLength = 0;
};
struct Sprite {
    uint16_t matchWord = 0; // 4: the cels match the movement
    int16_t triggerKind = 0;
    uint32_t playSeconds = 0;
    uint8_t clones = 0, firstFrame = 0, lastFrame = 0, noEraseGoing = 0, noEraseReturning = 0, overGoing = 0,
            overReturning = 0, endFlip = 0;
    int16_t layerKind = 0;
    uint16_t begFlipHor = 0, begFlipVert = 0, endFlipHor = 0, endFlipVert = 0; // 180: flipped
    int16_t filmMotionWhen = 0;
    uint32_t msPerCel = 0, frameRepeats = 0;
    int16_t timerKind = 0, motionKind = 0;
    uint32_t msPerStep = 0, moveMultiple = 0, startToEnd = 0, pathRepeats = 0;
    std::vector<SpritePoint> points;
    // The cel area (none when `frames` is empty and `celKind` is 0): kind 3 movie, 2 difference
    // cels, other one picture or a sheet.
    uint16_t celKind = 0;
    uint16_t hasTransColor = 0, transRed = 0, transGreen = 0, transBlue = 0;
    std::vector<SpriteFrame> frames;
    std::string moviePath; // kind 3: the movie's old path
    Bytes firstPicture; // a cel record (cel below)
    Bytes differenceData; // after the first picture
};
// The sprite record: the 600-byte head, the path area (room for the points), the cel area.
Bytes sprite(const Sprite& sprite);
// A cel record: width × height at `depth`, PackBits rows, an optional colour table (its 8-byte
// head and entries of value, red, green, blue).
Bytes cel(uint16_t width, uint16_t height, uint16_t depth, const Bytes& rows, const Bytes& table = {});

// Resource bodies.
Bytes fontList(const std::vector<std::pair<uint16_t, std::string>>& fonts);
// An 8-bit (or 16-bit) sound resource of one channel at the 16.16 sample rate.
Bytes soundResource(const Bytes& samples, uint32_t sampleRate16_16, int16_t sampleSize = 8, int32_t modInit = 0);
// A hypertext link of a text box (field ID 0: of the stack) with its optional action items.
Bytes link(int32_t fieldID, const std::string& text, const std::vector<Bytes>& actionItems = {});
// An action resource: the button record that carries the actions.
Bytes action(const std::vector<Bytes>& items);
// A cursor of one image.
Bytes cursor(uint16_t hotSpotX, uint16_t hotSpotY, const Bytes& windowsCursorFile);
// An animated cursor: each frame a Windows icon or cursor file with its delay (ticks of 1/60 s)
// and its position in the frame list.
struct CursorFrame {
    uint32_t ticks = 6;
    uint32_t position = 0;
    Bytes image;
};
Bytes animatedCursor(uint16_t hotSpotX, uint16_t hotSpotY, const std::vector<CursorFrame>& frames);
// A Windows icon file (little-endian) of one square 32-bit image: `pixels` rows top-down, bytes
// blue, green, red, alpha per pixel; the mask shows every pixel.
Bytes windowsIcon(uint8_t size, const Bytes& bgraPixels);

// The mask block of a graphic item: width × height bits (set bits show), rows padded to 4 bytes.
Bytes maskBlock(uint16_t width, uint16_t height, const std::vector<bool>& shows);

// Packers. PackBits as the old platform's PackBits wrote it (runs of 3 or more repeat).
Bytes packBits(std::span<const uint8_t> bytes);
// One LZRW1-A block: compressed (head byte 0), or stored (head byte 1) when that is shorter.
Bytes lzrw1a(std::span<const uint8_t> bytes);

// Big-endian writers for hand-made records.
void put16(Bytes& out, uint16_t value);
void put32(Bytes& out, uint32_t value);
void putPascal(Bytes& out, const std::string& text, size_t fieldSize);

} // namespace testsupport::legacy
