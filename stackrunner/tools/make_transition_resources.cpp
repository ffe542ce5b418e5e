// make_transition_resources RESOURCES: writes the transitions the core plays into its bundle's
// resource folder: "Transitions/<name>.qfx" (an effect description for the engine) for each
// transition name, "TransitionThumbnails/<name>.png" (96 × 72, the effect half-way between two
// sample pictures drawn here), the "SlowBage.png" badge and the texturizer's "Texture<name>.png"
// pictures. Run by the build after the core's
// resources are copied; never installed.
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ImageRep.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/media/effects/EffectEngine.h"
#include "platform/media/effects/EffectTypes.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace effect = plat::effect;
using effect::Direction;
using effect::WipeShape;

namespace {

// One row of the table below. describe() stores the shape for wipes alone and the direction for
// pushes, slides, slide removes and cubes, so a value in a field the type does not use has no
// effect. The defaults let a row such as "Fade" stop after its type. Initialisation goes by
// position, which is why "Reverse CubeMixer" spells out a direction and a shape to reach the
// reverse flag.
struct Transition {
    const char* name;
    uint32_t type;
    Direction direction = Direction::Left;
    WipeShape shape = WipeShape::WipeLeft;
    bool reverse = false;
};

// The direction is a filler to reach the shape by position; describe() does not write it for a
// wipe.
Transition wipe(const char* name, WipeShape shape) { return { name, effect::kWipe, Direction::Left, shape }; }
// Leaves the shape at its default, which describe() writes for kWipe and no other type.
Transition moved(const char* name, uint32_t type, Direction direction) { return { name, type, direction }; }

// What plays each name. Directions say where the pictures move: "Slide Left" brings the end
// picture in moving leftwards, "PushLeft" pushes from the left edge.
const std::vector<Transition>& transitions()
{
    // Push rows hold the opposite of the edge they name: "PushLeft" has Direction::Right, since a
    // picture entering at the left edge travels right. Slide rows hold the direction they name. A
    // name also becomes the stem of two file names, so it must be unique, or a later row would
    // overwrite an earlier one's files, and it must not contain a path separator.
    static const std::vector<Transition> list = {
        { "Fade", effect::kDissolve },
        wipe("Kaleidoscope", WipeShape::Kaleidoscope),
        wipe("Iris Star", WipeShape::IrisStar),
        wipe("Wipe Up", WipeShape::WipeUp),
        wipe("Barn", WipeShape::Barn),
        wipe("Jaws", WipeShape::Jaws),
        moved("Slide Down", effect::kSlide, Direction::Down),
        moved("Push", effect::kPush, Direction::Down),
        moved("PushBottom", effect::kPush, Direction::Up),
        moved("PushLeft", effect::kPush, Direction::Right),
        moved("PushRight", effect::kPush, Direction::Left),
        wipe("Wipe Left", WipeShape::WipeLeft),
        wipe("Wipe Right", WipeShape::WipeRight),
        wipe("Page Tear", WipeShape::PageTear),
        moved("Slide Left", effect::kSlide, Direction::Left),
        wipe("Lawnmower", WipeShape::Lawnmower),
        wipe("Windmill", WipeShape::Windmill),
        wipe("Spotlight", WipeShape::Spotlight),
        wipe("Open Sesame", WipeShape::OpenSesame),
        wipe("Iris Heart", WipeShape::IrisHeart),
        wipe("Iris Rectangle", WipeShape::IrisRectangle),
        wipe("Engulf", WipeShape::Engulf),
        wipe("Barn Door", WipeShape::BarnDoor),
        wipe("Spiral", WipeShape::Spiral),
        wipe("Iris Circle", WipeShape::IrisCircle),
        moved("Slide Up", effect::kSlide, Direction::Up),
        wipe("Waterfall", WipeShape::Waterfall),
        wipe("Wipe Diagonal", WipeShape::WipeDiagonal),
        wipe("Clock Face", WipeShape::ClockFace),
        wipe("Wiper", WipeShape::Wiper),
        { "Implode", effect::kImplode },
        moved("Slide Right", effect::kSlide, Direction::Right),
        wipe("Wipe Down", WipeShape::WipeDown),
        { "Zoom", effect::kZoom },
        { "Explode", effect::kExplode },
        wipe("Implode Circle", WipeShape::ImplodeCircle),
        { "Reverse CubeMixer", effect::kCube, Direction::Left, WipeShape::WipeLeft, true },
        { "LiquidImage", effect::kLiquid },
        { "Twirl", effect::kTwirl },
        { "SkyClouds", effect::kSkyClouds },
        { "CubeMixer", effect::kCube },
        { "Ripple", effect::kRipple },
        wipe("CopyMachine", WipeShape::CopyMachine),
        wipe("Mod", WipeShape::Mod),
        wipe("Swipe", WipeShape::Swipe),
        { "Flash", effect::kFlash },
        { "GaussianBlur", effect::kBlurTransition },
        moved("Slide Remove Down", effect::kSlideRemove, Direction::Down),
        moved("Slide Remove Left", effect::kSlideRemove, Direction::Left),
        moved("Slide Remove Right", effect::kSlideRemove, Direction::Right),
        moved("Slide Remove Up", effect::kSlideRemove, Direction::Up),
    };
    return list;
}

std::vector<uint8_t> bigEndian(uint32_t v)
{
    // Shifting rather than copying memory keeps the stored order the same on any host: 0x01020304
    // gives 01 02 03 04, and the flag 1 gives 00 00 00 01.
    return { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) };
}

// The description a file holds: the type and its parameters. The source atoms are not stored;
// the reader of the files adds them.
plat::Ref<plat::AtomContainer> describe(const Transition& t)
{
    using plat::AtomContainer;
    auto d = AtomContainer::create();
    d->insertChild(AtomContainer::kContainer, effect::kWhatAtom, 1, bigEndian(t.type));
    // Parameters are written just for the types listed here. A new type that takes a shape or a
    // direction has to be added to these conditions, or its table values never reach the file.
    if (t.type == effect::kWipe)
        d->insertChild(AtomContainer::kContainer, effect::kWipeShapeParameter, 1, bigEndian(uint32_t(t.shape)));
    if (t.type == effect::kPush || t.type == effect::kSlide || t.type == effect::kSlideRemove
        || t.type == effect::kCube)
        d->insertChild(AtomContainer::kContainer, effect::kDirectionParameter, 1, bigEndian(uint32_t(t.direction)));
    // An unreversed transition gets no atom at all, rather than one holding 0.
    if (t.reverse) d->insertChild(AtomContainer::kContainer, effect::kReverseParameter, 1, bigEndian(1));
    return d;
}

// The sample pictures, the engine, the row strides and the PNG writer all count on this one size:
// 96 pixels of 4 bytes make rows of 384 bytes.
constexpr int kThumbWidth = 96, kThumbHeight = 72;

// Packs alpha, red, green and blue from the top byte down, with the colours already multiplied by
// alpha. Half-covered red (0.5, 1, 0, 0) becomes 0x80800000, as 127.5 rounds up to 128. Colours
// are clamped to 0…1 but alpha is not, so the caller must pass it in that range.
uint32_t premultiplied(double a, double r, double g, double b)
{
    auto c = [a](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
    return uint32_t(std::lround(a * 255)) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// The two sample pictures: a blue sky with a sun, and an orange field with a dark block.
std::vector<uint32_t> samplePicture(bool second)
{
    std::vector<uint32_t> pixels(size_t(kThumbWidth) * kThumbHeight);
    for (int y = 0; y < kThumbHeight; ++y)
        for (int x = 0; x < kThumbWidth; ++x) {
            // Runs from 0 in the first row to 71/72 in the last and drives the vertical shading of
            // both pictures.
            double fy = double(y) / kThumbHeight;
            uint32_t& p = pixels[size_t(y) * kThumbWidth + size_t(x)];
            if (!second) {
                double d = std::hypot(x - 30.0, y - 26.0);
                // Gives the sun a soft rim one pixel wide: 1 up to 13.5 pixels from its centre,
                // 0.5 at 14, and 0 from 14.5 outwards.
                double sun = std::clamp(14.5 - d, 0.0, 1.0);
                // The sun is mixed in by adding to the sky colour. At its full strength red
                // reaches 1 and green 0.95, while blue falls from 0.9 to 0.4 in the first row.
                p = premultiplied(1, 0.25 + 0.75 * sun, 0.45 + 0.5 * sun, 0.9 - 0.2 * fy - 0.5 * sun);
            } else {
                // A square of 28 × 28 pixels, columns 52 to 79 and rows 30 to 57.
                bool block = x >= 52 && x < 80 && y >= 30 && y < 58;
                p = block ? premultiplied(1, 0.2, 0.15, 0.3) : premultiplied(1, 0.95, 0.55 + 0.2 * fy, 0.15);
            }
        }
    return pixels;
}

// Expects premultiplied words as premultiplied() packs them, at least width × height of them, and
// turns them into the straight RGBA bytes the bitmap is created for. Returns false when the
// bitmap, the encoding or the file fails.
bool writePNG(const fs::path& path, const std::vector<uint32_t>& pixels, int width, int height)
{
    auto bitmap = plat::BitmapImageRep::create(
        width, height, 8, 4, true, false, plat::DeviceRGBColorSpace, plat::AlphaNonpremultipliedBitmapFormat);
    if (!bitmap) return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            unsigned a = p >> 24;
            // Divides the alpha back out, adding a / 2 to round to the nearest value: a colour of
            // 64 under alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and
            // yields 0 instead; the minimum keeps a colour larger than its alpha from wrapping
            // round in the byte.
            auto straight = [a](unsigned c) { return uint8_t(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
            // Rows are stepped by the bitmap's own row length, which need not be width * 4.
            uint8_t* out = bitmap->bitmapData() + y * bitmap->bytesPerRow() + x * 4;
            out[0] = straight((p >> 16) & 0xFF);
            out[1] = straight((p >> 8) & 0xFF);
            out[2] = straight(p & 0xFF);
            out[3] = uint8_t(a);
        }
    plat::Error error;
    plat::Data png = bitmap->representationUsingType(plat::BitmapImageFileType::PNG, {}, &error);
    // Empty data is how a failed encoding is recognised here.
    if (png.size() == 0) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.bytes()), std::streamsize(png.size()));
    return bool(file);
}

bool writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file that could not be opened leaves the stream failed and the write without effect, so
    // this test covers the opening too.
    return bool(file);
}

// The badge of slow transitions: a red disc with a white bar, 20 × 20.
std::vector<uint32_t> slowBadge()
{
    constexpr int side = 20;
    std::vector<uint32_t> pixels(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Distances are taken from pixel centres. The middle of the disc lies between columns
            // 9 and 10, which makes the badge symmetrical.
            double d = std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0);
            // Serves as alpha and smooths the edge: 1 up to 9 pixels from the middle, 0.5 at 9.5,
            // and 0 from 10.
            double coverage = std::clamp(side / 2.0 - d, 0.0, 1.0);
            // Covers columns 8 to 11, whose centres lie at most 1.5 from the middle. Leaving out
            // row 12 splits the bar into eight rows above and three below.
            bool bar = std::abs(x + 0.5 - side / 2.0) < 1.6 && y >= 4 && y < 16 && y != 12;
            pixels[size_t(y) * side + size_t(x)]
                = bar ? premultiplied(coverage, 1, 1, 1) : premultiplied(coverage, 0.85, 0.1, 0.1);
        }
    return pixels;
}

// The texturizer's texture pictures ("TexturizerEffect.plist" names them): opaque greys of 64 × 64
// that repeat without seams.
constexpr int kTextureSide = 64;

uint32_t grey(double v) { return premultiplied(1, v, v, v); }

// A small hash of a cell, 0…1, for the grain of the stone and the cloth.
double grain(int x, int y)
{
    // Unsigned arithmetic wraps by definition, so a cell has the same value in every run and the
    // pictures do not change between builds.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeps the low 16 bits; dividing by 65535 makes both 0 and 1 reachable.
    return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// Any name other than the three tested below gets the sandstone.
std::vector<uint32_t> texturePicture(const std::string& name)
{
    std::vector<uint32_t> pixels(size_t(kTextureSide) * kTextureSide);
    for (int y = 0; y < kTextureSide; ++y)
        for (int x = 0; x < kTextureSide; ++x) {
            double v = 0.5;
            if (name == "Brick") {
                // Bricks 32 × 16 in staggered courses, with 2-pixel mortar joints.
                const int course = y / 16, shifted = (x + (course % 2) * 16) % 32;
                // The joints are the first two rows of a course and the first two columns of a
                // shifted brick. The side of 64 holds two bricks and four courses; an even number
                // of courses is needed for the stagger to carry on across the edge.
                const bool mortar = y % 16 < 2 || shifted < 2;
                // Halving the coordinates gives grain in cells of 2 × 2 pixels, so bricks vary
                // from 0.65 to 0.75.
                v = mortar ? 0.3 : 0.65 + 0.1 * grain(x / 2, y / 2);
            } else if (name == "Burlap") {
                // A coarse weave: threads 4 pixels wide crossing over and under.
                const bool over = ((x / 4) + (y / 4)) % 2 == 0;
                // Rounds the thread across its width: positions 0 to 3 give 0, 0.71, 1 and 0.71.
                // The coordinate used switches from square to square, which turns the threads.
                const double thread = std::sin((over ? x : y) % 4 * 3.14159265358979 / 4);
                v = 0.35 + 0.4 * thread + 0.1 * grain(x, y);
            } else if (name == "Canvas") {
                // A fine even weave.
                const bool over = ((x / 2) + (y / 2)) % 2 == 0;
                v = (over ? 0.62 : 0.48) + 0.06 * grain(x, y);
            } else {
                // Sandstone: grain at two sizes.
                v = 0.4 + 0.25 * grain(x / 4, y / 4) + 0.2 * grain(x, y);
            }
            pixels[size_t(y) * kTextureSide + size_t(x)] = grey(v);
        }
    return pixels;
}

} // namespace

// Exits with 2 for wrong usage, 1 at the first failure and 0 once everything is written. Files
// written before a failure stay in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_transition_resources RESOURCES-FOLDER\n");
        return 2;
    }
    plat::AutoreleasePool pool;
    fs::path resources = argv[1];
    std::error_code failure;
    // Folders that already exist are no error, so the tool can run again over the same resources.
    fs::create_directories(resources / "Transitions", failure);
    fs::create_directories(resources / "TransitionThumbnails", failure);
    if (failure) {
        std::fprintf(
            stderr, "make_transition_resources: cannot make folders in %s: %s\n", argv[1], failure.message().c_str());
        return 1;
    }
    // The two sources below point into these vectors, which therefore have to stay alive and
    // unchanged while the loop renders.
    std::vector<uint32_t> first = samplePicture(false), second = samplePicture(true);
    plat::EffectEngine::Source a { reinterpret_cast<const uint8_t*>(first.data()), kThumbWidth * 4, kThumbWidth,
        kThumbHeight };
    plat::EffectEngine::Source b { reinterpret_cast<const uint8_t*>(second.data()), kThumbWidth * 4, kThumbWidth,
        kThumbHeight };
    for (const Transition& t : transitions()) {
        // The same description is played and then stored, so a file is written only after its
        // transition has rendered a frame.
        auto description = describe(t);
        plat::Error error;
        auto engine = plat::EffectEngine::create(*description, kThumbWidth, kThumbHeight, &error);
        std::vector<uint32_t> thumbnail(size_t(kThumbWidth) * kThumbHeight);
        // The order matters: without an engine the test stops before renderFrame is called on it.
        if (!engine
            || !engine->renderFrame(0.5, a, &b, reinterpret_cast<uint8_t*>(thumbnail.data()), kThumbWidth * 4)) {
            std::fprintf(
                stderr, "make_transition_resources: %s cannot be played: %s\n", t.name, error.description().c_str());
            return 1;
        }
        if (!writeBytes(resources / "Transitions" / (std::string(t.name) + ".qfx"), description->bytes())
            || !writePNG(resources / "TransitionThumbnails" / (std::string(t.name) + ".png"), thumbnail, kThumbWidth,
                kThumbHeight)) {
            std::fprintf(stderr, "make_transition_resources: cannot write the files of %s\n", t.name);
            return 1;
        }
    }
    // The size must match the side in slowBadge(), because writePNG indexes the pixels by the size
    // it is given.
    if (!writePNG(resources / "SlowBage.png", slowBadge(), 20, 20)) {
        std::fprintf(stderr, "make_transition_resources: cannot write the slow badge\n");
        return 1;
    }
    // A name here picks both the file, such as "TextureBrick.png", and the pattern in
    // texturePicture(); "Sandstone" is the one that falls through to its last branch.
    for (const char* texture : { "Brick", "Burlap", "Canvas", "Sandstone" })
        if (!writePNG(resources / ("Texture" + std::string(texture) + ".png"), texturePicture(texture), kTextureSide,
                kTextureSide)) {
            std::fprintf(stderr, "make_transition_resources: cannot write the texture %s\n", texture);
            return 1;
        }
    return 0;
}
