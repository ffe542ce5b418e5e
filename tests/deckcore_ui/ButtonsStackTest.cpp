// The buttons card (tests/support/ButtonsScene.h) saved, reopened in a new process and written by
// render_cards with the toolkit running, one button pressed and one highlighted by special access,
// equals the card drawn straight, region by region: the controls' rectangles within 1 per channel,
// the titles by the glyph agreement (PixelAgreement.h), everything else within 2.
//
// Runs under Xvfb as the other window tests; render_cards inherits the test's environment, so both
// drawings of the widgets take the same theme (GTK's own Adwaita unless GTK_THEME says otherwise).
// On a mismatch both pictures stay in a folder the failure names.
#include "../deckcore/DocumentTestSupport.h"
#include "platform/foundation/Task.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/ButtonsScene.h"
#include "tests/support/CardRendering.h"
#include "tests/support/PixelAgreement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace buttonscene;

// Taken before any test points TMPDIR into its own folder, which goes with the test.
const fs::path kPicturesFolderBase = fs::temp_directory_path();

// The card's pixels in [x0, x1) × [y0, y1), 4 bytes each, rows from the top.
std::vector<uint8_t> pixelsIn(plat::BitmapContext& bitmap, const plat::Rect& rect)
{
    const size_t x0 = size_t(std::max(0.0, std::floor(rect.origin.x)));
    const size_t y0 = size_t(std::max(0.0, std::floor(rect.origin.y)));
    const size_t x1 = std::min(bitmap.width(), size_t(std::ceil(rect.origin.x + rect.size.width)));
    const size_t y1 = std::min(bitmap.height(), size_t(std::ceil(rect.origin.y + rect.size.height)));
    std::vector<uint8_t> out;
    const auto* data = static_cast<const uint8_t*>(bitmap.data());
    for (size_t y = y0; y < y1; ++y)
        out.insert(out.end(), data + y * bitmap.bytesPerRow() + x0 * 4, data + y * bitmap.bytesPerRow() + x1 * 4);
    return out;
}

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

plat::Ref<plat::BitmapContext> pictureOfFile(const fs::path& path)
{
    plat::Ref<plat::Image> image = plat::Image::createWithFile(path.string());
    if (!image) return nullptr;
    auto bitmap = testsupport::flippedCardBitmap({ double(image->width()), double(image->height()) });
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect({ 0, 0, double(image->width()), double(image->height()) });
    bitmap->saveGState();
    bitmap->concatCTM({ 1, 0, 0, -1, 0, double(image->height()) });
    bitmap->drawImage({ 0, 0, double(image->width()), double(image->height()) }, *image);
    bitmap->restoreGState();
    return bitmap;
}

// Runs render_cards with `arguments`; true when it exits 0.
bool renderCards(const std::vector<std::string>& arguments)
{
    plat::Error error;
    auto task = plat::make<plat::Task>();
    task->setExecutablePath(QUOR_RENDER_CARDS);
    task->setArguments(arguments);
    task->setStandardStreamsToNull();
    if (!task->launch(&error)) return false;
    task->waitUntilExit();
    return task->terminationStatus() == 0;
}

class ButtonsStack : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startToolkit()) << "no display";
        DocumentTestBase::SetUp();
    }

    void keepPictures(plat::BitmapContext* drawn, plat::BitmapContext* expected, const std::string& why)
    {
        std::string pattern = (kPicturesFolderBase / "quor-buttons-XXXXXX").string();
        const bool kept = ::mkdtemp(pattern.data()) != nullptr;
        if (kept) {
            EXPECT_TRUE(testsupport::writePNG(drawn, fs::path(pattern) / "render-cards.png"));
            EXPECT_TRUE(testsupport::writePNG(expected, fs::path(pattern) / "reference.png"));
        }
        ADD_FAILURE() << why << "; pictures in " << (kept ? pattern : "(none)");
    }
};

} // namespace

TEST_F(ButtonsStack, TheReopenedCardDrawsAsTheStraightDrawingRegionByRegion)
{
    const fs::path path = folder.path / "Buttons.kxstack";
    {
        plat::AutoreleasePool pool;
        auto document = documenttest::makeDocument<KXDocumentStoring>();
        buildButtonsStack(document->stack());
        plat::Error error;
        ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        document->close();
    }
    const fs::path out = folder.path / "Cards";
    ASSERT_TRUE(
        renderCards({ path.string(), out.string(), "--widgets", "--press", kPressedName, "--special", kSpecialName }));
    plat::Ref<plat::BitmapContext> drawn = pictureOfFile(out / "0.png");
    plat::Ref<plat::BitmapContext> expected = ButtonsReference().drawCard();
    ASSERT_TRUE(drawn && expected);
    ASSERT_EQ(drawn->width(), size_t(kCardWidth));
    ASSERT_EQ(drawn->height(), size_t(kCardHeight));

    std::vector<std::string> failures;
    // Controls: within 1.
    for (const plat::Rect& rect : controlRegions()) {
        const int difference = largestDifference(pixelsIn(*drawn, rect), pixelsIn(*expected, rect));
        if (difference > 1)
            failures.push_back("control at (" + std::to_string(rect.origin.x) + ", " + std::to_string(rect.origin.y)
                + ") differs by " + std::to_string(difference));
    }
    // Titles: as two rasterizers of the same glyphs agree.
    for (const plat::Rect& rect : titleRegions()) {
        const auto ours = pixelsIn(*drawn, rect), theirs = pixelsIn(*expected, rect);
        const quortest::PixelAgreement agreement = quortest::comparePixels(ours, theirs, 0xffffffff);
        // The face shows behind the glyphs: compared by the face's largest difference as well.
        if (!agreement.agrees && largestDifference(ours, theirs) > 2)
            failures.push_back("title at (" + std::to_string(rect.origin.x) + ", " + std::to_string(rect.origin.y)
                + "): " + agreement.describe());
    }
    // The rest of the card, outside the regions above: within 2.
    std::vector<plat::Rect> compared = controlRegions();
    for (const plat::Rect& rect : titleRegions()) compared.push_back(rect);
    int rest = 0;
    const auto* a = static_cast<const uint8_t*>(drawn->data());
    const auto* b = static_cast<const uint8_t*>(expected->data());
    for (size_t y = 0; y < drawn->height(); ++y)
        for (size_t x = 0; x < drawn->width(); ++x) {
            const plat::Point centre { x + 0.5, y + 0.5 };
            if (std::any_of(compared.begin(), compared.end(),
                    [&](const plat::Rect& r) { return plat::rectContainsPoint(r, centre); }))
                continue;
            for (size_t c = 0; c < 4; ++c) {
                const size_t at = y * drawn->bytesPerRow() + x * 4 + c;
                rest = std::max(rest, std::abs(int(a[at]) - int(b[at])));
            }
        }
    if (rest > 2) failures.push_back("faces and shapes differ by " + std::to_string(rest));
    if (!failures.empty()) {
        std::string why;
        for (const std::string& failure : failures) why += failure + "\n";
        keepPictures(drawn.get(), expected.get(), why);
    }
}
