// Video-service objects: sizes, the embed page's address (escaped identifiers), the renderer's
// life with the identifier, older stored links, storing, the setters' undo steps, the HTML5
// export; the renderer's states on a virtual clock, its drawing (detached, poster, placeholder)
// and the player item's activation.
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/web/KXYouTubeObject.h"
#include "deckcore/web/KXYouTubeObjectVisualization.h"
#include "deckcore/web/KXYouTubeRenderer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/AttributeAnnouncements.h"
#include "tests/support/NativeCanvas.h"

#include <gtest/gtest.h>

namespace {

// Every announcement of `attribute` on `object`, as its kinds in order.
// An HTML5 export driver that keeps the media it is given.
class HTML5Context : public plat::Object, public KXHTML5ExportContext {
    QUOR_OBJECT(HTML5Context, plat::Object)
public:
    const std::string& documentType() const override
    {
        // The function returns a reference, so the string is static; a local one would be gone by
        // the time the caller reads it.
        static const std::string type = "iPad";
        return type;
    }
    // With no document and linked stacks turned off, an export through this context shows its
    // result in the returned dictionary and in the media list alone.
    KXDocument* document() const override { return nullptr; }
    std::string nameForLinkedStackURL(const std::string&) override { return {}; }
    bool shouldAddLinkedStacks() const override { return false; }
    void addLinkedStackURL(const std::string&) override { }
    void setShouldTerminateExport(bool) override { }
    // The reference taken here keeps the exported poster alive after the export returns, so a test
    // can still read its picture and work out its file name.
    void addMedia(KXNewMedia* item) override { media.emplace_back(item); }
    std::vector<plat::Ref<KXNewMedia>> media;
};

// A picture whose upper half (in its own coordinates, y up) is red and lower half blue.
plat::Ref<plat::PlatformImage> twoColourPicture(plat::Size size)
{
    // The image's own y runs up, so the blue rectangle starting at y 0 is the lower half. For a 20
    // × 20 picture blue covers y 0 to 10 and red y 10 to 20, which lets a test tell upright
    // drawing from upside-down drawing.
    auto image = plat::PlatformImage::create(size);
    EXPECT_TRUE(image->lockFocus());
    plat::GraphicsContext* context = image->focusContext();
    context->setRGBFillColor(0, 0, 1, 1);
    context->fillRect({ { 0, 0 }, { size.width, size.height / 2 } });
    context->setRGBFillColor(1, 0, 0, 1);
    context->fillRect({ { 0, size.height / 2 }, { size.width, size.height / 2 } });
    // Ends the drawing that lockFocus began; the context belongs to the image and is not used past
    // this point.
    image->unlockFocus();
    return image;
}

// Pixels are read as 0xAARRGGBB: for 0xFFFF0000 red() gives 255, blue() gives 0 and alpha() gives
// 255. The narrowing cast drops the higher bytes.
uint8_t red(uint32_t pixel) { return uint8_t(pixel >> 16); }
uint8_t blue(uint32_t pixel) { return uint8_t(pixel); }
uint8_t alpha(uint32_t pixel) { return uint8_t(pixel >> 24); }

// Draws `draw` into a canvas set up as a card draws: flipped (y down from the top).
void drawFlipped(testsupport::NativeCanvas& canvas, const std::function<void()>& draw)
{
    // Paired with the restoreGState at the end, so the flip does not outlast the call. Without the
    // pair, a second call on the same canvas would flip it back to y up.
    canvas.ctx->saveGState();
    // Maps y to h − y: on a canvas 40 high, a point 10 below the top lands at 30 in the canvas's
    // own y-up space.
    canvas.ctx->concatCTM({ 1, 0, 0, -1, 0, double(canvas.h) });
    plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
    // The flag is set on the current context, so the scope above has to come first. The matrix
    // alone turns the coordinates; the flag tells the drawing code that they are turned.
    plat::setCurrentGraphicsContextFlipped(true);
    draw();
    canvas.ctx->restoreGState();
}

// A stack with one card in a document and a video-service object on it; the embed host is the
// default's unless a test sets one (taken away after).
class YouTubeObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Putting the tree together is kept out of undo, and the list is emptied at the end, so
        // that a test sees steps from its own calls alone. The disable and enable calls have to
        // stay balanced.
        document->undoManager()->disableUndoRegistration();
        stack->addChild(card.get());
        stack->setSupport(document.get());
        card->addChild(object.get());
        document->undoManager()->enableUndoRegistration();
        document->undoManager()->removeAllActions();
    }
    void TearDown() override
    {
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey(KXYouTubeEmbedHostDefaultsKey);
    }

    // Declared first and so destroyed last: the members below go before the pool does.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXYouTubeObject> object = KXUserObject::defaultObject<KXYouTubeObject>();
};

} // namespace

// Adopting the protocol in the class set-up makes the context known to the runtime as an export
// context, besides the C++ base class that gives it the methods.
QUOR_DEFINE_CLASS(
    HTML5Context, "YouTubeTestHTML5Context", [](plat::Class& c) { c.adopt(KXHTML5ExportContext::protocol()); })

namespace {

// MARK: The object

TEST_F(YouTubeObject, TheDefaultSizeIsTheStoredOneAndTheRendererTakesItOnlyWhenBothSidesArePositive)
{
    struct Case {
        plat::Size stored, defaultSize, rendererSize;
    };
    // A stored size of 0 × 0 counts as none and gives 425 × 355. With 400 × 0 the object still
    // reports what it holds, but the renderer falls back to 425 × 355 because one side is not
    // positive.
    const Case cases[] = {
        { { 0, 0 }, { 425, 355 }, { 425, 355 } },
        { { 400, 0 }, { 400, 0 }, { 425, 355 } },
        { { 320, 240 }, { 320, 240 }, { 320, 240 } },
    };
    // Without an identifier there would be no renderer whose size could be checked.
    object->setYouTubeMovieID("abc123");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.width << " × " << c.stored.height);
        object->setYouTubeMovieSize(c.stored);
        // A renderer is kept while the identifier stays, so the one from the previous case has to
        // go before youTubeRenderer() builds one from the size just stored.
        object->destroyRenderer();
        EXPECT_EQ(object->defaultSize(), c.defaultSize);
        KXYouTubeRenderer* renderer = object->youTubeRenderer();
        ASSERT_TRUE(renderer);
        EXPECT_EQ(renderer->movieSize(), c.rendererSize);
    }
}

TEST_F(YouTubeObject, ANewIdentifierDropsTheRendererAndIsAnnouncedAsAFrameChange)
{
    EXPECT_FALSE(object->youTubeRenderer()) << "no identifier, no renderer";
    object->setYouTubeMovieID("abc123");
    // Holding a reference keeps the old renderer's address in use until the end of the test.
    // Otherwise a new renderer could be placed at the same address and the last comparison would
    // fail by chance.
    plat::Ref<KXYouTubeRenderer> first(object->youTubeRenderer());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->url(), "http://www.youtube.com/embed/abc123");
    EXPECT_EQ(object->youTubeRenderer(), first.get()) << "kept while the identifier stays";

    // Both recorders start after the first identifier is set, so they hold the announcements of
    // the change to the empty identifier and no earlier ones.
    AttributeAnnouncements frame(object.get(), KXYouTubeFrameContentAttribute::protocol());
    AttributeAnnouncements identifier(object.get(), KXYouTubeMovieIDAttribute::protocol());
    // Forgets the step that set "abc123", so the undo below takes back just the change to the
    // empty identifier.
    document->undoManager()->removeAllActions();
    object->setYouTubeMovieID("");
    // Asked before youTubeRenderer() is called, since that call builds a renderer on demand and
    // would hide whether the old one had been dropped.
    EXPECT_FALSE(object->hasYouTubeRenderer());
    EXPECT_EQ(frame.kinds, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }))
        << "announced even though no renderer follows";
    EXPECT_EQ(identifier.kinds, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    EXPECT_FALSE(object->youTubeRenderer());

    // Undo brings back the identifier, not the renderer; the next request builds a fresh one from
    // the restored value.
    document->undoManager()->undo();
    EXPECT_EQ(object->youTubeMovieID(), "abc123");
    KXYouTubeRenderer* again = object->youTubeRenderer();
    ASSERT_TRUE(again);
    EXPECT_NE(again, first.get()) << "the old renderer does not come back";
}

TEST_F(YouTubeObject, TheIdentifierStaysOnePathSegmentOfTheConfiguredHost)
{
    struct Case {
        const char* identifier;
        const char* url;
    };
    // Letters, digits and "-", ".", "_", "~" pass through next to other characters, while "/",
    // "?", "#" and the space are escaped. A "%" already present is escaped again, so "a b%20"
    // becomes "a%20b%2520" and stands for the identifier as typed. An identifier made of dots
    // alone has them escaped too, and an empty one gives an empty address instead of a bare
    // "/embed/".
    const Case cases[] = {
        { "abc123", "http://127.0.0.1:8080/embed/abc123" },
        { "a-b_c.d~e", "http://127.0.0.1:8080/embed/a-b_c.d~e" },
        { "../x?y", "http://127.0.0.1:8080/embed/..%2Fx%3Fy" },
        { "a/b#c", "http://127.0.0.1:8080/embed/a%2Fb%23c" },
        { "..", "http://127.0.0.1:8080/embed/%2E%2E" },
        { ".", "http://127.0.0.1:8080/embed/%2E" },
        { "a b%20", "http://127.0.0.1:8080/embed/a%20b%2520" },
        { "", "" },
    };
    // A host may carry a port, which the expected addresses keep.
    plat::UserDefaults::standardUserDefaults()->setStringForKey("127.0.0.1:8080", KXYouTubeEmbedHostDefaultsKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(KXYouTubeObject::embedPageURLForMovieID(c.identifier), c.url);
    }
    // A host that is no host name is not used.
    plat::UserDefaults::standardUserDefaults()->setStringForKey("evil.example/x?", KXYouTubeEmbedHostDefaultsKey);
    // The stored value holds "/" and "?", which would move the identifier out of its place in the
    // path, so the built-in host is used instead.
    EXPECT_EQ(KXYouTubeObject::embedPageURLForMovieID("abc"), "http://www.youtube.com/embed/abc");
}

TEST_F(YouTubeObject, OlderStoredLinksGiveTheIdentifierAndOlderTitlesTheTitle)
{
    struct Case {
        const char* link;
        const char* identifier;
    };
    // The identifier is what follows the last "/", cut at the first "&": "/v/abc&x=1&y=2" gives
    // "abc". A "?" does not end it, so "watch?v=abc&hl=en" gives "watch?v=abc". With no slash, or
    // nothing after the last one, the result is empty.
    const Case cases[] = {
        { "http://www.youtube.com/v/abc&x=1&y=2", "abc" },
        { "http://www.youtube.com/v/abc", "abc" },
        { "http://host/watch?v=abc&hl=en", "watch?v=abc" },
        { "no slash at all", "" },
        { "http://host/", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(KXYouTubeObject::movieIDFromLegacyURLString(c.link), c.identifier);
    }

    // Through loading: an older object stored its link and title under their own keys.
    plat::Value stored = object->fullDictionaryRepresentation();
    // The object's own values sit in a nested dictionary under this key. The current identifier
    // and link are taken out of it, so that loading has to turn to the older keys.
    plat::Value* data = stored.mutableDictionary().find(KXLocalNodeDataKey);
    ASSERT_TRUE(data && data->isDictionary());
    data->mutableDictionary().remove("youTubeMovieID");
    data->mutableDictionary().remove("youTubeMovieURL");
    // The older link goes at the top level, beside the nested data, and is itself a dictionary
    // holding the address as a string. Cutting at "&" leaves "xyz789" of its last part.
    stored.mutableDictionary().set("youTubeMovieURL",
        plat::Value::dict({ { "absoluteString", plat::Value("http://www.youtube.com/v/xyz789&feature=x") } }));
    stored.mutableDictionary().set("youTubeMovieTitleURL", plat::Value("An older title"));
    plat::Ref<KXNode> loaded = KXNode::nodeWithDictionary(KXYouTubeObject::classObject(), stored);
    auto* older = plat::objectCast<KXYouTubeObject>(loaded.get());
    ASSERT_TRUE(older);
    EXPECT_EQ(older->youTubeMovieID(), "xyz789");
    EXPECT_EQ(older->youTubeMovieTitle(), "An older title");
}

TEST_F(YouTubeObject, StoringKeepsEveryValueAndThePoster)
{
    object->setYouTubeMovieID("abc123");
    object->setYouTubeMovieURL(KXURL::URLWithString("http://host/v/abc123").get());
    object->setYouTubeMovieWatchURL(KXURL::URLWithString("http://host/watch?v=abc123").get());
    object->setYouTubeMovieTitle("A title");
    object->setYouTubeMovieAuthor("Someone");
    object->setYouTubeMovieAuthorURL(KXURL::URLWithString("http://host/someone").get());
    // 61.5 has an exact binary form, so the loaded value can be compared with EXPECT_EQ without a
    // tolerance.
    object->setYouTubeMovieDuration(61.5);
    object->setYouTubeMovieSize({ 480, 385 });
    object->setYouTubeMovieImage(twoColourPicture({ 8, 6 }).get());

    // The copy is built from the dictionary alone, so a value that storing leaves out would show
    // below as empty or zero.
    plat::Ref<KXNode> loaded
        = KXNode::nodeWithDictionary(KXYouTubeObject::classObject(), object->fullDictionaryRepresentation());
    auto* copy = plat::objectCast<KXYouTubeObject>(loaded.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->youTubeMovieID(), "abc123");
    ASSERT_TRUE(copy->youTubeMovieURL() && copy->youTubeMovieWatchURL() && copy->youTubeMovieAuthorURL());
    EXPECT_EQ(copy->youTubeMovieURL()->absoluteString(), "http://host/v/abc123");
    EXPECT_EQ(copy->youTubeMovieWatchURL()->absoluteString(), "http://host/watch?v=abc123");
    EXPECT_EQ(copy->youTubeMovieAuthorURL()->absoluteString(), "http://host/someone");
    EXPECT_EQ(copy->youTubeMovieTitle(), "A title");
    EXPECT_EQ(copy->youTubeMovieAuthor(), "Someone");
    EXPECT_EQ(copy->youTubeMovieDuration(), 61.5);
    EXPECT_EQ(copy->youTubeMovieSize(), (plat::Size { 480, 385 }));
    EXPECT_EQ(copy->youTubeMovieSizeAsString(), "{480, 385}");
    ASSERT_TRUE(copy->youTubeMovieImage());
    EXPECT_EQ(copy->youTubeMovieImage()->size(), (plat::Size { 8, 6 }));
    // The title also serves as the base for the object's name, so a loaded object has to offer it
    // there as well.
    EXPECT_EQ(copy->nameBaseTemplates(), (std::vector<std::string> { "A title" }));

    // Broken stored values load as none.
    plat::Value stored = object->fullDictionaryRepresentation();
    // This refers into stored, so the edits below change the very dictionary that is loaded
    // afterwards.
    plat::Dictionary& data = stored.mutableDictionary().find(KXLocalNodeDataKey)->mutableDictionary();
    // Each value is of the wrong kind for its key: bytes that are no picture, text for a number, a
    // number for text, a list for text. Loading must still give an object, with no poster, a
    // duration of 0 and an empty title.
    data.set("youTubeMovieImageData", plat::Value(plat::Data(std::string_view("not a picture"))));
    data.set("youTubeMovieDuration", plat::Value("long"));
    data.set("youTubeMovieSizeAsString", plat::Value(12));
    data.set("youTubeMovieTitle", plat::Value(plat::Array {}));
    plat::Ref<KXNode> broken = KXNode::nodeWithDictionary(KXYouTubeObject::classObject(), stored);
    auto* hurt = plat::objectCast<KXYouTubeObject>(broken.get());
    ASSERT_TRUE(hurt);
    EXPECT_FALSE(hurt->youTubeMovieImage());
    EXPECT_EQ(hurt->youTubeMovieDuration(), 0);
    EXPECT_EQ(hurt->youTubeMovieTitle(), "");
}

TEST_F(YouTubeObject, SettersAreUndoableAndNothingForTheValueHeld)
{
    // Three setters share this link, and their checks compare pointers, so a setter has to keep
    // this very object and not an equal copy.
    plat::Ref<KXURL> link = KXURL::URLWithString("http://host/a");
    struct Case {
        const char* name;
        const plat::Protocol& attribute;
        std::function<void()> set;
        std::function<bool()> changed;
    };
    // Some values share an attribute: the watch link is announced as the link's attribute, and the
    // author's link as the author's. An observer of either attribute therefore hears of both
    // values.
    const Case cases[] = {
        { "title", KXYouTubeMovieTitleAttribute::protocol(), [&] { object->setYouTubeMovieTitle("T"); },
            [&] { return object->youTubeMovieTitle() == "T"; } },
        { "author", KXYouTubeMovieAuthorAttribute::protocol(), [&] { object->setYouTubeMovieAuthor("A"); },
            [&] { return object->youTubeMovieAuthor() == "A"; } },
        { "link", KXYouTubeMovieURLAttribute::protocol(), [&] { object->setYouTubeMovieURL(link.get()); },
            [&] { return object->youTubeMovieURL() == link.get(); } },
        { "watch link", KXYouTubeMovieURLAttribute::protocol(), [&] { object->setYouTubeMovieWatchURL(link.get()); },
            [&] { return object->youTubeMovieWatchURL() == link.get(); } },
        { "author link", KXYouTubeMovieAuthorAttribute::protocol(),
            [&] { object->setYouTubeMovieAuthorURL(link.get()); },
            [&] { return object->youTubeMovieAuthorURL() == link.get(); } },
        { "duration", KXYouTubeMovieDurationAttribute::protocol(), [&] { object->setYouTubeMovieDuration(3); },
            [&] { return object->youTubeMovieDuration() == 3; } },
        { "size", KXYouTubeMovieSizeAttribute::protocol(),
            [&] {
                object->setYouTubeMovieSize({ 10, 20 });
            },
            [&] {
                return object->youTubeMovieSize() == plat::Size { 10, 20 };
            } },
    };
    plat::UndoManager* undo = document->undoManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undo->removeAllActions();
        // Made anew for each case, so that the count of two below belongs to this setter alone.
        AttributeAnnouncements announced(object.get(), c.attribute);
        c.set();
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(announced.kinds, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
        EXPECT_TRUE(undo->canUndo());
        // The first call left an undo step. It has to go before the same value is set again, or
        // canUndo() would be true whatever the second call did.
        undo->removeAllActions();
        c.set();
        EXPECT_FALSE(undo->canUndo()) << "the value held";
        // Still the two kinds from the first call: setting the held value announces nothing
        // either.
        EXPECT_EQ(announced.kinds.size(), 2u);
    }
    // The poster is plain.
    object->setYouTubeMovieImage(twoColourPicture({ 2, 2 }).get());
    // The last case left the undo list empty, so a step registered by the poster's setter would
    // show here.
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(YouTubeObject, TheHTML5ExportIsAYouTubeElementWithItsPoster)
{
    auto context = plat::make<HTML5Context>();
    EXPECT_TRUE(object->canBeExportedToHTML5DocumentType("iPad"));
    object->setYouTubeMovieTitle("Clip");
    object->setYouTubeMovieImage(twoColourPicture({ 4, 4 }).get());
    // A title and a poster are not enough: with neither a watch link nor an identifier there is
    // nothing to play, and no element with a type comes out.
    plat::Value plain = object->HTML5DictionaryRepresentationInContext(context.get());
    EXPECT_FALSE(plain.isDictionary() && plain.asDictionary().contains("type")) << "no watch link";

    object->setYouTubeMovieWatchURL(KXURL::URLWithString("http://host/watch?v=abc").get());
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    ASSERT_TRUE(geometry);
    geometry->setSize({ 100, 50 });
    // The scale is 1.5 across and 2 down, so 100 × 50 is exported as 150.0 × 100.0. The
    // translation 12.4, 34 becomes the place, with 34 written as "34.0".
    geometry->setAffineTransform({ 1.5, 0, 0, 2, 12.4, 34 });
    plat::Value exported = object->HTML5DictionaryRepresentationInContext(context.get());
    ASSERT_TRUE(exported.isDictionary());
    const plat::Dictionary& d = exported.asDictionary();
    EXPECT_EQ(d["type"].asString(), "youtube");
    EXPECT_EQ(d["url"].asString(), "http://host/watch?v=abc");
    // rfind with a start of 0 can match at the very beginning only, so a result of 0 means the
    // path starts with "Resources/".
    EXPECT_EQ(d["posterFrame"].asString().rfind("Resources/", 0), 0u);
    // The place is the transform's translation, the size width and height × scale, one decimal each.
    EXPECT_EQ(d["xCoord"].asString(), "12.4");
    EXPECT_EQ(d["yCoord"].asString(), "34.0");
    EXPECT_EQ(d["xSize"].asString(), "150.0");
    EXPECT_EQ(d["ySize"].asString(), "100.0");
    // Two exports have used this context; a single item shows that the one without a link handed
    // over no poster.
    EXPECT_EQ(context->media.size(), 1u);
}

// A video placed by its identifier alone, whose page has not loaded: the browser is given the
// embed page and, as poster, the object as the card shows it (the placeholder), so that it does
// not vanish from the exported card.
TEST_F(YouTubeObject, WithoutWatchLinkOrPosterTheExportTakesTheEmbedPageAndTheDrawnObject)
{
    // The loopback address keeps the renderer from asking the public service for its page, so the
    // object stays at its placeholder.
    plat::UserDefaults::standardUserDefaults()->setStringForKey("127.0.0.1:1", KXYouTubeEmbedHostDefaultsKey);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    ASSERT_TRUE(geometry);
    geometry->setSize({ 120, 90 });
    geometry->setAffineTransform(plat::transformMakeTranslation(30, 40));
    auto context = plat::make<HTML5Context>();
    plat::Value nothing = object->HTML5DictionaryRepresentationInContext(context.get());
    EXPECT_FALSE(nothing.isDictionary() && nothing.asDictionary().contains("type")) << "nothing to play";
    EXPECT_TRUE(context->media.empty());

    object->setYouTubeMovieID("abc123");
    // Makes sure that the poster in the export can only come from drawing the object, not from a
    // stored picture.
    ASSERT_FALSE(object->youTubeMovieImage());
    plat::Value exported = object->HTML5DictionaryRepresentationInContext(context.get());
    ASSERT_TRUE(exported.isDictionary());
    const plat::Dictionary& d = exported.asDictionary();
    EXPECT_EQ(d["type"].asString(), "youtube");
    EXPECT_EQ(d["url"].asString(), "http://127.0.0.1:1/embed/abc123");
    EXPECT_EQ(d["xCoord"].asString(), "30.0");
    EXPECT_EQ(d["xSize"].asString(), "120.0");
    // An assertion and not an expectation, because the lines below read media[0].
    ASSERT_EQ(context->media.size(), 1u);
    EXPECT_EQ(d["posterFrame"].asString(),
        "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(context->media[0].get()));
    // The poster is the frame as the renderer draws it in the object's rectangle (here its
    // placeholder, label included), upright.
    plat::Ref<plat::PlatformImage> poster = context->media[0]->image();
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->size(), (plat::Size { 120, 90 }));
    testsupport::NativeCanvas drawn(120, 90), expected(120, 90);
    // A picture is drawn y up; the renderer draws into the card's space, y down.
    EXPECT_TRUE(poster->drawInRect(*drawn.ctx, { 0, 0, 120, 90 }));
    // The renderer is drawn straight into a card-like canvas, which gives the picture the exported
    // poster should match. It is still connecting, as it was during the export, so the label is
    // the same.
    drawFlipped(expected, [&] { object->youTubeRenderer()->drawCurrentFrameInRect({ 0, 0, 120, 90 }); });
    // Takes the largest difference over the four 8-bit channels of each pixel. The casts to int
    // come before the subtraction, because 10 − 12 in unsigned numbers would wrap to a huge value.
    int largest = 0;
    for (size_t i = 0; i < drawn.px.size(); ++i)
        for (int shift : { 0, 8, 16, 24 })
            largest
                = std::max(largest, std::abs(int((drawn.px[i] >> shift) & 255) - int((expected.px[i] >> shift) & 255)));
    // One step of difference per channel is allowed for rounding, since the poster is drawn
    // through an extra image.
    EXPECT_LE(largest, 1);
    // Two blank canvases would also match, so some white must be present. The mask leaves alpha
    // out of the comparison.
    EXPECT_GT(std::count_if(drawn.px.begin(), drawn.px.end(), [](uint32_t p) { return (p & 0xffffff) == 0xffffff; }), 0)
        << "the placeholder's white icon and label";
}

// MARK: The renderer

TEST_F(YouTubeObject, APageThatNeverLoadsShowsConnectingFor30SecondsThenOffline)
{
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 }, false);
    // The virtual clock must be in place before the renderer is made, because the renderer's
    // time-out starts when it begins to load.
    plat::ScopedClock use(clock);
    object->setYouTubeMovieID("abc123");
    KXYouTubeRenderer* renderer = object->youTubeRenderer();
    ASSERT_TRUE(renderer);
    std::string label;
    renderer->getPlaceholderLabelIcon(&label, nullptr);
    EXPECT_EQ(renderer->youTubeState(), KXYouTubeRenderer::Connecting);
    EXPECT_EQ(label, "Connecting...");
    EXPECT_TRUE(renderer->interactiveView());

    // Starts once the renderer is already connecting, so the one pair of kinds expected below
    // stems from going offline.
    AttributeAnnouncements frame(object.get(), KXYouTubeFrameContentAttribute::protocol());
    clock->advanceBy(29.9);
    // Moving the clock makes a timer due but does not run it; the pass of the run loop does. At
    // 29.9 s nothing is due yet, and the further 0.1 s reaches the 30 s limit.
    plat::RunLoop::current()->runInMode(plat::DefaultRunLoopMode, 0, true);
    EXPECT_EQ(renderer->youTubeState(), KXYouTubeRenderer::Connecting);
    clock->advanceBy(0.1);
    plat::RunLoop::current()->runInMode(plat::DefaultRunLoopMode, 0, true);
    EXPECT_EQ(renderer->youTubeState(), KXYouTubeRenderer::Offline);
    std::string icon;
    renderer->getPlaceholderLabelIcon(&label, &icon);
    EXPECT_EQ(label, "Offline");
    EXPECT_EQ(icon, "YouTubeObjectOffIcon");
    EXPECT_FALSE(renderer->interactiveView()) << "no web view until the next reattach";
    EXPECT_EQ(frame.kinds, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }))
        << "the object follows the renderer's picture";
    // With the web view gone there is nothing for the player to hand a press to, so the item
    // refuses activation.
    auto item = plat::make<KXInteractiveYouTubeObject>(object.get());
    EXPECT_FALSE(item->objectCanBeActivated());

    // A reattach loads again with a new time-out.
    renderer->reattach();
    EXPECT_TRUE(renderer->interactiveView());
    EXPECT_EQ(renderer->youTubeState(), KXYouTubeRenderer::Offline) << "the state stays until the page loads";
}

TEST_F(YouTubeObject, TheSnapshotIsAskedFor1Point5SecondsAfterTheLoadAndOnlyOnce)
{
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 }, false);
    plat::ScopedClock use(clock);
    object->setYouTubeMovieID("abc123");
    KXYouTubeRenderer* renderer = object->youTubeRenderer();
    ASSERT_TRUE(renderer);
    // Reports the load directly, so the test needs no real page and the 1.5 s wait starts at a
    // known moment on the virtual clock.
    renderer->mainFrameDidFinishLoading();
    EXPECT_EQ(renderer->youTubeState(), KXYouTubeRenderer::Loaded);
    // 1.4 s is just short of the wait; the 0.1 s added below makes it 1.5 s and brings the one
    // request.
    clock->advanceBy(1.4);
    plat::RunLoop::current()->runInMode(plat::DefaultRunLoopMode, 0, true);
    EXPECT_EQ(renderer->snapshotRequestCount(), 0);
    clock->advanceBy(0.1);
    plat::RunLoop::current()->runInMode(plat::DefaultRunLoopMode, 0, true);
    EXPECT_EQ(renderer->snapshotRequestCount(), 1);
    // The load ended the time-out.
    clock->advanceBy(60);
    plat::RunLoop::current()->runInMode(plat::DefaultRunLoopMode, 0, true);
    EXPECT_EQ(renderer->youTubeState(), KXYouTubeRenderer::Loaded);
    EXPECT_EQ(renderer->snapshotRequestCount(), 1);
}

TEST_F(YouTubeObject, ADetachedRendererDrawsNothingAndThePosterIsDrawnUpright)
{
    object->setYouTubeMovieID("abc123");
    object->setYouTubeMovieImage(twoColourPicture({ 20, 20 }).get());
    KXYouTubeRenderer* renderer = object->youTubeRenderer();
    ASSERT_TRUE(renderer);
    ASSERT_EQ(renderer->youTubeImage(), object->youTubeMovieImage()) << "the poster until a snapshot exists";

    testsupport::NativeCanvas canvas(40, 40);
    // Drawing while detached must leave the canvas untouched. The same canvas is used again after
    // the reattach, so stray pixels from this step would also spoil the later checks.
    object->detachRenderer();
    drawFlipped(canvas, [&] { renderer->drawCurrentFrameInRect({ { 10, 10 }, { 20, 20 } }); });
    EXPECT_TRUE(std::all_of(canvas.px.begin(), canvas.px.end(), [](uint32_t p) { return p == 0; }));

    renderer->reattach();
    EXPECT_FALSE(renderer->isDetached());
    drawFlipped(canvas, [&] { renderer->drawCurrentFrameInRect({ { 10, 10 }, { 20, 20 } }); });
    // On the flipped card the picture's upper half is at the top of the rectangle.
    const uint32_t top = canvas.at(20, 40 - 12), bottom = canvas.at(20, 40 - 28);
    EXPECT_EQ(red(top), 255);
    EXPECT_EQ(blue(bottom), 255);
    EXPECT_EQ(canvas.at(5, 5), 0u) << "outside the rectangle";

    // Without a poster: the placeholder's tinted fill.
    renderer->setYouTubeImage(nullptr);
    testsupport::NativeCanvas placeholder(40, 80);
    drawFlipped(placeholder, [&] { renderer->drawCurrentFrameInRect({ { 0, 0 }, { 40, 80 } }); });
    // y 75 on an 80-high canvas is 5 below the top, clear of the label further down.
    const uint32_t inside = placeholder.at(20, 75); // between the frame and the label
    // An opacity of 0.25 gives 0.25 × 255 ≈ 64, and the premultiplied blue is 0.75 × 0.25 × 255 ≈
    // 48.
    EXPECT_NEAR(alpha(inside), 64, 1);
    EXPECT_NEAR(blue(inside), 48, 2) << "(0.25, 0.5, 0.75) at 0.25, premultiplied";
}

TEST_F(YouTubeObject, TheVisualizationPutsTheRenderLayerRightUnderTheShadow)
{
    auto* visualization
        = plat::objectCast<KXYouTubeObjectVisualization>(object->queryQuorInterface(KXPlayerVisualization::protocol()));
    ASSERT_TRUE(visualization);
    EXPECT_FALSE(visualization->ignoresTransparency());
    plat::Ref<KXRenderLayer> tree = visualization->expandedRenderLayerTreeWithVisualizationOptions(plat::Value());
    std::vector<std::string> chain;
    // Follows the first sublayer from the root down to a layer without any, noting the class names
    // on the way. The tree reference keeps the layers alive while plain pointers walk them.
    for (KXRenderLayer* layer = tree.get(); layer;
         layer = layer->renderSublayerCount() ? layer->renderSublayerAtIndex(0) : nullptr)
        chain.push_back(layer->className());
    // Needed before the subtractions below: with fewer than two names, size() − 2 would wrap round
    // and read outside the vector.
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[chain.size() - 1], "KXYouTubeRenderLayer");
    EXPECT_EQ(chain[chain.size() - 2], "KXShadowAndOpacityRenderLayer") << "no effect layer between";
}

TEST_F(YouTubeObject, TheVisualizationDrawsTheRendererInTheObjectsRectangle)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    ASSERT_TRUE(geometry);
    // The size is set before the layer is asked, so the rectangle compared below is the object's
    // own 40 × 30 one.
    geometry->setSize({ 40, 30 });
    auto layer = KXYouTubeRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->requiresTransparencyLayer());
    EXPECT_EQ(layer->youTubeAttributes()->youTubeRect(), geometry->boundingRect());
    // For a node that is no video-service object, make() gives null instead of a layer, so callers
    // have to check the result.
    EXPECT_FALSE(KXYouTubeRenderLayer::make(card.get())) << "no video-service object";
}

} // namespace
