#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <cmath>

namespace {

// Wide and high enough for any text, yet small enough that every sum of it stays exact.
constexpr double MeasuringExtent = 1e6;

// The approximate comparison of sizes: a tolerance of 0.0005 of the larger magnitude (zero
// counting as 1), so rounding noise in the layout does not narrow a container by a hair.
double tolerance(double a, double b)
{
    auto magnitude = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    return 0.0005 * std::max(magnitude(a), magnitude(b));
}
bool exceeds(double a, double b) { return a > b + tolerance(a, b); }
bool fallsShortOf(double a, double b) { return a < b - tolerance(a, b); }

double wholePoints(double value) { return std::isfinite(value) && value > 0 ? std::ceil(value) : 0; }

// Asking for the container of the last glyph lays out everything before it.
void layOutAll(plat::LayoutManager& manager, plat::Range glyphs)
{
    if (glyphs.length) manager.textContainerForGlyphAtIndex(glyphs.end() - 1);
}

} // namespace

plat::Size quorSizeForTextStorage(plat::TextStorage& storage, double width, bool fixedWidth, double padding)
{
    bool usableWidth = std::isfinite(width) && width > 0;
    auto manager = plat::LayoutManager::create();
    auto container = plat::TextContainer::create({ usableWidth ? width : MeasuringExtent, MeasuringExtent });
    container->setWidthTracksTextView(true);
    container->setHeightTracksTextView(false);
    container->setLineFragmentPadding(padding);
    manager->addTextContainer(container);
    storage.addLayoutManager(manager.get());

    plat::Size measured = quorSizeOfTextInTextContainer(*container, !fixedWidth);

    // The storage goes back to the layout managers it had; ours goes with its container.
    storage.removeLayoutManager(manager.get());
    if (fixedWidth && std::isfinite(width)) measured.width = width;
    return measured;
}

plat::Size quorSizeForTextStorage(plat::TextStorage& storage, double width, bool fixedWidth)
{
    return quorSizeForTextStorage(storage, width, fixedWidth, plat::TextContainer().lineFragmentPadding());
}

plat::Size quorSizeForAttributedString(
    const plat::AttributedString& string, double width, bool fixedWidth, double padding)
{
    auto storage = plat::TextStorage::createWithAttributedString(string);
    return quorSizeForTextStorage(*storage, width, fixedWidth, padding);
}

plat::Size quorSizeForAttributedString(const plat::AttributedString& string, double width, bool fixedWidth)
{
    return quorSizeForAttributedString(string, width, fixedWidth, plat::TextContainer().lineFragmentPadding());
}

plat::Size quorSizeOfTextInTextContainer(plat::TextContainer& container, bool calculateOptimalSize)
{
    plat::LayoutManager* manager = container.layoutManager();
    if (!manager || !manager->textStorage()) return {};
    size_t length = manager->textStorage()->length();
    plat::Range glyphs = length ? manager->glyphRangeForCharacterRange({ 0, length }) : plat::Range();
    if (glyphs.length) {
        layOutAll(*manager, glyphs);
        if (calculateOptimalSize) {
            double widest = 0;
            for (uint64_t index = glyphs.location; index < glyphs.end();) {
                plat::Range line;
                plat::Rect used = manager->lineFragmentUsedRectForGlyphAtIndex(index, &line);
                if (std::isfinite(used.size.width) && exceeds(used.size.width, widest)) widest = used.size.width;
                // A line that does not move the walk on (glyphs no container holds) ends it.
                if (line.end() <= index) break;
                index = line.end();
            }
            if (exceeds(widest, 0)) {
                plat::Size present = container.containerSize();
                double target = std::ceil(widest) + 2 * container.lineFragmentPadding();
                if (fallsShortOf(target, present.width)) {
                    container.setContainerSize({ target, present.height });
                    layOutAll(*manager, manager->glyphRangeForCharacterRange({ 0, length }));
                }
            }
        }
    }
    plat::Rect used = manager->usedRectForTextContainer(&container);
    return { wholePoints(used.size.width), wholePoints(used.size.height) };
}

plat::Size quorTextBlockSizeForTextStorage(plat::TextStorage&, double, double) { return {}; }

plat::Size quorTextBlockSizeForAttributedString(const plat::AttributedString&, double, double) { return {}; }

plat::Size quorSizeForTextWithFixedHeight(double width, double height)
{
    auto component = [](double value) { return std::isfinite(value) && value > 0 ? value : 0.0; };
    return { component(width), component(height) };
}
