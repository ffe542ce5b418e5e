// The standard controls as card objects, headless: the live control and its duplicates (setters
// reach every copy, getters read the live one), the widget kept in step with the control, the
// buttons' undoable setters and temporary highlight, and a kind whose template is missing.
#include "deckcore/buttons/KXInteractiveImageViewObject.h"
#include "deckcore/buttons/KXSystemBox.h"
#include "deckcore/buttons/KXSystemImageView.h"
#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/buttons/KXSystemSquareButton.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/text/KXSystemTextField.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "deckcore/util/text/NSFont+EXFont.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/NativeControlView.h"
#include "tests/support/CoreResourceOverride.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// One control of the given kind attached to a document of its own, so that its setters have an
// undo manager to register with. The members are destroyed in reverse order: control, document,
// then the pool.
template <class Kind> class ControlFixture {
public:
    ControlFixture()
    {
        // Without this the undo manager would open groups by itself, and the explicit pair in
        // act() would no longer be the only source of steps.
        document->undoManager()->setGroupsByEvent(false);
        object->setSupport(document.get());
    }
    // Detaches the control while the document still exists; the members are only destroyed after
    // this body.
    ~ControlFixture() { object->setSupport(nullptr); }

    plat::UndoManager* undo() { return document->undoManager(); }
    // Runs `change` as one group of a fresh undo stack; true when it left a step.
    bool act(const std::function<void()>& change)
    {
        // Clearing first makes the answer speak for this change alone. It also means that a later
        // act() throws away the steps of an earlier one, so undo() must follow directly on the
        // act() it takes back.
        undo()->removeAllActions();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }
    KXSystemObjectData* data() { return plat::objectCast<KXSystemObjectData>(object->nodeData()); }

    // Declared first so that it drains last, after the control and the document have been
    // released.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<Kind> object = KXNode::node<Kind>();
};

} // namespace

TEST(SystemControls, WritesReachEveryDuplicateAndReadsTheLiveControl)
{
    ControlFixture<KXSystemPushButton> f;
    KXSystemViewManager* manager = f.data()->viewManager();
    ASSERT_NE(manager, nullptr);
    plat::Object* live = manager->systemViewForGetAccessor();
    ASSERT_NE(live, nullptr);
    // With no duplicate, writing and reading go to the same object, and asking again gives the
    // same answer.
    EXPECT_EQ(manager->systemViewForSetAccessor(), live);
    EXPECT_EQ(manager->systemViewForSetAccessor(), live);

    // From here on a write through the card object must reach two controls. The reference held
    // here also keeps the copy alive after its removal, so that it can still be read at the end.
    plat::Ref<plat::Object> duplicate = f.object->addDuplicateQuorSystemView();
    auto* copy = plat::objectCast<KXSystemControl>(duplicate.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, live);
    f.act([&] { f.object->setTitle("Both"); });
    EXPECT_EQ(copy->controlValue("title").asString(), "Both");
    EXPECT_EQ(f.object->title(), "Both");
    // The duplicate's own widget shows what was written.
    ASSERT_NE(copy->nativeView(), nullptr);
    // The copy has a widget of its own; sharing the live one would make the title check below
    // prove nothing.
    EXPECT_NE(copy->nativeView(), plat::objectCast<KXSystemControl>(live)->nativeView());
    EXPECT_EQ(copy->nativeView()->title(), "Both");

    // Writing to the copy directly passes the card object by, so the live control, from which the
    // title is read, keeps "Both".
    copy->setControlValue("title", plat::Value("Copy only"));
    EXPECT_EQ(f.object->title(), "Both");

    // After removal the write accessor is the plain live control again, and the next title does
    // not reach the copy, which keeps its "Copy only".
    f.object->removeDuplicateQuorSystemView(duplicate.get());
    EXPECT_EQ(manager->systemViewForSetAccessor(), live);
    f.act([&] { f.object->setTitle("Live"); });
    EXPECT_EQ(copy->controlValue("title").asString(), "Copy only");
}

TEST(SystemControls, TheWidgetFollowsTheControlWithoutADisplay)
{
    ControlFixture<KXSystemSquareButton> f;
    auto* control = plat::objectCast<KXSystemControl>(f.object->quorSystemView());
    ASSERT_NE(control, nullptr);
    plat::NativeControlView* widget = control->nativeView();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->kind(), plat::NativeControlKind::SquareButton);
    // Asking twice must give the same widget, and the drawable view is that widget too, so a
    // pointer kept by a caller stays the right one.
    EXPECT_EQ(control->nativeView(), widget);
    EXPECT_EQ(KXSystemViewDrawableView(control), widget);

    f.act([&] {
        f.object->setControlSize(7);
        f.object->setImagePosition(9);
        f.object->setBordered(false);
    });
    // Out-of-range values are kept as stored; the widget gets the nearest it can show.
    EXPECT_EQ(f.object->controlSize(), 7);
    EXPECT_EQ(f.object->imagePosition(), 9);
    EXPECT_EQ(widget->controlSize(), 7u);
    EXPECT_FALSE(widget->isBordered());
    // A title is still expected at the stored position 9; the next step shows that position 1 is
    // one that leaves none.
    EXPECT_FALSE(f.object->hasQuorTitle() == false);
    f.act([&] { f.object->setImagePosition(1); });
    EXPECT_FALSE(f.object->hasQuorTitle());

    // Headless: no widget toolkit, so nothing is measured.
    if (!widget->hasWidget()) {
        EXPECT_EQ(widget->cellSize().width, 0);
        EXPECT_EQ(f.object->untransformedTitleRect().size.width, 0);
    }
}

TEST(SystemControls, ButtonSettersAreNamedStepsAndTheTitleIsOneLine)
{
    ControlFixture<KXSystemPushButton> f;
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* actionName;
    };
    // The flag cases invert the current value, so each is a real change whatever the control
    // starts with. The title case carries a line break, of which only "OK" must remain once the
    // loop is done.
    const std::vector<Case> cases {
        { "title", [&] { f.object->setTitle("OK\nmore"); }, "Change Title" },
        { "bordered", [&] { f.object->setBordered(!f.object->isBordered()); }, "Change Button's Border" },
        { "transparent", [&] { f.object->setTransparent(!f.object->isTransparent()); }, "Button's Transparency" },
        { "continuous", [&] { f.object->setContinuous(!f.object->isContinuous()); }, "Button's Continuesly" },
        { "enabled", [&] { f.object->setEnabled(!f.object->isEnabled()); }, "Button Enabling" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // act() empties the stack first, so the action name read next can only come from this
        // case.
        ASSERT_TRUE(f.act(c.change));
        EXPECT_EQ(f.undo()->undoActionName(), c.actionName);
    }
    EXPECT_EQ(f.object->title(), "OK");
    // Setting the title it already has must leave no step. The check relies on the loop having
    // stored "OK".
    EXPECT_FALSE(f.act([&] { f.object->setTitle("OK"); }));
    ASSERT_TRUE(f.act([&] { f.object->setTitle("Other"); }));
    // Works because the act() just before left exactly the step from "OK" to "Other" on the stack.
    f.undo()->undo();
    EXPECT_EQ(f.object->title(), "OK");
}

TEST(SystemControls, TheInteractiveHighlightIsATemporaryChangeWithoutUndo)
{
    ControlFixture<KXSystemPushButton> f;
    std::vector<uint32_t> kinds;
    // Listens for this one attribute of this one object. The callback writes to a local, so the
    // watch is invalidated before the list is compared.
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) { kinds.push_back(n->attributeChange()); }, KXAllAttributeChanges,
        &KXSystemButtonInteractiveHighlightAttribute::protocol(), f.object.get(), 0);
    f.undo()->removeAllActions();
    f.object->setQuorHighlightedInInteractiveMode(true);
    EXPECT_TRUE(f.object->isQuorHighlightedInInteractiveMode());
    // Repeats the state already set. The four kinds expected below come once each and in order, so
    // the repetition must not start a second round.
    f.object->setQuorHighlightedInInteractiveMode(true);
    f.object->setQuorHighlightedInInteractiveMode(false);
    watch->invalidate();
    EXPECT_EQ(kinds, (std::vector<uint32_t> { 4, 8, 16, 32 }));
    // The stack was emptied before the highlight was touched, so an undo step here could only come
    // from it.
    EXPECT_FALSE(f.undo()->canUndo());
}

namespace {

// Colours the text red and underlines it; answers what it was given when both already hold.
class RedUnderline : public KXAttributesConverter {
public:
    plat::Dictionary convertAttributes(const plat::Dictionary& attributes) const override
    {
        // Only the colour is looked for. Text converted once therefore comes back as it was, which
        // the test below needs for its second pass to count as no change.
        if (attributes.contains(plat::ForegroundColorAttributeName)) return attributes;
        // The input is const, so a copy takes the two new entries and the others, such as the
        // font, pass through unchanged.
        plat::Dictionary converted = attributes;
        converted.set(plat::ForegroundColorAttributeName, plat::Value(plat::Color::createSRGB(1, 0, 0)));
        converted.set(plat::UnderlineStyleAttributeName, plat::Value(int64_t(plat::UnderlineStyleSingle)));
        return converted;
    }
};

} // namespace

TEST(SystemControls, CharacterAttributesReachEveryCopysTitleWithoutAnUndoStep)
{
    ControlFixture<KXSystemPushButton> f;
    f.act([&] { f.object->setTitle("OK"); });
    plat::Ref<plat::Object> duplicate = f.object->addDuplicateQuorSystemView();
    auto* copy = plat::objectCast<KXSystemControl>(duplicate.get());
    ASSERT_NE(copy, nullptr);
    // The reference keeps the font alive, so that comparing pointers before and after the
    // conversion means something.
    plat::Ref<plat::Font> font = f.object->titleFont();
    ASSERT_TRUE(font);
    // The starting point: a font but no colour, so that the colour found later must come from the
    // converter.
    plat::Dictionary before = f.object->quorTextAttributes();
    EXPECT_EQ(before[plat::FontAttributeName].asObject(), font.get());
    EXPECT_FALSE(before.contains(plat::ForegroundColorAttributeName));

    std::vector<uint32_t> kinds;
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) { kinds.push_back(n->attributeChange()); }, KXAllAttributeChanges,
        &KXGenericFontAttributesAttribute::protocol(), f.object.get(), 0);
    RedUnderline converter;
    // False is the point here: the change goes through and is announced, yet leaves nothing to
    // undo.
    EXPECT_FALSE(f.act([&] { f.object->applyCharacterAttributesWithAttributesConverter(converter); }));
    // One pair for the whole change, although two controls are written.
    EXPECT_EQ(kinds, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));

    plat::Dictionary after = f.object->quorTextAttributes();
    auto* red = after[plat::ForegroundColorAttributeName].asObject<plat::Color>();
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->rgba(), (plat::RGBA { 1, 0, 0, 1 }));
    EXPECT_EQ(after[plat::UnderlineStyleAttributeName].asInt(), plat::UnderlineStyleSingle);
    EXPECT_EQ(after[plat::FontAttributeName].asObject(), font.get());
    auto* live = plat::objectCast<KXSystemControl>(f.object->quorSystemView());
    ASSERT_NE(live, nullptr);
    // The widgets are asked as well as the card object, since the attributes must arrive at what
    // is displayed, on the live control and on the copy alike. The text itself stays "OK".
    for (KXSystemControl* control : { live, copy }) {
        ASSERT_NE(control->nativeView(), nullptr);
        const plat::Dictionary& shown = control->nativeView()->titleAttributes();
        EXPECT_NE(shown[plat::ForegroundColorAttributeName].asObject<plat::Color>(), nullptr);
        EXPECT_EQ(shown[plat::UnderlineStyleAttributeName].asInt(), plat::UnderlineStyleSingle);
        EXPECT_EQ(control->nativeView()->title(), "OK");
    }

    // Converted again, nothing changes: nothing is announced.
    kinds.clear();
    f.object->applyCharacterAttributesWithAttributesConverter(converter);
    // The base converter must count as no change as well, so both calls together leave the list
    // empty.
    f.object->applyCharacterAttributesWithAttributesConverter(KXAttributesConverter());
    EXPECT_TRUE(kinds.empty());

    // A new title keeps its attributes; an empty one has none to answer.
    f.act([&] { f.object->setTitle("Go"); });
    EXPECT_TRUE(f.object->quorTextAttributes().contains(plat::ForegroundColorAttributeName));
    f.act([&] { f.object->setTitle(""); });
    EXPECT_TRUE(f.object->quorTextAttributes().empty());
    watch->invalidate();
    f.object->removeDuplicateQuorSystemView(duplicate.get());
}

TEST(SystemControls, AKindWithoutItsTemplateHasNoLiveViewAndChangesNothing)
{
    // Takes the template away before the fixture makes its control; declared after the fixture, it
    // would come too late.
    CoreResourceOverride resources({ "VisualSquareButton" });
    ControlFixture<KXSystemSquareButton> f;
    EXPECT_EQ(f.object->quorSystemView(), nullptr);
    // With no live view the writes have nowhere to go. They must pass without harm, and the
    // getters then answer an empty string, 0 and null.
    f.act([&] {
        f.object->setTitle("Nothing");
        f.object->setImagePosition(3);
    });
    EXPECT_EQ(f.object->title(), "");
    EXPECT_EQ(f.object->imagePosition(), 0);
    EXPECT_EQ(f.object->titleFont(), nullptr);
}

TEST(SystemControls, BoxAndFieldReplaceStringRangesFromTheLastDown)
{
    // Replacing in array order moved the later ranges and raised past the end.
    struct Case {
        // The ranges to replace in "abcd", the new text, the expected result, and whether an undo
        // step is left.
        std::vector<plat::Range> ranges;
        const char* with;
        const char* result;
        bool step;
    };
    // Second row: replacing c first gives "abXYd", then a gives "XYbXYd"; the other way round, the
    // longer text would have moved c. The third row gives the same from unsorted ranges. A range
    // wholly past the end is ignored and leaves no step, and { 3, 5 } is cut to the one character
    // there. In the last row the ranges overlap: only { 0, 2 } is replaced, giving "Xcd".
    const std::vector<Case> cases {
        { { { 0, 1 }, { 2, 1 } }, "X", "XbXd", true },
        { { { 0, 1 }, { 2, 1 } }, "XY", "XYbXYd", true },
        { { { 2, 1 }, { 0, 1 } }, "XY", "XYbXYd", true },
        { { { 10, 1 } }, "X", "abcd", false },
        { { { 3, 5 } }, "X", "abcX", true },
        { { { 0, 2 }, { 1, 2 } }, "X", "Xcd", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // A fresh control for each case, so that every row starts from "abcd".
        ControlFixture<KXSystemBox> f;
        f.act([&] { f.object->setTitle("abcd"); });
        EXPECT_EQ(f.act([&] { f.object->replaceObjectStringInRanges(c.with, c.ranges); }), c.step);
        EXPECT_EQ(f.object->title(), c.result);
        if (c.step) {
            EXPECT_EQ(f.undo()->undoActionName(), "Change Title");
        }
        // The field goes through the same cases as the box and must give the same text; only the
        // action name differs.
        ControlFixture<KXSystemTextField> field;
        field.act([&] { field.object->setQuorStringValue("abcd"); });
        EXPECT_EQ(field.act([&] { field.object->replaceObjectStringInRanges(c.with, c.ranges); }), c.step);
        EXPECT_EQ(field.object->quorStringValue(), c.result);
        if (c.step) {
            EXPECT_EQ(field.undo()->undoActionName(), "Change Text");
            // However many ranges were replaced, one undo takes them all back.
            EXPECT_EQ(field.undo()->undoGroupCount(), 1u);
        }
    }
}

TEST(SystemControls, ABoxWithALineBorderShowsNoTitleButKeepsTheWish)
{
    ControlFixture<KXSystemBox> f;
    // Type 2 can show a title, so visibility is known to be on before the line border takes it
    // away.
    f.act([&] { f.object->setQuorBorderType(2); });
    ASSERT_TRUE(f.object->isQuorTitleVisible());
    f.act([&] { f.object->setQuorBorderType(1); });
    EXPECT_FALSE(f.object->canToggleTitleVisibility());
    EXPECT_FALSE(f.object->isQuorTitleVisible());
    // Hidden by the border, the title reports position 0. The wish itself is kept, as type 3
    // brings back position 2 without the title being asked for again.
    EXPECT_EQ(f.object->quorTitlePosition(), 0);
    f.act([&] { f.object->setQuorBorderType(3); });
    EXPECT_TRUE(f.object->isQuorTitleVisible());
    EXPECT_EQ(f.object->quorTitlePosition(), 2);
    auto* control = plat::objectCast<KXSystemControl>(f.object->quorSystemView());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->nativeView()->titlePosition(), 2u);
    // Now the title is hidden by request while the border would allow it, and the position is 0
    // all the same.
    f.act([&] { f.object->setQuorTitleVisible(false); });
    EXPECT_EQ(f.object->quorTitlePosition(), 0);
}

TEST(SystemControls, AnImageWellFromAPictureTakesItsSizeWithoutAFrame)
{
    ControlFixture<KXSystemImageView> f;
    auto picture = plat::PlatformImage::create({ 300, 200 });
    ASSERT_TRUE(picture->lockFocus());
    picture->unlockFocus();
    plat::Ref<KXNewMedia> media = KXNewMedia::mediaWithImage(picture.get());
    ASSERT_TRUE(media && media->image());
    // An ASSERT inside the lambda only leaves the lambda. If it failed, the test would go on and
    // the size checks would fail too.
    f.act([&] { ASSERT_TRUE(f.object->initWithMediaError(media.get(), nullptr)); });
    auto* size = plat::query<KXSizeAttributes>(f.object.get());
    ASSERT_NE(size, nullptr);
    // The size comes from the 300 by 200 picture, as nothing else here sets one.
    EXPECT_EQ(size->size().width, 300);
    EXPECT_EQ(size->size().height, 200);
    EXPECT_EQ(f.object->quorImageFrameStyle(), 0);
    EXPECT_EQ(f.object->media(), media.get());

    ASSERT_TRUE(f.act([&] { f.object->setEnabled(!f.object->isEnabled()); }));
    EXPECT_EQ(f.undo()->undoActionName(), "Change Editabling");
    // Without media the initializer refuses and answers false; the null error pointer must be
    // accepted.
    EXPECT_FALSE(f.object->initWithMediaError(nullptr, nullptr));
    EXPECT_NE(plat::objectCast<KXInteractiveImageViewObject>(f.object->queryInteractivePlayerItem()), nullptr);
}

TEST(SystemControls, AStoredBoxAndWellLoadTheirOwnKeysThroughTheirSetters)
{
    plat::AutoreleasePool pool;
    plat::Ref<plat::Font> font
        = fontWithExtraDictionary(plat::Value::dict({ { "fontName", "DejaVuSerif-Bold" }, { "pointSize", 17 } }));
    ASSERT_TRUE(font);
    // The stored class name decides which object is made. The font sits under a key for several
    // representations, with the one used here filed as "cross-platform".
    plat::Value boxStored = plat::Value::dict({ { "EXClassName", "KXSystemBox" }, { "title", "Loaded" },
        { extraKeyForMultiRepresentations("titleFont"),
            plat::Value::dict({ { "cross-platform", extraDictionaryRepresentation(font.get()) } }) },
        { "boxTitlePosition", 0 }, { "borderType", 3 } });
    auto box = plat::objectCast<KXSystemBox>(objectWithExtraDictionary(plat::Object::classObject(), boxStored));
    ASSERT_TRUE(box);
    ASSERT_NE(box->quorSystemView(), nullptr);
    EXPECT_EQ(box->title(), "Loaded");
    ASSERT_TRUE(box->titleFont());
    // Compared by value, since loading builds a new font from the stored dictionary.
    EXPECT_TRUE(box->titleFont()->isEqual(font.get()));
    EXPECT_EQ(box->quorBorderType(), 3);
    EXPECT_EQ(box->boxTitlePosition(), 0);
    // Border type 3 can show a title, so it is the stored position 0 that hides it. Loading the
    // border must not bring the title back.
    EXPECT_FALSE(box->isQuorTitleVisible());

    // "imageName" is accepted but has no setter: it is dropped and the rest still loads.
    plat::Value wellStored
        = plat::Value::dict({ { "EXClassName", "KXSystemImageView" }, { "editable", false }, { "enabled", false },
            { "imageAlignment", 3 }, { "imageFrameStyle", 2 }, { "imageName", "Photo" }, { "imageScaling", 2 } });
    auto well = plat::objectCast<KXSystemImageView>(objectWithExtraDictionary(plat::Object::classObject(), wellStored));
    ASSERT_TRUE(well);
    ASSERT_NE(well->quorSystemView(), nullptr);
    EXPECT_FALSE(well->isEditable());
    EXPECT_FALSE(well->isEnabled());
    EXPECT_EQ(well->quorImageAlignment(), 3);
    EXPECT_EQ(well->quorImageFrameStyle(), 2);
    EXPECT_EQ(well->quorImageScaling(), 2);
    EXPECT_EQ(well->media(), nullptr);
    // Writing the object out again must not bring back the key that was dropped on loading.
    EXPECT_FALSE(extraDictionaryRepresentation(well.get()).asDictionary().contains("imageName"));
}

namespace {

// A border table of the test's own: "bordered" and "bezeled" as given per entry.
std::string borderTable(const std::vector<std::tuple<const char*, bool, bool>>& entries)
{
    // The property list is put together as plain text and names are not escaped, so they must not
    // contain markup characters. No entries give an empty dictionary.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [name, bordered, bezeled] : entries) {
        xml += std::string("<key>") + name + "</key><dict><key>bordered</key><" + (bordered ? "true" : "false")
            + "/><key>bezeled</key><" + (bezeled ? "true" : "false") + "/></dict>\n";
    }
    return xml + "</dict>\n</plist>\n";
}

} // namespace

TEST(SystemControls, TheBorderTableGivesTheFieldItsLookAndBorderedWins)
{
    // The table is in place before the field exists. Nothing is hidden here, hence the empty first
    // list; the second one supplies the file's contents.
    CoreResourceOverride resources({},
        { { "KXSystemTextFieldBorders.plist",
            borderTable({ { "KXNoSystemBorder", false, false }, { "KXBezelSystemBorder", false, true },
                { "KXGrooveSystemBorder", true, true }, { "KXUnknownSystemBorderType", true, false } }) } });
    ControlFixture<KXSystemTextField> f;
    plat::Ref<plat::Object> copy = f.object->addDuplicateQuorSystemView();
    auto* duplicate = plat::objectCast<KXSystemControl>(copy.get());
    ASSERT_NE(duplicate, nullptr);
    struct Case {
        int64_t type;
        bool bordered, bezeled;
    };
    // 3: both set, bordered wins; 7: no entry of its own, the unknown one; 1: no entry, neither.
    for (const Case& c : { Case { 2, false, true }, Case { 3, true, false }, Case { 7, true, false },
             Case { 1, false, false }, Case { 0, false, false } }) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(f.act([&] { f.object->setQuorBorderType(c.type); }));
        EXPECT_EQ(f.undo()->undoActionName(), "Change Border Type");
        EXPECT_EQ(f.object->quorBorderType(), c.type);
        EXPECT_EQ(f.object->isQuorBordered(), c.bordered);
        EXPECT_EQ(f.object->isQuorBezeled(), c.bezeled);
        // Both flags must reach the duplicate too, including a false that has to clear what the
        // previous type set.
        EXPECT_EQ(duplicate->controlValue("bordered").asBool(), c.bordered);
        EXPECT_EQ(duplicate->controlValue("bezeled").asBool(), c.bezeled);
    }
    f.object->removeDuplicateQuorSystemView(copy.get());
}

TEST(SystemControls, AMissingFieldTableIsLookedUpAgainOnTheNextUse)
{
    // Optional, so that the override can end halfway through the test while the field lives on.
    std::optional<CoreResourceOverride> resources;
    resources.emplace(std::vector<std::string> { "KXSystemTextFieldBorders", "KXSystemTextFieldSizes" });
    ControlFixture<KXSystemTextField> f;
    auto* size = plat::query<KXMutableSizeAttributes>(f.object.get());
    ASSERT_NE(size, nullptr);
    // Without the tables type 1 shows no border and the control size gives no height, but neither
    // call fails.
    f.act([&] { f.object->setQuorBorderType(1); });
    EXPECT_FALSE(f.object->isQuorBordered());
    f.act([&] { f.object->setControlSize(1); });
    EXPECT_EQ(size->size().height, 0);
    resources.reset();
    // The type is still 1 from before, so it is moved to 2 and back for the table to be consulted
    // again. A failed lookup that was remembered would leave the field without its border.
    f.act([&] { f.object->setQuorBorderType(2); });
    f.act([&] { f.object->setQuorBorderType(1); });
    EXPECT_TRUE(f.object->isQuorBordered());
    // Height 0 is given on purpose: control size 2 then supplies 16 from the table and leaves the
    // width of 120 alone.
    f.act([&] { size->setSize({ 120, 0 }); });
    f.act([&] { f.object->setControlSize(2); });
    EXPECT_EQ(size->size().width, 120);
    EXPECT_EQ(size->size().height, 16);
    // A control size out of range keeps the height.
    f.act([&] { f.object->setControlSize(7); });
    EXPECT_EQ(size->size().height, 16);
    f.act([&] { f.object->setControlSize(0); });
    EXPECT_EQ(size->size().height, 22);
}

TEST(SystemControls, AFieldsFontTakesOnlyTheFaceItsSizeFollowsTheControlSize)
{
    ControlFixture<KXSystemTextField> f;
    // Fixes the control size first, since the font size expected below depends on it.
    f.act([&] { f.object->setControlSize(0); });
    plat::Ref<plat::Font> serif = plat::Font::createWithName("DejaVuSerif", 36);
    ASSERT_TRUE(serif);
    // The font is passed at 36 points, but control size 0 holds the field at 13: only the face is
    // taken over.
    ASSERT_TRUE(f.act([&] { f.object->setQuorFont(serif.get()); }));
    EXPECT_EQ(f.undo()->undoActionName(), "Placeholder String Font");
    ASSERT_TRUE(f.object->quorFont());
    EXPECT_EQ(f.object->quorFont()->fontName(), serif->fontName());
    EXPECT_EQ(f.object->quorFont()->size(), 13);
    // The same face again is no step.
    EXPECT_FALSE(f.act([&] { f.object->setQuorFont(serif.get()); }));
    // Going to control size 2 shrinks the font to 9 and must keep the face chosen before.
    f.act([&] { f.object->setControlSize(2); });
    EXPECT_EQ(f.object->quorFont()->size(), 9);
    EXPECT_EQ(f.object->quorFont()->fontName(), serif->fontName());
    // Traits change the face too, never the size.
    ASSERT_TRUE(f.act([&] { f.object->setQuorBold(true); }));
    EXPECT_TRUE(f.object->isQuorBold());
    // The family is compared and not the font name, because a bold face has a name of its own.
    EXPECT_EQ(f.object->quorFontFamily(), serif->familyName());
    EXPECT_EQ(f.object->quorFontSize(), 9);
}

TEST(SystemControls, AFieldThatTakesTextIsFixedInThePlayerAndUndoRestoresBothFlags)
{
    ControlFixture<KXSystemTextField> f;
    // Starts with both flags off, so that the change below has to turn on selecting as well as
    // editing.
    f.act([&] {
        f.object->setEditable(false);
        f.object->setSelectable(false);
    });
    ASSERT_TRUE(f.object->canBeDraggable());
    // References are kept because the sets are looked at after the notifications have been
    // delivered.
    std::vector<plat::Ref<NSEProtocolSet>> announced;
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) {
            if (n->attributeChange() == 2) announced.emplace_back(n->attributeProtocolSet());
        },
        KXAllAttributeChanges, &KXAttribute::protocol(), f.object.get(), 0);
    // One setter with several effects: the field also becomes selectable, and can no longer be
    // dragged, resized or rotated.
    ASSERT_TRUE(f.act([&] { f.object->setEditable(true); }));
    watch->invalidate();
    EXPECT_EQ(f.undo()->undoActionName(), "Change Editabling");
    EXPECT_TRUE(f.object->isSelectable());
    EXPECT_FALSE(f.object->canBeDraggable() || f.object->canBeResizable() || f.object->canBeRotatable());
    // Whoever shows handles for these abilities has to hear of the change, so each protocol must
    // turn up in some announced set. Whether they share one set or come in several is left open.
    for (const plat::Protocol* p :
        { &KXSystemEditableAttribute::protocol(), &KXCardObjectDraggableAttribute::protocol(),
            &KXCardObjectResizableAttribute::protocol(), &KXCardObjectRotatableAttribute::protocol() }) {
        EXPECT_TRUE(std::any_of(announced.begin(), announced.end(), [p](const plat::Ref<NSEProtocolSet>& set) {
            return set && set->containsProtocol(p);
        })) << p->name();
    }
    // One undo must restore selecting too, although only the editable flag was set by the caller.
    // No act() may come in between, as it would clear the step.
    f.undo()->undo();
    EXPECT_FALSE(f.object->isEditable());
    EXPECT_FALSE(f.object->isSelectable());
    EXPECT_TRUE(f.object->canBeDraggable());
}

TEST(SystemControls, APlaceholderAnnouncesItselfVisuallyOnlyWhileTheFieldIsEmpty)
{
    ControlFixture<KXSystemTextField> f;
    std::vector<plat::Ref<NSEProtocolSet>> announced;
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) {
            if (n->attributeChange() == 2) announced.emplace_back(n->attributeProtocolSet());
        },
        KXAllAttributeChanges, &KXSystemTextFieldPlaceholderAttribute::protocol(), f.object.get(), 0);
    // The field is still empty, so the placeholder is visible and its change is announced as a
    // visual one.
    f.act([&] { f.object->setQuorPlaceholderString("Name"); });
    f.act([&] { f.object->setQuorStringValue("Ann"); });
    // "Ann" now covers the placeholder, so this change is announced under the plain protocol only.
    f.act([&] { f.object->setQuorPlaceholderString("Surname"); });
    watch->invalidate();
    // Two from three changes: setting the text is not announced under the placeholder protocol.
    // The size is asserted first because the entries are indexed next.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_TRUE(announced[0]->containsProtocol(&KXSystemTextFieldVisualPlaceholderAttribute::protocol()));
    EXPECT_TRUE(announced[1]->containsProtocol(&KXSystemTextFieldPlaceholderAttribute::protocol()));
    EXPECT_FALSE(announced[1]->containsProtocol(&KXSystemTextFieldVisualPlaceholderAttribute::protocol()));
    EXPECT_EQ(f.object->quorPlaceholderString(), "Surname");
    // The text comes before the placeholder when a name is suggested.
    EXPECT_EQ(f.object->nameBaseTemplates(), (std::vector<std::string> { "Ann", "Surname" }));
    // The text is what a metadata index learns of the field.
    plat::Array content = f.object->valuesForMDAttribute("kMDItemTextContent");
    // Must hold before back() is called, which is undefined on an empty standard container.
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back().asString(), "Ann");
}
