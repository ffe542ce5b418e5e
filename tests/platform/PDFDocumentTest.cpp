/*
 * Checks that PDF documents can be opened, measured and drawn. The input is either written into
 * memory by the library's own PDF context or put together by hand from page entries and drawing
 * operators. It is opened as a document, a page is fetched by number, and the page is rendered to
 * an image or drawn into a context, where helpers compare single pixels. The expected sizes and
 * positions follow from the page's boxes, rotation and scale. Broken input has to end in an error
 * or in something that can still be drawn.
 */
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/PDFContext.h"
#include "platform/graphics/PDFPage.h"
#include "tests/support/HandWrittenPDF.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace plat;
using testsupport::handWrittenPDF;

namespace {

// A PDF document drawn with our own PDF context: page 1 is 200 × 100 points with a red
// rectangle (10, 10, 50, 30); page 2 is 100 × 300 points, all blue.
Data twoPageDocument()
{
    // The consumer writes into this vector, so it is declared outside the block and moved only
    // once the context is gone.
    std::vector<uint8_t> bytes;
    {
        Rect first(0, 0, 200, 100);
        auto pdf = PDFContext::createWithConsumer(DataConsumer::createWithBuffer(&bytes), &first);
        pdf->beginPage(&first);
        pdf->setRGBFillColor(1, 0, 0, 1);
        pdf->fillRect(Rect(10, 10, 50, 30));
        pdf->endPage();
        Rect second(0, 0, 100, 300);
        pdf->beginPage(&second);
        pdf->setRGBFillColor(0, 0, 1, 1);
        pdf->fillRect(second);
        // The second page is still open at this point: close() is called with no endPage() before
        // it.
        pdf->close();
    }
    return Data(std::move(bytes));
}

// Colours are premultiplied by alpha, so half-transparent red is 128, 0, 0, 128.
struct Pixel {
    int r, g, b, a;
};

// The pixel at device (x, y) (y up) of an image in the native format.
Pixel pixelAt(const Image& image, size_t x, size_t y)
{
    std::vector<uint32_t> pixels = image.copyPremultipliedPixels();
    // Rows are stored from the top while y counts from the bottom: in an image 120 high, y = 35 is
    // row 84.
    uint32_t v = pixels[(image.height() - 1 - y) * image.width() + x];
    // Each word holds alpha in the top byte, then red, green and blue.
    return { int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF), int(v >> 24) };
}

// One step of difference per channel is allowed, for rounding.
void expectPixel(const Image& image, size_t x, size_t y, Pixel want, const char* what)
{
    Pixel p = pixelAt(image, x, y);
    EXPECT_NEAR(p.r, want.r, 1) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.g, want.g, 1) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.b, want.b, 1) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.a, want.a, 1) << what << " at " << x << "," << y;
}

void expectRect(const Rect& got, const Rect& want, const char* what)
{
    EXPECT_NEAR(got.origin.x, want.origin.x, 1e-9) << what;
    EXPECT_NEAR(got.origin.y, want.origin.y, 1e-9) << what;
    EXPECT_NEAR(got.size.width, want.size.width, 1e-9) << what;
    EXPECT_NEAR(got.size.height, want.size.height, 1e-9) << what;
}

constexpr Pixel kRed { 255, 0, 0, 255 }, kBlue { 0, 0, 255, 255 }, kClear { 0, 0, 0, 0 };

} // namespace

TEST(PDFDocument, ReopensOurOwnDocumentAndDrawsItsPages)
{
    Error error;
    auto document = PDFDocument::createWithData(twoPageDocument(), &error);
    ASSERT_TRUE(document) << error.description();
    EXPECT_EQ(document->numberOfPages(), 2u);
    // Pages count from 1, so 0 and 3 both lie outside a document of two.
    EXPECT_FALSE(document->page(0));
    EXPECT_FALSE(document->page(3));

    auto first = document->page(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pageNumber(), 1u);
    EXPECT_EQ(first->document(), document.get());
    EXPECT_EQ(first->rotationAngle(), 0);
    for (PDFBox box : { PDFBox::Media, PDFBox::Crop, PDFBox::Bleed, PDFBox::Trim, PDFBox::Art })
        expectRect(first->boxRect(box), Rect(0, 0, 200, 100), "every box is the media box");
    expectRect(document->page(2)->boxRect(PDFBox::Media), Rect(0, 0, 100, 300), "page 2");

    // Drawn in the page's own space, moved by the CTM.
    auto bitmap = BitmapContext::create(nullptr, 220, 120, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    // The rectangle moves from (10, 10) to (30, 30) and covers x 30 to 80 and y 30 to 60, which is
    // why 79 and 59 are red while 81 and 61 are clear.
    bitmap->translateCTM(20, 20);
    first->drawInContext(*bitmap);
    auto drawn = bitmap->createImage();
    expectPixel(*drawn, 35, 35, kRed, "inside the rectangle");
    expectPixel(*drawn, 79, 59, kRed, "last pixel of the rectangle");
    expectPixel(*drawn, 81, 35, kClear, "right of the rectangle");
    expectPixel(*drawn, 35, 61, kClear, "above the rectangle");
    expectPixel(*drawn, 10, 10, kClear, "outside the page");

    // Rendered at a scale.
    auto image = first->createImage(2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 400u);
    EXPECT_EQ(image->height(), 200u);
    // At scale 2 the rectangle covers x 20 to 120 and y 20 to 80; the points tested keep just
    // clear of its edges.
    expectPixel(*image, 21, 21, kRed, "scaled rectangle");
    expectPixel(*image, 118, 78, kRed, "scaled rectangle");
    expectPixel(*image, 122, 40, kClear, "right of the scaled rectangle");
    auto blue = document->page(2)->createImage(0.5);
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->width(), 50u);
    EXPECT_EQ(blue->height(), 150u);
    expectPixel(*blue, 25, 75, kBlue, "page 2");

    // No image comes back for a scale that is zero, negative or not a number, nor for one that
    // would make it 200,000 pixels wide.
    EXPECT_FALSE(first->createImage(0));
    EXPECT_FALSE(first->createImage(-1));
    EXPECT_FALSE(first->createImage(NAN));
    EXPECT_FALSE(first->createImage(1000)); // wider than Cairo allows
}

TEST(PDFDocument, DrawingHonoursTheGraphicsState)
{
    auto document = PDFDocument::createWithData(twoPageDocument());
    ASSERT_TRUE(document);
    auto page = document->page(1);

    // Alpha and clip apply to the page as one object.
    auto bitmap = BitmapContext::create(nullptr, 200, 100, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    // Half of 255 is 127.5, so red and alpha both come out near 128. The clip ends at x = 30,
    // between the two points tested.
    bitmap->setAlpha(0.5);
    bitmap->clipToRect(Rect(0, 0, 30, 100));
    page->drawInContext(*bitmap);
    auto image = bitmap->createImage();
    expectPixel(*image, 20, 20, { 128, 0, 0, 128 }, "half alpha");
    expectPixel(*image, 40, 20, kClear, "clipped away");

    // A converted layout (8-bit gray) gets the drawing written back into its memory.
    std::vector<uint8_t> gray(200 * 100, 255);
    // The context draws into gray's own memory, 200 bytes to a row. It starts out white, so that a
    // pixel the page leaves alone can be told from a drawn one.
    auto grayContext = BitmapContext::create(
        gray.data(), 200, 100, 8, 200, ColorSpace::deviceGray(), uint32_t(ImageAlphaInfo::None));
    ASSERT_TRUE(grayContext);
    page->drawInContext(*grayContext);
    // Device y = 20 is memory row 79. The red weight of 19595 out of 65536 gives 4996725 >> 16 =
    // 76.
    EXPECT_NEAR(gray[size_t(99 - 20) * 200 + 20], (19595 * 255) >> 16, 1) << "red as gray";
    EXPECT_EQ(gray[size_t(99 - 80) * 200 + 150], 255) << "untouched";

    // Into another PDF document, which shows the same page when read back.
    std::vector<uint8_t> copy;
    {
        Rect box(0, 0, 200, 100);
        auto pdf = PDFContext::createWithConsumer(DataConsumer::createWithBuffer(&copy), &box);
        pdf->beginPage();
        page->drawInContext(*pdf);
        // Closed before the buffer is moved, so that it holds the finished document.
        pdf->close();
    }
    auto reread = PDFDocument::createWithData(Data(std::move(copy)));
    ASSERT_TRUE(reread);
    auto again = reread->page(1)->createImage(1);
    expectPixel(*again, 35, 25, kRed, "copied page");
    expectPixel(*again, 100, 50, kClear, "copied page");
}

TEST(PDFDocument, ReadsBoxesAndRotationAndTurnsThePage)
{
    // Red in the lower-left quarter of a 200 × 100 media box, cropped by 10 on every side and
    // shown turned a quarter clockwise.
    Data bytes = handWrittenPDF("/MediaBox [0 0 200 100] /CropBox [10 10 190 90] /ArtBox [20 20 120 70] /Rotate 90",
        "1 0 0 rg 0 0 100 50 re f");
    Error error;
    auto document = PDFDocument::createWithData(bytes, &error);
    ASSERT_TRUE(document) << error.description();
    auto page = document->page(1);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rotationAngle(), 90);
    expectRect(page->boxRect(PDFBox::Media), Rect(0, 0, 200, 100), "media");
    // The file gives a box as two corners, while boxRect returns origin and size: 10 10 190 90
    // becomes 180 × 80 at (10, 10).
    expectRect(page->boxRect(PDFBox::Crop), Rect(10, 10, 180, 80), "crop");
    expectRect(page->boxRect(PDFBox::Art), Rect(20, 20, 100, 50), "art");
    expectRect(page->boxRect(PDFBox::Trim), Rect(10, 10, 180, 80), "trim defaults to the crop box");

    // Turned clockwise: the page's bottom edge is now on the left, its left edge at the top.
    auto image = page->createImage(1);
    ASSERT_TRUE(image);
    // The crop box sets the size, and the quarter turn swaps its sides: 180 × 80 becomes 80 × 180.
    EXPECT_EQ(image->width(), 80u);
    EXPECT_EQ(image->height(), 180u);
    // A page point (x, y) lands at (y - 10, 190 - x), so the visible red covers x 0 to 40 and y 90
    // to 180 of the image.
    expectPixel(*image, 20, 150, kRed, "turned red quarter");
    expectPixel(*image, 60, 150, kClear, "right of it");
    expectPixel(*image, 20, 40, kClear, "below it");

    // Drawing transforms: the art box (turned: 50 × 100) into rectangles.
    struct Case {
        Rect rect;
        // Degrees added to the page's own 90, so 90 here makes 180 in all.
        int rotate;
        // When false, the two sides are scaled separately and the page may be distorted.
        bool preserve;
        AffineTransform want;
    } cases[] = {
        // Exactly its size: the page's lower-left art corner lands at the top left.
        { Rect(0, 0, 50, 100), 0, false, { 0, -1, 1, 0, -20, 120 } },
        // Larger rectangles never scale up: centred.
        { Rect(0, 0, 500, 1000), 0, true, { 0, -1, 1, 0, 205, 570 } },
        // Smaller: scaled down, by the tighter side when keeping the aspect ratio.
        { Rect(0, 0, 25, 100), 0, true, { 0, -0.5, 0.5, 0, -10, 85 } },
        { Rect(0, 0, 25, 100), 0, false, { 0, -1, 0.5, 0, -10, 120 } },
        // Another quarter turn: upside down overall.
        { Rect(0, 0, 100, 50), 90, false, { -1, 0, 0, -1, 120, 70 } },
    };
    // A transform takes (x, y) to (a·x + c·y + tx, b·x + d·y + ty). In the first case the art
    // corner (20, 20) goes to (20 - 20, -20 + 120) = (0, 100). In the second the art centre (70,
    // 45) goes to (250, 500), the middle of 500 × 1000. In the third the scale is the smaller of
    // 25 / 50 and 100 / 100, which is 0.5.
    for (const auto& c : cases) {
        AffineTransform t = page->drawingTransform(PDFBox::Art, c.rect, c.rotate, c.preserve);
        EXPECT_NEAR(t.a, c.want.a, 1e-9);
        EXPECT_NEAR(t.b, c.want.b, 1e-9);
        EXPECT_NEAR(t.c, c.want.c, 1e-9);
        EXPECT_NEAR(t.d, c.want.d, 1e-9);
        EXPECT_NEAR(t.tx, c.want.tx, 1e-9) << c.rect.size.width << " rotate " << c.rotate;
        EXPECT_NEAR(t.ty, c.want.ty, 1e-9) << c.rect.size.width << " rotate " << c.rotate;
    }

    // Drawn through the drawing transform of the crop box, the page looks as rendered.
    auto bitmap = BitmapContext::create(nullptr, 80, 180, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    // The rectangle has the size of the turned crop box, so the scale is 1 and the pixels can be
    // compared one for one.
    bitmap->concatCTM(page->drawingTransform(PDFBox::Crop, Rect(0, 0, 80, 180), 0, true));
    page->drawInContext(*bitmap);
    auto drawn = bitmap->createImage();
    // The last two points lie on either side of the red area's corner at (40, 90), where a small
    // shift would show.
    for (auto [x, y] : { std::pair { 20, 150 }, { 60, 150 }, { 20, 40 }, { 39, 91 }, { 41, 89 } }) {
        Pixel a = pixelAt(*drawn, size_t(x), size_t(y)), b = pixelAt(*image, size_t(x), size_t(y));
        EXPECT_EQ(a.r, b.r) << x << "," << y;
        EXPECT_EQ(a.a, b.a) << x << "," << y;
    }
}

TEST(PDFDocument, EveryRotationPutsTheSameCornerInPlace)
{
    // A mark in the page's top-left corner (of 100 × 50), for each rotation: where a viewer
    // shows it.
    struct Case {
        int rotate;
        size_t width, height, x, y; // where the mark is (y up)
    } cases[] = {
        { 0, 100, 50, 5, 45 },
        { 90, 50, 100, 45, 95 },
        { 180, 100, 50, 95, 5 },
        { 270, 50, 100, 5, 5 },
        { -90, 50, 100, 5, 5 },
    };
    // The mark covers x 0 to 10 and y 40 to 50 of the page, with its middle at (5, 45). A turn of
    // 90 takes (x, y) to (y, 100 - x), here (45, 95), and -90 must give the same as 270.
    for (const auto& c : cases) {
        auto document = PDFDocument::createWithData(
            handWrittenPDF("/MediaBox [0 0 100 50] /Rotate " + std::to_string(c.rotate), "0 0 1 rg 0 40 10 10 re f"));
        ASSERT_TRUE(document) << c.rotate;
        auto image = document->page(1)->createImage(1);
        ASSERT_TRUE(image) << c.rotate;
        EXPECT_EQ(image->width(), c.width) << c.rotate;
        EXPECT_EQ(image->height(), c.height) << c.rotate;
        expectPixel(*image, c.x, c.y, kBlue, ("rotation " + std::to_string(c.rotate)).c_str());
        // The middle must stay clear, so an image filled with blue would not pass.
        expectPixel(*image, c.width / 2, c.height / 2, kClear, ("rotation " + std::to_string(c.rotate)).c_str());
    }
}

TEST(PDFDocument, BadInputIsAnErrorNeverACrash)
{
    struct Case {
        const char* what;
        Data bytes;
    } cases[] = {
        { "empty", Data() },
        { "not a PDF", Data(std::string_view("\x89PNG\r\n\x1a\n rest of a picture")) },
        { "header only", Data(std::string_view("%PDF-1.4\n")) },
        { "garbage after the header", Data(std::string_view("%PDF-1.7\n1 0 obj << /Type /Foo >> garbage")) },
    };
    // Each input must fail in the same way: no document, the code for a corrupt file and a
    // description that mentions PDF.
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(PDFDocument::createWithData(c.bytes, &error)) << c.what;
        EXPECT_EQ(error.domain, CocoaErrorDomain) << c.what;
        EXPECT_EQ(error.code, FileReadCorruptFileError) << c.what;
        EXPECT_NE(error.description().find("PDF"), std::string::npos) << c.what << ": " << error.description();
    }

    // Cut short anywhere: Poppler may rebuild what is left or refuse it; whatever it answers can
    // be drawn.
    Data whole = twoPageDocument();
    // The last cut takes only the final 20 bytes, but a PDF file ends with the pointer to its
    // cross-reference table.
    for (size_t cut : { whole.size() / 4, whole.size() / 2, whole.size() - 20 }) {
        Error error;
        auto document = PDFDocument::createWithData(Data(whole.bytes(), cut), &error);
        if (!document) {
            EXPECT_EQ(error.code, FileReadCorruptFileError) << cut;
            continue;
        }
        // The images are not looked at; it is enough that each call returns.
        for (size_t n = 1; n <= document->numberOfPages(); ++n)
            if (auto page = document->page(n)) page->createImage(0.25);
    }

    Error error;
    // A missing file has its own code, apart from the one for unreadable content.
    EXPECT_FALSE(PDFDocument::createWithFile("/nonexistent/folder/file.pdf", &error));
    EXPECT_EQ(error.code, FileNoSuchFileError);
    EXPECT_FALSE(PDFDocument::createWithProvider(nullptr, &error));
}

TEST(PDFDocument, PagesWithAbsurdBoxesAreRefused)
{
    // Poppler reads a number of 40 digits as 1e39 and one of 400 as infinity.
    std::string huge = "1" + std::string(39, '0'), endless = "1" + std::string(400, '0');
    struct Case {
        std::string entries;
        // Whether page 1 is refused; the document itself must open in either case.
        bool refused;
    } cases[] = {
        { "/MediaBox [0 0 " + huge + " 100]", true },
        { "/MediaBox [0 0 " + endless + " 100]", true },
        { "/MediaBox [-" + huge + " 0 100 100]", true },
        { "/MediaBox [0 0 100 100] /ArtBox [0 0 " + huge + " 50]", false }, // cut to the media box
        { "/MediaBox [0 0 16777217 100]", true },
        { "/MediaBox [-16777216 0 16777216 100]", false },
    };
    // The limit applies to the coordinates and not to the width: -16777216 and 16777216 (2^24)
    // pass together, although the box is then 33554432 wide, while 16777217 is refused.
    for (const Case& c : cases) {
        auto document = PDFDocument::createWithData(handWrittenPDF(c.entries, ""));
        ASSERT_TRUE(document) << c.entries;
        Error error;
        auto page = document->page(1, &error);
        EXPECT_EQ(!page, c.refused) << c.entries;
        if (!c.refused) continue;
        EXPECT_EQ(error.domain, CocoaErrorDomain);
        EXPECT_EQ(error.code, FileReadCorruptFileError);
        EXPECT_NE(error.description().find("page box"), std::string::npos) << error.description();
    }
}

TEST(PDFDocument, APageKeepsItsDocument)
{
    Ref<PDFPage> page;
    {
        // The provider is a temporary and the document reference ends with the block, so
        // afterwards the page has to keep the document alive.
        auto document = PDFDocument::createWithProvider(DataProvider::createWithData(twoPageDocument()).get());
        ASSERT_TRUE(document);
        page = document->page(2);
    }
    ASSERT_TRUE(page);
    EXPECT_EQ(page->document()->numberOfPages(), 2u);
    // 100 × 300 points at 0.1 make 10 × 30 pixels, so (5, 15) is the middle.
    auto image = page->createImage(0.1);
    ASSERT_TRUE(image);
    expectPixel(*image, 5, 15, kBlue, "page of a released document");
    EXPECT_TRUE(PDFDocument::hasPDFHeader(page->document()->data()));
}

TEST(PDFDocument, PagesOfOneDocumentDrawFromSeveralThreads)
{
    auto document = PDFDocument::createWithData(twoPageDocument());
    ASSERT_TRUE(document);
    // Drawn before the threads start, these are the pictures that the parallel draws have to
    // match.
    std::vector<uint32_t> want[2] = { document->page(1)->createImage(0.5)->copyPremultipliedPixels(),
        document->page(2)->createImage(0.5)->copyPremultipliedPixels() };
    std::vector<std::thread> threads;
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                // Alternates between the pages, with neighbouring threads out of step: thread 0
                // starts with page 1 and thread 1 with page 2.
                size_t n = size_t((t + i) % 2 + 1);
                auto image = document->page(n)->createImage(0.5);
                // The threads only count; the check itself is made after they have ended.
                if (!image || image->copyPremultipliedPixels() != want[n - 1]) ++mismatches;
            }
        });
    // The threads use this test's locals by reference, so they must end before those go away and
    // before the count is read.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
