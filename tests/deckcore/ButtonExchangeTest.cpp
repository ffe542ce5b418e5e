// The button's exchange element "objButton" (children in order, the written type, the tint, the
// media it shares through the export context) read back into a new button, and its web-export
// dictionary. The flags the element does not speak about are kept: an unknown or missing type
// leaves title visibility and highlight, "hasHighlight" is read, and a tint that is not four finite
// numbers is left alone.
//
// The button here keeps its title style and icon in plain fields (what the element's reader hands
// the button's setters is what the tests look at); flags, style and backgrounds are the node
// data's.
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Shadow.h"
#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class ExchangeButton : public KXButtonObject {
    QUOR_OBJECT(ExchangeButton, KXButtonObject)
public:
    // Title and style
    std::string title() override { return title_; }
    void setTitle(const std::string& title) override { title_ = title; }
    plat::Ref<plat::AttributedString> quorText() override
    {
        // An attribute is added only when its field differs from the default, so a plain button
        // yields text without any attributes. The shadow offset is fixed at 2, -3, the value the
        // styled title test expects back in shadowOffset.
        plat::Dictionary attributes;
        if (underlined) attributes.set(plat::UnderlineStyleAttributeName, plat::Value(1));
        if (kern != 0) attributes.set(plat::KernAttributeName, plat::Value(double(kern)));
        if (outlineWidth != 0) attributes.set(plat::StrokeWidthAttributeName, plat::Value(double(outlineWidth)));
        if (shadow) attributes.set(plat::ShadowAttributeName, plat::Value(plat::Shadow::create({ 2, -3 }, 4)));
        return plat::AttributedString::createWithUTF8(title_, attributes);
    }
    void setQuorUnderlined(bool flag) override { underlined = flag; }
    void setQuorSpaceBetweenCharacters(float value) override { kern = value; }
    void setQuorOutlineEnabled(bool flag) override { outlineEnabled = flag; }
    void setQuorOutlineWidth(float width) override { outlineWidth = width; }
    void setQuorShadowEnabled(bool flag) override { shadowEnabled = flag; }
    void setQuorShadowOffset(plat::Size offset) override { shadowOffset = offset; }

    // Icon
    KXNewMedia* media() override { return icon_.get(); }
    void setMedia(KXNewMedia* media) override { icon_ = media; }
    bool isIconVisible() override { return iconVisible; }
    void setIconVisible(bool flag) override { iconVisible = flag; }
    int64_t iconPosition() override { return iconPosition_; }
    void setIconPosition(int64_t position) override { iconPosition_ = position; }

    // Flags, style and type: the node data's
    bool isTitleVisible() override { return buttonObjectData()->isTitleVisible(); }
    void setTitleVisible(bool flag) override { buttonObjectData()->setTitleVisible(flag); }
    bool hasHighlight() override { return buttonObjectData()->hasHighlight(); }
    void setHasHighlight(bool flag) override { buttonObjectData()->setHasHighlight(flag); }
    bool isTitleVisibleForButtonType(const std::string& type) override
    {
        return buttonObjectData()->isTitleVisibleForButtonType(type);
    }
    bool hasHighlightForButtonType(const std::string& type) override
    {
        return buttonObjectData()->hasHighlightForButtonType(type);
    }
    std::string backgroundStyle() override { return buttonObjectData()->backgroundStyle(); }
    void setBackgroundStyle(const std::string& style) override { buttonObjectData()->setBackgroundStyle(style); }
    // Records the reset request without acting on it, then takes the ordinary style setter, so the
    // node data still changes.
    void setBackgroundStyleNeedsResetRotationAngle(const std::string& style, bool reset) override
    {
        resetRotation = reset;
        setBackgroundStyle(style);
    }
    std::string buttonType() override { return buttonObjectData()->buttonType(); }

    // Looks the background up by its own style, not by the button's current one, so a test can
    // prepare or inspect a background that is not selected. The result of find is dereferenced
    // directly: the dictionary must hold an entry for this style.
    KXButtonObjectSystemBackground* system()
    {
        return buttonObjectData()
            ->backgroundStyleToBackroundDictionary()
            .find(KXButtonObjectSystemBackgroundStyle)
            ->asObject<KXButtonObjectSystemBackground>();
    }
    // Works like system(), with the same need for an entry, here under the shape style.
    KXButtonObjectShapeBackground* shape()
    {
        return buttonObjectData()
            ->backgroundStyleToBackroundDictionary()
            .find(KXButtonObjectShapeBackgroundStyle)
            ->asObject<KXButtonObjectShapeBackground>();
    }

    bool underlined = false;
    float kern = 0;
    bool outlineEnabled = false;
    float outlineWidth = 0;
    bool shadow = false;
    bool shadowEnabled = false;
    plat::Size shadowOffset;
    bool iconVisible = false;
    // Starts as true so that false after an import proves the reader went through
    // setBackgroundStyleNeedsResetRotationAngle and passed false.
    bool resetRotation = true;

private:
    std::string title_;
    plat::Ref<KXNewMedia> icon_;
    int64_t iconPosition_ = 0;
};

plat::Ref<ExchangeButton> newButton() { return KXNode::node<ExchangeButton>(); }

// Starts from an empty element of the button's own name, which the button fills with children and
// attributes. Without a context, nothing carries media over from one writing to the next.
KXXMLElement written(ExchangeButton* button, plat::Object* context = nullptr)
{
    KXXMLElement element { KXButtonObject::kXMLElementName, {}, {} };
    button->storeLocalPropertiesInXMLElementRepresentation(element, context);
    return element;
}

// Lists direct children only, in document order and with duplicates kept, so one comparison checks
// presence, order and count.
std::vector<std::string> childNames(const KXXMLElement& element)
{
    std::vector<std::string> names;
    for (const KXXMLElement& child : element.children) names.push_back(child.name);
    return names;
}

std::string attributeOf(const KXXMLElement& element, const char* child, const char* name)
{
    const KXXMLElement* c = element.firstChild(child);
    const std::string* value = c ? c->attribute(name) : nullptr;
    return value ? *value : std::string("<none>");
}

// Gives the first child of that name, or null. The pointer aims into element.children, so use it
// before children are added or removed.
KXXMLElement* mutableChild(KXXMLElement& element, const char* name)
{
    for (KXXMLElement& child : element.children)
        if (child.name == name) return &child;
    return nullptr;
}

// The data is just the text "icon", not a decodable picture; tests using it compare object
// identity and UIDs, not pixels.
plat::Ref<KXNewMedia> newIcon()
{
    return KXNewMedia::initWithDataNameType(plat::Data(std::string_view("icon")), std::string("icon.png"), "png");
}

TEST(ButtonExchange, SystemButtonsAreWrittenAsRectanglesAndTheWebFormKeepsTheRealType)
{
    auto button = newButton();
    button->setTitle("OK");
    button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
    button->system()->setSystemButtonType(KXTexturedBackgroundSystemButtonType);
    button->system()->setTintColor(plat::Color::createSRGB(0.25, 0.5, 0.75, 1).get());
    // The ignore flag does not suppress the colour: both are expected in the "tint" child, and
    // both are expected back after reading.
    button->system()->setIgnoreTintColor(true);
    button->setTitleVisible(true);
    button->setHasHighlight(true);
    button->setIconPosition(2);

    const KXXMLElement element = written(button.get());
    // The order is part of what is checked. There is no "icon" child because the button has no
    // media, and no "borderPath" because its background is a system one.
    EXPECT_EQ(childNames(element),
        (std::vector<std::string> {
            "title", "iconStyle", "richText", "buttonStyle", "tint", "highlightedImageMediaRef", "imageMediaRef" }));
    // The two pictures must be separate media. The list of names above has already shown that both
    // children exist, so the difference cannot come from one of them being absent.
    EXPECT_NE(
        attributeOf(element, "highlightedImageMediaRef", "refId"), attributeOf(element, "imageMediaRef", "refId"));
    EXPECT_EQ(attributeOf(element, "iconStyle", "visible"), "0");
    EXPECT_EQ(attributeOf(element, "iconStyle", "position"), "2");
    EXPECT_EQ(attributeOf(element, "richText", "visible"), "1");
    EXPECT_EQ(attributeOf(element, "buttonStyle", "type"), KXRectangleSystemButtonType);
    EXPECT_EQ(attributeOf(element, "buttonStyle", "hasHighlight"), "1");
    // Red, green, blue and alpha, each with eight decimals: 0.25 becomes "0.25000000".
    EXPECT_EQ(attributeOf(element, "tint", "color"), "0.25000000,0.50000000,0.75000000,1.00000000");
    EXPECT_EQ(attributeOf(element, "tint", "ignore"), "1");

    // The web dictionary reports the textured type that the element replaced with the rectangle,
    // and gives the highlight as the string "1" under "isHighlight", not "hasHighlight".
    const plat::Value web = button->HTML5DictionaryRepresentationInContext(nullptr);
    ASSERT_TRUE(web.isDictionary());
    EXPECT_EQ(web.asDictionary().find("type")->asString(), "button");
    EXPECT_EQ(web.asDictionary().find("style")->asString(), KXButtonObjectSystemBackgroundStyle);
    EXPECT_EQ(web.asDictionary().find("buttonType")->asString(), KXTexturedBackgroundSystemButtonType);
    EXPECT_EQ(web.asDictionary().find("isHighlight")->asString(), "1");

    auto read = newButton();
    read->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
    EXPECT_EQ(read->title(), "OK");
    EXPECT_EQ(read->iconPosition(), 2);
    EXPECT_EQ(read->backgroundStyle(), KXButtonObjectSystemBackgroundStyle);
    // The textured type does not survive the exchange: the reader sees only the rectangle that was
    // written.
    EXPECT_EQ(read->buttonType(), KXRectangleSystemButtonType);
    EXPECT_TRUE(read->isTitleVisible());
    EXPECT_TRUE(read->hasHighlight());
    ASSERT_NE(read->system()->tintColor(), nullptr);
    // Compared with a tolerance because the component has been through decimal text.
    EXPECT_NEAR(read->system()->tintColor()->rgba().blue, 0.75, 1e-6);
    EXPECT_TRUE(read->system()->ignoreTintColor());
}

TEST(ButtonExchange, ShapeButtonsAreWrittenAsInvisibleOrLassoAndReadBackWithoutTurning)
{
    // writtenType is expected twice: in the element, and as the type of the button read from it. A
    // freehand area therefore comes back as an invisible one.
    struct Case {
        const char* type;
        const char* writtenType;
    };
    for (const Case& c : std::vector<Case> { { KXFreehandAreaShapeButtonType, KXInvisibleShapeButtonType },
             { KXExpandingAreaShapeButtonType, KXInvisibleShapeButtonType },
             { KXInvisibleShapeButtonType, KXInvisibleShapeButtonType },
             { KXLassoAreaShapeButtonType, KXLassoAreaShapeButtonType } }) {
        auto button = newButton();
        button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
        button->shape()->setShapeButtonType(c.type);
        const KXXMLElement element = written(button.get());
        EXPECT_EQ(attributeOf(element, "buttonStyle", "type"), c.writtenType) << c.type;

        auto read = newButton();
        // Gives the system background a type of its own first, so that the last check tests what
        // the import does to it and not just the state of a new button.
        read->system()->setSystemButtonType(KXDefaultSystemButtonType);
        read->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
        EXPECT_EQ(read->backgroundStyle(), KXButtonObjectShapeBackgroundStyle) << c.type;
        EXPECT_EQ(read->buttonType(), c.writtenType) << c.type;
        EXPECT_FALSE(read->resetRotation) << c.type;
        // The system type is cleared, and a cleared type reads as the regular one.
        EXPECT_EQ(read->system()->systemButtonType(), KXRegularSystemButtonType) << c.type;
    }
}

// Fault 8: flags and tints the element does not carry stay as they were.
TEST(ButtonExchange, FlagsAndTintSurviveWhatTheElementDoesNotSay)
{
    struct Flags {
        bool titleVisible;
        bool highlight;
    };
    for (const Flags flags : { Flags { false, true }, Flags { true, false }, Flags { true, true } }) {
        auto button = newButton();
        button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        button->setTitleVisible(flags.titleVisible);
        button->setHasHighlight(flags.highlight);
        const KXXMLElement element = written(button.get());

        auto read = newButton();
        read->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        // The reader starts with the opposite of both flags, so matching values can only have come
        // from the element.
        read->setTitleVisible(!flags.titleVisible);
        read->setHasHighlight(!flags.highlight);
        read->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
        EXPECT_EQ(read->isTitleVisible(), flags.titleVisible);
        EXPECT_EQ(read->hasHighlight(), flags.highlight);
    }

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> buttonStyle; // empty: no such child
        const char* colour;
        plat::RGBA expectedTint;
    };
    // The tint each button has before the import, and the expected result wherever the colour is
    // refused.
    const plat::RGBA kept { 0.1, 0.2, 0.3, 1 };
    // "nan" and "inf" fail as not finite, and "0.5,0.5,0.5" fails for having three numbers. In
    // "2,-1,0.5,1,7" the first four are taken and limited to 0 to 1, giving 1, 0, 0.5, 1; the
    // fifth is ignored.
    for (const Case& c : std::vector<Case> {
             { "unknown type", { { "type", "Foo" } }, "nan,0,0,1", kept },
             { "no type", { { "hasHighlight", "" } }, "0.5,0.5,0.5", kept },
             { "no buttonStyle", {}, "inf,0,0,1", kept },
             { "clamped", { { "type", "Foo" } }, "2,-1,0.5,1,7", { 1, 0, 0.5, 1 } },
         }) {
        auto read = newButton();
        read->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        read->setTitleVisible(true);
        read->setHasHighlight(true);
        read->system()->setTintColor(plat::Color::createSRGB(kept.red, kept.green, kept.blue, kept.alpha).get());
        // Built by hand because the writer would not produce these values. It has no "title" or
        // "iconStyle", so the reader must also cope with absent children.
        KXXMLElement element { "objButton", {}, {} };
        element.children.push_back({ "richText", { { "visible", "1" } }, {} });
        if (!c.buttonStyle.empty()) element.children.push_back({ "buttonStyle", c.buttonStyle, {} });
        element.children.push_back({ "tint", { { "color", c.colour } }, {} });
        read->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
        EXPECT_EQ(read->backgroundStyle(), KXButtonObjectSystemBackgroundStyle) << c.name;
        EXPECT_TRUE(read->isTitleVisible()) << c.name;
        // "hasHighlight" present but empty reads as no highlight.
        EXPECT_EQ(read->hasHighlight(), std::string(c.name) != "no type") << c.name;
        const plat::RGBA tint = read->system()->tintColor()->rgba();
        // The tolerance is tight enough to need double precision: 0.1 held as a float is already
        // off by about 1.5e-9.
        EXPECT_NEAR(tint.red, c.expectedTint.red, 1e-9) << c.name;
        EXPECT_NEAR(tint.green, c.expectedTint.green, 1e-9) << c.name;
        EXPECT_NEAR(tint.blue, c.expectedTint.blue, 1e-9) << c.name;
        EXPECT_NEAR(tint.alpha, c.expectedTint.alpha, 1e-9) << c.name;
    }
}

TEST(ButtonExchange, TheStyledTitleAndIconComeBackThroughTheSetters)
{
    plat::Ref<KXNewMedia> icon = newIcon();
    auto button = newButton();
    button->setTitle("Go on");
    // Set as fields, not through the setters, so outlineEnabled and shadowEnabled stay false on
    // this button. On the reader they become true only because the import derives them from the
    // text attributes: a stroke width of 3 gives both the enabled flag and the width.
    button->underlined = true;
    button->kern = 1.5f;
    button->outlineWidth = 3;
    button->shadow = true;
    button->setMedia(icon.get());
    button->setIconVisible(true);
    button->setIconPosition(4);
    const KXXMLElement element = written(button.get());
    EXPECT_EQ(attributeOf(element, "icon", "refId"), icon->mediaUID()->stringValue());

    auto read = newButton();
    read->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
    EXPECT_EQ(read->title(), "Go on");
    EXPECT_TRUE(read->underlined);
    EXPECT_FLOAT_EQ(read->kern, 1.5f);
    EXPECT_TRUE(read->outlineEnabled);
    EXPECT_FLOAT_EQ(read->outlineWidth, 3);
    EXPECT_TRUE(read->shadowEnabled);
    EXPECT_EQ(read->shadowOffset, (plat::Size { 2, -3 }));
    // A check on identity: even with no context, the reference resolves to the same media object,
    // not to an equal copy.
    EXPECT_EQ(read->media(), icon.get());
    EXPECT_TRUE(read->iconVisible);
    EXPECT_EQ(read->iconPosition(), 4);

    // Empty styled text keeps the title the card object's "title" gave; an unresolvable icon
    // reference leaves the icon.
    KXXMLElement empty = written(button.get());
    // The results of mutableChild are used unchecked here, which relies on this button having a
    // title and an icon, so that the writer produces all three children.
    mutableChild(empty, "title")->text = "Kept";
    mutableChild(empty, "richText")->setAttribute("archive", "");
    // A freshly made UID, which no media in this test carries.
    mutableChild(empty, "icon")->setAttribute("refId", KXUID::UID()->stringValue());
    auto kept = newButton();
    kept->setTitle("Kept");
    kept->importLocalPropertiesFromXMLElementRepresentation(empty, nullptr);
    EXPECT_EQ(kept->title(), "Kept");
    EXPECT_EQ(kept->media(), nullptr);
}

TEST(ButtonExchange, MediaAreSharedThroughTheExportContext)
{
    plat::Ref<KXNewMedia> icon = newIcon();
    auto button = newButton();
    button->setMedia(icon.get());
    button->setTitleVisible(false);
    // Set before writing so that the check below can show that producing the pictures leaves the
    // flag as it was.
    button->cardObjectData()->setHiddenInPlayer(true);
    auto context = plat::make<KXiPadExportContext>();

    // A hidden title shows the icon itself as the button's picture.
    for (int i = 0; i < 2; ++i) {
        // Both rounds use the same context; a second drawing of the highlighted picture would show
        // up as a third medium.
        const KXXMLElement element = written(button.get(), context.get());
        EXPECT_EQ(attributeOf(element, "imageMediaRef", "refId"), icon->mediaUID()->stringValue());
    }
    // The icon, and the highlighted picture drawn once for both writings.
    ASSERT_EQ(context->media().size(), 2u);
    // Accepts the icon in either place, since the order of the context's media is not part of the
    // contract.
    EXPECT_TRUE(context->media()[0].get() == icon.get() || context->media()[1].get() == icon.get());
    EXPECT_TRUE(button->cardObjectData()->hiddenInPlayer());

    // No icon and a hidden title: no picture reference.
    auto bare = newButton();
    bare->setTitleVisible(false);
    EXPECT_EQ(written(bare.get(), context.get()).firstChild("imageMediaRef"), nullptr);
}

TEST(ButtonExchange, LassoButtonsWriteTheirPathOnceAndReadBackAsLassosOfAUnitPath)
{
    // Each call makes a separate button with an equal oval, so sharing between the two has to go
    // by the path's content and not by object identity.
    auto lasso = [] {
        auto button = newButton();
        button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
        button->shape()->setShapeButtonType(KXLassoAreaShapeButtonType);
        button->shape()->setBorderPath(plat::BezierPath::bezierPathWithOvalInRect({ 0, 0, 80, 30 }).get());
        return button;
    };
    auto first = lasso();
    auto second = lasso();
    ASSERT_TRUE(first->shape()->borderPath()) << "the shape background keeps its border path";
    auto context = plat::make<KXiPadExportContext>();
    const KXXMLElement one = written(first.get(), context.get());
    const KXXMLElement two = written(second.get(), context.get());
    EXPECT_EQ(one.firstChild("highlightedImageMediaRef"), nullptr);
    ASSERT_NE(one.firstChild("borderPath"), nullptr);
    EXPECT_EQ(attributeOf(one, "borderPath", "refId"), attributeOf(two, "borderPath", "refId"));
    // The context's key is the path's serialized bytes, so the test must serialize the border path
    // the same way to find the medium.
    KXNewMedia* path = context->mediaForPathData(quorDataForBinaryStoring(*first->shape()->borderPath()));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->mediaType(), "path");

    auto read = newButton();
    read->importLocalPropertiesFromXMLElementRepresentation(one, nullptr);
    EXPECT_EQ(read->buttonType(), KXLassoAreaShapeButtonType);
    ASSERT_NE(read->shape()->borderPath(), nullptr);
    // The 80 by 30 oval comes back scaled separately in each direction to fill the unit square:
    // its rightmost point 80, 15 lies at 1, 0.5.
    EXPECT_EQ(read->shape()->borderPath()->bounds(), (plat::Rect { 0, 0, 1, 1 }));
}

TEST(ButtonExchange, ExportContextTablesAnswerNullUntilRegistered)
{
    auto context = plat::make<KXiPadExportContext>();
    const plat::Data path(std::string_view("path records"));
    EXPECT_EQ(context->convertedMediaForKey("a_button.png"), nullptr);
    EXPECT_EQ(context->mediaForPathData(path), nullptr);
    plat::Ref<KXNewMedia> picture = newIcon();
    plat::Ref<KXNewMedia> pathMedia = KXNewMedia::initWithDataNameType(path, std::string("p.path"), "path");
    context->setConvertedMediaForKey(picture.get(), "a_button.png");
    context->setPathMediaForData(pathMedia.get(), path);
    EXPECT_EQ(context->convertedMediaForKey("a_button.png"), picture.get());
    EXPECT_EQ(context->convertedMediaForKey("b_button.png"), nullptr);
    // A new data object with equal bytes finds the medium, so the lookup goes by content.
    EXPECT_EQ(context->mediaForPathData(plat::Data(std::string_view("path records"))), pathMedia.get());
    EXPECT_EQ(context->mediaForPathData(plat::Data(std::string_view("other"))), nullptr);
    context->addMedia(picture.get());
    context->addMedia(picture.get());
    // Adding the same medium twice keeps one entry. The count also shows that registering
    // pathMedia in its table did not add it to the media list.
    EXPECT_EQ(context->media().size(), 1u);
}

} // namespace

// Registers the class under a runtime name that differs from its C++ name, with a factory that
// creates a new button on each call. ExchangeButton is still visible here, outside the unnamed
// namespace, because this is the same translation unit.
QUOR_DEFINE_CLASS(ExchangeButton, "ButtonExchangeTestButton",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ExchangeButton(); }); })
