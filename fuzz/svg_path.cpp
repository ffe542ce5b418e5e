// SVG attribute texts that make outlines: path data ("d"), number lists ("points",
// "stroke-dasharray"), transform lists ("transform") and the token tree that splits keyed texts.
// Any text is read without harm. Path data that reads into a path is written as the path text of
// stored paths, which must read back as path text into a path that writes the same text, and as
// SVG path data (which path text also is) into the same path.
#include "deckcore/util/geometry/KXSVGPathParser.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/text/NSString+SVGParsing.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// Equal element kinds and equal points (a negative zero equals zero: SVG numbers carry no sign
// of zero).
bool sameElements(const plat::BezierPath& a, const plat::BezierPath& b)
{
    if (a.elementCount() != b.elementCount()) return false;
    for (size_t i = 0; i < a.elementCount(); ++i) {
        plat::Point p[3], q[3];
        if (a.elementAtIndex(i, p) != b.elementAtIndex(i, q)) return false;
        for (int j = 0; j < 3; ++j)
            if (p[j].x != q[j].x || p[j].y != q[j].y) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    plat::AutoreleasePool pool;

    std::vector<double> numbers;
    KXSVGPathParser::parseNumberList(text, numbers);
    plat::AffineTransform transform;
    KXSVGPathParser::parseTransformList(text, transform);
    KXSVGPathParser::leadingNumber(text);
    static const plat::CharacterSet tokenSets[]
        = { plat::CharacterSet::characterSetWithCharactersInString("MmLlHhVvCcSsQqTtAaZz"),
              plat::CharacterSet::characterSetWithCharactersInString("0123456789.eE") };
    nodeTreeWithCurrentRecurseLevelCharacterSets(text, 0, tokenSets);

    auto path = plat::BezierPath::bezierPath();
    addSVGPathString(*path, text);
    std::string written = extraPathString(*path);

    auto asPathText = quorBezierPathWithString(written);
    std::string writtenAgain = extraPathString(*asPathText);
    if (writtenAgain != written) fuzz::failTexts("path text changed in a round trip", written, writtenAgain);
    auto asSVG = plat::BezierPath::bezierPath();
    plat::Error error;
    if (!addSVGPathString(*asSVG, written, &error) && !written.empty())
        fuzz::fail("path text does not read as SVG path data", error);
    if (!sameElements(*asPathText, *asSVG))
        fuzz::failTexts("path text read as SVG path data gives another path", written, extraPathString(*asSVG));
    return 0;
}
