// Shared pieces of the image tests: PDF documents written by hand or drawn with our PDF context,
// pixel reading, and an independent PNG reader and writer in Python (zlib and struct only).
#pragma once

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/PDFContext.h"
#include "tests/deckcore/FolderFixture.h"
#include "tests/support/HandWrittenPDF.h"
#include "tests/support/RunProgram.h"

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace imagetest {

inline std::string fixture(const char* name) { return std::string(QUOR_FIXTURES_DIR) + "/graphics/" + name; }

inline plat::Data readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return plat::Data(std::string_view(bytes));
}

inline bool writeFile(const std::string& path, const plat::Data& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.bytes()), std::streamsize(data.size()));
    return bool(out);
}

using folder_fixture::TemporaryFolder;
using testsupport::handWrittenPDF;

// Pages of the given media sizes, page n filled with gray n / 10 over its lower half.
inline plat::Data drawnPDF(const std::vector<plat::Size>& pages)
{
    std::vector<uint8_t> bytes;
    {
        plat::Rect first(0, 0, pages.front().width, pages.front().height);
        auto pdf = plat::PDFContext::createWithConsumer(plat::DataConsumer::createWithBuffer(&bytes), &first);
        for (size_t n = 0; n < pages.size(); ++n) {
            plat::Rect box(0, 0, pages[n].width, pages[n].height);
            pdf->beginPage(&box);
            pdf->setGrayFillColor(double(n + 1) / 10, 1);
            pdf->fillRect(plat::Rect(0, 0, box.size.width, box.size.height / 2));
            pdf->endPage();
        }
        pdf->close();
    }
    return plat::Data(std::move(bytes));
}

// Red, green, blue, alpha of pixel (x, y), y up, of a bitmap of 8-bit RGBA samples.
inline std::array<int, 4> rgbaAt(const plat::BitmapImageRep& bitmap, int64_t x, int64_t y)
{
    const uint8_t* p = bitmap.bitmapData() + (bitmap.pixelsHigh() - 1 - y) * bitmap.bytesPerRow() + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

// The same of a native bitmap context (premultiplied).
inline std::array<int, 4> rgbaAt(const plat::BitmapContext& context, size_t x, size_t y)
{
    const auto* row = static_cast<const uint8_t*>(context.data()) + (context.height() - 1 - y) * context.bytesPerRow();
    uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
    return { int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF), int(v >> 24) };
}

// "read FILE" prints "width height colourtype hexpixels" of an 8-bit, non-interlaced PNG after
// checking every chunk's CRC and undoing the row filters; "write FILE" writes a 5 × 3 RGBA PNG
// whose pixel (x, y) (rows from the top) is (50x, 100y, 200, 255 - 40x).
inline constexpr const char* kPNGScript = R"PY(
import struct, sys, zlib
mode, path = sys.argv[1], sys.argv[2]
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
if mode == 'write':
    w, h = 5, 3
    rows = b''.join(b'\x00' + bytes(v for x in range(w) for v in (50 * x, 100 * y, 200, 255 - 40 * x)) for y in range(h))
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
    open(path, 'wb').write(png)
    sys.exit(0)
data = open(path, 'rb').read()
if data[:8] != b'\x89PNG\r\n\x1a\n': sys.exit('no PNG signature')
pos, idat, header = 8, b'', None
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos + 4])
    kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
    crc, = struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])
    if zlib.crc32(kind + body) & 0xffffffff != crc: sys.exit('bad CRC in ' + kind.decode())
    if kind == b'IHDR': header = struct.unpack('>IIBBBBB', body)
    elif kind == b'IDAT': idat += body
    elif kind == b'IEND': break
    pos += 12 + n
w, h, depth, ctype, _, _, interlace = header
if depth != 8 or interlace != 0: sys.exit('unexpected layout')
channels = {0: 1, 2: 3, 4: 2, 6: 4}[ctype]
raw, stride = zlib.decompress(idat), w * channels
out, prev, p = bytearray(), bytearray(stride), 0
for y in range(h):
    kind, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
    p += 1 + stride
    for i in range(stride):
        a = line[i - channels] if i >= channels else 0
        b = prev[i]
        c = prev[i - channels] if i >= channels else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0: sys.exit('bad filter')
    out += line
    prev = line
print(w, h, ctype, out.hex())
)PY";

inline bool pythonAvailable() { return testsupport::runPython({ "-c", "import zlib, struct" }).has_value(); }

inline std::optional<std::string> runPNGScript(const std::string& mode, const std::string& path)
{
    auto out = testsupport::runPython({ "-c", kPNGScript, mode, path });
    if (out)
        while (!out->empty() && out->back() == '\n') out->pop_back();
    return out;
}

inline std::string hex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

} // namespace imagetest
