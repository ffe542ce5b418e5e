// The model's exchange XML: the transform written against the card height and read back, the
// shared part of a group written once and read from the prototype, missing children read as
// empty, cursors and the features the tablet lacks, a small stack through text and back, and
// hostile elements.
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/model/KXiPadImportContext.h"
#include "deckcore/model/KXiPadImporterHelper.h"
#include "deckcore/movie/KXMoviePlaybackItem.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/coding/KXXMLElementText.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/video/KXLiveObject.h"
#include "deckcore/video/KXLiveVideoPlaybackItem.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/HostileXML.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Gives each test a document with undo registration off, a stack filled on demand, and helpers to
// write elements and take them apart. Tests call makeStack first, since both card() and
// importContext() use the stack it makes.
class ModelExchangeXML : public ::testing::Test {
protected:
    // Undo plays no part in these tests, so changes are made without opening a group.
    void SetUp() override { document->undoManager()->disableUndoRegistration(); }

    // A stack of the document with `cards` cards of 640 × 480.
    void makeStack(size_t cards)
    {
        // The cards go in first and the size is set last, so it applies to all of them. Titles
        // count from one and indexes from zero: card(1) is "Card 2".
        stack = KXUserObject::defaultObject<KXStack>();
        for (size_t i = 0; i < cards; ++i) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle("Card " + std::to_string(i + 1));
            stack->addChild(card.get());
        }
        stack->setSupport(document.get());
        // The document and the stack share one group controller, the one the stack already has.
        document->setCardGroupController(stack->groupController());
        stack->setQuorCardSize(plat::Size(640, 480));
    }
    // Gives null when the child at that index is not a card.
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }

    // The default transform is the identity, which puts the object at the card's lower-left
    // corner, since the model's y runs upwards. The object joins the card before its geometry is
    // set, and it is not flipped.
    static plat::Ref<KXShadowedObject> addObject(
        KXCard* to, plat::Size size, const plat::AffineTransform& transform = {})
    {
        // A picture: a shadowed object with geometry.
        plat::Ref<KXShadowedObject> object = KXUserObject::defaultObject<KXImageObject>();
        to->addChild(object.get());
        plat::query<KXMutableGeometryAttributes>(object.get())
            ->setSizeAffineTransformFlippedHorizontally(size, transform, false);
        return object;
    }

    // Each call makes a new context with no memory of earlier writing. A test whose cards share a
    // group has to keep one context for all of them.
    plat::Ref<KXiPadExportContext> exportContext()
    {
        auto context = plat::make<KXiPadExportContext>();
        context->setDocument(document.get());
        return context;
    }
    // Bound to the fixture's stack; tests that read into another stack make their own context.
    plat::Ref<KXiPadImportContext> importContext()
    {
        auto context = plat::make<KXiPadImportContext>();
        context->setStack(stack.get());
        return context;
    }

    // Returns a reference even when the child is missing: the failure is recorded and an empty
    // element is handed out, so the test goes on without following a null pointer. That element is
    // static because the reference outlives the call.
    static const KXXMLElement& child(const KXXMLElement& element, const char* name)
    {
        const KXXMLElement* found = element.firstChild(name);
        static const KXXMLElement none { "<none>", {}, {} };
        EXPECT_TRUE(found) << "no " << name << " in " << KXXMLTextFromElement(element);
        return found ? *found : none;
    }
    static std::string attribute(const KXXMLElement& element, const char* name)
    {
        const std::string* value = element.attribute(name);
        return value ? *value : "<none>";
    }
    // Keeps the order of the children, so comparing with a list checks the order as well as the
    // names.
    static std::vector<std::string> childNames(const KXXMLElement& element)
    {
        std::vector<std::string> names;
        for (const KXXMLElement& c : element.children) names.push_back(c.name);
        return names;
    }

    // Members are destroyed in reverse order: first the stack, then the document it is supported
    // by, and the pool last.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack;
};

} // namespace

TEST_F(ModelExchangeXML, TransformIsWrittenAgainstTheCardHeightAndReadBack)
{
    makeStack(1);
    auto object = addObject(card(0), plat::Size(100, 50));
    KXXMLElement element = object->XMLElementRepresentationInContext(exportContext().get());
    const KXXMLElement& geometry = child(element, "geometry");
    EXPECT_EQ(attribute(geometry, "size"), "100.0,50.0");
    // The negated zeros keep their sign; ty is H − h.
    EXPECT_EQ(attribute(geometry, "affineTransform"),
        "1.00000000,-0.00000000,-0.00000000,1.00000000,0.00000000,430.00000000");

    struct Case {
        const char* what;
        std::string transform;
        plat::AffineTransform expected;
    };
    // The expected ty is the card height less the object height less the written ty: 480 − 50 −
    // 430 = 0 for the first case, 480 − 50 − 0 = 430 for the identity, and 480 − 50 − 30 = 400 for
    // the last.
    const Case cases[] = {
        { "as written", attribute(geometry, "affineTransform"), {} },
        // Any number of parts but six is the identity with the same formulas: the object sits at
        // the card's upper-left corner.
        { "five parts", "1,0,0,1,0", { 1, 0, 0, 1, 0, 430 } },
        { "seven parts", "1,0,0,1,0,0,0", { 1, 0, 0, 1, 0, 430 } },
        { "moved right and down", "1,0,0,1,20,30", { 1, 0, 0, 1, 20, 400 } },
    };
    for (const Case& c : cases) {
        // A copy of the written element with only its transform replaced, so the size stays 100 by
        // 50 in each case.
        KXXMLElement changed = geometry;
        changed.setAttribute("affineTransform", c.transform);
        // Starts with another size, a scale of 2 and an offset of 5, so a part the import failed
        // to set would differ from the expected value.
        auto read = addObject(card(0), plat::Size(1, 1), { 2, 0, 0, 2, 5, 5 });
        read->importGeometryFromXMLElementRepresentation(&changed, importContext().get());
        auto* g = plat::query<KXGeometryAttributes>(read.get());
        EXPECT_EQ(g->size(), plat::Size(100, 50)) << c.what;
        const plat::AffineTransform t = g->affineTransform();
        EXPECT_NEAR(t.a, c.expected.a, 1e-6) << c.what;
        EXPECT_NEAR(t.b, c.expected.b, 1e-6) << c.what;
        EXPECT_NEAR(t.c, c.expected.c, 1e-6) << c.what;
        EXPECT_NEAR(t.d, c.expected.d, 1e-6) << c.what;
        EXPECT_NEAR(t.tx, c.expected.tx, 1e-4) << c.what;
        EXPECT_NEAR(t.ty, c.expected.ty, 1e-4) << c.what;
    }

    // A rotated, moved object comes back where it was.
    const double angle = 0.3;
    const plat::AffineTransform rotated { std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 120,
        80 };
    auto turned = addObject(card(0), plat::Size(60, 40), rotated);
    KXXMLElement turnedElement = turned->XMLElementRepresentationInContext(exportContext().get());
    // Starts unrotated and 1 by 1, so the rotation must come from the element. The height has to
    // be read as well, because it enters the vertical offset.
    auto back = addObject(card(0), plat::Size(1, 1));
    back->importGeometryFromXMLElementRepresentation(turnedElement.firstChild("geometry"), importContext().get());
    const plat::AffineTransform t = plat::query<KXGeometryAttributes>(back.get())->affineTransform();
    EXPECT_NEAR(t.a, rotated.a, 1e-6);
    EXPECT_NEAR(t.b, rotated.b, 1e-6);
    // The offsets get a wider tolerance than the rotation parts, as they are much larger numbers
    // written as text.
    EXPECT_NEAR(t.tx, rotated.tx, 1e-3);
    EXPECT_NEAR(t.ty, rotated.ty, 1e-3);
}

TEST_F(ModelExchangeXML, SharedPartShadowAndMissingChildren)
{
    makeStack(1);
    auto object = addObject(card(0), plat::Size(10, 10));
    object->setName("Sun");
    object->setComments("Bright");
    object->setShadowEnabled(true);
    object->setQuorShadowDistance(5);
    // The model holds radians and the XML degrees: π/4 is expected as "45.0" below.
    object->setQuorShadowAngle(float(std::numbers::pi / 4));
    object->setLocked(true);
    // 0.25 has an exact binary value, so writing it as "0.250" and reading it back loses nothing.
    object->cardObjectData()->setOpacity(0.25f);

    KXXMLElement element = object->XMLElementRepresentationInContext(exportContext().get());
    EXPECT_EQ(attribute(element, "uid"), object->quorUID()->stringValue());
    // There is no "cursor" in the list, because the object has none set.
    EXPECT_EQ(childNames(element),
        (std::vector<std::string> {
            "actor", "geometry", "name", "comment", "behavior", "shadow", "title", "mediaRef" }));
    EXPECT_EQ(child(element, "name").text, "Sun");
    const KXXMLElement& behavior = child(element, "behavior");
    // The attributes are compared as an ordered list, so a change in their order fails here as
    // well as a change in a value.
    EXPECT_EQ(behavior.attributes,
        (std::vector<std::pair<std::string, std::string>> { { "draggable", "0" }, { "visible", "1" }, { "locked", "1" },
            { "dropoffonly", "0" }, { "mouseover", "0" }, { "wantsgroup", "0" }, { "opacity", "0.250" } }));
    const KXXMLElement& shadow = child(element, "shadow");
    EXPECT_EQ(attribute(shadow, "angle"), "45.0");
    EXPECT_EQ(attribute(shadow, "distance"), "5.0");
    EXPECT_EQ(attribute(shadow, "enabled"), "1");

    // Read back into a new object: the shadow keeps its angle (the distance is set first).
    auto read = addObject(card(0), plat::Size(1, 1));
    read->importFromXMLElementRepresentationInContext(element, importContext().get());
    EXPECT_EQ(read->quorName(), "Sun");
    EXPECT_EQ(read->quorComments(), "Bright");
    EXPECT_TRUE(read->isLocked());
    // The model keeps the opposite of what is written: visible="1" means not hidden.
    EXPECT_FALSE(read->isHidden());
    EXPECT_FLOAT_EQ(read->cardObjectData()->opacity(), 0.25f);
    // One decimal of a degree can be off by 0.05 degrees, about 0.0009 radians, which just fits
    // within the tolerance of 1e-3.
    EXPECT_NEAR(read->quorShadowAngle(), std::numbers::pi / 4, 1e-3);
    EXPECT_NEAR(read->quorShadowDistance(), 5, 1e-3);
    EXPECT_TRUE(read->isShadowEnabled());

    // Without "behavior" and "shadow": hidden, opacity 0, no shadow.
    KXXMLElement bare { "objImage", { { "uid", KXUID::UID()->stringValue() } }, {} };
    auto empty = addObject(card(0), plat::Size(1, 1));
    // The element has nothing but a uid. What is checked next is therefore what the import makes
    // of missing children, and not the defaults the object was made with.
    empty->importFromXMLElementRepresentationInContext(bare, importContext().get());
    EXPECT_TRUE(empty->isHidden());
    EXPECT_FLOAT_EQ(empty->cardObjectData()->opacity(), 0.0f);
    EXPECT_FALSE(empty->isShadowEnabled());
}

TEST_F(ModelExchangeXML, GroupCardsWriteTheSharedPartOnceAndReadItFromThePrototype)
{
    makeStack(1);
    KXCard* first = card(0);
    // Added before the group exists, so the action belongs to the part the two cards will share.
    first->actor()->addActions({ plat::make<KXNextCardAction>() });
    // Turns the card into a group card and adds a second one of the same group to the stack, hence
    // two children.
    first->makeNewGroupCard();
    ASSERT_EQ(stack->quorCount(), 2u);
    KXCard* second = card(1);
    ASSERT_TRUE(second->cardGroupUID());

    // One context for both cards, in this order: it has to remember that the first card already
    // wrote the shared part, so that the second can refer to it.
    auto context = exportContext();
    KXXMLElement firstElement = first->XMLElementRepresentationInContext(context.get());
    KXXMLElement secondElement = second->XMLElementRepresentationInContext(context.get());
    EXPECT_EQ(attribute(child(firstElement, "behavior"), "wantsgroup"), "1");
    EXPECT_EQ(child(child(firstElement, "actor"), "actNextCard").name, "actNextCard");
    // A card's size is written without decimals, unlike the "100.0,50.0" of an object.
    EXPECT_EQ(attribute(child(firstElement, "geometry"), "size"), "640,480");
    // The reference names the first card by its own uid, not by the uid of the group.
    EXPECT_EQ(attribute(child(secondElement, "prototypeRef"), "uid"), first->quorUID()->stringValue());
    for (const char* name : { "actor", "geometry", "behavior", "background" })
        EXPECT_FALSE(secondElement.firstChild(name)) << name;
    // What is left is what belongs to the single card: its state, name, comment and title.
    EXPECT_EQ(childNames(secondElement),
        (std::vector<std::string> { "prototypeRef", "cardState", "name", "comment", "title" }));

    // Reading them in order into a new stack: the second card takes the first's size (and
    // actor); neither becomes a group card.
    auto target = KXUserObject::defaultObject<KXStack>();
    // The fixture's helper would bind the context to the fixture's stack, while these cards go
    // into the new one.
    auto imported = plat::make<KXiPadImportContext>();
    imported->setStack(target.get());
    auto readFirst = KXUserObject::defaultObject<KXCard>();
    auto readSecond = KXUserObject::defaultObject<KXCard>();
    target->addChild(readFirst.get());
    target->addChild(readSecond.get());
    // The order matters: the second element has no size or actor of its own and takes them from
    // the card read before it.
    readFirst->importFromXMLElementRepresentationInContext(firstElement, imported.get());
    readSecond->importFromXMLElementRepresentationInContext(secondElement, imported.get());
    // The lookup goes by the uid of the referring card, not by that of the prototype.
    EXPECT_TRUE(imported->prototypeObjectForUID(readSecond->quorUID()));
    EXPECT_FALSE(readFirst->isGroupCard());
    EXPECT_FALSE(readSecond->isGroupCard());
    EXPECT_EQ(readSecond->cardSize(), plat::Size(640, 480));
    // The second element has no "actor", so this action can only have come by way of the
    // prototype. The count is asserted because the next line reads the first entry.
    ASSERT_EQ(readSecond->actor()->quorActions().size(), 1u);
    EXPECT_TRUE(plat::objectCast<KXNextCardAction>(readSecond->actor()->quorActions()[0].get()));
}

TEST_F(ModelExchangeXML, CursorsAndFeaturesTheTabletLacks)
{
    makeStack(1);
    auto plain = addObject(card(0), plat::Size(10, 10));
    EXPECT_FALSE(plain->XMLElementRepresentationInContext(exportContext().get()).firstChild("cursor"));
    EXPECT_FALSE(plain->hasiPadUnsupportedFunctionality());
    // With nothing to report the answer is no list at all, not an empty one.
    EXPECT_FALSE(plain->iPadUnsupportedFunctionalityDescription());

    // A cursor set on purpose is written even when it is the default one, and it does not count as
    // unsupported.
    plain->setCursor(KXCursor::defaultCursor());
    EXPECT_TRUE(plain->XMLElementRepresentationInContext(exportContext().get()).firstChild("cursor"));
    EXPECT_FALSE(plain->hasiPadUnsupportedFunctionality());

    // Built from an image and a hot spot, which makes it a custom cursor even though the image
    // here is null.
    plain->setCursor(KXCursor::initWithImageHotSpot(nullptr, plat::Point(3, 4)).get());
    EXPECT_TRUE(plain->hasiPadUnsupportedFunctionality());
    auto texts = plain->iPadUnsupportedFunctionalityDescription();
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts, std::vector<std::string> { KXExportText("KXiPadUnsupportedFeatureCustomCursors") });
    // The comparison above uses the same lookup on both sides and would pass even if the key came
    // back in place of a text. This check rules that out.
    EXPECT_NE(texts->front(), "KXiPadUnsupportedFeatureCustomCursors");
}

TEST_F(ModelExchangeXML, EachPlayMovieActionWithLiveVideoIsOneUnsupportedFeature)
{
    makeStack(1);
    auto object = addObject(card(0), plat::Size(10, 10));
    auto live = KXUserObject::defaultObject<KXLiveObject>();
    ASSERT_TRUE(live);
    card(0)->addChild(live.get());
    // Both actions play the same live object, so the two reports expected below show that actions
    // are counted and not live objects.
    for (int i = 0; i < 2; ++i) {
        auto play = plat::make<KXPlayMovieAction>();
        auto item = KXLiveVideoPlaybackItem::initWithLiveObjectPlayMovieAction(live.get(), play.get());
        play->setLiveVideos({ item });
        object->actor()->addActions({ play });
    }
    // A third action without any live video, which must add no report.
    object->actor()->addActions({ plat::make<KXPlayMovieAction>() });
    EXPECT_TRUE(object->hasiPadUnsupportedFunctionality());
    const std::string text = KXExportText("KXiPadUnsupportedFeatureLiveVideo");
    EXPECT_EQ(object->iPadUnsupportedFunctionalityDescription(), (std::vector<std::string> { text, text }));
}

TEST_F(ModelExchangeXML, AStackGoesThroughTextAndBack)
{
    makeStack(2);
    stack->setName("Tour");
    stack->setComments("Two cards");
    card(0)->storeMarkedCard(true);
    // Set on the second card only. The timer is obtained and changed in one go, so the call has to
    // supply one where the card had none.
    card(1)->actor()->automaticTimerForActionEvent(KXActionEvent::arrive())->setDelayBeforeRunActionsAutomatically(2);
    auto object = addObject(card(1), plat::Size(80, 20), { 1, 0, 0, 1, 40, 60 });
    object->setName("Label");
    object->setDraggable(true);

    // One context writes both cards and then the stack that refers to them.
    auto context = exportContext();
    std::vector<std::string> cardTexts;
    for (size_t i = 0; i < 2; ++i)
        cardTexts.push_back(KXXMLTextFromElement(card(i)->XMLElementRepresentationInContext(context.get())));
    const std::string stackText = KXXMLTextFromElement(stack->XMLElementRepresentationInContext(context.get()));
    // The file number counts from zero: the second card is found in "card1.xml".
    EXPECT_NE(stackText.find("<cardref refId=\"" + card(1)->quorUID()->stringValue() + "\" target=\"card1.xml\">"),
        std::string::npos)
        << stackText;

    auto target = KXUserObject::defaultObject<KXStack>();
    auto imported = plat::make<KXiPadImportContext>();
    imported->setStack(target.get());
    std::string error;
    // The element is parsed again from the text, so what is read has been through writing and
    // parsing, not just copied in memory.
    auto stackElement = KXXMLElementFromText(stackText, &error);
    ASSERT_TRUE(stackElement) << error;
    // Reading the stack makes no cards from its references. The loop below adds two, and the count
    // checked later is exactly two.
    target->importFromXMLElementRepresentationInContext(*stackElement, imported.get());
    for (const std::string& text : cardTexts) {
        auto element = KXXMLElementFromText(text, &error);
        ASSERT_TRUE(element) << error;
        auto read = KXUserObject::defaultObject<KXCard>();
        target->addChild(read.get());
        read->importFromXMLElementRepresentationInContext(*element, imported.get());
    }
    EXPECT_EQ(target->quorName(), "Tour");
    EXPECT_EQ(target->quorComments(), "Two cards");
    // The new stack was given no size by the test; it comes from the text.
    EXPECT_EQ(target->quorCardSize(), plat::Size(640, 480));
    ASSERT_EQ(target->quorCount(), 2u);
    auto* firstRead = plat::objectCast<KXCard>(target->quorChildAtIndex(0));
    auto* secondRead = plat::objectCast<KXCard>(target->quorChildAtIndex(1));
    EXPECT_TRUE(firstRead->isMarkedCard());
    // The identity is kept on reading, so the "cardref" entries of the stack still match their
    // cards.
    EXPECT_TRUE(firstRead->quorUID()->isEqual(card(0)->quorUID()));
    EXPECT_EQ(secondRead->quorTitle(), "Card 2");
    // Asking for the timer may supply a new one, so the delay of 2, and not the presence of a
    // timer, shows that it was read.
    KXAutomaticTimer* arrive = secondRead->actor()->automaticTimerForActionEvent(KXActionEvent::arrive());
    EXPECT_DOUBLE_EQ(arrive->delayBeforeRunActionsAutomatically(), 2);
    // A delayed arrive timer that does not repeat stays so.
    EXPECT_DOUBLE_EQ(arrive->delayBetweenRepeatingActions(), 0);
    ASSERT_EQ(secondRead->quorCount(), 1u);
    auto* objectRead = plat::objectCast<KXConcreteCardObject>(secondRead->quorChildAtIndex(0));
    ASSERT_TRUE(objectRead);
    EXPECT_EQ(objectRead->quorName(), "Label");
    EXPECT_TRUE(objectRead->isDraggable());
    auto* g = plat::query<KXGeometryAttributes>(objectRead);
    EXPECT_EQ(g->size(), plat::Size(80, 20));
    EXPECT_NEAR(g->affineTransform().tx, 40, 1e-4);
    // The position went through the flip both ways: 480 − 20 − 60 = 400 in the text, and 480 − 20
    // − 400 = 60 on reading.
    EXPECT_NEAR(g->affineTransform().ty, 60, 1e-4);

    // Written again, the cards give the same text.
    auto again = exportContext();
    // A new context, so nothing remembered from the first writing can influence the second.
    EXPECT_EQ(KXXMLTextFromElement(firstRead->XMLElementRepresentationInContext(again.get())), cardTexts[0]);
}

TEST_F(ModelExchangeXML, HostileElementsAreReadWithoutHarm)
{
    makeStack(1);
    // 300 elements opened one inside the other and none of them closed.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<card>";
    // Each text must be refused as a whole and with a message: a wrong end tag, a tag cut off,
    // entities that multiply, an entity that names a file, and the deep nesting.
    for (const std::string& text : { std::string("<card uid=\"x\"><name>a</card>"), std::string("<card"),
             testsupport::billionLaughs("<card>&a19;</card>"),
             std::string("<!DOCTYPE card [<!ENTITY e SYSTEM \"/etc/passwd\">]><card>&e;</card>"), deep }) {
        std::string error;
        // Only the first 60 characters go into the failure message, since some of these texts are
        // long.
        EXPECT_FALSE(KXXMLElementFromText(text, &error)) << text.substr(0, 60);
        EXPECT_FALSE(error.empty());
    }

    // Numbers that are no numbers or beyond any card, and a repeated UID.
    const std::string uid = KXUID::UID()->stringValue();
    // This text is well formed, so the parser accepts it, and the bad values have to be handled by
    // the import. The first object repeats the uid of its card, and the second has one that is no
    // uid.
    auto element = KXXMLElementFromText("<card uid=\"" + uid
        + "\"><geometry size=\"nan,1e400\"/>"
          "<objImage uid=\""
        + uid
        + "\"><geometry size=\"1e300,-5\" affineTransform=\"nan,inf,1e308,-1e308,1e300,nan\"/>"
          "<behavior visible=\"1\" opacity=\"7\"/><shadow enabled=\"1\" angle=\"1e300\" distance=\"nan\" "
          "blur=\"-4\"/></objImage>"
          "<objImage uid=\"not a uid\"/><stack/><card/></card>");
    ASSERT_TRUE(element);
    auto read = KXUserObject::defaultObject<KXCard>();
    stack->addChild(read.get());
    auto context = importContext();
    read->importFromXMLElementRepresentationInContext(*element, context.get());
    // The card keeps the uid, and the object that repeats it gets another, so identities stay
    // unique in the tree.
    EXPECT_EQ(read->quorUID()->stringValue(), uid);
    // Only the two objects: the stack and card elements name no card-object class.
    ASSERT_EQ(read->quorCount(), 2u);
    auto* first = plat::objectCast<KXConcreteCardObject>(read->quorChildAtIndex(0));
    auto* second = plat::objectCast<KXConcreteCardObject>(read->quorChildAtIndex(1));
    EXPECT_NE(first->quorUID()->stringValue(), uid);
    // The unreadable uid also ends in an identity of its own, different from the first object's.
    EXPECT_FALSE(first->quorUID()->isEqual(second->quorUID()));
    // An opacity of 7 is brought down to the upper limit, 1.
    EXPECT_FLOAT_EQ(first->cardObjectData()->opacity(), 1.0f);
    const plat::AffineTransform t = plat::query<KXGeometryAttributes>(first)->affineTransform();
    // Among the written parts are nan, inf and 1e300, but none of them may leave the object with a
    // transform that is not finite.
    EXPECT_TRUE(plat::transformIsFinite(t));
    const plat::Size size = plat::query<KXGeometryAttributes>(first)->size();
    // The written size was 1e300 by −5: the width has to be limited and the height must not be
    // negative.
    EXPECT_TRUE(std::isfinite(size.width) && size.width <= 1e6 && size.height >= 0);
}

TEST_F(ModelExchangeXML, ElementNamesMapToTheKindsThatWriteThem)
{
    // An empty class name means that the element is no object to place on a card. That holds for
    // "card" and "stack", which have kinds of their own, and for a name the table does not know.
    const struct {
        const char* element;
        const char* className;
    } kinds[] = { { "objImage", "KXImageObject" }, { "objButton", "KXButtonObject" }, { "objText", "KXSystemTextView" },
        { "objMovie", "KXMovieObject" }, { "objLiveVideo", "KXLiveObject" }, { "objCelMovie", "KXCelMovieObject" },
        { "objGIFMovie", "KXGIFMovieObject" }, { "card", "" }, { "stack", "" }, { "objYouTube", "" } };
    for (const auto& kind : kinds)
        EXPECT_EQ(KXiPadImporterHelper::cardObjectClassNameForIPadObjectName(kind.element), kind.className)
            << kind.element;
    EXPECT_EQ(KXiPadImporterHelper::actionClassNameForIPadActionName("actNextCard"), "KXNextCardAction");
    // A name that stands for no action gives an empty string, not a guess made from the name.
    EXPECT_EQ(KXiPadImporterHelper::actionClassNameForIPadActionName("defaultTimer"), "");
}

TEST_F(ModelExchangeXML, APlacedMovieIsPlayedByTheIdentityItReads)
{
    makeStack(1);
    // Without "uid" the movie gets a new identity before its card places it; the autoplay action
    // placing it makes names that identity, not one the element then replaces.
    auto element = KXXMLElementFromText("<card><objMovie/></card>");
    ASSERT_TRUE(element);
    auto read = KXUserObject::defaultObject<KXCard>();
    // The card is in its stack before it is read, and the movie's action is made during that
    // reading.
    stack->addChild(read.get());
    read->importFromXMLElementRepresentationInContext(*element, importContext().get());
    ASSERT_EQ(read->quorCount(), 1u);
    // Taken after the import has finished, so this is the movie's final identity, the one the
    // action must name.
    KXUID* movieUID = plat::objectCast<KXUserObject>(read->quorChildAtIndex(0))->quorUID();
    // Counted because the check inside the loop would pass unnoticed if no action played a movie.
    // One entry is expected: the movie is placed once.
    size_t entries = 0;
    for (const plat::Ref<KXAction>& action : read->actor()->quorActions())
        if (auto* play = plat::objectCast<KXPlayMovieAction>(action.get()))
            for (const auto& item : play->movies()) {
                ++entries;
                EXPECT_TRUE(item->movieObjectUID() && item->movieObjectUID()->isEqual(movieUID));
            }
    EXPECT_EQ(entries, 1u);
}

TEST_F(ModelExchangeXML, GroupObjectsOfAGroupPairComeBackAsGroupObjects)
{
    makeStack(1);
    auto panel = addObject(card(0), plat::Size(100, 50), { 1, 0, 0, 1, 10, 20 });
    panel->setName("Panel");
    // Set before the group is made, so the object is part of what the new card shares. The second
    // card then has one child as well.
    panel->cardObjectData()->setGroupObjectFlag(true);
    card(0)->makeNewGroupCard();
    ASSERT_EQ(stack->quorCount(), 2u);
    ASSERT_EQ(card(1)->quorCount(), 1u);

    // Both cards are written with one context and read in the same order below, since the second
    // may refer to the first.
    auto context = exportContext();
    std::vector<KXXMLElement> written;
    for (size_t i = 0; i < 2; ++i) written.push_back(card(i)->XMLElementRepresentationInContext(context.get()));

    auto target = KXUserObject::defaultObject<KXStack>();
    target->setQuorCardSize(plat::Size(640, 480));
    auto imported = plat::make<KXiPadImportContext>();
    imported->setStack(target.get());
    for (const KXXMLElement& element : written) {
        auto read = KXUserObject::defaultObject<KXCard>();
        target->addChild(read.get());
        read->importFromXMLElementRepresentationInContext(element, imported.get());
    }
    // The same checks for both cards: the second one must end with a complete group object, with
    // its flag, name and size, and not an empty one.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("card " + std::to_string(i + 1));
        KXNode* cardRead = target->quorChildAtIndex(i);
        ASSERT_EQ(cardRead->quorCount(), 1u);
        auto* object = plat::objectCast<KXConcreteCardObject>(cardRead->quorChildAtIndex(0));
        ASSERT_TRUE(object);
        EXPECT_TRUE(object->isGroupObject());
        EXPECT_EQ(object->quorName(), "Panel");
        EXPECT_EQ(plat::query<KXGeometryAttributes>(object)->size(), plat::Size(100, 50));
    }
}

// Written and read into a new card of the same stack: a cursor of the registry by its name, a card
// without an arrive timer, and buttons that fit themselves to their titles all come back as they
// were, and are written again to the same text.
TEST_F(ModelExchangeXML, RegistryCursorsArriveTimersAndButtonFramesComeBackAsTheyWere)
{
    // The second card stays empty, to be the one read into.
    makeStack(2);
    auto block = addObject(card(0), plat::Size(120, 80), { 1, 0, 0, 1, 200, 20 });
    block->setCursor(KXCursor::cursorNamed(KXPointingHandCursor));
    const struct {
        const char* type;
        plat::Rect frame;
    } buttons[] = { { KXTexturedBackgroundSystemButtonType, { 20, 200, 129, 24 } },
        { KXRegularSystemButtonType, { 20, 160, 110, 28 } } };
    for (const auto& b : buttons) {
        auto button = KXUserObject::defaultObject<KXButtonObject>();
        card(0)->addChild(button.get());
        // Title and style come before the frame, because such a button may fit itself to its
        // title. Set last, the given frame is the one that stays.
        button->setTitle("Design");
        button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        plat::query<KXMutableGeometryAttributes>(button.get())
            ->setSizeAffineTransformFlippedHorizontally(
                b.frame.size, plat::transformMakeTranslation(b.frame.origin.x, b.frame.origin.y), false);
    }
    // A precondition: this accessor reports a timer only if there is one, so the check after
    // reading shows whether the import added one.
    ASSERT_FALSE(card(0)->actor()->existingArriveAutomaticTimer());

    KXXMLElement element = card(0)->XMLElementRepresentationInContext(exportContext().get());
    // The three objects are the last children of the card's element, in the order they were added,
    // so the third from the end is the block with the cursor.
    const KXXMLElement* cursor = element.children[element.children.size() - 3].firstChild("cursor");
    ASSERT_TRUE(cursor);
    EXPECT_EQ(attribute(*cursor, "name"), KXPointingHandCursor);
    EXPECT_FALSE(cursor->firstChild("mediaRef")) << "a cursor of the registry is written by its name alone";

    // Read into the second card, under other identities.
    for (KXXMLElement& child : element.children)
        if (child.attribute("uid")) child.setAttribute("uid", KXUID::UID()->stringValue());
    // The first card and its objects are still in the stack under the old identities, and a uid
    // already in use would not be kept on reading.
    element.setAttribute("uid", KXUID::UID()->stringValue());
    KXCard* read = card(1);
    read->importFromXMLElementRepresentationInContext(element, importContext().get());
    // Reading an element without an arrive timer must not leave one behind, not even one that does
    // nothing.
    EXPECT_FALSE(read->actor()->existingArriveAutomaticTimer());
    ASSERT_EQ(read->quorCount(), 3u);
    // The name leads back to the registry's own cursor, and not to a new one that looks the same.
    EXPECT_EQ(plat::objectCast<KXUserObject>(read->quorChildAtIndex(0))->quorCursor(),
        KXCursor::cursorNamed(KXPointingHandCursor));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(buttons[i].type);
        // Child 0 is the block, so button i is child i + 1.
        auto* g = plat::query<KXGeometryAttributes>(read->quorChildAtIndex(i + 1));
        // Sizes must match exactly: a button that fitted itself to its title again while being
        // read would fail here.
        EXPECT_EQ(g->size(), buttons[i].frame.size);
        EXPECT_NEAR(g->affineTransform().tx, buttons[i].frame.origin.x, 1e-6);
        EXPECT_NEAR(g->affineTransform().ty, buttons[i].frame.origin.y, 1e-6);
    }
    KXXMLElement again = read->XMLElementRepresentationInContext(exportContext().get());
    // Goes over the last three children, the objects, and compares only their geometry. The uids
    // were changed on purpose, but were changed before reading, so both elements have the objects
    // at the same indexes.
    for (size_t i = element.children.size() - 3; i < element.children.size(); ++i)
        EXPECT_EQ(KXXMLTextFromElement(*again.children[i].firstChild("geometry")),
            KXXMLTextFromElement(*element.children[i].firstChild("geometry")));
}
