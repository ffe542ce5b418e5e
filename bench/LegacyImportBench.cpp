// Importing older stacks, in two halves.
//
// The whole import: the writer's 300-card stack (a pack-4 background, five buttons, two text
// boxes and a graphic a card) imported as a document reads it (alerts suppressed, no window),
// against building the same cards with the model's calls from the writer's own values (pictures
// made from its pixels, objects made, placed and named as the import does). The two trees are
// compared first (each card's objects: class, frame, name, hidden); then each side runs in a
// fresh process of its own (this program with "--once import" or "--once build"), which reports
// the time of the work and its peak resident memory; medians of 3. Goals: the import at most 2×
// the time and 1.5× the peak memory.
//
// The PackBits half: a 1024 × 768 card background at 8 bits per pixel, packed
// with PackBits row by row (bands of flat colour, gradients and noise, as scanned and drawn
// backgrounds mix them), unpacked by the import's picture container against libtiff's PackBits
// decoder reading the same bytes as the one strip of a TIFF in memory.
//
// Ours: PixPak_Decompress into a container made beforehand (what libtiff does: decode into a
// buffer it is given), and the whole of Graphic_GetBackground as the import calls it (container,
// zero-filled storage, unpacking, disposal). Goal: the decoding at most 1.1× libtiff's. The
// program first checks that both give the same bytes, then runs the benchmarks (medians of 9)
// and prints the ratios. libtiff is linked here only, as the yardstick.
#include "bench/RatioReporter.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXOldFormatReading.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/legacy/LegacyFonts.h"
#include "platform/legacy/PixPak.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/LegacyFixtureStacks.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1024, kHeight = 768;

std::vector<uint8_t> gPixels; // the unpacked rows
std::vector<uint8_t> gPacked; // PackBits, row by row
std::vector<uint8_t> gTiff; // a TIFF whose one strip is gPacked

// PackBits of one row: runs of 3 or more equal bytes repeat, the rest goes literally.
void packRow(const uint8_t* row, size_t length, std::vector<uint8_t>& out)
{
    size_t i = 0;
    while (i < length) {
        size_t run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(uint8_t(1 - int(run)));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t start = i, count = 0;
        while (i < length && count < 128) {
            if (i + 2 < length && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
            ++i;
            ++count;
        }
        out.push_back(uint8_t(count - 1));
        out.insert(out.end(), row + start, row + start + count);
    }
}

void makeBackground()
{
    std::mt19937 random(7);
    gPixels.resize(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = &gPixels[size_t(y) * kWidth];
        for (int x = 0; x < kWidth; ++x) {
            if (y < 200)
                row[x] = uint8_t(16 + (y / 25)); // flat bands
            else if (y < 450)
                row[x] = uint8_t((x / 8 + y / 8) & 0xFF); // a gradient in steps
            else if (x < 512)
                row[x] = uint8_t(random() & 0x3F); // noise
            else
                row[x] = uint8_t(x < 700 ? 200 : 100 + (x & 3)); // flat and fine texture
        }
        packRow(row, kWidth, gPacked);
    }
}

void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}

// A little-endian TIFF: header, the strip, then one IFD of an 8-bit grey picture.
void makeTiff()
{
    gTiff = { 'I', 'I', 42, 0 };
    put32(gTiff, uint32_t(8 + gPacked.size() + (gPacked.size() & 1)));
    gTiff.insert(gTiff.end(), gPacked.begin(), gPacked.end());
    if (gPacked.size() & 1) gTiff.push_back(0);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[] = { { 256, 4, kWidth }, { 257, 4, kHeight }, { 258, 3, 8 }, { 259, 3, 32773 }, { 262, 3, 1 },
        { 273, 4, 8 }, { 277, 3, 1 }, { 278, 4, kHeight }, { 279, 4, uint32_t(gPacked.size()) } };
    put16(gTiff, uint16_t(std::size(entries)));
    for (const Entry& e : entries) {
        put16(gTiff, e.tag);
        put16(gTiff, e.type);
        put32(gTiff, 1);
        if (e.type == 3) {
            put16(gTiff, uint16_t(e.value));
            put16(gTiff, 0);
        } else {
            put32(gTiff, e.value);
        }
    }
    put32(gTiff, 0);
}

// libtiff reading from memory.
struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    toff_t at = 0;
};
tsize_t readProc(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    tsize_t n = std::min<tsize_t>(size, tsize_t(f->bytes->size() - std::min<size_t>(f->at, f->bytes->size())));
    if (n > 0) std::memcpy(buffer, f->bytes->data() + f->at, size_t(n));
    f->at += toff_t(std::max<tsize_t>(n, 0));
    return n;
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (whence == SEEK_SET) f->at = offset;
    if (whence == SEEK_CUR) f->at += offset;
    if (whence == SEEK_END) f->at = f->bytes->size() + offset;
    return f->at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes->size(); }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) { }

struct Tiff {
    MemoryFile file { &gTiff };
    TIFF* tiff = TIFFClientOpen(
        "background", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
    ~Tiff()
    {
        if (tiff) TIFFClose(tiff);
    }
};

plat::LegacyRect backgroundRect() { return { 0, 0, int16_t(kHeight), int16_t(kWidth) }; }

bool sameBytes()
{
    plat::PixPak pp;
    if (plat::Graphic_GetBackground(gPacked, &pp, backgroundRect(), 8, 0) != plat::legacyNoErr) return false;
    std::span<uint8_t> ours = plat::PixPakStorage(pp);
    bool same = ours.size() == gPixels.size() && std::equal(ours.begin(), ours.end(), gPixels.begin());
    plat::DisposePixPak(&pp);
    Tiff t;
    std::vector<uint8_t> theirs(gPixels.size());
    same = same && t.tiff
        && TIFFReadEncodedStrip(t.tiff, 0, theirs.data(), tsize_t(theirs.size())) == tsize_t(theirs.size())
        && theirs == gPixels;
    return same;
}

void BM_OursDecode(benchmark::State& state)
{
    plat::PixPak pp;
    plat::CreatePixPak(&pp, backgroundRect(), 8, true);
    for (auto _ : state) {
        plat::PixPak_Decompress(&pp, gPacked, 0);
        benchmark::DoNotOptimize(plat::PixPakStorage(pp).data());
    }
    plat::DisposePixPak(&pp);
}

void BM_OursBackground(benchmark::State& state)
{
    for (auto _ : state) {
        plat::PixPak pp;
        plat::Graphic_GetBackground(gPacked, &pp, backgroundRect(), 8, 0);
        benchmark::DoNotOptimize(plat::PixPakStorage(pp).data());
        plat::DisposePixPak(&pp);
    }
}

void BM_Libtiff(benchmark::State& state)
{
    Tiff t;
    std::vector<uint8_t> out(gPixels.size());
    for (auto _ : state) {
        TIFFReadEncodedStrip(t.tiff, 0, out.data(), tsize_t(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
}

// A card-sized graphic item (512 × 342 at 8 bits, PackBits, a disc for its mask) decoded into its
// image through the mask, as each card's picture is: a figure, no yardstick.
std::vector<uint8_t> graphicItem()
{
    constexpr int w = 512, h = 342, rowBytes = 512, maskRow = 64;
    std::vector<uint8_t> item(80, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        item[at] = uint8_t(v >> 8);
        item[at + 1] = uint8_t(v);
    };
    put16(34, h);
    put16(36, w);
    put16(54, 8);
    std::vector<uint8_t> rows(size_t(rowBytes) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[size_t(y) * rowBytes + size_t(x)] = uint8_t((x / 16 + y / 16) & 3);
    for (int y = 0; y < h; ++y) packRow(&rows[size_t(y) * rowBytes], rowBytes, item);
    std::vector<uint8_t> mask { 0x02, 0x00, 0x01, 0x56 };
    mask.resize(24, 0);
    for (int y = 0; y < h; ++y)
        for (int byte = 0; byte < maskRow; ++byte) {
            uint8_t bits = 0;
            for (int b = 0; b < 8; ++b) {
                int x = byte * 8 + b, dx = x - w / 2, dy = y - h / 2;
                if (x < w && dx * dx + dy * dy < 160 * 160) bits |= uint8_t(0x80 >> b);
            }
            mask.push_back(bits);
        }
    put16(60, 0);
    put16(62, uint16_t(mask.size()));
    item[60] = uint8_t(mask.size() >> 24);
    item[61] = uint8_t(mask.size() >> 16);
    item.insert(item.end(), mask.begin(), mask.end());
    return item;
}

void BM_GraphicItem(benchmark::State& state)
{
    std::vector<uint8_t> item = graphicItem();
    auto pictures = plat::make<plat::KXOldFormatGraphicsImport>();
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        pictures->setGraphicItemData(plat::Data(item.data(), item.size()));
        benchmark::DoNotOptimize(pictures->graphicItemImage().get());
    }
}

} // namespace

// MARK: The whole import

namespace whole {

using namespace testsupport::legacy;
constexpr int kCards = 300;

std::string gStackPath;

plat::Rect rectOf(const Rect16& r) { return plat::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

void place(plat::Object* object, const plat::Rect& rect)
{
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        object ? object->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()) : nullptr);
    plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
    if (!applier) return;
    applier->resizeFrameTo(rect.size, plat::Point(0, 0), true, 0, KXAspectRatioMaintainingRuleSmallerChange);
    applier->moveFrameBoundingRectOriginTo(rect.origin);
}

// A picture of palette indices (a set bit of `shows` shows the pixel; all without it).
plat::Ref<plat::PlatformImage> pictureOf(int width, int height, const std::vector<PaletteEntry>& palette,
    const std::vector<uint8_t>& indices, const std::vector<bool>& shows = {})
{
    auto bitmap = plat::BitmapContext::create(
        nullptr, size_t(width), size_t(height), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    auto* rows = static_cast<uint8_t*>(bitmap->data());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(rows + size_t(y) * bitmap->bytesPerRow());
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y * width + x);
            const PaletteEntry& e = palette[indices[i] % palette.size()];
            row[x] = !shows.empty() && !shows[i]
                ? 0
                : 0xFF000000u | uint32_t(e.red >> 8) << 16 | uint32_t(e.green >> 8) << 8 | (e.blue >> 8);
        }
    }
    plat::Ref<plat::Image> drawn = bitmap->createImage();
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::create(plat::Size(width, height));
    image->addRepresentation(plat::GraphicsImageRep::create(drawn.get()));
    return image;
}

// The same cards made with the model's calls from the writer's values.
plat::Ref<KXStack> buildStack()
{
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize(plat::Size { 512, 342 });
    const ManyCardBackground& bg = manyCardBackground();
    const Graphic graphic = manyCardGraphic();
    std::map<std::string, plat::Ref<KXNewMedia>> mediaByPNG;
    plat::Ref<plat::Font> font = plat::legacyFontWithFamily("DejaVu Sans", 18);
    for (int c = 0; c < kCards; ++c) {
        plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        card->importBackgroundFromImageImageScalingOptionEraseBackground(
            pictureOf(512, 342, bg.palette, bg.indices).get(), 4, false);
        for (int b = 0; b < 5; ++b) {
            const Button values = manyCardButton(c, b, kCards);
            plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();
            button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
            if (auto* system = plat::objectCast<KXButtonObjectSystemBackground>(button->background()))
                system->setSystemButtonType(KXRectangleSystemButtonType);
            button->setEnabled(true);
            button->setTransparent(false);
            button->setImagePosition(5);
            card->addChild(button.get());
            const plat::Size size = button->size();
            button->setTitle(values.name);
            button->setSize(size);
            button->setQuorName(values.name);
            place(button.get(), rectOf(values.rect));
            if (font) button->setTitleFont(font.get());
        }
        for (int t = 0; t < 2; ++t) {
            const TextBox values = manyCardTextBox(c, t);
            plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
            view->setRotatableText(false);
            view->setTextColor(plat::Color::black().get());
            if (font) view->setFont(font.get());
            view->setQuorPlainText(values.records[0].text);
            view->setScrollBarSize(0);
            card->addChild(view.get());
            place(view.get(), rectOf(values.rect));
            view->setQuorName(values.name);
        }
        const int gw = graphic.rect.right - graphic.rect.left, gh = graphic.rect.bottom - graphic.rect.top;
        plat::Ref<plat::PlatformImage> picture = pictureOf(
            gw, gh, bg.palette, std::vector<uint8_t>(size_t(gw * gh), 7), std::vector<bool>(size_t(gw * gh), true));
        plat::Data png = quorPNGRepresentation(*picture);
        std::string key(reinterpret_cast<const char*>(png.bytes()), png.size());
        plat::Ref<KXNewMedia>& media = mediaByPNG[key];
        if (!media) media = KXNewMedia::initWithDataNameType(png, std::string("Image"), "png");
        plat::Ref<KXImageObject> image = KXImageObject::initWithMedia(media.get());
        card->addChild(image.get());
        place(image.get(), rectOf(graphic.rect));
        image->setQuorName(graphic.name);
    }
    return stack;
}

plat::Ref<KXStack> importStack()
{
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    KXOldFormatReading reading;
    reading.stack = stack.get();
    reading.path = gStackPath;
    reading.suppressAlerts = true;
    reading.showsProgress = false;
    plat::Error error;
    if (!KXOldFormatDocument::readOldFormatStack(reading, &error)) {
        std::fprintf(stderr, "the import failed: %s\n", error.description().c_str());
        return nullptr;
    }
    return stack;
}

// Each card's objects: class, frame, name, hidden.
std::string describe(KXStack* stack)
{
    std::ostringstream out;
    if (!stack) return "no stack";
    out << "cards " << stack->children().size() << "\n";
    for (const auto& child : stack->children()) {
        out << "card\n";
        for (const auto& object : child->children()) {
            out << "  " << object->className();
            if (auto* geometry = plat::query<KXGeometryAttributes>(object.get())) {
                const plat::Rect r = geometry->frameBoundingRect();
                out << " " << std::lround(r.origin.x) << "," << std::lround(r.origin.y) << " "
                    << std::lround(r.size.width) << "x" << std::lround(r.size.height);
            }
            if (auto* user = dynamic_cast<KXUserObject*>(object.get())) out << " \"" << user->quorName() << "\"";
            if (auto* card = plat::query<KXCardObjectAttributes>(object.get()); card && card->isHidden())
                out << " hidden";
            out << "\n";
        }
    }
    return out.str();
}

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One side's work in this fresh process: "<seconds> <peak kB>" on standard output.
int runOnce(const std::string& side)
{
    plat::AutoreleasePool pool;
    const auto start = std::chrono::steady_clock::now();
    plat::Ref<KXStack> stack = side == "import" ? importStack() : buildStack();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!stack) return 1;
    std::printf("%.6f %ld\n", seconds, peakKilobytes());
    return 0;
}

struct Run {
    double seconds = 0;
    long peak = 0;
};

std::optional<Run> runFresh(const char* self, const std::string& side)
{
    const std::string command = std::string(self) + " --once " + side + " " + gStackPath;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    Run run;
    const bool read = std::fscanf(pipe, "%lf %ld", &run.seconds, &run.peak) == 2;
    if (pclose(pipe) != 0 || !read) return std::nullopt;
    return run;
}

Run median(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    Run m = runs[runs.size() / 2];
    std::vector<long> peaks;
    for (const Run& r : runs) peaks.push_back(r.peak);
    std::sort(peaks.begin(), peaks.end());
    m.peak = peaks[peaks.size() / 2];
    return m;
}

// Answers false when the trees differ (nothing timed then).
bool compareAndTime(const char* self)
{
    {
        plat::AutoreleasePool pool;
        const std::string imported = describe(importStack().get()), built = describe(buildStack().get());
        if (imported != built) {
            std::printf("the imported and the built trees differ: no timing\n--- imported\n%s--- built\n%s",
                imported.c_str(), built.c_str());
            return false;
        }
    }
    std::vector<Run> imports, builds;
    for (int i = 0; i < 3; ++i) {
        std::optional<Run> imported = runFresh(self, "import"), built = runFresh(self, "build");
        if (!imported || !built) {
            std::printf("a fresh run failed\n");
            return false;
        }
        imports.push_back(*imported);
        builds.push_back(*built);
    }
    const Run i = median(imports), b = median(builds);
    std::printf("%d cards: import %.3f s, peak %ld kB; build %.3f s, peak %ld kB\n", kCards, i.seconds, i.peak,
        b.seconds, b.peak);
    std::printf("Import / build time: %.2f (goal at most 2)\n", i.seconds / b.seconds);
    std::printf("Import / build peak memory: %.2f (goal at most 1.5)\n", double(i.peak) / double(b.peak));
    return true;
}

} // namespace whole

int main(int argc, char** argv)
{
    // "--once import|build STACK": one side's work in a fresh process (see above).
    if (argc == 4 && std::string(argv[1]) == "--once") {
        whole::gStackPath = argv[3];
        return whole::runOnce(argv[2]);
    }
    {
        char folder[] = "/tmp/legacy-import-bench-XXXXXX";
        if (!mkdtemp(folder)) return 1;
        whole::gStackPath = std::string(folder) + "/Many.stk";
        const testsupport::legacy::Bytes bytes = testsupport::legacy::manyCardStack(whole::kCards).bytes();
        FILE* file = std::fopen(whole::gStackPath.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return 1;
        std::fclose(file);
        std::printf("%d cards: %zu bytes\n", whole::kCards, bytes.size());
        const bool timed = whole::compareAndTime(argv[0]);
        std::remove(whole::gStackPath.c_str());
        rmdir(folder);
        if (!timed) return 1;
    }
    TIFFSetWarningHandler(nullptr);
    makeBackground();
    makeTiff();
    if (!sameBytes()) {
        std::printf("the unpacked background differs from libtiff's: no timing\n");
        return 1;
    }
    std::printf("1024 x 768 at 8 bits: %zu packed bytes\n", gPacked.size());
    benchmark::RegisterBenchmark("PackBits/ours", BM_OursDecode)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PackBits/background", BM_OursBackground)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PackBits/libtiff", BM_Libtiff)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("GraphicItem/512x342-masked", BM_GraphicItem)->Unit(benchmark::kMicrosecond);
    bench::RatioReporter reporter;
    bool ran = bench::runRepeated(argc, argv, reporter, 9);
    if (ran) {
        reporter.printRatio("PackBits ours / libtiff", "PackBits/ours", "PackBits/libtiff", 1.1);
        reporter.printRatio("Whole background (container, storage, unpacking) / libtiff", "PackBits/background",
            "PackBits/libtiff", 1.1);
    }
    return ran ? 0 : 1;
}
