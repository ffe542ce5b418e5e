// Pictures read from a pasteboard: the preferred type offered, decoded within the decoders'
// limits, and nothing (no second choice) when it cannot be.
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/DataConsumer.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PDFContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/Pasteboard.h"

#include <gtest/gtest.h>

using plat::Data;
using plat::Pasteboard;
using plat::PlatformImage;
using plat::Rect;
using plat::Size;

namespace {

// Makes a picture file of one plain colour. The tests look only at sizes, so the size given here
// is what tells one picture from another.
Data encoded(size_t width, size_t height, plat::ImageFileType type)
{
    auto bitmap
        = plat::BitmapContext::create(nullptr, width, height, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    bitmap->setRGBFillColor(0.2, 0.6, 0.9, 1);
    bitmap->fillRect(Rect(0, 0, double(width), double(height)));
    return bitmap->createImage()->encode(type);
}

// Draws a page of the given size in points and returns the PDF bytes. The consumer writes into the
// local vector, so the inner block closes the document and lets the context go before the vector
// is moved out.
Data onePagePDF(double width, double height)
{
    std::vector<uint8_t> bytes;
    {
        Rect box(0, 0, width, height);
        auto pdf = plat::PDFContext::createWithConsumer(plat::DataConsumer::createWithBuffer(&bytes), &box);
        pdf->beginPage(&box);
        pdf->setRGBFillColor(1, 0, 0, 1);
        pdf->fillRect(Rect(10, 10, 50, 30));
        pdf->endPage();
        pdf->close();
    }
    return Data(std::move(bytes));
}

// Each test gets a fixture of its own and so a board with a unique name, released at the end.
struct PictureFixture : testing::Test {
    Pasteboard* board = Pasteboard::pasteboardWithUniqueName();
    void TearDown() override { board->releaseGlobally(); }
    void offer(const std::vector<std::pair<std::string, Data>>& entries)
    {
        // Types are declared first because a pasteboard refuses data for a type it has not
        // declared. Each call starts a new declaration, so one board can serve all rows in turn.
        std::vector<std::string> types;
        for (const auto& entry : entries) types.push_back(entry.first);
        board->declareTypes(types);
        for (const auto& entry : entries) board->setDataForType(entry.second, entry.first);
    }
    std::optional<Size> pastedSize()
    {
        // Being able to try means that one of the four picture types is declared, not that it will
        // decode: a broken PNG passes this check and then gives no image.
        EXPECT_EQ(PlatformImage::canInitWithPasteboard(board),
            board
                ->availableTypeFromArray(
                    { plat::PNGPasteboardType, plat::TIFFPasteboardType, "image/jpeg", plat::PDFPasteboardType })
                .has_value());
        auto image = PlatformImage::createWithPasteboard(board);
        if (!image) return std::nullopt;
        return image->size();
    }
};

TEST_F(PictureFixture, ThePreferredTypeOfferedIsDecoded)
{
    // Four different sizes, so the size that comes back shows which entry was decoded.
    const Data png = encoded(3, 2, plat::ImageFileType::PNG);
    const Data tiff = encoded(5, 4, plat::ImageFileType::TIFF);
    const Data jpeg = encoded(7, 6, plat::ImageFileType::JPEG);
    const Data pdf = onePagePDF(200, 100);
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, Data>> offered;
        std::optional<Size> size;
    };
    // At 72 dpi one point is one pixel: a 200 by 100 page gives that size, while 20000 by 20000
    // would need 400 million pixels and is refused.
    const Row rows[] = {
        { "PNG before TIFF, whatever the order declared",
            { { plat::TIFFPasteboardType, tiff }, { plat::PNGPasteboardType, png } }, Size(3, 2) },
        { "TIFF before JPEG and PDF",
            { { plat::PDFPasteboardType, pdf }, { "image/jpeg", jpeg }, { plat::TIFFPasteboardType, tiff } },
            Size(5, 4) },
        { "JPEG", { { "image/jpeg", jpeg } }, Size(7, 6) },
        { "PDF: the first page at 72 dpi", { { plat::PDFPasteboardType, pdf } }, Size(200, 100) },
        { "no second choice after a broken PNG",
            { { plat::PNGPasteboardType, Data(std::string_view("not a picture")) },
                { plat::TIFFPasteboardType, tiff } },
            std::nullopt },
        { "a PDF page beyond the pixel limit", { { plat::PDFPasteboardType, onePagePDF(20000, 20000) } },
            std::nullopt },
        { "a PNG type holding a PDF", { { plat::PNGPasteboardType, pdf } }, std::nullopt },
        { "text only", { { plat::StringPasteboardType, Data(std::string_view("words")) } }, std::nullopt },
        { "a declared picture type without data", { { plat::PNGPasteboardType, Data() } }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        offer(row.offered);
        std::optional<Size> size = pastedSize();
        // Stops at the first row where only one side has a size, so both can be read below.
        ASSERT_EQ(size.has_value(), row.size.has_value());
        if (size) {
            EXPECT_EQ(size->width, row.size->width);
            EXPECT_EQ(size->height, row.size->height);
        }
    }
    EXPECT_FALSE(PlatformImage::canInitWithPasteboard(nullptr));
    EXPECT_FALSE(PlatformImage::createWithPasteboard(nullptr));
}

TEST_F(PictureFixture, APictureGivenByAnOwnerIsMadeOnRead)
{
    // Supplies a 4 by 4 PNG when asked and counts the requests.
    struct PNGOwner : plat::PasteboardOwner {
        int asked = 0;
        void pasteboardProvideDataForType(Pasteboard* b, const std::string& type) override
        {
            ++asked;
            b->setDataForType(encoded(4, 4, plat::ImageFileType::PNG), type);
        }
    };
    auto owner = plat::make<PNGOwner>();
    board->declareTypes({ plat::PNGPasteboardType }, owner);
    // Asking whether a picture can be made looks at the declared types alone, so the owner has not
    // been asked yet.
    EXPECT_TRUE(PlatformImage::canInitWithPasteboard(board));
    EXPECT_EQ(owner->asked, 0);
    auto image = PlatformImage::createWithPasteboard(board);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 4);
    // Making the image needs the data, which the owner supplies in a single request.
    EXPECT_EQ(owner->asked, 1);
}

} // namespace
