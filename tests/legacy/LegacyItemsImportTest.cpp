// Whole imports of stacks the writer makes: buttons, graphics, text boxes, links and resources
// come over as the current objects with the settings their records give.
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXChangeCardAction.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXSystemTextView.h"
#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "tests/support/LegacyStackWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace testsupport::legacy;

namespace {

// The import, keeping what the stack's user info held when the parse ended (a successful import
// clears it).
class Import : public KXOldFormatDocument {
public:
    void oldFormatParserDidFinishParsingWithTypesTree(
        KXOldFormatParser& parser, const plat::Value& tree, const std::string& type) override
    {
        // The base class goes first, so anything it adds to the stack's user info at the end of
        // the parse is already there when the loop below copies it.
        KXOldFormatDocument::oldFormatParserDidFinishParsingWithTypesTree(parser, tree, type);
        // A report from a parser other than the document's own is passed over, as is one that
        // comes while no stack is set. In both cases stackInfo stays as it was.
        if (&parser != this->parser() || !stack()) return;
        // The tests read stackInfo with at(), which throws for a key that is absent. A test that
        // wants another entry of the user info has to have its key listed here first.
        for (const char* key : { "~soundByID_9", "~soundByName_Beep", "~soundNameByID_9", "~soundByID_4" })
            stackInfo[key] = dynamic_cast<KXImportUserInfoContainer*>(stack())->userInfoForKey(key);
    }
    std::map<std::string, plat::Value> stackInfo;
};

// Keeps the import document alive beside the stack it filled, because the tests go on asking the
// document's parser for values, and in one case call its handlers, after the file has been read.
struct ItemsImported {
    std::unique_ptr<Import> import = std::make_unique<Import>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    bool ok = false;
    plat::Error error;

    // Looks in the values buffer the parser keeps after the import. A key under which nothing was
    // stored reads as null, which the check on the 27-byte cursor relies on.
    const plat::Value& value(const std::string& key) const { return import->parser()->valuesBufferObjectForKey(key); }
    KXCard* card(size_t index) const
    {
        // An index past the last card and a child that is not a card both give nullptr. objects()
        // turns that into an empty list, so a failed import shows up as a wrong count and not as a
        // bad access.
        return index < stack->quorChildren().size() ? plat::objectCast<KXCard>(stack->quorChildren()[index].get())
                                                    : nullptr;
    }
    // Collects only the card's direct children of type T and keeps their order. The tests use
    // positions in the result: images[0] is the graphic listed first in the card's items, views[1]
    // the second text box.
    template <class T> std::vector<T*> objects(size_t cardIndex) const
    {
        std::vector<T*> found;
        if (KXCard* c = card(cardIndex))
            for (const auto& child : c->quorChildren())
                if (auto* object = plat::objectCast<T>(child.get())) found.push_back(object);
        return found;
    }
};

// Writes the stack to a real file and imports it through readFromFile, so the file path is
// exercised as well as the parser. The folder is a local object and gone on return; what the tests
// look at must be in memory by then.
std::unique_ptr<ItemsImported> importItems(const StackWriter& writer)
{
    testsupport::TemporaryFolder folder("legacy-items");
    const std::string path = (folder.path / "Old Stack").string();
    const Bytes bytes = writer.bytes();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // readFromFile opens the same path. Binary mode keeps bytes equal to a newline from being
    // translated on some platforms.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto imported = std::make_unique<ItemsImported>();
    imported->import->setShowsProgress(false);
    imported->import->setStack(imported->stack.get());
    // The outcome is stored and not asserted here, so each test can stop on its own ASSERT and,
    // where it wants, print the error code.
    imported->ok = imported->import->readFromFile(path, &imported->error);
    return imported;
}

// Gives size × size pixels of one opaque colour, four bytes each in the order blue, green, red,
// alpha. bgra(4, 0, 0xFF, 0) is 64 bytes of solid green, bgra(2, 0xFF, 0, 0) 16 bytes of solid
// blue.
Bytes bgra(uint8_t size, uint8_t blue, uint8_t green, uint8_t red)
{
    Bytes pixels;
    for (size_t i = 0; i < size_t(size) * size; ++i) pixels.insert(pixels.end(), { blue, green, red, 0xFF });
    return pixels;
}

// The background holds one byte per pixel, 64 × 32 = 2048 bytes before packing. Items may lie
// outside the card: the Next button reaches to x = 220, and its frame is expected unclipped.
constexpr int16_t kCardWidth = 64, kCardHeight = 32;

// Builds the one stack that the tests here share, so a changed value can affect several of them.
// Each call returns a fresh writer, which lets a test alter the header before importing without
// touching the others.
StackWriter itemsStack()
{
    StackWriter writer;
    writer.header.cardWidth = kCardWidth;
    writer.header.cardHeight = kCardHeight;
    writer.header.presMode = 2;
    writer.header.presColor = 2;
    writer.header.presFlags = 0;
    // Arriving actions in a resource: their record's head is a button header that makes no button.
    writer.header.openStkActionID = 50;

    Background bg;
    // Components have 16 bits and stand in the order red, green, blue. Records count the colours
    // from 1, so a textcolor of 3 means the third entry, blue.
    bg.palette = { { 0xFFFF, 0, 0 }, { 0, 0xFFFF, 0 }, { 0, 0, 0xFFFF } };
    bg.packedPixels = packBits(Bytes(size_t(kCardWidth) * kCardHeight, 1));

    Graphic logo;
    logo.id = 11;
    // Rectangles are given as top, left, bottom, right. This one becomes the frame x 20, y 10,
    // width 28 - 20 = 8, height 18 - 10 = 8.
    logo.rect = { 10, 20, 18, 28 };
    // The two blanks at the end are deliberate input: the import has to keep them in the object's
    // name.
    logo.name = "Logo  ";
    // The record counts how far the picture is see-through, in percent: 25 comes over as an
    // opacity of 1 - 0.25 = 0.75, and the 0 of the second graphic as fully opaque.
    logo.opacity = 25;
    logo.itemstatflags = kHiddenFlag | 0x80;
    // The stack has no cursor resource with ID 2, so this has to come from the built-in cursors,
    // unlike the 200 of the Next button, which is found among the blobs below.
    logo.cursorID = 2;
    // PackBits over the whole storage (rows of 16 bytes at depth 8).
    logo.packflags = 0;
    logo.pixels = packBits(Bytes(16 * 8, 3));
    std::vector<bool> disc(64);
    // Distances are taken from the centre of the 8 × 8 square. Rows 1 and 6 get four pixels (6.25
    // + 2.25 = 8.5 fits, 6.25 + 6.25 = 12.5 does not), rows 2 to 5 get six, and the outermost ring
    // stays empty since 3.5² is already 12.25. The disc thus covers columns 1 to 6.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) disc[size_t(y * 8 + x)] = (x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5) <= 12;
    logo.mask = maskBlock(8, 8, disc);

    Graphic framed;
    framed.id = 12;
    framed.rect = { 0, 0, 4, 4 };
    framed.name = "Frame";
    framed.borderwidth = 2;
    framed.bordercolor = 3;
    framed.packflags = 0;
    // Rows take 16 bytes here too, although the picture is only four pixels wide: 16 × 4 = 64
    // bytes before packing.
    framed.pixels = packBits(Bytes(16 * 4, 2));

    Button next;
    next.id = 1;
    next.rect = { 10, 20, 110, 220 };
    next.kind = 4;
    next.name = "Next";
    // The two highest 16-bit values are relative links: 65535 leads to the next card, and 65534,
    // used by the Area button, to the previous one.
    next.linktocard = 65535;
    next.transition = 31;
    next.transspeed = 5;
    next.textFont = 1;
    next.textSize = 14;
    next.textFace = 0x01;
    // This ID and the cursor ID below refer to the Icon and Crsr entries in writer.blobs, so the
    // numbers must be changed in both places together.
    next.iconID = 3;
    next.cursorID = 200;
    next.textcolor = 3;

    Button freehand;
    freehand.id = 2;
    freehand.rect = { 0, 0, 30, 40 };
    freehand.kind = 5;
    freehand.name = "Area";
    freehand.linktocard = 65534;
    freehand.transition = -5;
    // This speed is what marks the whole stack as coming from Windows. The Later button depends on
    // it for the meaning of its own speed.
    freehand.transspeed = 32;
    freehand.autoactflag = 1;
    freehand.delaytime = 4196;
    freehand.textFont = 1;

    Button rounded;
    rounded.id = 3;
    rounded.rect = { 40, 0, 60, 50 };
    rounded.kind = 9;
    rounded.name = "Old";
    // Font 2 is listed in the stack's font table as "Mystery", a name the test machine is not
    // expected to have. That is what raises the font warning.
    rounded.textFont = 2;
    rounded.textSize = 10;
    rounded.autoactflag = 2;
    rounded.delaytime = 300;

    Button later;
    later.id = 4;
    later.rect = { 0, 40, 10, 60 };
    later.kind = 4;
    later.name = "Later";
    later.linktocard = 65535;
    later.transition = 5;
    later.transspeed = 8;
    later.textFont = 1;

    TextBox centred;
    centred.id = 7;
    centred.rect = { 2, 4, 30, 60 };
    centred.just = 1;
    centred.textflags = 0x02;
    centred.itemstatflags = 0x80;
    centred.name = "Story";
    StyleRun first;
    first.startChar = 0;
    first.height = 18;
    first.ascent = 0;
    first.font = 1;
    first.red = 0xFFFF;
    // Copied once the first run is complete, so both share height, font and the ascent of 0. Only
    // the start, the face and the colour differ, which is why the test expects size 18 throughout
    // but bold only from character 5.
    StyleRun second = first;
    second.startChar = 5;
    second.face = 0x01;
    second.red = 0;
    second.blue = 0xFFFF;
    // Each record starts with the ID of the card its text belongs to. The box therefore carries
    // "abcdefghij" for card 1 and "second card" for card 2.
    centred.records = { { 1, "abcdefghij", { first, second } }, { 2, "second card", { first } } };
    // Added with |= to keep the 0x80 set above. It must happen before the textBox(centred) calls
    // below, as those write out the box as it is at that moment.
    centred.itemstatflags |= kSharedFlag;

    TextBox left;
    left.id = 8;
    left.rect = { 0, 0, 10, 10 };
    left.just = -2;
    left.textflags = 0x08;
    left.name = "Notes";
    // No style runs at all: the text must still arrive as a view, with only the box's own settings
    // to go by.
    left.records = { { 1, "plain", {} } };

    Card one;
    one.id = 1;
    // The order counts. Area has to precede Later, because its speed of 32 settles how Later's
    // speed of 8 is read, and the tests pick graphics and text boxes by their position among these
    // items.
    one.items = { background(bg), graphic(logo), graphic(framed), button(next), button(freehand), button(rounded),
        button(later), textBox(centred), textBox(left) };
    // A JPEG background whose colour table claims more than the body holds: no picture.
    Background jpeg;
    jpeg.packtype = 3;
    jpeg.packedPixels = Bytes(40, 0xFF);
    Bytes jpegItem = background(jpeg);
    // Overwrites one byte of the finished item, so the index 12 depends on the layout that
    // background() writes. The import has to do without this picture and still succeed, since the
    // tests assert ok on the whole stack.
    jpegItem[12] = 0x7F;
    Card two;
    two.id = 2;
    two.items = { jpegItem, textBox(centred) };
    writer.cards = { one, two };

    // Each entry is type, ID, name and body. The sample rate of the sound is a 16.16 fixed-point
    // number, hence the shift by 16. The Midi body is no more than the start of a header, and 27
    // zero bytes are too few for a cursor.
    writer.blobs = {
        { fourCC("FntL"), 1, "Fonts", fontList({ { 1, "DejaVu Sans" }, { 2, "Mystery" } }) },
        { fourCC("Snd "), 9, "Beep", soundResource(Bytes(1000, 0x80), 22050u << 16) },
        { fourCC("Midi"), 4, "Tune", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6 } },
        { fourCC("Icon"), 3, "Star", windowsIcon(4, bgra(4, 0, 0xFF, 0)) },
        { fourCC("Crsr"), 200, "Pointer", cursor(3, 4, windowsIcon(2, bgra(2, 0xFF, 0, 0))) },
        { fourCC("Crsr"), 201, "Short", Bytes(27, 0) },
        { fourCC("Actn"), 50, "Arrive", action({ buttonItem(kScriptItem, Bytes { 'g', 'o' }) }) },
    };
    return writer;
}

KXButtonObject* buttonNamed(const std::vector<KXButtonObject*>& buttons, const std::string& name)
{
    for (KXButtonObject* b : buttons)
        if (b->title() == name) return b;
    return nullptr;
}

// Returns the first card-changing action run by a click, typed as the common base; the tests then
// cast it to the next or previous kind. An object that is no actor and one without such an action
// both give nullptr.
KXChangeCardAction* clickAction(plat::Object* object)
{
    auto* actor = plat::query<KXActor>(object);
    if (!actor) return nullptr;
    for (const auto& action : actor->quorActionsForEvent(KXActionEvent::click()))
        if (auto* change = plat::objectCast<KXChangeCardAction>(action.get())) return change;
    return nullptr;
}

// Takes the origin from the translation of the transform and the size from the geometry, so it
// describes the frame only for objects that are neither rotated nor scaled. Without geometry it
// gives an empty rectangle.
plat::Rect frameOf(plat::Object* object)
{
    auto* geometry = plat::query<KXGeometryAttributes>(object);
    if (!geometry) return {};
    const plat::AffineTransform t = geometry->affineTransform();
    return plat::Rect(t.tx, t.ty, geometry->size().width, geometry->size().height);
}

} // namespace

TEST(LegacyItemsImport, Resources)
{
    auto imported = importItems(itemsStack());
    ASSERT_TRUE(imported->ok) << imported->error.code;
    EXPECT_EQ(imported->value("~fontByID_1"), plat::Value("DejaVu Sans"));
    EXPECT_EQ(imported->value("~fontByID_2"), plat::Value("Mystery"));
    auto* icon = imported->value("IconID_3").asObject<plat::PlatformImage>();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), plat::Size(4, 4));
    auto* cursor = imported->value("CursorID_200").asObject<KXCursor>();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->hotSpot(), plat::Point(3, 4));
    // A cursor body of 27 bytes is ignored.
    EXPECT_TRUE(imported->value("CursorID_201").isNull());

    // Sounds: the WAVE file (1044 bytes for 1000 8-bit samples) as a media item, by ID and name.
    const auto& info = imported->import->stackInfo;
    auto* beep = info.at("~soundByID_9").asObject<KXNewMedia>();
    ASSERT_TRUE(beep);
    // Compares pointers: the entry by name has to be the very object stored by ID, not a second
    // copy of the sound.
    EXPECT_EQ(info.at("~soundByName_Beep").asObject(), beep);
    EXPECT_EQ(info.at("~soundNameByID_9"), plat::Value("Beep"));
    EXPECT_TRUE(info.at("~soundByID_4").asObject<KXNewMedia>());
}

TEST(LegacyItemsImport, Buttons)
{
    auto imported = importItems(itemsStack());
    ASSERT_TRUE(imported->ok) << imported->error.code;
    const std::vector<KXButtonObject*> buttons = imported->objects<KXButtonObject>(0);
    // Four and not five: the action resource also starts with a button header, and that one must
    // not turn up on the card.
    ASSERT_EQ(buttons.size(), 4u);

    // Kind 4: invisible shape; its link to the next card with transition 31 taken as 3 (none), at
    // an unknown speed (no time).
    KXButtonObject* next = buttonNamed(buttons, "Next");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->backgroundStyle(), KXButtonObjectShapeBackgroundStyle);
    EXPECT_EQ(next->buttonType(), KXInvisibleShapeButtonType);
    EXPECT_EQ(frameOf(next), plat::Rect(20, 10, 200, 100));
    KXChangeCardAction* go = clickAction(next);
    ASSERT_TRUE(plat::objectCast<KXNextCardAction>(go));
    ASSERT_TRUE(go->transition());
    EXPECT_EQ(go->transition()->name(), "No Transition");
    EXPECT_DOUBLE_EQ(go->transition()->duration(), 0);
    EXPECT_TRUE(next->isIconVisible());
    ASSERT_TRUE(next->icon());
    EXPECT_EQ(next->icon()->size(), plat::Size(4, 4));
    ASSERT_TRUE(next->quorCursor());
    EXPECT_EQ(next->quorCursor()->hotSpot(), plat::Point(3, 4));
    ASSERT_TRUE(next->quorFont());
    EXPECT_EQ(next->quorFont()->familyName(), "DejaVu Sans");
    EXPECT_TRUE(next->isQuorBold());
    // The title colour is palette entry 3 - 1 (blue).
    ASSERT_TRUE(next->titleColor());

    // Kind 5: freehand shape whose border is the header's rectangle; −5 taken as 0; the delay
    // of 4196 is ten seconds.
    KXButtonObject* area = buttonNamed(buttons, "Area");
    ASSERT_TRUE(area);
    EXPECT_EQ(area->buttonType(), KXFreehandAreaShapeButtonType);
    auto* shape = plat::objectCast<KXButtonObjectShapeBackground>(area->background());
    ASSERT_TRUE(shape && shape->borderPath());
    EXPECT_EQ(shape->borderPath()->bounds(), plat::Rect(0, 0, 40, 30));
    KXChangeCardAction* back = clickAction(area);
    ASSERT_TRUE(plat::objectCast<KXPreviousCardAction>(back));
    EXPECT_EQ(back->transition()->name(), "No Transition");
    auto* areaActor = plat::query<KXActor>(area);
    ASSERT_TRUE(areaActor);
    // The timer is kept under the default event, while the button's link sits under the click
    // event, so the two are looked up separately.
    KXAutomaticTimer* timer = areaActor->automaticTimerForActionEvent(KXActionEvent::defaultEvent());
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->runActionsAutomatically());
    EXPECT_DOUBLE_EQ(timer->delayBeforeRunActionsAutomatically(), 10.0);

    // Kind 9: the system background, rounded oldstyle; a font the stack names but this machine
    // lacks warns, and the repeating delay of 300 is 300 s.
    KXButtonObject* old = buttonNamed(buttons, "Old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->backgroundStyle(), KXButtonObjectSystemBackgroundStyle);
    auto* system = plat::objectCast<KXButtonObjectSystemBackground>(old->background());
    ASSERT_TRUE(system);
    EXPECT_EQ(system->systemButtonType(), KXRoundedOldstyleButtonType);
    KXAutomaticTimer* repeating
        = plat::query<KXActor>(old)->automaticTimerForActionEvent(KXActionEvent::defaultEvent());
    EXPECT_DOUBLE_EQ(repeating->delayBeforeRunActionsAutomatically(), 300.0);
    // A repeating button uses its one delay twice: before the first run and between the runs.
    EXPECT_DOUBLE_EQ(repeating->delayBetweenRepeatingActions(), 300.0);
    EXPECT_TRUE(imported->import->isFontWarning());

    // After speed 32 marked the stack as from Windows, speed 8 gives 0.5 s and is not listed.
    KXChangeCardAction* later = clickAction(buttonNamed(buttons, "Later"));
    ASSERT_TRUE(later && later->transition());
    EXPECT_NE(later->transition()->name(), "No Transition");
    EXPECT_DOUBLE_EQ(later->transition()->duration(), 0.5);
    EXPECT_TRUE(imported->import->isImportedFromWindows());
    EXPECT_TRUE(imported->import->transitionsProcessedAsFromMac().empty());
}

TEST(LegacyItemsImport, Graphics)
{
    auto imported = importItems(itemsStack());
    ASSERT_TRUE(imported->ok) << imported->error.code;
    const std::vector<KXImageObject*> images = imported->objects<KXImageObject>(0);
    // The card's background picture is not counted here; only the two graphic items become image
    // objects among the children.
    ASSERT_EQ(images.size(), 2u);
    KXImageObject* logo = images[0];
    ASSERT_TRUE(logo->media());
    EXPECT_EQ(logo->quorName(), "Logo  ");
    EXPECT_FLOAT_EQ(logo->quorOpacity(), 0.75f);
    EXPECT_EQ(frameOf(logo), plat::Rect(20, 10, 8, 8));
    auto* attributes = plat::query<KXCardObjectAttributes>(logo);
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->isHidden());
    EXPECT_TRUE(attributes->isDraggable());
    // The built-in cursor 2 (the pointing hand) with its hot spot.
    ASSERT_TRUE(logo->quorCursor());
    EXPECT_EQ(logo->quorCursor()->hotSpot(), plat::Point(6, 1));
    ASSERT_TRUE(logo->quorCursor()->image());
    EXPECT_EQ(logo->quorCursor()->image()->size(), plat::Size(16, 16));

    // The mask's traced outline clips the object, within its frame.
    auto* clips = plat::query<KXMutableClipPathsAttributes>(logo);
    ASSERT_TRUE(clips);
    const std::vector<plat::Ref<plat::BezierPath>> paths = clips->clipPaths();
    ASSERT_EQ(paths.size(), 1u);
    // The path is measured in fractions of the object's frame. The disc fills six of eight
    // columns, a width near 0.75, and the bounds of 0.5 and 1.0 leave the tracing some freedom
    // while ruling out a path in pixels.
    const plat::Rect outline = paths[0]->bounds();
    EXPECT_GT(outline.size.width, 0.5);
    EXPECT_LE(outline.size.width, 1.0);
    EXPECT_GE(outline.origin.y, 0.0);

    // Opacity 0 is opaque; a border width draws the outline in the palette's colour.
    KXImageObject* framed = images[1];
    EXPECT_FLOAT_EQ(framed->quorOpacity(), 1.0f);
    EXPECT_TRUE(framed->isBordered());
}

TEST(LegacyItemsImport, PresentationSettings)
{
    // Applied with the first background only, when the header gives a mode.
    struct Case {
        const char* name;
        // The lowest flag bit does not decide alone: flags 1 with mode 2 keep the title bar, while
        // flags 3 with mode 1 do not.
        int16_t mode, flags;
        bool covering, withoutTitleBar;
    };
    const Case cases[] = {
        { "no mode: the stack's defaults", 0, 0, false, false },
        { "a colour, without title bar", 2, 0, true, true },
        { "flags 1 keep the title bar", 2, 1, true, false },
        { "mode 1 without a resource fork", 1, 3, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that the mode and flags of one case cannot leak into the
        // next.
        StackWriter writer = itemsStack();
        writer.header.presMode = c.mode;
        writer.header.presFlags = c.flags;
        auto imported = importItems(writer);
        ASSERT_TRUE(imported->ok);
        EXPECT_EQ(imported->stack->isPresentationCoveringDesktopMode(), c.covering);
        EXPECT_EQ(imported->stack->isPresentationPlaysWithoutTitleBar(), c.withoutTitleBar);
    }
}

TEST(LegacyItemsImport, TextsAndLinks)
{
    auto imported = importItems(itemsStack());
    ASSERT_TRUE(imported->ok) << imported->error.code;
    const std::vector<KXSystemTextView*> views = imported->objects<KXSystemTextView>(0);
    ASSERT_EQ(views.size(), 2u);
    KXSystemTextView* story = views[0];
    EXPECT_FALSE(story->isEditable());
    EXPECT_TRUE(story->isTransparent());
    EXPECT_TRUE(story->isRotatableText());
    plat::Ref<plat::AttributedString> text = story->quorText();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), "abcdefghij");
    // Runs at 0 and 5: red for the first five characters, blue and bold for the rest.
    for (size_t at : { size_t(0), size_t(4), size_t(5), size_t(9) }) {
        SCOPED_TRACE(at);
        // The positions tested are the first and last character of each run, 0 and 4, then 5 and
        // 9, so a run boundary that is off by one is noticed.
        const bool secondRun = at >= 5;
        auto* color = text->attributeAtIndex(plat::ForegroundColorAttributeName, at).asObject<plat::Color>();
        ASSERT_TRUE(color);
        EXPECT_NEAR(color->components()[0], secondRun ? 0 : 1, 1e-3);
        EXPECT_NEAR(color->components()[2], secondRun ? 1 : 0, 1e-3);
        auto* font = text->attributeAtIndex(plat::FontAttributeName, at).asObject<plat::Font>();
        ASSERT_TRUE(font);
        // A run without an ascent keeps its line height as size.
        EXPECT_DOUBLE_EQ(font->size(), 18);
        EXPECT_EQ(bool(plat::FontManager::shared().traitsOfFont(*font) & plat::FontManager::BoldTrait), secondRun);
        auto* paragraph
            = text->attributeAtIndex(plat::ParagraphStyleAttributeName, at).asObject<plat::ParagraphStyle>();
        ASSERT_TRUE(paragraph);
        EXPECT_EQ(paragraph->alignment(), plat::TextAlignmentCenter);
    }
    // The shared box shows on the second card that card's own text.
    const std::vector<KXSystemTextView*> onTwo = imported->objects<KXSystemTextView>(1);
    // Only the shared box is listed on the second card; Notes belongs to the first card alone.
    ASSERT_EQ(onTwo.size(), 1u);
    ASSERT_TRUE(onTwo[0]->quorText());
    EXPECT_EQ(onTwo[0]->quorText()->string(), "second card");

    KXSystemTextView* notes = views[1];
    EXPECT_TRUE(notes->isEditable());
    EXPECT_FALSE(notes->isRotatableText());
    EXPECT_EQ(notes->quorAlignment(), plat::TextAlignmentLeft);

    // Links: one per title in a text view; a record of the stack's goes to the stack.
    KXOldFormatDocument& document = *imported->import;
    KXOldFormatParser& parser = *document.parser();
    // Calls the two handlers in the order a link record is read: the first notes which field the
    // link belongs to, the second makes the link from its text. The result is picked up from the
    // values buffer, where it is left for the actions that follow.
    auto linkText = [&](int32_t fieldID, const char* title) {
        const plat::Value id(fieldID), text(title), none;
        document.processBy_linkHeader_fieldID({ parser, id, "fieldID", "linkHeader", none });
        document.processBy_link_linkText({ parser, text, "linkText", "link", none });
        return parser.valuesBufferObjectForKey("~ActionableObject").asObject<KXHypertextLink>();
    };
    // Enters the view under the key by which a link for field 7 finds it. Without this entry the
    // handlers would have no text view to add the link to.
    parser.setValuesBufferObject(plat::Value(story), "~hyperlinkObjectByID_7_7");
    EXPECT_TRUE(linkText(7, "there"));
    // The same title again yields no link, so the buffer entry of the first call must not linger,
    // and the container still holds a single link.
    EXPECT_FALSE(linkText(7, "there"));
    EXPECT_EQ(plat::query<KXHypertextLinkContainerAttributes>(story)->allLinks().size(), 1u);
    // A field ID of 0 stands for no text box; the link goes to the stack's own container, where it
    // is found by its title.
    EXPECT_TRUE(linkText(0, "everywhere"));
    EXPECT_TRUE(plat::query<KXHypertextLinkContainerAttributes>(imported->stack.get())->linkWithTitle("everywhere"));
}
