// Push and square buttons in the web export: they have no web form of their own, so the browser is
// given a picture of the button as drawn (its live control), on whole pixels, which the card
// lists among its objects.
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/buttons/KXSystemSquareButton.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A web export's driver that keeps the media it is handed.
class ButtonsHTML5Driver : public plat::Object, public KXHTML5ExportContext {
    QUOR_OBJECT(ButtonsHTML5Driver, plat::Object)
public:
    const std::string& documentType() const override { return type; }
    KXDocument* document() const override { return nullptr; }
    std::string nameForLinkedStackURL(const std::string&) override { return {}; }
    bool shouldAddLinkedStacks() const override { return false; }
    void addLinkedStackURL(const std::string&) override { }
    void setShouldTerminateExport(bool) override { }
    void addMedia(KXNewMedia* item) override { media.emplace_back(item); }

    std::string type = "KXHTML5DocumentType";
    std::vector<plat::Ref<KXNewMedia>> media;
};

std::string entry(const plat::Value& d, const char* key)
{
    const plat::Value* v = d.isDictionary() ? d.asDictionary().find(key) : nullptr;
    return v && v->isString() ? v->asString() : "<none>";
}

} // namespace

QUOR_DEFINE_CLASS(ButtonsHTML5Driver, "SystemButtonsHTML5ExportTestDriver",
    [](plat::Class& c) { c.adopt(KXHTML5ExportContext::protocol()); })

TEST(SystemButtonsHTML5Export, PushAndSquareButtonsArePicturesOfTheButtonAsDrawn)
{
    // Declared first, so it is destroyed last, after the driver, the document and the buttons.
    plat::AutoreleasePool pool;
    auto driver = plat::make<ButtonsHTML5Driver>();
    // The live controls are made for objects of a document.
    auto document = plat::make<KXDocument>();
    struct Case {
        const char* kind;
        plat::Ref<KXSystemPushButton> button;
    };
    // The square button is held through the push button's type, so one loop body checks both
    // kinds.
    const Case cases[] = {
        { "push", KXUserObject::defaultObject<KXSystemPushButton>() },
        { "square", KXUserObject::defaultObject<KXSystemSquareButton>() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(c.button);
        c.button->setTitle("Push");
        auto* geometry = plat::query<KXMutableGeometryAttributes>(c.button.get());
        ASSERT_TRUE(geometry);
        geometry->setSize({ 100, 30 });
        // The fractions put the frame's edges between pixels: it runs from 30.4 to 130.4 across
        // and from 40.6 to 70.6 down.
        geometry->setAffineTransform(plat::transformMakeTranslation(30.4, 40.6));
        auto card = KXUserObject::defaultObject<KXCard>();
        // The card joins the document before the export, which needs the button's live control.
        // Each pass adds a card of its own to the same stack.
        document->stack()->addChild(card.get());
        card->addChild(c.button.get());
        EXPECT_TRUE(c.button->canBeExportedToHTML5DocumentType("KXHTML5DocumentType"));
        EXPECT_TRUE(c.button->canBeExportedToHTML5DocumentType(KXiBooksAuthorDocumentType));

        // One driver serves both passes; without this the second would count two media and look at
        // the first button's picture.
        driver->media.clear();
        const plat::Value d = card->HTML5DictionaryRepresentationInContext(driver.get());
        const plat::Value* objects = d.isDictionary() ? d.asDictionary().find("objects") : nullptr;
        ASSERT_TRUE(objects && objects->isArray());
        ASSERT_EQ(objects->asArray().size(), 1u);
        const plat::Value& object = objects->asArray()[0];
        EXPECT_EQ(entry(object, "type"), "image");
        EXPECT_EQ(entry(object, "rotationAngle"), "0");
        ASSERT_EQ(driver->media.size(), 1u);
        // Ties the card's entry to the very media item the driver received, not just to some path.
        EXPECT_EQ(entry(object, "src"), KXHTML5ExporterHelper::resourcePathForMedia(driver->media[0].get()));
        // The picture lies on whole pixels at its own size, around the button's frame.
        plat::Ref<plat::PlatformImage> picture = driver->media[0]->image();
        ASSERT_TRUE(picture);
        const double x = std::stod(entry(object, "xCoord")), y = std::stod(entry(object, "yCoord"));
        EXPECT_EQ(x, std::floor(x));
        EXPECT_EQ(y, std::floor(y));
        // The corner may not lie past the frame's: being whole, x is at most 30 and y at most 40.
        EXPECT_LE(x, 30.4);
        EXPECT_LE(y, 40.6);
        EXPECT_EQ(std::stod(entry(object, "xSize")), picture->size().width);
        EXPECT_EQ(std::stod(entry(object, "ySize")), picture->size().height);
        // The far edges must cover the frame as well. From x = 30 a picture 100 wide would end at
        // 130 and cut off the last 0.4, so it takes 101; from y = 40 a height of 30 would end at
        // 70, short of 70.6. Only too small a picture fails here, a larger one passes.
        EXPECT_GE(x + picture->size().width, 30.4 + geometry->width());
        EXPECT_GE(y + picture->size().height, 40.6 + geometry->height());
    }
    // Closed only after the loop, since the cards of both passes belong to this document.
    document->close();
}
