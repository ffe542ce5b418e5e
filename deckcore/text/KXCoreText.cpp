#include "deckcore/text/KXCoreText.h"

#include "deckcore/util/text/NSFont+KXFont.h"
#include "platform/text/TextLayout.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXCoreText, "KXCoreText", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXCoreText>(
        "serializedText", [](const KXCoreText& t) { return t.string(); },
        [](KXCoreText& t, const std::string& string) { t.setString(string); });
    c.property(
        "_textStorageContainsDummyString", &KXCoreText::containsDummyString, &KXCoreText::setContainsDummyString);
})

plat::Ref<plat::Font> KXCoreText::defaultFont() { return KXDefaultTextFont(); }

KXCoreText::KXCoreText()
    : font_(defaultFont())
{
}

KXCoreText::KXCoreText(std::string string)
    : string_(std::move(string))
    , font_(defaultFont())
{
}

void KXCoreText::setFont(plat::Font* font) { font_ = font ? plat::Ref<plat::Font>(font) : defaultFont(); }

plat::Size KXCoreText::quorSizeForText(const KXCoreText* text, float width, bool fixedWidth)
{
    if (!text || !text->font_) return {};
    plat::Size size = plat::sizeOfTextLaidOut(text->string_, *text->font_, width, fixedWidth);
    const double shadow = std::fabs(text->shadowOffset_.height);
    if (std::isfinite(shadow)) size.height += std::ceil(shadow);
    return { float(size.width), float(size.height) };
}
