// Pixel-format tables: which pixel-format types (the four-character codes of pixel buffers) can
// back an image or a bitmap context and with which layout, which can be uploaded to OpenGL and
// how, how many bytes a pixel buffer holds, and how a type reads in text.
//
//   size_t bitsPerComponent;
//   uint32_t bitmapInfo;
//   if (CVEPixelFormatTypeIsCGBitmapContextCompatible(CVEPixelFormatType32BGRA, 1, &bitsPerComponent, nullptr,
//                                                     &bitmapInfo, nullptr))
//       ...   // 8, 0x2002: premultiplied alpha first in little-endian words
//
// Every output pointer may be null. Bitmap info uses the platform's bits
// (plat::BitmapInfo: byte order in bits 12 to 14, alpha information in bits 0 to 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CVEPixelBuffer;

// A four-character code as a pixel-format type: CVEFourCharCode("BGRA").
constexpr uint32_t CVEFourCharCode(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint32_t(uint8_t(code[3]));
}

// The pixel-format types the tables below know.
enum : uint32_t {
    CVEPixelFormatType1Gray = 1,
    CVEPixelFormatType2Gray = 2,
    CVEPixelFormatType4Gray = 4,
    CVEPixelFormatType8Gray = 8,
    CVEPixelFormatType16BE555 = 16,
    CVEPixelFormatType24RGB = 24,
    CVEPixelFormatType32ARGB = 32,
    CVEPixelFormatType1InvertedGray = 33,
    CVEPixelFormatType2InvertedGray = 34,
    CVEPixelFormatType4InvertedGray = 36,
    CVEPixelFormatType8InvertedGray = 40,
    CVEPixelFormatType16LE5551 = CVEFourCharCode("5551"),
    CVEPixelFormatType16LE555 = CVEFourCharCode("L555"),
    CVEPixelFormatType24BGR = CVEFourCharCode("24BG"),
    CVEPixelFormatType32RGBA = CVEFourCharCode("RGBA"),
    CVEPixelFormatType32ABGR = CVEFourCharCode("ABGR"),
    CVEPixelFormatType32BGRA = CVEFourCharCode("BGRA"),
    CVEPixelFormatType16Gray = CVEFourCharCode("b16g"),
    CVEPixelFormatType32GrayAlpha = CVEFourCharCode("b32a"),
    CVEPixelFormatType48RGB = CVEFourCharCode("b48r"),
    CVEPixelFormatType64ARGB = CVEFourCharCode("b64a"),
    CVEPixelFormatTypeOneComponent8 = CVEFourCharCode("L008"),
    CVEPixelFormatType422YpCbCr8 = CVEFourCharCode("2vuy"),
    CVEPixelFormatType422YpCbCr8YUVS = CVEFourCharCode("yuvs"),
    CVEPixelFormatType422YpCbCr10 = CVEFourCharCode("v210"),
    CVEPixelFormatType420YpCbCr8BiPlanarVideoRange = CVEFourCharCode("420v"),
    CVEPixelFormatType420YpCbCr8BiPlanarFullRange = CVEFourCharCode("420f"),
    CVEPixelFormatType420YpCbCr8Planar = CVEFourCharCode("y420"),
};

// Pixel-buffer attachment keys (each holds its own name).
// A 32-bit number: 1 premultiplied alpha, -1 no alpha (the channel is ignored), anything else or
// no attachment straight alpha. It is the alpha information the functions below take.
extern const char* const kCVEPixelBufferAlphaInfoKey;
// Present on a buffer whose contents are fully opaque.
extern const char* const kCVEImageBufferOpaquenessKey;
// The part of the buffer that changed since it was last used (data holding rectangles).
extern const char* const kCVEImageBufferChangedRegionKey;

// Colour models of the table answers.
enum : int32_t {
    CVEPixelFormatColorModelGray = 0,
    CVEPixelFormatColorModelRGB = 1,
    CVEPixelFormatColorModelCMYK = 2,
};

// What the system knows of a pixel-format type: its name, the size of a block of pixels in bits
// and in pixels (most formats: one pixel a block), and how OpenGL takes it (0 where it does not).
struct CVEPixelFormatDescription {
    uint32_t type = 0;
    const char* name = nullptr;
    int32_t bitsPerBlock = 0; // 0 for planar formats
    int32_t blockWidth = 1;
    int32_t openGLInternalFormat = 0;
    uint32_t openGLFormat = 0;
    uint32_t openGLType = 0;
    bool planar = false;
};
// Null for a type the system does not know.
const CVEPixelFormatDescription* CVEPixelFormatGetDescription(uint32_t pixelFormatType);

// Whether the type can back an image, and with which layout. `inverted`: white is 0 (images of
// it are made with the decode range reversed).
bool CVEPixelFormatTypeIsCGImageCompatible(uint32_t pixelFormatType, int32_t alphaInfo, size_t* bitsPerComponent,
    size_t* bitsPerPixel, int32_t* colorModel, uint32_t* bitmapInfo, bool* inverted);
// Whether the type can back a bitmap context (which takes no straight alpha: formats with alpha
// need alpha information other than 0).
bool CVEPixelFormatTypeIsCGBitmapContextCompatible(uint32_t pixelFormatType, int32_t alphaInfo,
    size_t* bitsPerComponent, int32_t* colorModel, uint32_t* bitmapInfo, bool* inverted);
// Whether OpenGL takes the type: internal format, format and type are always required, the bits
// per block and block width only when asked for.
bool CVEPixelFormatTypeIsOpenGLCompatible(uint32_t pixelFormatType, int32_t* internalFormat, uint32_t* format,
    uint32_t* type, int32_t* bitsPerBlock, int32_t* blockWidth);

// The unpack row length (in pixels) and alignment OpenGL needs for the buffer's rows; false for
// planar buffers, unknown formats and rows that end in a partial pixel at least as large as the
// alignment.
bool CVEPixelBufferGetOpenGLRowLengthAndAlignment(
    const CVEPixelBuffer* pixelBuffer, int32_t* rowLength, int32_t* alignment);
// Both: the format is OpenGL-compatible and the rows can be unpacked.
bool CVEPixelBufferIsOpenGLCompatible(const CVEPixelBuffer* pixelBuffer, int32_t* internalFormat, uint32_t* format,
    uint32_t* type, int32_t* rowLength, int32_t* alignment);
// Bytes per row × height, or every plane of a planar buffer; 0 for null.
size_t CVEPixelBufferGetDataSize(const CVEPixelBuffer* pixelBuffer);

// "32-bit BGRA ('BGRA')": the name and the four-character text; the text alone for types
// without a name.
std::optional<std::string> CVEPixelFormatTypeCopyDescription(uint32_t pixelFormatType);
