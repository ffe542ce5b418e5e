// Whole SVG files into one bezier path: the shapes inside the "svg" element, whatever the file's
// encoding or entities, drawn as librsvg draws the same document; what lies outside "svg", or
// after a nested one, is left out; files that do not parse give no path and are not read twice.
#include "deckcore/pictures/KXSVGLoader.h"
#include "deckcore/pictures/KXSVGRepRecorder.h"
#include "deckcore/util/geometry/KXAffineTransform.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "tests/support/HostileXML.h"
#include "tests/support/TemporaryFolder.h"

#include <cairo.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>
#include <string>
#include <vector>

using plat::Value;
namespace fs = std::filesystem;

namespace {

// Width and height of the test documents, of librsvg's viewport and of our bitmap. All three have
// to agree, because the two coverages are compared index by index.
constexpr int kCanvas = 200;

// Binary mode keeps the bytes as given, which the UTF-16 and malformed files depend on. The stream
// is a temporary that closes at the end of its statement, so the file is complete when the path is
// returned. An earlier file of the same name is overwritten.
std::string write(const fs::path& folder, const std::string& name, const std::string& bytes)
{
    fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// librsvg draws only elements in the SVG namespace, so the reference needs the xmlns. The fixed
// size makes one SVG unit one pixel of the canvas.
std::string svgDocument(const std::string& shapes)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kCanvas) + "\" height=\""
        + std::to_string(kCanvas) + "\">" + shapes + "</svg>";
}

// Two small squares in opposite corners that fix the shapes' bounds, onto which the loaded path
// is moved back. (librsvg's logical bounds cannot serve: for a turned shape they are a box
// around the turned box of the shape, larger than the shape.)
const std::string kCorners = "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\"/>"
                             "<rect x=\"197\" y=\"197\" width=\"2\" height=\"2\"/>";
// The squares cover 1 to 3 and 197 to 199 in both directions, so together they start at 1 and
// measure 198.
const plat::Rect kCornersBounds { { 1, 1 }, { 198, 198 } };

// Writes the mark FF FE, then each character as its byte followed by a zero: "<" becomes 3C 00.
// This holds for ASCII input only. The string is built from a list because a C string would end at
// the zero.
std::string utf16LittleEndianWithMark(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string { c, '\0' };
    return out;
}

// librsvg's drawing of a document (UTF-8 text), as coverage rows top first; empty when librsvg
// refused the document.
std::vector<uint8_t> librsvgCoverage(const std::string& document)
{
    std::vector<uint8_t> out;
    GError* error = nullptr;
    RsvgHandle* handle
        = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()), gsize(document.size()), &error);
    if (!handle) {
        g_clear_error(&error);
        return out;
    }
    // The same size as the document, so librsvg neither scales nor moves the drawing.
    RsvgRectangle viewport { 0, 0, double(kCanvas), double(kCanvas) };
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCanvas, kCanvas);
    cairo_t* cr = cairo_create(surface);
    if (rsvg_handle_render_document(handle, cr, &viewport, &error)) {
        // Cairo wants pending drawing flushed before the pixels are read directly. When rendering
        // fails, this block is skipped and the result stays empty, which the caller's size check
        // notices.
        cairo_surface_flush(surface);
        const uint8_t* rows = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        // A pixel of this format is a 32-bit number in native byte order with alpha in the top 8
        // bits, so the shift by 24 gives the coverage. Rows are found by the stride, which may be
        // larger than the width.
        for (int y = 0; y < kCanvas; ++y)
            for (int x = 0; x < kCanvas; ++x)
                out.push_back(uint8_t(reinterpret_cast<const uint32_t*>(rows + y * stride)[x] >> 24));
    }
    // Frees the error of a failed rendering and does nothing when there is none.
    g_clear_error(&error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return out;
}

// The loaded path flipped back within its bounds (into SVG's y-down space), moved onto `bounds`
// and filled black in a y-down canvas.
std::vector<uint8_t> ourCoverage(const plat::BezierPath& loaded, const plat::Rect& bounds)
{
    // Works on a copy, because the path belongs to the loader and the steps below change it.
    auto path = plat::staticCast<plat::BezierPath>(loaded.copyObject());
    path->transformUsingAffineTransform(KXAffineTransform::quorYFlipInRect(path->bounds())->quorCGAffineTransform());
    // Measured after the flip, so the translation below brings the corner squares exactly onto the
    // given bounds.
    plat::Rect own = path->bounds();
    path->transformUsingAffineTransform(
        plat::transformMakeTranslation(bounds.origin.x - own.origin.x, bounds.origin.y - own.origin.y));
    auto context = plat::BitmapContext::create(
        nullptr, kCanvas, kCanvas, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    // Together with the scaling this maps y to 200 - y, so y = 0 falls on the top row, as in SVG.
    context->translateCTM(0, kCanvas);
    context->scaleCTM(1, -1);
    context->setRGBFillColor(0, 0, 0, 1);
    context->addPath(*quorCGPath(*path));
    context->fillPath();
    std::vector<uint8_t> coverage;
    // Read in the same way and order as librsvg's surface, alpha from the top byte and top row
    // first, so equal indexes mean the same pixel.
    auto* rows = static_cast<const uint8_t*>(context->data());
    for (int y = 0; y < kCanvas; ++y)
        for (int x = 0; x < kCanvas; ++x)
            coverage.push_back(uint8_t(reinterpret_cast<const uint32_t*>(rows + y * context->bytesPerRow())[x] >> 24));
    return coverage;
}

// Pixels whose coverage differs by more than a quarter, and pixels covered at all.
int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Each comparison adds 1 when the two coverages are more than 64 of 255 apart, which lets
    // small differences in edge smoothing pass. Only the length both have is compared, so the
    // caller has to check the size itself.
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += std::abs(int(a[i]) - int(b[i])) > 64;
    return n;
}

int coveredPixels(const std::vector<uint8_t>& coverage)
{
    // Counts the pixels that are more than half covered, so faint edge pixels are left out.
    int n = 0;
    for (uint8_t c : coverage) n += c > 128;
    return n;
}

// Builds one recorded element as the recorder gives it, a dictionary with the element's name as
// its only key and its attributes as the value, so the two can be compared directly.
Value shape(const char* name, plat::Dictionary attributes) { return Value::dict({ { name, Value(attributes) } }); }

// Shapes apart from one another (one path fills them all under one winding rule, where SVG fills
// each on its own), each with a transform list.
const std::string kShapes = kCorners
    + "<rect x=\"10\" y=\"10\" width=\"50\" height=\"30\" transform=\"rotate(20 35 25)\"/>"
      "<circle cx=\"140\" cy=\"40\" r=\"25\" transform=\"translate(10,5) scale(1 0.8)\"/>"
      "<ellipse cx=\"40\" cy=\"120\" rx=\"25\" ry=\"15\" transform=\"skewX(15)\"/>"
      "<polygon points=\"110,100 180,110 150,170\" transform=\"matrix(0.9 0.1 -0.1 0.9 10 0)\"/>"
      "<path d=\"M20 160 h40 q20 0 20 20 v15 h-60z\" transform=\"translate(0 -5) rotate(-3)\"/>";

// Each case gives our loader a file in some special form, and librsvg the same drawing as plain
// UTF-8 without entities. A difference in the pixels therefore comes from reading the file or from
// building the path.
TEST(SVGLoader, FilesDrawAsLibrsvgDrawsThem)
{
    testsupport::TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // Used both as the text of the entity and written out in the reference, so the two documents
    // cannot drift apart.
    const std::string entityShape = "M 100 150 L 190 150 L 145 195 Z";
    struct Case {
        const char* name;
        std::string file; // the bytes our loader reads
        std::string reference; // the same document for librsvg, in UTF-8 without entities
    } cases[] = {
        { "shapes with transforms", svgDocument(kShapes), svgDocument(kShapes) },
        { "an internal entity in an attribute",
            "<!DOCTYPE svg [<!ENTITY triangle \"" + entityShape + "\"><!ENTITY turn \"rotate(10 150 170)\">]>"
                + svgDocument(kCorners
                    + "<path d=\"&triangle;\" transform=\"&turn;\"/><rect x=\"10\" y=\"10\" width=\"40\" "
                      "height=\"40\"/>"),
            svgDocument(kCorners + "<path d=\"" + entityShape
                + "\" transform=\"rotate(10 150 170)\"/><rect x=\"10\" y=\"10\" width=\"40\" height=\"40\"/>") },
        { "UTF-16 with a byte-order mark", utf16LittleEndianWithMark(svgDocument(kShapes)), svgDocument(kShapes) },
        { "Latin-1 by its declaration",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                + svgDocument(
                    kCorners + "<title>caf\xE9</title><circle cx=\"100\" cy=\"100\" r=\"60\" id=\"\xE9t\xE9\"/>"),
            svgDocument(kCorners + "<title>caf\xC3\xA9</title><circle cx=\"100\" cy=\"100\" r=\"60\"/>") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> reference = librsvgCoverage(c.reference);
        ASSERT_EQ(reference.size(), size_t(kCanvas * kCanvas)) << "librsvg refused the document";
        auto loader = KXSVGLoader::initWithFile(write(folder.path, "file.svg", c.file));
        // Making the loader does not read the file yet. The first call of bezierPath() does.
        EXPECT_FALSE(loader->isLoaded());
        plat::BezierPath* path = loader->bezierPath();
        EXPECT_TRUE(loader->isLoaded());
        ASSERT_TRUE(path);
        // The corner squares fix the size at 198. A square that was lost, or a shape placed
        // outside them, would change it, and the move onto the bounds in ourCoverage would then be
        // wrong.
        EXPECT_NEAR(path->bounds().size.width, kCornersBounds.size.width, 1e-3);
        EXPECT_NEAR(path->bounds().size.height, kCornersBounds.size.height, 1e-3);
        std::vector<uint8_t> ours = ourCoverage(*path, kCornersBounds);
        // Guards against comparing two nearly blank pictures, which would agree without proving
        // anything. The canvas has 40000 pixels.
        EXPECT_GT(coveredPixels(reference), 2000);
        // Allows 4 pixels of the 40000, for places where the two renderers smooth an edge
        // differently.
        EXPECT_LE(differingPixels(ours, reference), 4)
            << "covered by librsvg: " << coveredPixels(reference) << " ours " << coveredPixels(ours);
    }
}

// Each file is read twice, by a recorder used directly and by the loader. That ties the path to
// the recorded elements as well as checking what was recorded.
TEST(SVGLoader, RecordsOnlyWhatStandsInsideTheSVGElement)
{
    testsupport::TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const Value a = shape("rect", { { "x", "10" }, { "y", "10" }, { "width", "20" }, { "height", "20" } });
    const Value b = shape("circle", { { "cx", "50" }, { "cy", "50" }, { "r", "5" } });
    // A group is recorded as an entry of its own ahead of its children, not as their parent, so
    // the expected list is flat.
    const Value inGroup = shape("g", { { "transform", "scale(2)" } });
    struct Case {
        const char* name;
        std::string file;
        Value representation; // null: no path
        plat::Dictionary svgAttributes;
    } cases[] = {
        { "elements before and after svg",
            "<doc><rect x=\"0\" y=\"0\" width=\"5\" height=\"5\"/><svg width=\"9\"><rect x=\"10\" y=\"10\" "
            "width=\"20\" "
            "height=\"20\"/></svg><circle cx=\"1\" cy=\"1\" r=\"1\"/></doc>",
            Value::array({ a }), { { "width", "9" } } },
        { "nested elements are recorded, in document order",
            "<svg><g transform=\"scale(2)\"><rect x=\"10\" y=\"10\" width=\"20\" height=\"20\"/></g><circle cx=\"50\" "
            "cy=\"50\" r=\"5\"/></svg>",
            Value::array({ inGroup, a, b }), {} },
        { "a nested svg ends the recording",
            "<svg id=\"outer\"><rect x=\"10\" y=\"10\" width=\"20\" height=\"20\"/><svg id=\"inner\"><circle cx=\"50\" "
            "cy=\"50\" r=\"5\"/></svg><rect x=\"60\" y=\"60\" width=\"5\" height=\"5\"/></svg>",
            Value::array({ a, b }), { { "id", "inner" } } },
        { "a prefixed svg is another element",
            "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"><svg:rect width=\"5\" height=\"5\"/></svg:svg>", Value(),
            {} },
        { "no svg element", "<html><rect width=\"5\" height=\"5\"/></html>", Value(), {} },
        { "nothing inside svg", "<svg width=\"3\"><!-- empty --></svg>", Value(), { { "width", "3" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write(folder.path, "file.svg", c.file);
        auto parser = plat::XMLParser::withContentsOfFile(path);
        ASSERT_TRUE(parser);
        KXSVGRepRecorder recorder;
        EXPECT_EQ(recorder.recordFromParser(*parser), c.representation);
        // The attributes are kept even when no shape was recorded, as with the width of 3. With a
        // nested "svg" the inner element's attributes replace the outer one's, so the id is
        // "inner".
        EXPECT_EQ(recorder.svgAttributes(), c.svgAttributes);
        auto loader = KXSVGLoader::initWithFile(path);
        // A null representation and a missing path have to go together. Files without shapes have
        // nothing more to compare and are left at the continue below.
        EXPECT_EQ(loader->bezierPath() != nullptr, !c.representation.isNull());
        if (!loader->bezierPath()) continue;
        auto expected = plat::BezierPath::bezierPath();
        setExtraSVGRep(*expected, c.representation);
        // The loader's path is the recorded shapes turned over within their own bounds, from SVG's
        // y-down space to y-up, so the expected path is flipped in the same way.
        expected->transformUsingAffineTransform(
            KXAffineTransform::quorYFlipInRect(expected->bounds())->quorCGAffineTransform());
        EXPECT_TRUE(loader->bezierPath()->hasSameElementsAs(*expected));
    }
}

// A budget may be used up exactly but not passed. Going past either one stops the parser with an
// error and gives up the whole recording, including the elements already taken.
TEST(SVGLoader, TheRecorderStopsAtItsBudgets)
{
    // Three rects of 8 bytes of names and text each ("rect", "x", "1", "y", "2"); the "svg"
    // element's own attributes do not count.
    const std::string document = "<svg id=\"s\"><rect x=\"1\" y=\"2\"/><rect x=\"1\" y=\"2\"/><rect x=\"1\" "
                                 "y=\"2\"/></svg>";
    // Three rects of 8 bytes need 3 elements and 24 bytes. The first case meets both numbers
    // exactly, the second is one element short and the third is one byte short, each with plenty
    // left of the other budget.
    struct Case {
        size_t elements, bytes;
        bool recorded;
    } cases[] = { { 3, 24, true }, { 2, 1000, false }, { 1000, 23, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.elements) + " elements, " + std::to_string(c.bytes) + " bytes");
        KXSVGRepRecorder recorder(c.elements, c.bytes);
        auto parser = plat::XMLParser::parserWithData(plat::Data(document));
        Value representation = recorder.recordFromParser(*parser);
        EXPECT_EQ(representation.isArray(), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(representation.asArray().size(), 3u);
        }
        // The stop shows as an error of the parser, so a recording cut short can be told from a
        // file without shapes.
        EXPECT_EQ(!parser->parserError(), c.recorded);
    }
}

// Each file is refused without a path, then replaced under the same name by one that loads. The
// old loader keeps its first result, and a new one reads the new contents.
TEST(SVGLoader, LoadsOnceAndGivesNoPathForFilesThatDoNotParse)
{
    testsupport::TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // This file really exists, so the entities that point to it are not refused merely because
    // there is nothing to open.
    const std::string secret = write(folder.path, "secret.txt", "SECRET-BYTES");
    std::string deep = "<svg>";
    // None of these 10000 groups is closed again, so the document is incomplete as well as deep.
    for (int i = 0; i < 10000; ++i) deep += "<g>";
    const std::string laughs = testsupport::billionLaughs("<svg><path d=\"M0 0 L1 1 L&a19; 0z\"/></svg>");
    // The truncated case below cuts off the last 8 characters, "/></svg>", which leaves the rect's
    // own tag open.
    const std::string valid = svgDocument("<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>");
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        { "truncated", valid.substr(0, valid.size() - 8) },
        { "malformed", "<svg><rect width=\"5\" height=\"5\"></svg>" },
        { "empty", "" },
        { "a picture", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR" },
        { "billion laughs", laughs },
        { "deep nesting", deep + "<rect width=\"5\" height=\"5\"/>" },
        { "external entity to a local file",
            "<!DOCTYPE svg [<!ENTITY x SYSTEM \"" + secret + "\">]><svg><path d=\"M0 0 L&x;\"/></svg>" },
        { "external entity over http",
            "<!DOCTYPE svg [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><svg><path d=\"M0 0 L&x;\"/></svg>" },
        { "external parameter entity",
            "<!DOCTYPE svg [<!ENTITY % x SYSTEM \"" + secret + "\"> %x;]><svg><rect width=\"5\" height=\"5\"/></svg>" },
        { "entity of an external subset",
            "<!DOCTYPE svg SYSTEM \"" + secret + "\"><svg><rect width=\"&w;\" height=\"5\"/></svg>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write(folder.path, "file.svg", c.file);
        EXPECT_TRUE(KXSVGRepRecorder::representationOfFile(path).isNull());
        auto loader = KXSVGLoader::initWithFile(path);
        EXPECT_FALSE(loader->bezierPath());
        // Loaded means that the attempt has been made, not that it gave a path.
        EXPECT_TRUE(loader->isLoaded());
        // Loading is not tried again, even once the file would load.
        write(folder.path, "file.svg", valid);
        // Asks for the load outright, now that the file is valid. The flag from the first attempt
        // has to hold this back.
        loader->load();
        EXPECT_FALSE(loader->bezierPath());
        // A new loader does get a path from the same file, so the null above comes from the old
        // loader's state and not from the file.
        EXPECT_TRUE(KXSVGLoader::initWithFile(path)->bezierPath());
    }
    EXPECT_FALSE(KXSVGLoader::initWithFile((folder.path / "missing.svg").string())->bezierPath());
    // A folder exists but cannot be read as a file. It gives no path, just like the missing file
    // above.
    EXPECT_FALSE(KXSVGLoader::initWithFile(folder.path.string())->bezierPath());
    // Only files are read.
    EXPECT_FALSE(KXSVGLoader::initWithURL(KXURL::URLWithString("http://127.0.0.1:9/shape.svg"))->bezierPath());
}

// Checks the pictures that ship in the bundle's LineEndings folder: which elements they use,
// whether they count as filled, how large they are and whether they are symmetric.
TEST(SVGLoader, TheLineEndingFilesArePlainShapes)
{
    ASSERT_TRUE(DeckcoreID::bundle());
    const fs::path folder = fs::path(DeckcoreID::bundle()->resourcePath()) / "LineEndings";
    struct Case {
        const char* name;
        bool filled;
        plat::Size size;
    } cases[] = {
        { "FilledArrow", true, { 4, 3 } },
        { "OpenArrow", false, { 4, 3 } },
        { "FilledCircle", true, { 3, 3 } },
        { "OpenCircle", false, { 3, 3 } },
        { "Bar", true, { 0.75, 4 } },
        { "Diamond", true, { 4, 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / (std::string(c.name) + ".svg")).string();
        Value representation = KXSVGRepRecorder::representationOfFile(path);
        ASSERT_TRUE(representation.isArray());
        for (const Value& element : representation.asArray())
            for (const auto& [name, attributes] : element.asDictionary()) {
                // Only these five elements are allowed. A group, for example, would fail here
                // because it would be recorded as an entry of its own.
                EXPECT_TRUE(
                    name == "path" || name == "polygon" || name == "polyline" || name == "circle" || name == "rect")
                    << name;
                EXPECT_FALSE(attributes.asDictionary().contains("transform")) << name;
            }
        bool mixed = false;
        // The function looks for the elements under the key "extraSVGRep", so the array is wrapped
        // in a dictionary first. The mixed flag is only handed in to be filled and is not checked.
        EXPECT_EQ(isExtraSVGRepFilledIsMixed(Value::dict({ { "extraSVGRep", representation } }), &mixed), c.filled);
        auto loader = KXSVGLoader::initWithFile(path);
        plat::BezierPath* outline = loader->bezierPath();
        ASSERT_TRUE(outline);
        // The size has to match to a thousandth. For the Bar that means 0.75 wide and 4 high.
        EXPECT_NEAR(outline->bounds().size.width, c.size.width, 1e-3);
        EXPECT_NEAR(outline->bounds().size.height, c.size.height, 1e-3);
        // Symmetric about the middle line, so that no flip between SVG's space and ours shows.
        auto flipped = plat::staticCast<plat::BezierPath>(outline->copyObject());
        flipped->transformUsingAffineTransform(
            KXAffineTransform::quorYFlipInRect(flipped->bounds())->quorCGAffineTransform());
        const plat::Rect b = outline->bounds();
        // Tries 19 by 19 points spread over the inside of the bounds. The small uneven offsets
        // keep them off the middle lines: at i = j = 10 the point lies 0.013 and 0.017 past the
        // centre, where a point exactly on an edge could fall to either side.
        for (int i = 1; i < 20; ++i)
            for (int j = 1; j < 20; ++j) {
                plat::Point p { b.origin.x + b.size.width * i / 20.0 + 0.013,
                    b.origin.y + b.size.height * j / 20.0 + 0.017 };
                // The flip stays within the path's own bounds, so the same point can be tested in
                // both outlines. Any point that is inside only one of them shows a lack of
                // symmetry.
                EXPECT_EQ(outline->containsPoint(p), flipped->containsPoint(p)) << p.x << ", " << p.y;
            }
    }
}

} // namespace
