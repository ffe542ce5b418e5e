// The text-view object's exchange-XML behaviour element, read back in its given order (colours
// checked and kept in range), the web export's dictionary, its picture and the styled spans
// (escaped).
#include "deckcore/document/KXDocument.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks what a text-view object writes for exchange and for the web, and what comes back when
// that is read. The fixture gives each test its own view of the non-rotatable kind. The XML tests
// write it to elements or build elements by hand, and read them into a second default object or
// the same view. The web tests set text, style and scrolling first and then compare the
// dictionary, picture or string that results. Several tests depend on a default object starting as
// a rotatable text, so that a changed answer proves something was read.
class SystemTextViewExchange : public ::testing::Test {
protected:
    // A default object starts as a rotatable text, which answers no border, no editing and no
    // scrolling whatever was set, so the tests need the other kind.
    void SetUp() override { view->setRotatableText(false); }
    // The import is handed the parent element and looks for the "textBehavior" child itself, so
    // the attributes have to be wrapped this way.
    KXXMLElement element(std::vector<std::pair<std::string, std::string>> attributes)
    {
        KXXMLElement object { "objText", {}, {} };
        object.children.push_back({ "textBehavior", std::move(attributes), {} });
        return object;
    }
    // The bytes of a picture's one bitmap (empty without one).
    static std::vector<uint8_t> bytesOf(plat::PlatformImage* image)
    {
        // Every failure gives an empty vector. Two failed pictures would therefore compare equal,
        // and a test has to rule out emptiness before it compares.
        if (!image || image->representations().empty()) return {};
        auto* rep = plat::objectCast<plat::BitmapImageRep>(image->representations().front().get());
        if (!rep) return {};
        // The bytes are copied because callers pass temporary images that are gone by the end of
        // the calling statement.
        return std::vector<uint8_t>(rep->bitmapData(), rep->bitmapData() + rep->byteCount());
    }
    std::string entry(const plat::Value& d, const char* key)
    {
        const plat::Value* v = d.isDictionary() ? d.asDictionary().find(key) : nullptr;
        return v && v->isString() ? v->asString() : "<none>";
    }

    // Declared before the view and so destroyed after it: whatever is autoreleased while the view
    // goes away still has a pool.
    plat::AutoreleasePool pool;
    plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
};

} // namespace

TEST_F(SystemTextViewExchange, TheBehaviourElementKeepsOnlyWhetherThereIsABorder)
{
    // Type 3 is written as "1" and read back as type 1 below, so which border it was is lost on
    // the way.
    view->setBorderType(3);
    view->setEditable(true);
    view->setBackgroundColor(plat::Color::createSRGB(0.25, 0.5, 1, 1).get());
    const KXXMLElement written = view->XMLTextBehaviorElementInContext(nullptr);
    EXPECT_EQ(written.name, "textBehavior");
    std::vector<std::string> names;
    for (const auto& [k, v] : written.attributes) names.push_back(k);
    // The vectors compare in order, so moving an attribute in the writer fails here even when its
    // value is right.
    EXPECT_EQ(names,
        (std::vector<std::string> {
            "bordered", "editable", "scrollable", "rotatable", "drawBackground", "backgroundColor" }));
    EXPECT_EQ(*written.attribute("bordered"), "1");
    EXPECT_EQ(*written.attribute("editable"), "1");
    // Every part has eight decimals. 0.25, 0.5 and 1 are exact in binary, so no rounding can
    // disturb the string.
    EXPECT_EQ(*written.attribute("backgroundColor"), "0.25000000,0.50000000,1.00000000,1.00000000");

    // This object begins rotatable, so the "not rotatable" answer after the import must come from
    // the written "0".
    plat::Ref<KXSystemTextView> read = KXSystemTextView::defaultObject();
    KXXMLElement object { "objText", {}, { written } };
    read->importSharedPropertiesFromXMLElementRepresentation(object, nullptr);
    EXPECT_FALSE(read->isRotatableText());
    EXPECT_EQ(read->borderType(), 1u);
    EXPECT_TRUE(read->isEditable());

    // A rotatable text writes what its kind answers, not the settings kept for the way back.
    view->setRotatableText(true);
    // The view still holds border type 3, editing and the colour set above, yet the element has
    // "0" for them.
    const KXXMLElement rotatable = view->XMLTextBehaviorElementInContext(nullptr);
    for (const char* key : { "bordered", "editable", "scrollable", "drawBackground" })
        EXPECT_EQ(*rotatable.attribute(key), "0") << key;
    EXPECT_EQ(*rotatable.attribute("rotatable"), "1");
}

TEST_F(SystemTextViewExchange, BackgroundColoursAreReadOnlyWhenEveryPartIsAFiniteNumber)
{
    struct Case {
        const char* text;
        bool set;
        plat::RGBA expected;
    };
    // Three parts get alpha 1, and parts outside 0 to 1 are clamped: "2,-1,0.5,1e9" becomes 1, 0,
    // 0.5, 1. Too few parts, or one that is not a finite number, refuses the whole string, not
    // just the bad part.
    const Case cases[] = {
        { "0.5,0.5,0.5", true, { 0.5, 0.5, 0.5, 1 } },
        { "0.1,0.2,0.3,0.4", true, { 0.1, 0.2, 0.3, 0.4 } },
        { "2,-1,0.5,1e9", true, { 1, 0, 0.5, 1 } },
        { "0.5,0.5", false, {} },
        { "nan,1,1", false, {} },
        { "1,inf,1", false, {} },
        { "1,x,1", false, {} },
    };
    for (const Case& c : cases) {
        plat::Ref<KXSystemTextView> read = KXSystemTextView::defaultObject();
        read->setRotatableText(false);
        // Green differs from every accepted colour in the table, so a refused string shows as
        // green still being there.
        plat::Ref<plat::Color> before = plat::Color::createSRGB(0, 1, 0, 1);
        read->setBackgroundColor(before.get());
        // "drawBackground" has to be present: without it the view turns transparent, and the
        // colour compared below would not be the parsed one.
        read->importSharedPropertiesFromXMLElementRepresentation(
            element({ { "drawBackground", "1" }, { "backgroundColor", c.text } }), nullptr);
        const plat::RGBA got = read->backgroundColor()->rgba();
        const plat::RGBA want = c.set ? c.expected : plat::RGBA { 0, 1, 0, 1 };
        EXPECT_NEAR(got.red, want.red, 1e-6) << c.text;
        EXPECT_NEAR(got.green, want.green, 1e-6) << c.text;
        EXPECT_NEAR(got.blue, want.blue, 1e-6) << c.text;
        EXPECT_NEAR(got.alpha, want.alpha, 1e-6) << c.text;
    }

    // Without "drawBackground" the view reads as transparent.
    view->importSharedPropertiesFromXMLElementRepresentation(element({ { "rotatable", "0" } }), nullptr);
    EXPECT_TRUE(view->isTransparent());
}

TEST_F(SystemTextViewExchange, TheStyledTextTravelsInItsRichTextElement)
{
    view->setQuorPlainText("Shared words");
    KXXMLElement object { "objText", {}, {} };
    view->storeLocalPropertiesInXMLElementRepresentation(object, nullptr);
    ASSERT_TRUE(object.firstChild("richText"));
    plat::Ref<KXSystemTextView> read = KXSystemTextView::defaultObject();
    read->importLocalPropertiesFromXMLElementRepresentation(object, nullptr);
    EXPECT_EQ(read->quorPlainText(), "Shared words");
    EXPECT_FALSE(read->isEmpty());
    // An element without "richText" leaves the text in place but marks the object empty: `isEmpty`
    // is a flag of its own and does not follow the length of the text.
    read->importLocalPropertiesFromXMLElementRepresentation(KXXMLElement { "objText", {}, {} }, nullptr);
    EXPECT_EQ(read->quorPlainText(), "Shared words");
    EXPECT_TRUE(read->isEmpty());
}

TEST_F(SystemTextViewExchange, TheWebExportDescribesTheTypingStyleOfAnEmptyView)
{
    plat::Ref<plat::Font> italic = plat::FontManager::shared().convertFontToHaveTrait(
        *plat::FontManager::shared().userFontOfSize(12), plat::FontManager::ItalicTrait);
    ASSERT_TRUE(italic);
    // The attributes go in while the view is empty, and setting an empty text afterwards keeps
    // them. That leaves the export a typing style to describe.
    view->applyQuorTextAttributesDictionary(plat::Dictionary { { plat::FontAttributeName, plat::Value(italic) },
        { plat::ForegroundColorAttributeName, plat::Value(plat::Color::createSRGB(1, 0, 0, 1)) } });
    view->setQuorText(*plat::AttributedString::create());
    view->setEditable(false);
    const plat::Value d = view->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(entry(d, "type"), "text");
    // Whether the font really became italic depends on the installed faces, so the expected string
    // follows the view's own answer.
    const std::string italicPart = view->isQuorItalic() ? "font-style:italic;" : "";
    EXPECT_EQ(entry(d, "cssString"),
        "font-family:" + view->quorFontFamily() + ";font-size:12.00px;" + italicPart + "color:#ff0000;opacity:1.00;");
    EXPECT_EQ(entry(d, "textType"), "scrollable");
    EXPECT_EQ(entry(d, "isReadOnly"), "1");
    // The frame the browser draws around the view: any border type but none.
    for (const auto& [type, frame] : { std::pair<uint64_t, const char*> { 0, "0" }, { 1, "1" }, { 2, "1" } }) {
        view->setBorderType(type);
        EXPECT_EQ(entry(view->HTML5DictionaryRepresentationInContext(nullptr), "drawFrame"), frame) << type;
    }

    // A view with text writes no shadow entry of its own.
    view->setQuorText(*plat::AttributedString::createWithUTF8("Words", view->quorTextAttributes()));
    view->setQuorShadowEnabled(true);
    const plat::Value withText = view->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(entry(withText, "hasShadow"), "0");
    EXPECT_EQ(entry(withText, "cssString"), "<none>");
}

TEST_F(SystemTextViewExchange, AGradientTextIsExportedAsAPictureAndReportedWhenScrollable)
{
    plat::Ref<KXGradientColor> gradient = plat::make<KXGradientColor>();
    view->setQuorText(*plat::AttributedString::createWithUTF8(
        "fancy", plat::Dictionary { { plat::ForegroundColorAttributeName, plat::Value(gradient) } }));
    // This check answers no for the gradient although the view is to be exported as a picture, so
    // that decision does not follow from this answer.
    EXPECT_FALSE(KXSystemTextView::hasNotSolidColorComponentsInString(*view->quorText()));
    EXPECT_TRUE(view->willBeExportedAsImage());
    view->setScrollable(true);
    EXPECT_TRUE(view->hasUnsupportedHTML5FeaturesForDocumentType("any"));
}

TEST_F(SystemTextViewExchange, TheExportPictureShowsTheTopAndLeavesTheScrollPositionAsItWas)
{
    std::string text;
    // Forty lines at 14 points are far taller than the 90 of the view. Otherwise scroll positions
    // 0 and 1 would look alike and the last comparison could not hold.
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
    view->setScrollable(true);
    plat::query<KXMutableGeometryAttributes>(view.get())->setSize({ 160, 90 });
    view->setQuorText(*plat::AttributedString::createWithUTF8(text,
        plat::Dictionary { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVu Sans", 14)) } }));
    ASSERT_TRUE(view->systemTextView()) << "a text-view object makes its live view";

    view->setVerticalScrollPosition(1);
    // The extension's picture shows the view at its present scroll position, which makes it the
    // reference for both ends. The view's own method is the one that has to go to the top and
    // back.
    const std::vector<uint8_t> bottom = bytesOf(KXUserObjectVisualExtensions::imageForHTML5Export(view.get()).get());
    const plat::Ref<plat::PlatformImage> exported = view->imageForHTML5Export();
    ASSERT_TRUE(exported);
    EXPECT_DOUBLE_EQ(view->verticalScrollPosition(), 1);

    view->setVerticalScrollPosition(0);
    const std::vector<uint8_t> top = bytesOf(KXUserObjectVisualExtensions::imageForHTML5Export(view.get()).get());
    const std::vector<uint8_t> picture = bytesOf(exported.get());
    ASSERT_FALSE(picture.empty());
    // A blank picture would equal a blank reference, so some ink is required before the comparison
    // counts.
    EXPECT_TRUE(std::any_of(picture.begin(), picture.end(), [](uint8_t b) { return b != 0; }));
    EXPECT_EQ(picture, top);
    EXPECT_NE(picture, bottom);
}

TEST_F(SystemTextViewExchange, SpansEscapeTheTextAndBreakItsLines)
{
    // Starts as false so that the true below shows the call writes its answer even for an empty
    // text.
    bool solid = false;
    EXPECT_EQ(KXSystemTextView::htmlStringFromAttributedString(*plat::AttributedString::create(), &solid), "");
    EXPECT_TRUE(solid);

    // The second argument may be null when the answer about solid colours is not wanted.
    const std::string lines
        = KXSystemTextView::htmlStringFromAttributedString(*plat::AttributedString::createWithUTF8("a\nb"), nullptr);
    EXPECT_EQ(lines, "<span style=\"\">a<br>b</span>");

    const std::string markup = KXSystemTextView::htmlStringFromAttributedString(
        *plat::AttributedString::createWithUTF8("<script> & x"), nullptr);
    EXPECT_EQ(markup, "<span style=\"\">&lt;script&gt; &amp; x</span>");

    plat::Ref<plat::Font> font = plat::FontManager::shared().userFontOfSize(10);
    const std::string styled = KXSystemTextView::htmlStringFromAttributedString(
        *plat::AttributedString::createWithUTF8("s",
            plat::Dictionary { { plat::FontAttributeName, plat::Value(font) },
                { plat::UnderlineStyleAttributeName, plat::Value(1) },
                { plat::StrikethroughStyleAttributeName, plat::Value(1) },
                { plat::KernAttributeName, plat::Value(1.5) } }),
        nullptr);
    // Searched for piecewise, since the rest of the style string depends on the user font.
    EXPECT_NE(styled.find("font-size:10.00px;"), std::string::npos) << styled;
    // Both lines must share one declaration: in CSS a second text-decoration would replace the
    // first.
    EXPECT_NE(styled.find("text-decoration:underline line-through;"), std::string::npos) << styled;
    // The kern of 1.5 is written with six decimals and a space after the colon, unlike the font
    // size with its two decimals.
    EXPECT_NE(styled.find("letter-spacing: 1.500000px;"), std::string::npos) << styled;
}
