// The web export's dictionaries of stacks, cards and card objects, the features the web player
// lacks, the export helper's names, colours and HTML rewrite, and the text view's pattern
// background and picture entries.
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/library/KXDocumentActions.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObjectData.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObjectActor.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numbers>

namespace {

// A card object of no particular kind that the web export takes.
class HTML5Plain : public KXShadowedObject {
    QUOR_OBJECT(HTML5Plain, KXShadowedObject)
public:
    // The document type is ignored: the flag alone decides, so a test can have the card leave this
    // object out.
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return exported; }
    bool exported = true;
};

// A click action the export writes as {"type": "HTML5Click"}.
class HTML5Click : public KXToDoAction {
    QUOR_OBJECT(HTML5Click, KXToDoAction)
public:
    // Yes for any document type, so the action is never what keeps a click out of an export.
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
};

// The export's driver: keeps the media and the group records it is given.
class HTML5Driver : public plat::Object, public KXHTML5ExportContext {
    QUOR_OBJECT(HTML5Driver, plat::Object)
public:
    // Read afresh on each call, so a test can change type between two exports of the same object
    // and compare the results.
    const std::string& documentType() const override { return type; }
    KXDocument* document() const override { return nullptr; }
    std::string nameForLinkedStackURL(const std::string&) override { return {}; }
    bool shouldAddLinkedStacks() const override { return false; }
    void addLinkedStackURL(const std::string&) override { }
    void setShouldTerminateExport(bool flag) override { terminate = flag; }
    bool shouldTerminateExport() const override { return terminate; }
    // Kept in the order given. The tests rely on it, taking media[0] as the picture and media[1]
    // as its silhouette.
    void addMedia(KXNewMedia* item) override { media.emplace_back(item); }
    // An empty string means that nothing has been recorded for this group yet; a recorded name
    // lets a later object of the group use the same file.
    std::string mediaNameForGroupUID(const KXUID* uid) override { return lookUp(images, uid); }
    std::string shapeNameForGroupUID(const KXUID* uid) override { return lookUp(shapes, uid); }
    // The key is the UID's text and not its address, so two UID objects with the same value find
    // the same record.
    void addGroupUIDWithMediaName(const KXUID* uid, const std::string& name) override
    {
        images[uid->stringValue()] = name;
    }
    void addGroupUIDWithShapeName(const KXUID* uid, const std::string& name) override
    {
        shapes[uid->stringValue()] = name;
    }

    static std::string lookUp(const std::map<std::string, std::string>& table, const KXUID* uid)
    {
        // A null UID is treated as one not found and gives the empty string.
        auto found = uid ? table.find(uid->stringValue()) : table.end();
        return found == table.end() ? std::string() : found->second;
    }

    std::string type = "KXHTML5DocumentType";
    // Set by the export or by a test. While it is true, the lists of cards and objects are
    // expected to come out empty.
    bool terminate = false;
    std::vector<plat::Ref<KXNewMedia>> media;
    std::map<std::string, std::string> images, shapes;
};

// The expected wording is looked up in the same table of texts, so the tests compare messages by
// key and do not depend on how they are phrased.
std::string exportText(const char* key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Export");
}

// Null stands both for a value that is no dictionary and for a missing key. The pointer leads into
// d, so d has to stay alive while it is used.
const plat::Value* find(const plat::Value& d, const char* key)
{
    return d.isDictionary() ? d.asDictionary().find(key) : nullptr;
}

std::string entry(const plat::Value& d, const char* key)
{
    const plat::Value* v = find(d, key);
    return v && v->isString() ? v->asString() : "<none>";
}

bool contains(const plat::Value& list, const std::string& text)
{
    if (!list.isArray()) return false;
    for (const plat::Value& v : list.asArray())
        if (v.isString() && v.asString() == text) return true;
    return false;
}

class HTML5Export : public ::testing::Test {
protected:
    // A text view: a card object the export takes live, not as a picture.
    static plat::Ref<KXSystemTextView> plain(plat::Rect frame)
    {
        plat::Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
        // A rotatable text with words in it is exported as a picture, so this is switched off to
        // get the entries of a live object.
        object->setRotatableText(false);
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
        // returns one. The failure is recorded here and the if below avoids the null pointer.
        EXPECT_TRUE(geometry);
        if (geometry) {
            geometry->setSize(frame.size);
            // The size is set separately and the transform only moves, so the object ends up
            // unrotated with its corner at the frame's origin.
            geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
        }
        return object;
    }
    static plat::Ref<KXVectorGraphicsObject> square(plat::Rect rect)
    {
        // The path itself starts at 0, 0 and carries only the size; the position is given through
        // the origin point in the next call.
        auto path = plat::BezierPath::bezierPathWithRect({ 0, 0, rect.size.width, rect.size.height });
        auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), rect.origin);
        auto colour = plat::make<KXColor>();
        // The square gets a red fill, so its picture has something to show.
        colour->setClear(false);
        colour->setStartColor(plat::Color::createDeviceRGB(1, 0, 0, 1));
        shape->setBackgroundGraphics(colour.get());
        return shape;
    }
    // The actor is made on first use and then reused, so several actions can be added to one
    // object without replacing those already there.
    static KXActor* actorOf(KXUserObject* object)
    {
        if (!object->actor()) object->setActor(plat::make<KXActor>().get());
        return object->actor();
    }
    static void addClick(KXUserObject* object)
    {
        auto action = plat::make<HTML5Click>();
        actorOf(object)->addQuorActionForEvent(action.get(), KXActionEvent::click());
    }

    // The pool comes first, so it is destroyed after the driver and the media the driver holds.
    plat::AutoreleasePool pool;
    // One driver serves a whole test, so its media list grows from export to export; the size
    // checks count on that.
    plat::Ref<HTML5Driver> driver = plat::make<HTML5Driver>();
};

} // namespace

QUOR_DEFINE_CLASS(HTML5Plain, "HTML5ExportTestPlain")
QUOR_DEFINE_CLASS(HTML5Click, "HTML5ExportTestClick")
QUOR_DEFINE_CLASS(
    HTML5Driver, "HTML5ExportTestDriver", [](plat::Class& c) { c.adopt(KXHTML5ExportContext::protocol()); })

// MARK: - The helper

TEST(HTML5ExporterHelper, FileNamesKeepLowerCaseLettersDigitsDashAndUnderscore)
{
    // Letters are lowered first and whatever is not a to z, 0 to 9, dash or underscore is dropped
    // without a substitute. The dot goes too, so "Photo.JPG" runs together as "photojpg", and the
    // letters outside ASCII vanish from "Ünïcode x", leaving "ncodex".
    const std::pair<const char*, const char*> cases[] = {
        { "My Photo.JPG", "myphotojpg" },
        { "a-b_c 1/../2", "a-b_c12" },
        { "Ünïcode x", "ncodex" },
        { "", "" },
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(KXHTML5ExporterHelper::JSonCorrectFilenameWithString(in), out) << in;
}

TEST(HTML5ExporterHelper, MediaFileNamesAreTheLowerCaseUIDWithTheTypesExtension)
{
    const plat::Data bytes(std::string("sound"));
    // The type "aac" is the one whose extension differs from its name: both it and "m4a" give
    // .m4a.
    for (const auto& [type, extension] :
        std::vector<std::pair<std::string, std::string>> { { "aac", ".m4a" }, { "m4a", ".m4a" }, { "png", ".png" } }) {
        plat::Ref<KXNewMedia> item = KXNewMedia::initWithDataNameType(bytes, std::string("Item"), type);
        ASSERT_TRUE(item);
        std::string uid = item->mediaUID()->stringValue();
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can have.
        for (char& c : uid) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(item.get()), uid + extension) << type;
        EXPECT_EQ(
            KXHTML5ExporterHelper::JSonCorrectFilenameForMediaAndDocumentType(item.get(), "KXiBooksAuthorDocumentType"),
            uid + extension);
    }
    // No media gives an empty name, not a bare extension.
    EXPECT_EQ(KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(nullptr), "");
}

TEST(HTML5ExporterHelper, ColoursDropTheFractionOfEachComponent)
{
    // Components are scaled by 255 and cut, not rounded: 0.999 gives 254.745 and so fe, 0.5 gives
    // 127.5 and so 7f. Rounding would make them ff and 80. The alpha appears in the rgba form
    // alone, as a fraction with six decimals.
    struct Case {
        plat::Ref<plat::Color> colour;
        const char* hash;
        const char* rgba;
    } cases[] = {
        { plat::Color::createSRGB(1, 0, 0, 1), "#ff0000", "rgba(255,0,0,1.000000)" },
        { plat::Color::createSRGB(0.999, 0.5, 0, 0.25), "#fe7f00", "rgba(254,127,0,0.250000)" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KXHTML5ExporterHelper::HTMLStringWithColor(c.colour.get()), c.hash);
        EXPECT_EQ(KXHTML5ExporterHelper::HTMLStringWithRGBAColor(c.colour.get()), c.rgba);
    }
    // No RGB of their own: a gradient and a pattern, and no colour at all.
    plat::Ref<KXGradientColor> gradient = plat::make<KXGradientColor>();
    // The casts give both entries the same type, without which the type of the braced list could
    // not be deduced.
    for (plat::Color* none : { static_cast<plat::Color*>(gradient.get()), static_cast<plat::Color*>(nullptr) }) {
        EXPECT_FALSE(KXHTML5ExporterHelper::HTMLStringWithColor(none));
        EXPECT_FALSE(KXHTML5ExporterHelper::HTMLStringWithRGBAColor(none));
    }
}

TEST(HTML5ExporterHelper, LineHeightsMoveBehindTheFontAndTabSpansKeepTheirWidth)
{
    // Browsers collapse a run of ordinary spaces into one. Alternating them with no-break spaces
    // keeps the width of four.
    const std::string nbsp = "\u00a0";
    // In CSS the font shorthand resets the line height, so a line-height written before it would
    // be lost. The rewrite moves it to the end of the font declaration, which in these cases is
    // the next semicolon, the closing quote or the end of the text.
    const std::pair<std::string, std::string> cases[] = {
        { "<p style=\"margin: 0px; line-height: 14.0px; font: 12.0px Helvetica\">x</p>",
            "<p style=\"margin: 0px; font: 12.0px Helvetica; line-height: 14.0px\">x</p>" },
        // Two paragraphs, each with its own pair.
        { "a; line-height: 1px; font: f1; b; line-height: 2px; font: f2\"",
            "a; font: f1; line-height: 1px; b; font: f2; line-height: 2px\"" },
        // The marker first; and a declaration no font follows stays where it is.
        { "; line-height: 3px; font: f", "; font: f; line-height: 3px" },
        { "a; line-height: 3px; b", "a; line-height: 3px; b" },
        { "<span class=\"Apple-tab-span\" style=\"white-space:pre\">\t</span>",
            "<span class=\"Apple-tab-span\" style=\"white-space:pre\">" + nbsp + " " + nbsp + " \t</span>" },
        { "<SPAN CLASS=\"APPLE-TAB-SPAN\" STYLE=\"WHITE-SPACE:PRE\">",
            "<SPAN CLASS=\"APPLE-TAB-SPAN\" STYLE=\"WHITE-SPACE:PRE\">" + nbsp + " " + nbsp + " " },
        { "plain", "plain" },
    };
    // Texts without either marker come back unchanged, and the tab span is found in upper case as
    // well, with its own letters kept.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(KXHTML5ExporterHelper::HTMLStringAdaptedToBrowsersSpecific(in), out) << in;
}

TEST(HTML5ExporterHelper, StyledTextBecomesTheTextViewsSpans)
{
    EXPECT_EQ(KXHTML5ExporterHelper::HTML5StringWithAttributedString(*plat::AttributedString::create()), "");
    const std::string html
        = KXHTML5ExporterHelper::HTML5StringWithAttributedString(*plat::AttributedString::createWithUTF8("a<b",
            plat::Dictionary {
                { plat::ForegroundColorAttributeName, plat::Value(plat::Color::createSRGB(1, 0, 0, 1)) } }));
    // The colour goes through the same six-digit form as above, so the alpha is written separately
    // as an opacity with two decimals. The < of the text is escaped, or the browser would read it
    // as the start of a tag.
    EXPECT_EQ(html, "<span style=\"color:#ff0000;opacity:1.00;\">a&lt;b</span>");
}

// MARK: - Card objects

TEST_F(HTML5Export, ACardObjectWritesItsFlagsPlaceAndCursor)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    // Takes the first place on the card, so the object under test has the index 1 that its "order"
    // entry must show.
    auto first = plain({ 0, 0, 10, 10 });
    auto object = plain({ 10, 20, 100, 50 });
    card->addChild(first.get());
    card->addChild(object.get());
    // Both line breaks, the inner and the last, are dropped with nothing in their place, which
    // gives "onetwo".
    object->setComments("one\ntwo\n");
    object->setHidden(true);

    plat::Value d = object->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(entry(d, "cursor"), "pointer");
    EXPECT_EQ(entry(d, "hotSpotX"), "<none>");
    EXPECT_EQ(entry(d, "comments"), "onetwo");
    EXPECT_EQ(entry(d, "isVisible"), "0");
    EXPECT_EQ(entry(d, "opacity"), "1");
    EXPECT_EQ(entry(d, "order"), "1");
    EXPECT_EQ(entry(d, "id"), object->quorUID()->stringValue());
    // Places and sizes are written with one decimal and the angle with six. The web player gets
    // these as text, so the format is checked along with the value.
    EXPECT_EQ(entry(d, "xCoord"), "10.0");
    EXPECT_EQ(entry(d, "yCoord"), "20.0");
    EXPECT_EQ(entry(d, "xSize"), "100.0");
    EXPECT_EQ(entry(d, "ySize"), "50.0");
    EXPECT_EQ(entry(d, "rotationAngle"), "0.000000");
    EXPECT_EQ(entry(d, "isDropOffTarget"), "0");
    // Without an actor the entry is missing altogether, not present and empty.
    EXPECT_EQ(find(d, "actions"), nullptr);

    // A cursor of its own: its picture goes with the export; the electronic book shows the hand.
    plat::Ref<plat::PlatformImage> picture = plat::PlatformImage::create({ 8, 8 });
    // The focus context is there to draw into between lockFocus and unlockFocus, so the fill has
    // to stay inside the pair.
    ASSERT_TRUE(picture->lockFocus());
    picture->focusContext()->setRGBFillColor(0, 0, 1, 1);
    picture->focusContext()->fillRect({ 0, 0, 8, 8 });
    picture->unlockFocus();
    object->setCursor(KXCursor::initWithImageHotSpot(picture.get(), { 1, 2 }).get());
    d = object->HTML5DictionaryRepresentationInContext(driver.get());
    // The first export, with the plain cursor, added no media, so this one item is the cursor's
    // picture.
    ASSERT_EQ(driver->media.size(), 1u);
    // CSS requires a keyword after a cursor's url. The browser falls back on it when the picture
    // cannot be used.
    EXPECT_EQ(entry(d, "cursor"),
        "url(Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(driver->media[0].get()) + "), pointer");
    EXPECT_EQ(entry(d, "hotSpotX"), "1.0");
    EXPECT_EQ(entry(d, "hotSpotY"), "2.0");
    EXPECT_TRUE(object->hasUnsupportedHTML5FeaturesForDocumentType(KXiBooksAuthorDocumentType));
    EXPECT_TRUE(contains(object->HTML5UnsupportedFeaturesForDocumentType(KXiBooksAuthorDocumentType),
        exportText("KXiPadUnsupportedFeatureCustomCursors")));

    // The object keeps its cursor and only the document type changes, so the hand and the missing
    // hot spot below come from the type.
    driver->type = KXiBooksAuthorDocumentType;
    d = object->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(entry(d, "cursor"), "pointer");
    EXPECT_EQ(entry(d, "hotSpotX"), "<none>");
}

TEST_F(HTML5Export, TheAngleAndTheUnrotatedFrameOnTheSameCentre)
{
    const double pi = std::numbers::pi;
    // The angle is read from the transform's entries and turned into degrees. 0.01 is 0.572958
    // degrees, while 0.0004, which would be 0.022918, counts as no rotation. Three quarters of a
    // turn comes out as 270 and not as -90. Flipping negates the entries, which adds half a turn:
    // 90 becomes 270.
    struct Case {
        const char* name;
        double angle;
        bool flipped;
        const char* degrees;
    } cases[] = {
        { "quarter turn", pi / 2, false, "90.000000" },
        { "under the tolerance", 0.0004, false, "0.000000" },
        { "above it", 0.01, false, "0.572958" },
        { "three quarters", 3 * pi / 2, false, "270.000000" },
        // Flipped: the angle of the negated entries.
        { "flipped", pi / 2, true, "270.000000" },
    };
    for (const Case& c : cases) {
        // A new object for each case, so no flip or angle carries over from the one before.
        auto object = plain({ 0, 0, 100, 50 });
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        ASSERT_TRUE(geometry);
        // Rotated about the frame's centre, which sits at (60, 45).
        plat::AffineTransform t = plat::transformMakeTranslation(60, 45);
        t = plat::transformRotate(t, c.angle);
        // Each step acts on points before those already in t: the middle of the 100 by 50 frame
        // first moves to 0, 0, is then rotated, and last goes to (60, 45).
        t = plat::transformTranslate(t, -50, -25);
        geometry->setAffineTransformFlippedHorizontally(t, c.flipped);
        const plat::Value d = object->HTML5DictionaryRepresentationInContext(driver.get());
        EXPECT_EQ(entry(d, "rotationAngle"), c.degrees) << c.name;
        // The frame is given as if unrotated around the same centre: 60 - 50 is 10 and 45 - 25 is
        // 20, whatever the angle.
        EXPECT_EQ(entry(d, "xCoord"), "10.0") << c.name;
        EXPECT_EQ(entry(d, "yCoord"), "20.0") << c.name;
        EXPECT_EQ(entry(d, "xSize"), "100.0") << c.name;
    }
}

TEST_F(HTML5Export, RotatingResizingAndTheBooksNoClickAreReported)
{
    auto object = square({ 0, 0, 10, 10 });
    // Rotating and resizing are switched off so that nothing is left to report and the empty
    // result can be checked first.
    object->setRotatable(false);
    object->setResizable(false);
    EXPECT_FALSE(object->hasUnsupportedHTML5FeaturesForDocumentType("web"));
    // The yes-or-no answer and the list come from separate methods, so both are checked; the list
    // is there but empty.
    EXPECT_EQ(object->HTML5UnsupportedFeaturesForDocumentType("web").asArray().size(), 0u);

    object->setRotatable(true);
    object->setResizable(true);
    object->setNoClick(true);
    EXPECT_TRUE(object->hasUnsupportedHTML5FeaturesForDocumentType("web"));
    const plat::Value web = object->HTML5UnsupportedFeaturesForDocumentType("web");
    EXPECT_TRUE(contains(web, exportText("KXHTML5UnsupportedFeatureRotatable")));
    EXPECT_TRUE(contains(web, exportText("KXHTML5UnsupportedFeatureResizable")));
    // The same setting is unsupported in one document type and supported in another: the web
    // player has no-click, so it is reported for the electronic book alone.
    EXPECT_FALSE(contains(web, exportText("KXHTML5UnsupportedFeatureNoClick")));
    EXPECT_TRUE(contains(object->HTML5UnsupportedFeaturesForDocumentType(KXiBooksAuthorDocumentType),
        exportText("KXHTML5UnsupportedFeatureNoClick")));
    EXPECT_EQ(entry(object->HTML5DictionaryRepresentationInContext(driver.get()), "isNoClick"), "1");
    driver->type = KXiBooksAuthorDocumentType;
    // The flag is still set on the object, but the book is told 0, in line with the feature being
    // reported as missing there.
    EXPECT_EQ(entry(object->HTML5DictionaryRepresentationInContext(driver.get()), "isNoClick"), "0");
}

TEST_F(HTML5Export, AGroupsPicturesAndSilhouettesAreWrittenOnce)
{
    // A group card: the square on both cards shares one node data (and its click).
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    // Groups are opened and closed by hand here, so the undo manager must not open its own for
    // each event.
    document->undoManager()->setGroupsByEvent(false);
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    auto grouped = square({ 20, 30, 40, 40 });
    ASSERT_TRUE(grouped);
    // Marks the square as belonging to the group, so making the group card shares it with the new
    // card.
    grouped->cardObjectData()->setGroupObjectFlag(true);
    card->addChild(grouped.get());
    // Added before the group card is made, so the click is there for both squares. The click is
    // also what makes the export write a silhouette.
    addClick(grouped.get());
    stack->setSupport(document.get());
    document->setCardGroupController(stack->groupController());
    // Making the group card registers undo steps, and with grouping by event switched off these
    // need an open group.
    document->undoManager()->beginUndoGrouping();
    card->makeNewGroupCard();
    document->undoManager()->endUndoGrouping();
    ASSERT_EQ(stack->quorCount(), 2u);
    auto* first = plat::objectCast<KXVectorGraphicsObject>(card->quorChildAtIndex(0));
    // The new card follows the original one, so the second square is found on the card at index 1.
    auto* second = plat::objectCast<KXVectorGraphicsObject>(stack->quorChildAtIndex(1)->quorChildAtIndex(0));
    // The shared UID is the key under which the driver remembers the file names. Without it the
    // second square could not find the files of the first.
    ASSERT_TRUE(first && second && first->sharedNodeDataUID());

    const plat::Value one = first->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(entry(one, "type"), "image");
    EXPECT_EQ(entry(one, "isHighlight"), "0");
    ASSERT_EQ(driver->media.size(), 2u); // the picture and its silhouette
    const std::string src = entry(one, "src");
    const std::string shape = entry(one, "shapeFile");
    EXPECT_EQ(src, KXHTML5ExporterHelper::resourcePathForMedia(driver->media[0].get()));
    EXPECT_EQ(shape, KXHTML5ExporterHelper::resourcePathForMedia(driver->media[1].get()));
    // The picture is written as a png, so its resource path ends in that extension.
    EXPECT_EQ(driver->media[0]->mediaType(), "png");
    // Exported as a picture: its bounds with shadow, unrotated.
    const plat::Rect bounds = KXUserObjectVisualExtensions::affineFrameBoundingRectIncludingShadow(first);
    char x[32];
    // Formatted with one decimal as the export does it, so the two can be compared as text.
    std::snprintf(x, sizeof x, "%.1f", bounds.origin.x);
    EXPECT_EQ(entry(one, "xCoord"), x);
    // An object written as a picture has the plain text 0 here, not the six decimals of a live
    // one.
    EXPECT_EQ(entry(one, "rotationAngle"), "0");
    EXPECT_EQ(entry(one, "hasShadow"), "0");

    // Exported through the same driver, which by now knows both names for the shared UID. The
    // square has to refer to the existing files, and the media count stays at 2.
    const plat::Value two = second->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(entry(two, "src"), src);
    EXPECT_EQ(entry(two, "shapeFile"), shape);
    EXPECT_EQ(driver->media.size(), 2u);

    // Without clicks there is no silhouette.
    stack->setSupport(nullptr);
    auto lone = square({ 0, 0, 10, 10 });
    card->addChild(lone.get());
    EXPECT_EQ(entry(lone->HTML5DictionaryRepresentationInContext(driver.get()), "shapeFile"), "<none>");
    // One more than before: the picture of the lone square without a second file for its shape.
    EXPECT_EQ(driver->media.size(), 3u);
}

// MARK: - Cards and stacks

TEST_F(HTML5Export, CardsListTheirExportableObjectsAndStacksTheirCards)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto card = KXUserObject::defaultObject<KXCard>();
    // Another card goes in first, so the card under test has index 1 and its "id" can be told from
    // a default of 0.
    stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    stack->addChild(card.get());
    auto shown = plain({ 0, 0, 10, 10 });
    auto skipped = KXNode::node<HTML5Plain>();
    // Two reasons for being left out are covered: this object refuses the document type, and the
    // temporary one further down would be exportable otherwise.
    skipped->exported = false;
    auto temporary = plain({ 0, 0, 10, 10 });
    temporary->setTemporary(true);
    // The shown object stands between the two that are left out, so taking just the first or the
    // last child would not pass.
    card->addChild(skipped.get());
    card->addChild(shown.get());
    card->addChild(temporary.get());
    card->setQuorTitle("Second");
    addClick(card.get());
    actorOf(card.get())->addQuorActionForEvent(plat::make<HTML5Click>().get(), KXActionEvent::arrive());

    const plat::Value d = card->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(entry(d, "name"), "Second");
    // The card's id is its index in the stack, whereas the id of a card object is its UID.
    EXPECT_EQ(entry(d, "id"), "1");
    EXPECT_EQ(entry(d, "isMarkedCard"), "0");
    EXPECT_EQ(entry(d, "isGroupCard"), "0");
    const std::string uid = card->quorUID()->stringValue();
    const plat::Value* images = find(d, "images");
    ASSERT_TRUE(images);
    EXPECT_EQ(entry(*images, "preview"), "preview_" + uid + ".png");
    // Finding the prefix with rfind at position 0 means that the name starts with it. The rest of
    // the name is left open.
    EXPECT_EQ(entry(*images, "background").rfind("background_", 0), 0u);
    const plat::Value* objects = find(d, "objects");
    ASSERT_TRUE(objects && objects->isArray());
    ASSERT_EQ(objects->asArray().size(), 1u);
    EXPECT_EQ(entry(objects->asArray()[0], "id"), shown->quorUID()->stringValue());
    const plat::Value* actions = find(d, "actions");
    ASSERT_TRUE(actions);
    EXPECT_TRUE(find(*actions, "click"));
    EXPECT_TRUE(find(*actions, "arrive"));
    // Written with two decimals, and as 0.00 although no delay was set for the arrive action.
    EXPECT_EQ(entry(d, "arrive-timer"), "0.00");

    const plat::Value s = stack->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(entry(s, "count"), "2");
    char width[32];
    // The stack's size is written without decimals, unlike the sizes of card objects.
    std::snprintf(width, sizeof width, "%.0f", stack->quorCardSize().width);
    EXPECT_EQ(entry(s, "xSize"), width);
    ASSERT_TRUE(find(s, "cards"));
    EXPECT_EQ(find(s, "cards")->asArray().size(), 2u);
    ASSERT_TRUE(find(s, "links"));
    // The list of links is present though empty, while the entry for action objects is left out
    // when there are none.
    EXPECT_TRUE(find(s, "links")->asArray().empty());
    EXPECT_EQ(find(s, "linksActionObjects"), nullptr);

    // A stop asked for closes the lists.
    driver->terminate = true;
    // Both levels are checked: the stack stops before its first card and a card before its first
    // object. The lists are still there, so a reader of the dictionary finds the keys it expects.
    const plat::Value stopped = stack->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_TRUE(find(stopped, "cards")->asArray().empty());
    EXPECT_TRUE(find(card->HTML5DictionaryRepresentationInContext(driver.get()), "objects")->asArray().empty());
}

TEST_F(HTML5Export, OnlyClearingTheChangeFlagOnLeavingPassesTheStackTest)
{
    auto stack = KXUserObject::defaultObject<KXStack>();
    EXPECT_FALSE(stack->hasUnsupportedHTML5FeaturesForDocumentType("web"));

    // This action is let through when it runs on leaving, since it does not by itself make the
    // stack unsupported.
    auto clearing = plat::make<KXClearChangeFlagAction>();
    actorOf(stack.get())->addQuorActionForEvent(clearing.get(), KXActionEvent::leave());
    EXPECT_FALSE(stack->hasUnsupportedHTML5FeaturesForDocumentType("web"));
    // The two answers differ here: the stack passes the yes-or-no test, yet the list still names
    // the leaving action.
    EXPECT_TRUE(contains(
        stack->HTML5UnsupportedFeaturesForDocumentType("web"), exportText("KXHTML5UnsupportedFeatureLeavingStack")));

    auto clicking = plat::make<HTML5Click>();
    // Added to the same stack, so the click has to tip the answer although the leaving action
    // alone was let through.
    actorOf(stack.get())->addQuorActionForEvent(clicking.get(), KXActionEvent::click());
    EXPECT_TRUE(stack->hasUnsupportedHTML5FeaturesForDocumentType("web"));
    EXPECT_TRUE(contains(
        stack->HTML5UnsupportedFeaturesForDocumentType("web"), exportText("KXHTML5UnsupportedFeatureClickingStack")));

    // One other action on leaving does not pass.
    auto other = KXUserObject::defaultObject<KXStack>();
    // Again a single action on leaving, but of another class. What counts is the kind of action
    // and not that there is just one.
    actorOf(other.get())->addQuorActionForEvent(plat::make<HTML5Click>().get(), KXActionEvent::leave());
    EXPECT_TRUE(other->hasUnsupportedHTML5FeaturesForDocumentType("web"));

    // Player-window settings the web does not have.
    auto fullScreen = KXUserObject::defaultObject<KXStack>();
    fullScreen->setShouldPlayInFullScreen(true);
    EXPECT_TRUE(fullScreen->hasUnsupportedHTML5FeaturesForDocumentType("web"));
    EXPECT_TRUE(contains(fullScreen->HTML5UnsupportedFeaturesForDocumentType("web"),
        exportText("KXHTML5UnsupportedFeaturePlayerViewSettings")));
}

// MARK: - Text views

TEST_F(HTML5Export, APatternBackgroundTravelsAsAPicture)
{
    plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
    // Keeps the view out of the picture export, so its own background entries can be seen.
    view->setRotatableText(false);
    view->setTransparent(false);
    plat::Ref<plat::PlatformImage> cell = plat::PlatformImage::create({ 4, 4 });
    ASSERT_TRUE(cell->lockFocus());
    cell->focusContext()->setRGBFillColor(0, 1, 0, 1);
    cell->focusContext()->fillRect({ 0, 0, 4, 4 });
    cell->unlockFocus();
    // The drawn cell is turned into PNG data and read back, because the pattern colour below is
    // made from a plat::Image.
    plat::Ref<plat::Image> pixels = plat::Image::createWithData(quorPNGRepresentation(*cell));
    ASSERT_TRUE(pixels);
    view->setBackgroundColor(KXColorWithPatternImage(pixels).get());

    // The tablet export has a context and a media list of its own, so what it collects does not
    // count towards the driver's media below.
    plat::Ref<KXiPadExportContext> tablet = plat::make<KXiPadExportContext>();
    const KXXMLElement behavior = view->XMLTextBehaviorElementInContext(tablet.get());
    ASSERT_TRUE(behavior.attribute("backgroundColorUID"));
    // The attributes exclude each other: a pattern has no single colour to write, so the UID of
    // its picture takes the colour's place.
    EXPECT_FALSE(behavior.attribute("backgroundColor"));
    ASSERT_EQ(tablet->media().size(), 1u);
    EXPECT_EQ(*behavior.attribute("backgroundColorUID"), tablet->media()[0]->mediaUID()->stringValue());
    EXPECT_EQ(tablet->media()[0]->mediaType(), "png");

    const plat::Value d = view->HTML5DictionaryRepresentationInContext(driver.get());
    ASSERT_EQ(driver->media.size(), 1u);
    // The web export names the file by its resource path, where the tablet export above gives the
    // UID.
    EXPECT_EQ(entry(d, "background"), KXHTML5ExporterHelper::resourcePathForMedia(driver->media[0].get()));
    EXPECT_EQ(entry(d, "backgroundColor"), "<none>");

    // A view with text leaves its shadow to the text's HTML: no shadow entry from the base either.
    view->setQuorText(*plat::AttributedString::createWithUTF8("Words", view->quorTextAttributes()));
    view->setQuorShadowEnabled(true);
    const plat::Value withText = view->HTML5DictionaryRepresentationInContext(driver.get());
    // The shadow was switched on one step earlier, so this 0 comes from the view having text and
    // not from the setting.
    EXPECT_EQ(entry(withText, "hasShadow"), "0");
    EXPECT_EQ(find(withText, "shadow"), nullptr);
}

TEST_F(HTML5Export, ARotatedTextIsAPictureAndAnEmptyOneIsWidened)
{
    plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
    view->setRotatableText(true);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(view.get());
    ASSERT_TRUE(geometry);
    geometry->setSize({ 120, 30 });
    plat::AffineTransform t = plat::transformMakeTranslation(100, 100);
    // A turn of 30 degrees, so that the bounding box of the picture differs clearly from the 120
    // by 30 frame.
    t = plat::transformRotate(t, std::numbers::pi / 6);
    geometry->setAffineTransform(t);

    // Empty: live text, its width widened by 5.
    view->setQuorText(*plat::AttributedString::create());
    plat::Value d = view->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(entry(d, "textType"), "rotatable");
    // With no words there is nothing to draw, so no picture is made although the view is rotatable
    // and turned.
    EXPECT_EQ(entry(d, "textImage"), "<none>");
    EXPECT_EQ(entry(d, "xSize"), "125.0");

    // The font is named so that the words are not left to a default font.
    view->setQuorText(*plat::AttributedString::createWithUTF8("Turned",
        plat::Dictionary { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVu Sans", 14)) } }));
    ASSERT_TRUE(view->willBeExportedAsImage());
    d = view->HTML5DictionaryRepresentationInContext(driver.get());
    // One item in all, so the export of the empty text before added nothing.
    ASSERT_EQ(driver->media.size(), 1u);
    EXPECT_EQ(entry(d, "textImage"), KXHTML5ExporterHelper::resourcePathForMedia(driver->media[0].get()));
    EXPECT_EQ(driver->media[0]->mediaName(), view->quorUID()->stringValue() + ".png");
    // The expected place comes from these bounds, which include the rotation and any shadow. The
    // expected size is taken from the picture itself.
    const plat::Rect bounds = KXUserObjectVisualExtensions::affineFrameBoundingRectIncludingShadow(view.get());
    plat::Ref<plat::PlatformImage> picture = view->imageForHTML5Export();
    ASSERT_TRUE(picture);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", bounds.origin.x);
    EXPECT_EQ(entry(d, "xCoord"), buffer);
    std::snprintf(buffer, sizeof buffer, "%.1f", bounds.origin.y);
    EXPECT_EQ(entry(d, "yCoord"), buffer);
    std::snprintf(buffer, sizeof buffer, "%.1f", picture->size().width);
    EXPECT_EQ(entry(d, "xSize"), buffer);
    std::snprintf(buffer, sizeof buffer, "%.1f", picture->size().height);
    EXPECT_EQ(entry(d, "ySize"), buffer);
    // The picture already shows the words turned by 30 degrees, so an angle other than 0 would
    // make the web player turn them twice.
    EXPECT_EQ(entry(d, "rotationAngle"), "0");
}
