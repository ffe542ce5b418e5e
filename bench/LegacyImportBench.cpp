// Importing older stacks. This half: a 1024 × 768 card background at 8 bits per pixel, packed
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
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/legacy/PixPak.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <tiffio.h>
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

int main(int argc, char** argv)
{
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
