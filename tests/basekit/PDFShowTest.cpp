/*
 * Exercises two uses of a PDF document: writing it or one of its pages to a temporary PDF file
 * that is handed to an opener, and using a page as the cell of a pattern colour. Both tests start
 * from the same two-page document built in memory. The fixture redirects the temporary folder and
 * the opener for the length of a test, so shown files are collected as paths, reread and compared
 * with the source pages. The pattern test paints into a bitmap, probes single pixels and watches
 * the document's retain count to see who holds it.
 */
#include "basekit/graphics/CFETemporaryFileURL.h"
#include "basekit/graphics/CGEColor.h"
#include "basekit/graphics/CGEPDFDocument.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/PDFContext.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace {

// Page 1: 200 × 100 points with a red rectangle (10, 10, 50, 30); page 2: (50, 50, 100, 300),
// blue in its lower half.
Ref<PDFDocument> makeDocument()
{
    std::vector<uint8_t> bytes;
    {
        Rect first(0, 0, 200, 100), second(50, 50, 100, 300);
        // The context writes into `bytes` through the consumer, so it is closed and leaves its
        // scope before the vector is moved into the document.
        auto pdf = PDFContext::createWithConsumer(DataConsumer::createWithBuffer(&bytes), &first);
        pdf->beginPage(&first);
        pdf->setRGBFillColor(1, 0, 0, 1);
        pdf->fillRect(Rect(10, 10, 50, 30));
        pdf->beginPage(&second);
        pdf->setRGBFillColor(0, 0, 1, 1);
        // The box starts at y = 50 and is 300 high, so its lower half ends at y = 200.
        pdf->fillRect(Rect(50, 50, 100, 150));
        pdf->close();
    }
    return PDFDocument::createWithData(Data(std::move(bytes)));
}

// Red, green, blue and alpha of device pixel (x, y) (y up) of a native bitmap.
std::array<int, 4> pixel(const BitmapContext& bitmap, size_t x, size_t y)
{
    // Rows are stored from the top down while y counts up: in a bitmap 50 high, y = 0 reads row
    // 49. The step is bytesPerRow, since a row may be longer than its pixels.
    const auto* row = static_cast<const uint8_t*>(bitmap.data()) + (bitmap.height() - 1 - y) * bitmap.bytesPerRow();
    uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
    // Alpha is the top byte of the 32-bit word, followed by red, green and blue: 0xFFFF0000 gives
    // { 255, 0, 0, 255 }.
    return { int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF), int(v >> 24) };
}

constexpr std::array<int, 4> kRed { 255, 0, 0, 255 }, kClear { 0, 0, 0, 0 };

// Debugging displays write into a private temporary folder and are recorded, not opened.
class PDFShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so from here on folder_ names the real
        // folder.
        ASSERT_TRUE(mkdtemp(folder_));
        // The value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        setenv("TMPDIR", folder_, 1);
        // The handler captures this fixture, so it must be taken out again before the fixture is
        // destroyed.
        previous_
            = CFESetOpenWithDefaultApplicationHandler([this](const std::string& path) { opened_.push_back(path); });
    }
    void TearDown() override
    {
        CFESetOpenWithDefaultApplicationHandler(previous_);
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        // Only files that reached the handler are deleted. One that was written but never handed
        // over stays, and rmdir then fails because the folder is not empty.
        for (const auto& path : opened_) unlink(path.c_str());
        EXPECT_EQ(rmdir(folder_), 0) << "files were left behind";
    }

    char folder_[64] = "/tmp/pdfshow-XXXXXX";
    // Stays without a value when TMPDIR was not set, which TearDown must tell apart from a TMPDIR
    // set to an empty string.
    std::optional<std::string> saved_;
    CFEOpenHandler previous_;
    std::vector<std::string> opened_;
};

} // namespace

TEST_F(PDFShow, DocumentAndPageAreWrittenAsPDFFilesWithTheirMediaBoxes)
{
    auto document = makeDocument();
    ASSERT_TRUE(document);
    CGEPDFDocumentShow(document.get());
    auto page = document->page(2);
    CGEPDFPageShow(page.get());
    CGEPDFPageShowAs(page.get(), "second/page", nullptr);
    CGEPDFDocumentShow(nullptr);
    CGEPDFPageShow(nullptr);
    // The two calls with null add nothing to the three real ones. The check is fatal because the
    // lines below index all three entries.
    ASSERT_EQ(opened_.size(), 3u);

    EXPECT_EQ(opened_[0].rfind(std::string(folder_) + "/", 0), 0u);
    EXPECT_NE(opened_[0].find("CGPDFDocumentRef"), std::string::npos) << opened_[0];
    EXPECT_NE(opened_[1].find("CGPDFPageRef"), std::string::npos) << opened_[1];
    // The slash of the given name has become an underscore, so the name cannot point into a
    // subfolder.
    EXPECT_NE(opened_[2].find("second_page"), std::string::npos) << opened_[2];
    for (const auto& path : opened_) {
        EXPECT_EQ(path.substr(path.size() - 4), ".pdf");
        struct stat info { };
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    // The whole document: both pages, each with its media box, drawing as before.
    Error error;
    auto shown = PDFDocument::createWithFile(opened_[0], &error);
    ASSERT_TRUE(shown) << error.description();
    ASSERT_EQ(shown->numberOfPages(), 2u);
    EXPECT_EQ(shown->page(1)->boxRect(PDFBox::Media), Rect(0, 0, 200, 100));
    // Only the size is compared: this page's box starts at (50, 50) in the source, and the origin
    // is left open here.
    EXPECT_EQ(shown->page(2)->boxRect(PDFBox::Media).size, Size(100, 300));
    EXPECT_EQ(shown->page(1)->createImage(1)->copyPremultipliedPixels(),
        document->page(1)->createImage(1)->copyPremultipliedPixels());
    EXPECT_EQ(
        shown->page(2)->createImage(1)->copyPremultipliedPixels(), page->createImage(1)->copyPremultipliedPixels());

    // One page: the page alone, its box moved nowhere (the blue half stays the lower half).
    for (size_t i : { 1u, 2u }) {
        // Entries 1 and 2 both come from page 2, shown once under the default name and once under
        // a given one.
        auto single = PDFDocument::createWithFile(opened_[i]);
        ASSERT_TRUE(single);
        ASSERT_EQ(single->numberOfPages(), 1u);
        EXPECT_EQ(single->page(1)->boxRect(PDFBox::Media).size, Size(100, 300));
        EXPECT_EQ(single->page(1)->createImage(1)->copyPremultipliedPixels(),
            page->createImage(1)->copyPremultipliedPixels());
    }
}

TEST(PDFPagePattern, DrawsTheStretchedPageIntoEveryCell)
{
    auto document = makeDocument();
    ASSERT_TRUE(document);
    // The baseline for every later count: a failed creation must return to it at once, a colour
    // only after its release.
    const uint32_t references = document->retainCount();
    const double alpha[] = { 1 };

    // No such page: nothing made, the document left as it was.
    for (size_t pageNumber : { 0u, 3u }) {
        // Pages count from 1, so 0 and 3 lie just outside the two that exist.
        EXPECT_EQ(CGEColorCreateUserPatternWithPDFPageCell(document.get(), pageNumber, false, false,
                      PatternTiling::NoDistortion, nullptr, alpha, 50, 25, Rect(0, 0, 50, 25)),
            nullptr);
        EXPECT_EQ(document->retainCount(), references);
    }
    EXPECT_EQ(CGEColorCreateUserPatternWithPDFPageCell(
                  nullptr, 1, false, false, PatternTiling::NoDistortion, nullptr, alpha, 50, 25, Rect(0, 0, 50, 25)),
        nullptr);

    // The 200 × 100 page in cells of 50 × 25: its red (10, 10, 50, 30) becomes
    // (2.5, 2.5, 12.5, 7.5) of each cell, mirrored inside the cell when flipped.
    struct Case {
        // A flip measures the same margin from the opposite side: 50 - 2.5 - 12.5 = 35 across and
        // 25 - 2.5 - 7.5 = 15 up.
        bool flipH, flipV;
        double x0, y0; // the red rectangle's corner within a cell
    } cases[] = {
        { false, false, 2.5, 2.5 },
        { true, false, 35, 2.5 },
        { false, true, 2.5, 15 },
        { true, true, 35, 15 },
    };
    for (const auto& c : cases) {
        CGEColorRef color = CGEColorCreateUserPatternWithPDFPageCell(document.get(), 1, c.flipH, c.flipV,
            PatternTiling::NoDistortion, nullptr, alpha, 50, 25, Rect(0, 0, 50, 25));
        ASSERT_NE(color, nullptr);
        // The colour keeps the document alive for as long as it may have to draw the page.
        EXPECT_GT(document->retainCount(), references);
        // 100 × 50 pixels hold two by two cells, so repetition is tested in both directions.
        auto bitmap = BitmapContext::create(nullptr, 100, 50, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        bitmap->addRect(Rect(0, 0, 100, 50));
        CGEContextFillPathWithColor(bitmap.get(), nullptr, Rect(0, 0, 100, 50), color);
        for (double cx : { 0.0, 50.0 })
            for (double cy : { 0.0, 25.0 }) {
                std::string where = std::to_string(c.flipH) + std::to_string(c.flipV) + " cell "
                    + std::to_string(int(cx)) + "," + std::to_string(int(cy));
                // The probes keep clear of the rectangle's blurred edges. Unflipped in the first
                // cell, (8, 5) lies inside 2.5 to 15 by 2.5 to 10, while x = 16 and y = 11 are
                // just past it. With both flips the farthest probes are x = 49 and y = 24, still
                // within the cell.
                EXPECT_EQ(pixel(*bitmap, size_t(cx + c.x0 + 6), size_t(cy + c.y0 + 3)), kRed) << where;
                EXPECT_EQ(pixel(*bitmap, size_t(cx + c.x0 + 14), size_t(cy + c.y0 + 3)), kClear) << where;
                EXPECT_EQ(pixel(*bitmap, size_t(cx + c.x0 + 6), size_t(cy + c.y0 + 9)), kClear) << where;
            }
        // The bitmap goes before the colour, so nothing it might still hold can affect the count
        // below.
        bitmap.reset();
        CGEColorRelease(color);
        EXPECT_EQ(document->retainCount(), references) << "the pattern gave the document back";
    }
}
