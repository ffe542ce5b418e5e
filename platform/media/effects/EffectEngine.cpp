/*
 * Turns a description made of atoms into an engine that draws single frames into the caller's
 * memory. Creation checks the size, then the type, then that type's parameters, and yields no
 * engine when any of these fails. Rendering then checks the buffers and picks a path: one-source
 * types go to the filters, while two-source types go by their time to a plain copy, to Cairo or to
 * the pixel loops. The filters and pixel loops use the helpers at the end, which make frame-sized
 * copies, store the result, blur, and share lines out among threads.
 */
#include "platform/media/effects/EffectEngine.h"

#include "platform/media/effects/EffectEngineFamilies.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace plat {

QUOR_DEFINE_CLASS(EffectEngine, "QuorEffectEngine")

namespace effect {

// Besides naming the types, this decides whether renderFrame demands a second source and whether
// out-of-range parameters are refused or clamped. A type added here also reaches renderPixels,
// unless renderFrame lists it among the Cairo ones.
bool isTwoSourceType(uint32_t type)
{
    switch (type) {
    case kDissolve:
    case kPush:
    case kSlide:
    case kSlideRemove:
    case kZoom:
    case kExplode:
    case kImplode:
    case kWipe:
    case kTwirl:
    case kRipple:
    case kLiquid:
    case kBlurTransition:
    case kFlash:
    case kSkyClouds:
    case kCube:
        return true;
    default:
        return false;
    }
}

bool isKnownType(uint32_t type)
{
    switch (type) {
    case kBlur:
    case kSharpen:
    case kEdgeDetect:
    case kEmboss:
    case kConvolution:
    case kAlphaGain:
    case kBrightnessContrast:
    case kTint:
    case kColorStyle:
        return true;
    default:
        // The two-source types are listed in one place only; create refuses whatever neither
        // switch knows.
        return isTwoSourceType(type);
    }
}

} // namespace effect

namespace {

constexpr const char* kEffectEngineErrorDomain = "QuorEffectEngineErrorDomain";
enum : int64_t { UnknownTypeError = 1, BadParameterError = 2, BadSizeError = 3 };

// Writes a four-character code from its high byte down for the error messages. Unprintable bytes
// become question marks: 0x41420043 gives 'AB?C'.
std::string codeText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char(code >> shift);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return "'" + text + "'";
}

// Reads the parameters a description holds, each checked for its size and range. A value out of
// its range is refused, or brought within it where `clamps` (the image effects' amounts, which
// come from sliders and stored values, draw at their limit rather than not at all).
class ParameterReader {
public:
    // Keeps references to the description and the error, so the reader must not outlive the call
    // that made it.
    ParameterReader(const AtomContainer& description, Error* error, bool clamps)
        : description_(description)
        , error_(error)
        , clamps_(clamps)
    {
    }

    // A 4-byte integer parameter within [low, high]; absent keeps `value`.
    bool integer(uint32_t type, uint32_t id, int low, int high, int& value)
    {
        AtomContainer::Atom atom = description_.findChild(AtomContainer::kContainer, type, id);
        // An absent parameter is no error: the caller's default stays. The atom is looked up first
        // so that a failed read below can be reported as a wrong size.
        if (!atom) return true;
        uint32_t raw;
        if (!description_.readUInt32(AtomContainer::kContainer, type, id, raw)) return refuse(type, "is not 4 bytes");
        // The four bytes are taken as signed, so 0xFFFFFFFF is −1.
        int64_t v = int32_t(raw);
        // Clamping comes before the range test, so the refusal below fires only for a strict
        // reader. A contrast of 150 becomes 100, while a direction of 7 is refused.
        if (clamps_) v = std::clamp<int64_t>(v, low, high);
        if (v < low || v > high)
            return refuse(
                type, "is " + std::to_string(v) + ", outside " + std::to_string(low) + "…" + std::to_string(high));
        // Written only once the checks have passed, so a refusal leaves the caller's value as it
        // was.
        value = int(v);
        return true;
    }

    // A 16.16 fixed-point parameter within [low, high].
    bool fixed(uint32_t type, uint32_t id, double low, double high, double& value)
    {
        if (!description_.findChild(AtomContainer::kContainer, type, id)) return true;
        uint32_t raw;
        if (!description_.readUInt32(AtomContainer::kContainer, type, id, raw)) return refuse(type, "is not 4 bytes");
        // The sign is taken before dividing: 0x00018000 is 1.5 and 0xFFFF8000 is −0.5.
        double v = double(int32_t(raw)) / 65536.0;
        if (clamps_) v = std::clamp(v, low, high);
        if (v < low || v > high) return refuse(type, "is " + std::to_string(v) + ", out of range");
        value = v;
        return true;
    }

    // A colour of three big-endian 16-bit components.
    bool color(uint32_t type, double (&value)[3])
    {
        AtomContainer::Atom atom = description_.findChild(AtomContainer::kContainer, type, 1);
        if (!atom) return true;
        std::span<const uint8_t> data = description_.childData(atom);
        if (data.size() != 6) return refuse(type, "is not 6 bytes");
        // The high byte comes first, and 65535 maps to exactly 1. Every 16-bit value is in range,
        // so only the size needs checking.
        for (int i = 0; i < 3; ++i) value[i] = double(data[2 * i] << 8 | data[2 * i + 1]) / 65535.0;
        return true;
    }

    // Always returns false, so a caller can record the error and fail in a single return.
    bool refuse(uint32_t type, const std::string& what)
    {
        setError(error_,
            Error(kEffectEngineErrorDomain, BadParameterError,
                "The effect parameter " + codeText(type) + " " + what + "."));
        return false;
    }

private:
    const AtomContainer& description_;
    Error* error_;
    bool clamps_;
};

bool readParameters(uint32_t type, const AtomContainer& description, EffectEngine::Parameters& p, Error* error)
{
    using namespace effect;
    // Only one-source types clamp; a transition with a bad value is refused.
    ParameterReader read(description, error, !isTwoSourceType(type));
    switch (type) {
    case kPush:
    case kSlide:
    case kSlideRemove:
    case kCube: {
        // The reader writes plain ints, so the enum and the flag pass through locals. The
        // direction starts from its default, which therefore survives when the atom is absent.
        int direction = int(p.direction), reverse = 0;
        if (!read.integer(kDirectionParameter, 1, 1, 4, direction)) return false;
        if (!read.integer(kReverseParameter, 1, INT32_MIN, INT32_MAX, reverse)) return false;
        p.direction = Direction(direction);
        p.reverse = reverse != 0;
        return true;
    }
    case kWipe: {
        int shape = int(p.wipeShape);
        if (!read.integer(kWipeShapeParameter, 1, 1, kWipeShapeCount, shape)) return false;
        p.wipeShape = WipeShape(shape);
        return true;
    }
    case kBlur:
    case kSharpen:
    case kEdgeDetect:
    case kEmboss: {
        // The parameter holds an odd kernel width, the field its radius: 129 gives 64 and 1 gives
        // 0. An even width rounds down, so 4 gives 1. The default is turned into a width first, so
        // it comes back unchanged.
        int size = 2 * p.amount + 1;
        if (!read.integer(kAmountParameter, 1, 1, 129, size)) return false;
        p.amount = (size - 1) >> 1;
        return true;
    }
    case kConvolution:
        // The cells share one atom type and differ by id, 1 to 9, row by row as convolve reads
        // them.
        for (uint32_t id = 1; id <= 9; ++id)
            if (!read.fixed(kCellParameter, id, -32768, 32768, p.cells[id - 1])) return false;
        // The && stops at the first refusal, so the error names the first bad parameter.
        return read.integer(kMultiplierParameter, 1, -255, 255, p.multiplier)
            && read.integer(kOffsetParameter, 1, -255, 255, p.offset);
    case kAlphaGain:
        return read.fixed(kGainParameter, 1, 0, 256, p.gain)
            && read.integer(kBottomAlphaPinParameter, 1, 0, 255, p.bottomAlphaPin)
            && read.integer(kTopAlphaPinParameter, 1, 0, 255, p.topAlphaPin);
    case kBrightnessContrast:
        return read.fixed(kBrightnessParameter, 1, -255, 255, p.brightness)
            && read.integer(kContrastParameter, 1, -100, 100, p.contrast);
    case kTint:
        return read.color(kLightColorParameter, p.lightColor) && read.color(kDarkColorParameter, p.darkColor);
    case kColorStyle: {
        int colorize = 0;
        if (!read.integer(kColorizeParameter, 1, INT32_MIN, INT32_MAX, colorize)) return false;
        p.colorize = colorize != 0;
        if (!read.integer(kPosterizeParameter, 1, 0, 255, p.posterize)) return false;
        if (p.posterize < 2) p.posterize = 0; // fewer than two levels: none
        return read.integer(kSolarizePointParameter, 1, 0, 255, p.solarizePoint)
            && read.integer(kSolarizeAmountParameter, 1, 0, 255, p.solarizeAmount)
            && read.integer(kTintParameter, 1, -360, 360, p.tint)
            && read.integer(kTintBrightnessParameter, 1, 0, 100, p.tintBrightness);
    }
    default:
        // The remaining types read nothing from the description and keep the defaults.
        return true;
    }
}

bool acceptable(const EffectEngine::Source& s)
{
    // The renderers index rows without further checks, so a row must hold the full width and whole
    // 4-byte pixels. Longer rows, with padding at the end, are accepted.
    return s.pixels && s.width >= 1 && s.height >= 1 && s.width <= EffectEngine::kMaxSide
        && s.height <= EffectEngine::kMaxSide && s.rowBytes % 4 == 0 && s.rowBytes >= size_t(s.width) * 4;
}

// The ends of a transition: the source itself, transparent where it does not reach.
void copySource(const EffectEngine::Source& s, const effect_detail::Frame& frame)
{
    size_t rowLength = size_t(frame.width) * 4;
    // The smaller width is used, so `copied` never exceeds `rowLength` and the subtraction below
    // cannot wrap. Padding after the frame's rows is left alone.
    size_t copied = size_t(std::min(s.width, frame.width)) * 4;
    for (int y = 0; y < frame.height; ++y) {
        uint8_t* row = frame.pixels + size_t(y) * frame.rowBytes;
        if (y < s.height) {
            std::memcpy(row, s.pixels + size_t(y) * s.rowBytes, copied);
            std::memset(row + copied, 0, rowLength - copied);
        } else {
            std::memset(row, 0, rowLength);
        }
    }
}

} // namespace

Ref<EffectEngine> EffectEngine::create(const AtomContainer& description, int width, int height, Error* error)
{
    // Checked once here: renderFrame relies on the stored size for its buffer test and passes it
    // on to the renderers.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        setError(error,
            Error(kEffectEngineErrorDomain, BadSizeError,
                "An effect of " + std::to_string(width) + " × " + std::to_string(height)
                    + " pixels cannot be drawn: sides run from 1 to 32767."));
        return nullptr;
    }
    uint32_t type = 0;
    if (!description.readUInt32(AtomContainer::kContainer, effect::kWhatAtom, 1, type)) {
        setError(
            error, Error(kEffectEngineErrorDomain, UnknownTypeError, "The effect description names no effect type."));
        return nullptr;
    }
    if (!effect::isKnownType(type)) {
        setError(error,
            Error(kEffectEngineErrorDomain, UnknownTypeError, "The effect type " + codeText(type) + " is not known."));
        return nullptr;
    }
    Parameters parameters;
    // The reader has already set the error, and the engine is made only after everything has been
    // read, so no half-filled one gets out.
    if (!readParameters(type, description, parameters, error)) return nullptr;
    auto engine = make<EffectEngine>();
    engine->type_ = type;
    engine->width_ = width;
    engine->height_ = height;
    engine->parameters_ = parameters;
    return engine;
}

bool EffectEngine::isTwoSource() const { return effect::isTwoSourceType(type_); }

bool EffectEngine::renderFrame(
    double time, const Source& a, const Source* b, uint8_t* destination, size_t rowBytes) const
{
    // On false nothing has been drawn. For a one-source type, `time` and `b` are ignored, and `b`
    // may be null.
    if (!destination || rowBytes % 4 != 0 || rowBytes < size_t(width_) * 4 || !acceptable(a)) return false;
    effect_detail::Frame frame { destination, rowBytes, width_, height_ };
    if (!isTwoSource()) {
        effect_detail::renderFilter(type_, parameters_, a, frame);
        return true;
    }
    if (!b || !acceptable(*b)) return false;
    // NaN is caught first because clamp would let it through, and neither end test below would
    // then hold.
    double t = std::isnan(time) ? 0.0 : std::clamp(time, 0.0, 1.0);
    // At the ends the sources are copied byte for byte, so a transition starts and finishes on the
    // exact picture. The renderers below therefore get a t strictly between 0 and 1.
    if (t <= 0) {
        copySource(a, frame);
    } else if (t >= 1) {
        copySource(*b, frame);
    } else if (type_ == effect::kDissolve || type_ == effect::kPush || type_ == effect::kSlide
        || type_ == effect::kSlideRemove || type_ == effect::kZoom || type_ == effect::kExplode
        || type_ == effect::kImplode || type_ == effect::kWipe) {
        effect_detail::renderCairo(type_, parameters_, t, a, *b, frame);
    } else {
        effect_detail::renderPixels(type_, parameters_, t, a, *b, frame);
    }
    return true;
}

namespace effect_detail {

// Crops or pads rather than scales, with the top left corners aligned: a 100 × 50 source in a 200
// × 100 frame fills the upper left quarter and the rest is transparent. The copy is tightly
// packed, without the source's row padding.
std::vector<uint32_t> fitted(const Source& source, int width, int height)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
    int w = std::min(width, source.width), h = std::min(height, source.height);
    for (int y = 0; y < h; ++y)
        std::memcpy(
            pixels.data() + size_t(y) * size_t(width), source.pixels + size_t(y) * source.rowBytes, size_t(w) * 4);
    return pixels;
}

// Expects exactly width × height packed pixels. Rows are copied one by one because the frame's
// rows may be longer, and the bytes between them are not touched.
void store(const std::vector<uint32_t>& pixels, const Frame& frame)
{
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(frame.pixels + size_t(y) * frame.rowBytes, pixels.data() + size_t(y) * size_t(frame.width),
            size_t(frame.width) * 4);
}

// Splits 0…count into bands that do not overlap and returns when all are done. `work` gets a first
// line and an end line, the latter excluded, and may run on several threads at once, so it must
// write only to its own lines.
void forEachBand(int count, size_t pixels, const std::function<void(int, int)>& work)
{
    constexpr size_t kPixelsPerThread = 1 << 16;
    // hardware_concurrency may return 0 when the number is not known.
    unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    // Small pictures are not worth a thread. A 640 × 480 frame has 307200 pixels, so it gets at
    // most 307200 / 65536 + 1 = 5 threads, in bands of 96 rows.
    int threads = int(std::min<size_t>({ hardware, 8, pixels / kPixelsPerThread + 1, size_t(std::max(count, 1)) }));
    if (threads <= 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> helpers;
    // Rounds up so that no line is left over: 10 lines on 4 threads give bands of 3, 3, 3 and 1.
    int band = (count + threads - 1) / threads;
    // Starts at the second band; the calling thread does the first one itself once the helpers are
    // running.
    for (int first = band; first < count; first += band) {
        int end = std::min(count, first + band);
        try {
            // `work` is captured by reference, which holds because the helpers are joined before
            // this function returns. The bounds are copied, as they change with the loop.
            helpers.emplace_back([&work, first, end] { work(first, end); });
        } catch (const std::system_error&) {
            work(first, end); // no thread to be had: this band here
        }
    }
    work(0, std::min(count, band));
    for (std::thread& helper : helpers) helper.join();
}

// Blurs in place with a running sum per line, so the cost per pixel hardly depends on the radius.
// A pass along the rows and one along the columns together make a square box.
void boxBlur(std::vector<uint32_t>& pixels, int width, int height, int radius, int rounds, bool repeatEdges)
{
    if (radius <= 0) return;
    const int64_t area = 2 * int64_t(radius) + 1;
    // One pass along `count` lines of `length` pixels, `index(line, position)` naming a pixel.
    auto pass = [&](int count, int length, auto index) {
        forEachBand(count, pixels.size(), [&](int first, int end) {
            // The pixels are overwritten as the window moves, so the sums must come from a copy of
            // the line. Each band has its own.
            std::vector<uint32_t> line(static_cast<size_t>(length));
            for (int i = first; i < end; ++i) {
                for (int j = 0; j < length; ++j) line[size_t(j)] = pixels[index(i, j)];
                auto at = [&](int j) -> uint32_t {
                    if (j >= 0 && j < length) return line[size_t(j)];
                    // Repeated edges keep the borders solid; zeros make the picture fade out
                    // towards them.
                    return repeatEdges ? line[size_t(std::clamp(j, 0, length - 1))] : 0u;
                };
                int64_t sum[4] = {};
                // Fills the window for position 0, which reaches `radius` places before the line.
                for (int j = -radius; j <= radius; ++j) {
                    uint32_t p = at(j);
                    for (int c = 0; c < 4; ++c) sum[c] += channel(p, 24 - 8 * c);
                }
                for (int j = 0; j < length; ++j) {
                    // Adding half the area rounds to the nearest: a sum of 5 over 3 pixels gives
                    // (5 + 1) / 3 = 2.
                    int alpha = int((sum[0] + area / 2) / area);
                    auto part = [&](int64_t v) { return std::min(int((v + area / 2) / area), alpha); };
                    pixels[index(i, j)] = pack(alpha, part(sum[1]), part(sum[2]), part(sum[3]));
                    // Slides the window one place on: with radius 1, moving from 0 to 1 drops
                    // position −1 and takes in 2.
                    uint32_t leaving = at(j - radius), entering = at(j + radius + 1);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += int64_t(channel(entering, 24 - 8 * c)) - channel(leaving, 24 - 8 * c);
                }
            }
        });
    };
    for (int round = 0; round < rounds; ++round) {
        // The column pass reads what the row pass wrote, which works because forEachBand returns
        // only after every band is finished.
        pass(height, width, [width](int row, int x) { return size_t(row) * size_t(width) + size_t(x); });
        pass(width, height, [width](int column, int y) { return size_t(y) * size_t(width) + size_t(column); });
    }
}

} // namespace effect_detail

} // namespace plat
