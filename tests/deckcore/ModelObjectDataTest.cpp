// The node data of the object kinds: what each stores under which key, what a new one holds,
// how older stored forms load, the controls behind the system-control data, and a card holding
// one object of each kind surviving save, reopen and save unchanged.
#include "FolderFixture.h"
#include "MediaTestSupport.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/effects/KXEffectObjectData.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXLiveObjectData.h"
#include "deckcore/model/KXWebPageObjectData.h"
#include "deckcore/movie/KXMovieObjectData.h"
#include "deckcore/node/KXNodePackage.h"
#include "deckcore/pictures/KXImageObjectData.h"
#include "deckcore/pictures/KXVectorGraphicsObjectData.h"
#include "deckcore/text/KXHeadlineObjectData.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/text/NSFont+KXFont.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ButtonCell.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// A card object of each kind: the kinds' own objects come with their subsystems.
#define OBJECT_DATA_TEST_KIND(Name, Data)                                                                              \
    class Name : public KXConcreteCardObject {                                                                         \
        QUOR_OBJECT(Name, KXConcreteCardObject)                                                                        \
    public:                                                                                                            \
        const plat::Class& nodeDataClass() const override { return Data::classObject(); }                              \
    };
// The classes differ only in nodeDataClass(), which decides the class of the data a default object
// gets. The tests rely on this pairing when they cast nodeData() to the kind's data class.
OBJECT_DATA_TEST_KIND(TestBoxObject, KXSystemBoxData)
OBJECT_DATA_TEST_KIND(TestPushButtonObject, KXSystemPushButtonData)
OBJECT_DATA_TEST_KIND(TestSquareButtonObject, KXSystemSquareButtonData)
OBJECT_DATA_TEST_KIND(TestImageViewObject, KXSystemImageViewData)
OBJECT_DATA_TEST_KIND(TestTextFieldObject, KXSystemTextFieldData)
OBJECT_DATA_TEST_KIND(TestTextViewObject, KXSystemTextViewData)
OBJECT_DATA_TEST_KIND(TestButtonObject, KXButtonObjectData)
OBJECT_DATA_TEST_KIND(TestImageObject, KXImageObjectData)
OBJECT_DATA_TEST_KIND(TestLiveObject, KXLiveObjectData)
OBJECT_DATA_TEST_KIND(TestVectorObject, KXVectorGraphicsObjectData)
OBJECT_DATA_TEST_KIND(TestTextObject, KXTextObjectData)
OBJECT_DATA_TEST_KIND(TestHeadlineObject, KXHeadlineObjectData)
OBJECT_DATA_TEST_KIND(TestWebPageObject, KXWebPageObjectData)
OBJECT_DATA_TEST_KIND(TestMovieObject, KXMovieObjectData)
OBJECT_DATA_TEST_KIND(TestEffectObject, KXEffectObjectData)
#undef OBJECT_DATA_TEST_KIND

// A movie object that plays its data's range, as the movie layer's does.
class TestPlayingMovieObject : public KXConcreteCardObject, public KXMovieObjectPlayRange {
    QUOR_OBJECT(TestPlayingMovieObject, KXConcreteCardObject)
public:
    const plat::Class& nodeDataClass() const override { return KXMovieObjectData::classObject(); }
    // Data and object refer to each other: the data's text accessors for the range go through the
    // object, and the object keeps the range in the data.
    KXMovieObjectData* data() { return plat::objectCast<KXMovieObjectData>(nodeData()); }
    KXTimeRange playRange() override { return data()->storedPlayRange(); }
    void setPlayRange(KXTimeRange range) override
    {
        // Counted so that a test can tell a write that went through the object from one that went
        // straight into the data.
        ++rangesSet;
        // Must write the stored range directly. Setting the range as text would come back to this
        // method, because the data hands a text range to the object that plays it.
        data()->setStoredPlayRange(range);
    }
    int rangesSet = 0;
};

} // namespace

// A class declared with QUOR_OBJECT above needs its definition here, so a new kind takes an entry
// in both lists.
QUOR_DEFINE_CLASS(TestBoxObject, "TestBoxObject")
QUOR_DEFINE_CLASS(TestPushButtonObject, "TestPushButtonObject")
QUOR_DEFINE_CLASS(TestSquareButtonObject, "TestSquareButtonObject")
QUOR_DEFINE_CLASS(TestImageViewObject, "TestImageViewObject")
QUOR_DEFINE_CLASS(TestTextFieldObject, "TestTextFieldObject")
QUOR_DEFINE_CLASS(TestTextViewObject, "TestTextViewObject")
QUOR_DEFINE_CLASS(TestButtonObject, "TestButtonObject")
QUOR_DEFINE_CLASS(TestImageObject, "TestImageObject")
QUOR_DEFINE_CLASS(TestLiveObject, "TestLiveObject")
QUOR_DEFINE_CLASS(TestVectorObject, "TestVectorObject")
QUOR_DEFINE_CLASS(TestTextObject, "TestTextObject")
QUOR_DEFINE_CLASS(TestHeadlineObject, "TestHeadlineObject")
QUOR_DEFINE_CLASS(TestWebPageObject, "TestWebPageObject")
QUOR_DEFINE_CLASS(TestMovieObject, "TestMovieObject")
QUOR_DEFINE_CLASS(TestEffectObject, "TestEffectObject")
QUOR_DEFINE_CLASS(TestPlayingMovieObject, "TestPlayingMovieObject")

namespace {

// The context for whole files. Styles use the other one, which leaves out what belongs to a single
// object, such as its text or its media.
const EXCodingContext* defaultContext() { return EXCodingContext::defaultCodingContext(); }
const EXCodingContext* styleContext()
{
    // Made on the first call and kept for the whole run, so the plain pointer given out stays
    // valid and the same context is returned at each call.
    static const plat::Ref<EXCodingContext> context
        = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    return context.get();
}

// Gives the dictionary an object would be stored as. Any other result becomes an empty dictionary,
// so a test fails on the missing keys it names instead of on the conversion.
plat::Dictionary stored(const plat::Object* data, const EXCodingContext* context = defaultContext())
{
    plat::Value value = extraDictionaryRepresentationWithCodingContext(data, context);
    return value.isDictionary() ? value.asDictionary() : plat::Dictionary();
}

template <class T> plat::Ref<T> loaded(const plat::Dictionary& dictionary)
{
    // The base class asked for is plat::Object, so the class made comes from the dictionary's
    // EXClassNameKey; a dictionary built by hand must set it. An object of another class than T
    // gives null, which is why callers assert the result first.
    return plat::objectCast<T>(objectWithExtraDictionary(plat::Object::classObject(), plat::Value(dictionary)));
}

// The keys a class adds after those of its base, in order.
std::vector<std::string> ownKeys(
    const EXKeyValueCoding& data, const EXKeyValueCoding& base, const EXCodingContext* context = defaultContext())
{
    // Relies on a class listing its base's keys before its own: the base's keys are cut off by
    // their number, not by name. With 4 base keys and 15 in all, the last 11 remain.
    std::vector<std::string> all = data.keysForExtraStoringWithCodingContext(context);
    size_t baseCount = base.keysForExtraStoringWithCodingContext(context).size();
    // The smaller of the two counts keeps the start within the list when a class lists fewer keys
    // than its base; the result is then empty.
    return std::vector<std::string>(all.begin() + std::min(baseCount, all.size()), all.end());
}

bool contains(const std::vector<std::string>& keys, const std::string& key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A picture registered with the media library for the test's length.
struct RegisteredPicture {
    // The pixel size matters only where a test measures the picture; otherwise two pictures differ
    // by their UIDs, not by their contents.
    RegisteredPicture(int64_t wide = 3, int64_t high = 2)
        : media(KXNewMedia::mediaWithImage(plat::PlatformImage::createWithData(mediatest::pngBytes(wide, high)).get()))
    {
        // Data hold a picture by UID and look it up in the shared accessor, so the media must be
        // registered before its UID is set or loaded.
        KXNewMediaAccessor::sharedMediaAccessor()->registerMedia(media.get());
    }
    // The accessor is shared by all tests, so the picture has to leave it again. Hand this struct
    // on by reference: the destructor of a copy would unregister the media while the original is
    // still in use.
    ~RegisteredPicture() { KXNewMediaAccessor::sharedMediaAccessor()->unregisterMedia(media.get()); }
    KXUID* uid() const { return media->mediaUID(); }
    plat::Ref<KXNewMedia> media;
};

} // namespace

// MARK: Controls

TEST(ModelObjectData, AButtonDataWithoutTemplateReadsNeutralValuesAndIgnoresWrites)
{
    plat::AutoreleasePool pool;
    // The general button data has no control behind it, unlike the push and square buttons derived
    // from it. The setters have nothing to write to, and the getters answer with empty, zero or
    // false.
    auto data = plat::make<KXSystemButtonData>();
    data->setTitle("Go");
    data->setBordered(true);
    data->setControlSize(2);
    data->setSelected(true);
    EXPECT_EQ(data->title(), "");
    EXPECT_FALSE(data->font());
    EXPECT_EQ(data->controlSize(), 0);
    EXPECT_FALSE(data->isBordered());
    EXPECT_FALSE(data->isSelected());
    EXPECT_FALSE(data->isEnabled());
    EXPECT_FALSE(data->systemButtonForGetAccessor());
    // Stored as those values; the missing font is left out.
    plat::Dictionary d = stored(data.get());
    EXPECT_EQ(d["title"], plat::Value(""));
    // Unlike a title or a number, a missing font has no neutral value that could be stored, so the
    // key itself is absent.
    EXPECT_FALSE(d.contains("font-EXMultiRepresentations"));
    EXPECT_EQ(d["bordered"], plat::Value(false));
}

TEST(ModelObjectData, ControlsStartFromTheirTemplatesAndStoreTheirKeysInOrder)
{
    plat::AutoreleasePool pool;
    // New data take their values from a template control, so a title and a font are there before
    // anything is set.
    auto box = plat::make<KXSystemBoxData>();
    EXPECT_EQ(box->title(), "Box");
    EXPECT_EQ(box->boxTitlePosition(), 2);
    ASSERT_TRUE(box->titleFont());
    auto push = plat::make<KXSystemPushButtonData>();
    EXPECT_TRUE(push->isEnabled());
    EXPECT_EQ(push->title(), "Button");

    // Its keys are what all these data have in common; ownKeys() subtracts them, so the lists
    // below hold just what the control classes add.
    auto base = plat::make<KXConcreteCardObjectData>();
    auto square = plat::make<KXSystemSquareButtonData>();
    // Vectors are compared, so a changed order fails as well as a missing key. The suffix after
    // "font" belongs to the stored key, and a reader has to ask for the full text.
    EXPECT_EQ(ownKeys(*square, *base),
        (std::vector<std::string> { "title", "font-EXMultiRepresentations", "controlSize", "bordered", "transparent",
            "enabled", "selected", "continuous", "imageMediaUID", "alternateImageMediaUID", "imagePosition" }));
    EXPECT_EQ(ownKeys(*box, *base),
        (std::vector<std::string> { "title", "titleFont-EXMultiRepresentations", "boxTitlePosition", "borderType" }));
    // The style operation stores the same control keys.
    EXPECT_EQ(ownKeys(*box, *base, styleContext()), ownKeys(*box, *base));

    // A box whose control has no title stores the empty title.
    box->systemBoxForSetAccessor()->setControlValue("title", plat::Value());
    EXPECT_EQ(stored(box.get())["title"], plat::Value(""));
}

TEST(ModelObjectData, ControlValuesSurviveStoringAndCopying)
{
    plat::AutoreleasePool pool;
    auto field = plat::make<KXSystemTextFieldData>();
    // The values are chosen to be told apart after loading: text, a colour and three different
    // numbers, so that two mixed-up keys would show.
    field->setStringValue("typed");
    field->setTextColor(plat::Color::createSRGB(1, 0, 0, 1).get());
    field->setBezelStyle(1);
    field->setTextAlignment(2);
    field->setBorderType(3);
    plat::Dictionary d = stored(field.get());
    EXPECT_TRUE(d.contains("textColor-EXMultiRepresentations"));
    // Loading makes a new data with its own template control and then writes the stored values
    // into it.
    auto read = loaded<KXSystemTextFieldData>(d);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stringValue(), "typed");
    ASSERT_TRUE(read->textColor());
    // Compared by value, since the loaded colour is another object than the one set.
    EXPECT_TRUE(read->textColor()->isEqual(plat::Color::createSRGB(1, 0, 0, 1).get()));
    EXPECT_EQ(read->bezelStyle(), 1);
    EXPECT_EQ(read->textAlignment(), 2);
    EXPECT_EQ(read->borderType(), 3u);
    // A copy has a control of its own.
    EXPECT_NE(read->systemTextFieldForGetAccessor(), field->systemTextFieldForGetAccessor());

    auto box = plat::make<KXSystemBoxData>();
    box->setTitle("Group");
    box->setTitleFont(KXDefaultTextFont().get());
    // Copying must carry the title and font over although they live in the control and not in
    // fields of the data.
    auto boxCopy = plat::objectCast<KXSystemBoxData>(box->copyObject());
    ASSERT_TRUE(boxCopy);
    EXPECT_EQ(boxCopy->title(), "Group");
    ASSERT_TRUE(boxCopy->titleFont());
    // The name is enough to show that the font came along; the copy may hold another font object.
    EXPECT_EQ(boxCopy->titleFont()->fontName(), box->titleFont()->fontName());
}

TEST(ModelObjectData, ImageWellsAreDropOffOnlyAndTextViewsKeepNoControl)
{
    plat::AutoreleasePool pool;
    EXPECT_TRUE(plat::make<KXSystemImageViewData>()->dropOffOnly());
    // The exception among the control data: with no view manager and no control to ask, its values
    // are kept in the data's own fields.
    auto textView = plat::make<KXSystemTextViewData>();
    EXPECT_FALSE(textView->viewManager());
    EXPECT_FALSE(textView->systemViewForGetAccessor());
    // Its fields start from the text-view template.
    EXPECT_EQ(textView->borderType(), 2u);
    EXPECT_TRUE(textView->isEditable());
    EXPECT_TRUE(textView->hasVerticalScroller());
    ASSERT_TRUE(textView->backgroundColor());
    EXPECT_EQ(std::string(KXSystemTextViewData::XMLElementName()), "textNodeData");
}

TEST(ModelObjectData, AWriteReachesEveryLiveDuplicateAndReadsAskTheControl)
{
    plat::AutoreleasePool pool;
    auto data = plat::make<KXSystemPushButtonData>();
    // The manager knows all live controls of this data: the one the getters ask and the duplicates
    // added for further views.
    KXSystemViewManager* manager = data->viewManager();
    ASSERT_TRUE(manager);
    // Held by a Ref of its own, because the control is still read after the manager has dropped
    // it.
    plat::Ref<KXSystemControl> duplicate(plat::objectCast<KXSystemControl>(manager->addDuplicateQuorSystemView()));
    ASSERT_TRUE(duplicate);
    EXPECT_NE(duplicate.get(), data->systemButtonForGetAccessor());
    // A duplicate starts with the current values of the data, not empty.
    EXPECT_EQ(duplicate->controlValue("title"), plat::Value("Button"));
    data->setTitle("Both");
    EXPECT_EQ(duplicate->controlValue("title"), plat::Value("Both"));
    // Changes flow one way, from the data to the controls. A value written straight into a
    // duplicate does not reach the data, whose getter asks its own control.
    duplicate->setControlValue("title", plat::Value("Only the duplicate"));
    EXPECT_EQ(data->title(), "Both");
    // From here the duplicate gets no more writes and keeps the last title it had.
    manager->removeDuplicateQuorSystemView(duplicate.get());
    data->setTitle("Alone");
    EXPECT_EQ(duplicate->controlValue("title"), plat::Value("Only the duplicate"));
}

TEST(ModelObjectData, MediaUIDsFindRegisteredMediaOnly)
{
    plat::AutoreleasePool pool;
    RegisteredPicture icon;
    auto well = plat::make<KXSystemImageViewData>();
    well->setImageMediaUID(icon.uid());
    // Set by hand so that the steps below can show whether assigning a UID resets it.
    well->setImageValid(true);
    EXPECT_EQ(well->imageMedia(), icon.media.get());
    // The held media's UID (even another object of that value) keeps media and validity.
    auto sameText = plat::objectCast<KXUID>(icon.uid()->copyObject());
    // Falls back to the same UID object if the copy is not a new KXUID; either way the value
    // equals the one already held.
    well->setImageMediaUID(sameText ? sameText.get() : icon.uid());
    EXPECT_EQ(well->imageMedia(), icon.media.get());
    EXPECT_TRUE(well->isImageValid());
    // A new UID belongs to no registered media. The data then holds neither media nor UID, so an
    // unknown UID clears the picture and is not remembered.
    well->setImageMediaUID(KXUID::UID().get());
    EXPECT_FALSE(well->imageMedia());
    EXPECT_FALSE(well->imageMediaUID());
    EXPECT_TRUE(well->isImageValid());
    // The exchange name of the image well's media key.
    EXPECT_EQ(well->nodeDataKeysToNodeKeysMap()["mediaUID"], plat::Value("imageMediaUID"));
}

// MARK: Buttons

TEST(ModelObjectData, ButtonDataStoresItsKeysInOrder)
{
    plat::AutoreleasePool pool;
    auto button = plat::make<KXButtonObjectData>();
    // The button data derives from the square button's, so this one serves as the base whose keys
    // are subtracted.
    auto square = plat::make<KXSystemSquareButtonData>();
    const std::vector<std::string> expected { "titleColor-EXMultiRepresentations", "quorUnderlined",
        "quorOutlineEnabled", "quorOutlineColor", "quorOutlineWidth", "titleShadowEnabled", "titleShadowOffsetAsString",
        "titleShadowBlurRadius", "titleVisible", "iconVisible", "hasHighlight", "opacity",
        "backgroundStyleToBackroundDictionary-EXConformedCollection", "backgroundStyle", "sizeAsString",
        "contentOverlapsBackground", "quorSpaceBetweenCharacters" };
    EXPECT_EQ(ownKeys(*button, *square), expected);
    // A style stores the same own keys as a file does; nothing in this list belongs to a single
    // button only.
    EXPECT_EQ(ownKeys(*button, *square, styleContext()), expected);

    // Without a background style: no style stored, zero size, both bits false.
    plat::Dictionary d = stored(button.get());
    // Without a chosen style there is no background to measure and no button type to read the
    // flags for, which is where the zero size and the false bits come from.
    EXPECT_FALSE(d.contains("backgroundStyle"));
    EXPECT_EQ(d["sizeAsString"], plat::Value("{0, 0}"));
    EXPECT_EQ(d["titleVisible"], plat::Value(false));
    EXPECT_EQ(d["hasHighlight"], plat::Value(false));
    EXPECT_TRUE(d["backgroundStyleToBackroundDictionary-EXConformedCollection"].isDictionary());

    // A shape-style button stores the shape background's size (its path's bounds, a freehand
    // area grown by half a point a side) and reads it back.
    button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
    // The size is not set but follows from the path: 119 + 0.5 + 0.5 = 120 wide and 39 + 0.5 + 0.5
    // = 40 high.
    plat::objectCast<KXButtonObjectShapeBackground>(button->background())
        ->setBorderPath(plat::BezierPath::bezierPathWithRect({ { 0, 0 }, { 119, 39 } }).get());
    button->setTitleVisible(true);
    button->setHasHighlight(true);
    d = stored(button.get());
    EXPECT_EQ(d["sizeAsString"], plat::Value("{120, 40}"));
    auto read = loaded<KXButtonObjectData>(d);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->backgroundStyle(), KXButtonObjectShapeBackgroundStyle);
    // The type is derived from the style and its background; it is not among the stored keys.
    EXPECT_EQ(read->buttonType(), "KXFreehandAreaShapeButtonType");
    EXPECT_EQ(read->size().width, 120);
    EXPECT_TRUE(read->isTitleVisible());
    EXPECT_TRUE(read->hasHighlight());
    ASSERT_TRUE(read->background());
    // The background has to point at the loaded data. A background without its owner could not
    // report to the button it belongs to.
    EXPECT_EQ(read->background()->owner(), read.get());
}

TEST(ModelObjectData, FlagMasksAreTheSameBitInEveryButtonType)
{
    plat::AutoreleasePool pool;
    auto button = plat::make<KXButtonObjectData>();
    // Asserted before the loops, which would otherwise pass on an empty or shortened list without
    // checking much.
    ASSERT_EQ(KXButtonObjectData::allButtonTypes().size(), 13u);
    for (const std::string& type : KXButtonObjectData::allButtonTypes())
        EXPECT_EQ(button->buttonFlagsMaskForButtonType(type), 0u) << type;
    // A type name that is not in the list gives an empty mask instead of an error.
    EXPECT_EQ(button->buttonFlagsMaskForButtonType("KXNoSuchButtonType"), 0u);

    // Without a style the bit is set everywhere, but there is no type to read it for.
    button->setTitleVisible(true);
    for (const std::string& type : KXButtonObjectData::allButtonTypes())
        EXPECT_TRUE(button->isTitleVisibleForButtonType(type)) << type;
    // The getter without a type asks for the current button type, and that type follows from the
    // background style, which is not set yet.
    EXPECT_FALSE(button->isTitleVisible());
    // Clearing needs a style: without one the bit set above stays, as the regular system type
    // shows. Setting it, in contrast, worked for all types.
    button->setTitleVisible(false);
    EXPECT_TRUE(button->isTitleVisibleForButtonType("KXRegularSystemButtonType"));

    auto styled = plat::make<KXButtonObjectData>();
    styled->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
    // Two flags are set and one is taken back, to show that clearing one leaves its neighbour
    // alone.
    styled->setHasHighlight(true);
    styled->setTitleVisible(true);
    EXPECT_TRUE(styled->isTitleVisible());
    styled->setTitleVisible(false);
    // The title's bit is gone from the mask of each type, not just from the current one. What
    // remains is 1, the bit of the highlight.
    for (const std::string& type : KXButtonObjectData::allButtonTypes()) {
        EXPECT_EQ(styled->buttonFlagsMaskForButtonType(type), 1u) << type;
    }
}

TEST(ModelObjectData, OnlyRealTitleStyleChangesDropTheCachedTitle)
{
    plat::AutoreleasePool pool;
    auto button = plat::make<KXButtonObjectData>();
    // The cache takes any object, and the test asks only whether it is still there, so a colour
    // can stand for the title.
    auto title = plat::make<KXColor>();
    // Called again before each step that should drop the cache, since a dropped one would hide
    // whether the next change had any effect.
    auto cache = [&] { button->setCachedAttributedTitle(title.get()); };

    cache();
    button->setTitleShadowOffset({ 2, 3 });
    EXPECT_FALSE(button->cachedAttributedTitle());
    cache();
    // 0.0004 away from the held width counts as no change: the cached title stays and the new
    // number is not stored either.
    button->setTitleShadowOffset({ 2.0004, 3 });
    EXPECT_TRUE(button->cachedAttributedTitle());
    EXPECT_EQ(button->titleShadowOffset().width, 2);
    // Compared with the 2 still held, the difference is 0.01, which is enough. Because tiny steps
    // are not stored, they add up until one is large enough to count.
    button->setTitleShadowOffset({ 2.01, 3 });
    EXPECT_FALSE(button->cachedAttributedTitle());
    // The offset is compared in float precision, since 2.01 has no exact binary value.
    EXPECT_FLOAT_EQ(float(button->titleShadowOffset().width), 2.01f);

    cache();
    // Assigning the value it already has must not cost a new layout of the title.
    button->setQuorOutlineWidth(button->quorOutlineWidth());
    EXPECT_TRUE(button->cachedAttributedTitle());
    // A colour never read counts as unset: black is a change.
    button->setTitleColor(plat::Color::createSRGB(0, 0, 0, 1).get());
    EXPECT_FALSE(button->cachedAttributedTitle());
    auto fresh = plat::make<KXButtonObjectData>();
    ASSERT_TRUE(fresh->titleColor());
    // An untouched data reports this same black, and yet setting it above counted as a change.
    EXPECT_TRUE(fresh->titleColor()->isEqual(plat::Color::createSRGB(0, 0, 0, 1).get()));
}

TEST(ModelObjectData, IconPositionAndContentSizeFollowWhatIsVisible)
{
    plat::AutoreleasePool pool;
    RegisteredPicture icon(30, 20);
    auto button = plat::make<KXButtonObjectData>();
    // The position asked for. It takes effect only while both icon and title are visible.
    button->setImagePosition(2);
    button->setImageMediaUID(icon.uid());
    button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);

    // With the icon alone the visual position is 1, whatever was asked for; with both visible it
    // is the 2 set above; with the title alone it is 0.
    button->setIconVisible(true);
    EXPECT_EQ(button->visualIconPosition(), 1);
    button->setTitleVisible(true);
    EXPECT_EQ(button->visualIconPosition(), 2);
    button->setIconVisible(false);
    EXPECT_EQ(button->visualIconPosition(), 0);

    // The content is what the button cell measures for the title at the visual position, with
    // the bezel's margins when bordered.
    auto measured = [&](const std::string& title, unsigned position, bool bordered) {
        // Builds a cell independent of the button data, with the same title, font, position and
        // border, so the expected size comes from the platform's own measuring and holds for any
        // font.
        auto cell = plat::ButtonCell::create();
        cell->setTitle(title);
        plat::Ref<plat::Font> f = button->font();
        // The data may have no font; the default text font then takes its place, as the button
        // must do for its sizes to match.
        if (!f) f = KXDefaultTextFont();
        cell->setFont(f.get());
        cell->setImagePosition(position);
        cell->setBordered(bordered);
        return cell->cellSize();
    };
    for (bool bordered : { false, true }) {
        button->setBordered(bordered);
        button->setTitle("A much longer title");
        // Position 0 because the icon was hidden above: its 30 by 20 pixels must not add to the
        // content although its UID is still set.
        EXPECT_EQ(button->contentSize(), measured("A much longer title", 0, bordered));
    }
    // Back to no border, so that the content size below is free of the bezel's margins.
    button->setBordered(false);

    // No background size: nothing, whatever the content.
    EXPECT_EQ(button->sizeIncludingContent().width, 0);
    button->setSize({ 10, 100 });
    EXPECT_EQ(button->sizeIncludingContent().height, 100);
    // The larger measure wins in each direction. A title 130 wide would widen the 10 to 130, while
    // a single line is lower than 100 and leaves the height as set.
    EXPECT_EQ(button->sizeIncludingContent().width, std::max(10.0, double(button->contentSize().width)));
}

TEST(ModelObjectData, ReplacingTheBackgroundsMovesTheirOwner)
{
    plat::AutoreleasePool pool;
    auto button = plat::make<KXButtonObjectData>();
    // Held to the end of the test, so that the old shape background can still be asked for its
    // owner after the button has let it go.
    plat::Dictionary old = button->backgroundStyleToBackroundDictionary();
    auto* oldShape = old[KXButtonObjectShapeBackgroundStyle].asObject<KXButtonObjectBackground>();
    ASSERT_TRUE(oldShape);
    EXPECT_EQ(oldShape->owner(), button.get());
    // Starts without an owner; handing it over in the dictionary is what makes the button its
    // owner.
    auto system = plat::make<KXButtonObjectSystemBackground>();
    button->setBackgroundStyleToBackroundDictionary(
        plat::Dictionary { { KXButtonObjectSystemBackgroundStyle, plat::Value(system) } });
    // A replaced background must forget the button, or it would go on pointing at one that no
    // longer uses it.
    EXPECT_FALSE(oldShape->owner());
    EXPECT_EQ(system->owner(), button.get());
    // The new dictionary has no background for this style. The style can be chosen all the same,
    // but there is nothing to draw and no button type.
    button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
    EXPECT_FALSE(button->background());
    EXPECT_EQ(button->buttonType(), "");
}

// MARK: Images, live video, vectors

TEST(ModelObjectData, ANewImageDataPlacesThePictureOverTheWholeBounds)
{
    plat::AutoreleasePool pool;
    auto data = plat::make<KXImageObjectData>();
    // The rectangle is in fractions of the object's bounds, so {1, 1} means the full width and
    // height, whatever the object's size.
    plat::Rect r = data->relativeImageRect();
    EXPECT_EQ(r.origin.x, 0);
    EXPECT_EQ(r.size.width, 1);
    EXPECT_EQ(r.size.height, 1);
    EXPECT_EQ(data->relativeImageRectAsString(), "{{0, 0}, {1, 1}}");
    // Nothing means "leave it".
    data->setCanRestoreToInitialClipPaths(true);
    data->setCanRestoreClipPathsNumber(plat::Value());
    EXPECT_TRUE(data->canRestoreToInitialClipPaths());
    // A number is an answer, even 0: it switches the flag off, whereas the empty value above left
    // it on.
    data->setCanRestoreClipPathsNumber(plat::Value(0));
    EXPECT_FALSE(data->canRestoreToInitialClipPaths());
}

TEST(ModelObjectData, TheOriginalPictureIsFoundInEveryStoredForm)
{
    plat::AutoreleasePool pool;
    // Two registered pictures with the same pixels: the data must tell them apart by UID.
    RegisteredPicture first, second;
    const plat::Value a(first.uid()), b(second.uid());
    // The media expected after loading; null stands for no picture in that place.
    struct Case {
        const char* what;
        plat::Dictionary dictionary;
        KXNewMedia* original;
        KXNewMedia* effected;
    };
    // The keys are tried from newest to oldest. An effected picture without an original becomes
    // the original, and one that equals the original is dropped, so that no effect is assumed
    // where both are the same.
    const Case cases[] = {
        { "current form", { { "originalMediaUIDPost670Format", a }, { "effectedMediaUID", b } }, first.media.get(),
            second.media.get() },
        { "current form wins over the older key", { { "originalMediaUIDPost670Format", a }, { "originalMediaUID", b } },
            first.media.get(), nullptr },
        { "older key only", { { "originalMediaUID", a } }, first.media.get(), nullptr },
        { "older key with an effected picture", { { "originalMediaUID", a }, { "effectedMediaUID", b } },
            first.media.get(), second.media.get() },
        { "effected picture only", { { "effectedMediaUID", a } }, first.media.get(), nullptr },
        { "legacy picture", { { "image", plat::Value::dict({ { "imageUID", a } }) } }, first.media.get(), nullptr },
        { "the same picture twice", { { "originalMediaUIDPost670Format", a }, { "effectedMediaUID", a } },
            first.media.get(), nullptr },
        { "none", { { "bordered", plat::Value(true) } }, nullptr, nullptr },
    };
    for (const Case& c : cases) {
        plat::Dictionary d = c.dictionary;
        // Added here so that the table holds only the keys under test.
        d.set(EXClassNameKey, "KXImageObjectData");
        auto data = loaded<KXImageObjectData>(d);
        ASSERT_TRUE(data) << c.what;
        // Both image objects exist even when nothing was stored; what is missing is their media.
        EXPECT_EQ(data->originalImage()->media(), c.original) << c.what;
        EXPECT_EQ(data->effectedImage()->media(), c.effected) << c.what;
        // What is drawn is the effected picture if there is one, else the original.
        EXPECT_EQ(data->currentImage(), c.effected ? data->effectedImage() : data->originalImage()) << c.what;
    }
}

TEST(ModelObjectData, ImageDataWritesBothFormsAndTheLegacyPictureOnlyWithAnEffect)
{
    plat::AutoreleasePool pool;
    RegisteredPicture original, effected;
    // Registered so that the name can be turned into an effect further down; the input gives it a
    // radius to work with.
    KXEffect::registerEffect("ObjectDataTestBlur", [] {
        auto effect = plat::make<KXEffect>();
        effect->setInputs({ { "inputRadius", 10 } });
        return effect;
    });
    // A whole object, not just data: whether an effect applies to the object is a question for the
    // object.
    auto object = KXUserObject::defaultObject<TestImageObject>();
    ASSERT_TRUE(object);
    auto* data = plat::objectCast<KXImageObjectData>(object->nodeData());
    ASSERT_TRUE(data);
    data->originalImage()->setImageUID(original.uid());
    data->effectedImage()->setImageUID(effected.uid());
    plat::Dictionary d = stored(data);
    // There is an effected picture but no effect of the object's own yet, so the two UIDs say
    // enough and no rendered picture is added.
    EXPECT_FALSE(d.contains("image"));
    // The picture shown goes under the older key.
    EXPECT_EQ(d["originalMediaUID"], d["effectedMediaUID"]);
    // The true original survives only under the newer key, which is why reading prefers that key
    // to the older one.
    EXPECT_NE(d["originalMediaUID"], d["originalMediaUIDPost670Format"]);

    data->setEffectName("ObjectDataTestBlur");
    ASSERT_TRUE(object->hasEffectPerObject());
    // Stored anew, since the dictionary taken before the effect was set does not change with the
    // data.
    d = stored(data);
    ASSERT_TRUE(d["image"].isDictionary());
    EXPECT_EQ(d["image"][EXClassNameKey], plat::Value("KXImage"));
    // With an effect of its own the older readers get the look as promised PNG media of its own.
    EXPECT_FALSE(d["image"]["imageUID"].isNull());
    // The rendered look is a third picture beside the original and the effected one, so it must
    // not reuse the effected UID.
    EXPECT_NE(d["image"]["imageUID"], d["effectedMediaUID"]);
    KXNewMedia* legacy = data->legacyCroppedImageMedia();
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->mediaType(), "png");
    // What it wrote reads back to the same pictures.
    auto read = loaded<KXImageObjectData>(d);
    // The dictionary now holds all the forms at once. The newer key has to win, or the rendered
    // picture would come back as the original and get the effect a second time.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->originalImage()->media(), original.media.get());
    EXPECT_EQ(read->effectedImage()->media(), effected.media.get());
}

// Stored opacities reach drawing only as 0…1: out-of-range numbers are held, what is no finite
// number is opaque.
TEST(ModelObjectData, StoredOpacityIsHeldToTheUnitRange)
{
    plat::AutoreleasePool pool;
    // The numbers 5 and -2 lie outside the range and are held to 1 and 0. NaN has no nearest end
    // and infinity is not finite, so both give 1.
    const struct {
        plat::Value stored;
        float read;
    } cases[] = {
        { 0.25, 0.25f },
        { 5, 1.0f },
        { -2, 0.0f },
        { std::nan(""), 1.0f },
        { INFINITY, 1.0f },
    };
    for (const auto& c : cases) {
        // Nothing but the class name and the opacity is given, so the value takes the loading path
        // and not a setter called by the test.
        auto live = loaded<KXLiveObjectData>(
            plat::Dictionary { { EXClassNameKey, "KXLiveObjectData" }, { "opacity", c.stored } });
        auto button = loaded<KXButtonObjectData>(
            plat::Dictionary { { EXClassNameKey, "KXButtonObjectData" }, { "opacity", c.stored } });
        ASSERT_TRUE(live && button);
        EXPECT_EQ(live->opacity(), c.read) << c.stored.description();
        EXPECT_EQ(button->opacity(), c.read) << c.stored.description();
    }
}

TEST(ModelObjectData, LiveAndVectorDataStoreTheirKeysByOperation)
{
    plat::AutoreleasePool pool;
    auto live = plat::make<KXLiveObjectData>();
    // Which camera is used belongs to the single object, not to its look, so a style must not
    // carry it from one object to another.
    live->setDeviceIndex(2);
    EXPECT_EQ(stored(live.get())["deviceIndex"], plat::Value(2));
    EXPECT_FALSE(stored(live.get(), styleContext()).contains("deviceIndex"));
    EXPECT_TRUE(stored(live.get(), styleContext()).contains("opacity"));

    // Vector data without a path yet. In this state the line endings are stored, unlike for the
    // closed shape further down.
    auto line = plat::make<KXVectorGraphicsObjectData>();
    line->setObjectKindName("Line");
    line->setBackgroundGraphics(plat::make<KXColor>().get());
    // No object uses these data, so there is none to name.
    EXPECT_FALSE(line->quorObjectForVectorGraphics(line->vg()));
    plat::Dictionary d = stored(line.get());
    for (const char* key : { "objectKindName", "vg", "opacity", "headEnding", "tailEnding", "backgroundGraphics" })
        EXPECT_TRUE(d.contains(key)) << key;
    plat::Dictionary style = stored(line.get(), styleContext());
    EXPECT_FALSE(style.contains("objectKindName"));
    for (const char* key : { "vg", "headEnding", "tailEnding", "backgroundGraphics" })
        EXPECT_TRUE(style.contains(key)) << key;

    auto shape = plat::make<KXVectorGraphicsObjectData>();
    // A rectangle is a closed path: it has no ends, and the keys for head and tail must be missing
    // in both contexts.
    shape->vg()->setBezierPath(plat::BezierPath::bezierPathWithRect({ 0, 0, 10, 10 }).get());
    for (const EXCodingContext* context : { defaultContext(), styleContext() }) {
        std::vector<std::string> keys = shape->keysForExtraStoringWithCodingContext(context);
        EXPECT_FALSE(contains(keys, "headEnding"));
        EXPECT_FALSE(contains(keys, "tailEnding"));
        // Exactly one: a class that lists the key again after its base would store the background
        // twice.
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "backgroundGraphics"), 1);
    }
    auto read = loaded<KXVectorGraphicsObjectData>(stored(shape.get()));
    ASSERT_TRUE(read);
    // That it is a shape follows from the path that was loaded; there is no stored key for it in
    // the lists above.
    EXPECT_TRUE(read->vg()->isQuorShape());
    // Loading makes a new graphics object, which has to be tied to the data that now holds it.
    EXPECT_EQ(read->vg()->owner(), read.get());
}

// MARK: Text and web pages

TEST(ModelObjectData, TheTextStoreIsMadeFromWhatTheDataHolds)
{
    plat::AutoreleasePool pool;
    auto dummy = plat::make<KXTextObjectData>();
    // The text arrives first and the text store is made at the first call of text(), so the flag
    // set in between can still decide what goes into it.
    dummy->setDeserializedText("older text");
    dummy->setTextStorageContainsDummyString(true);
    // The flag marks the loaded text as a filler, so the store starts empty although "older text"
    // was read.
    EXPECT_EQ(dummy->text()->quorString(), "");
    EXPECT_EQ(dummy->text()->parent(), dummy.get());

    auto older = plat::make<KXTextObjectData>();
    older->setDeserializedText("older text");
    EXPECT_EQ(older->text()->quorString(), "older text");
    EXPECT_EQ(plat::make<KXTextObjectData>()->text()->quorString(), "");
    // Reports while no object uses the data go nowhere.
    older->textDidChangeTextWithUndoActionName(older->text(), "Typing");
    EXPECT_FALSE(older->undoManager());

    // Both names reach one value; a style and the text code may use either.
    older->setTextBlockVerticalAlignment(2);
    EXPECT_EQ(older->verticalAlignment(), 2);
    plat::Dictionary d = stored(older.get());
    EXPECT_EQ(d["textBlockVerticalAlignment"], plat::Value(2));
    // The text is nested: a dictionary of its own under "text", which holds the serialized text
    // and the flag side by side.
    EXPECT_FALSE(d["text"]["serializedText-EXMultiRepresentations"].isNull());
    // Written as false because this text is real; a true here would make the next reader discard
    // it.
    EXPECT_EQ(d["text"]["_textStorageContainsDummyString"], plat::Value(false));
    // Applying a style must not replace the words or the width the user chose, so these keys are
    // missing while the alignment stays.
    plat::Dictionary style = stored(older.get(), styleContext());
    EXPECT_FALSE(style.contains("text"));
    EXPECT_FALSE(style.contains("widthSetByUser"));
    EXPECT_TRUE(style.contains("textBlockVerticalAlignment"));
}

TEST(ModelObjectData, AHeadlineStyleCarriesItsFillAndOutline)
{
    plat::AutoreleasePool pool;
    auto headline = plat::make<KXHeadlineObjectData>();
    // No object uses the data, so there is no undo to name and the action name is left empty.
    headline->text()->quorReplaceTextWithStringUndoActionName("Title", {});
    headline->setBackgroundGraphics(plat::make<KXColor>().get());
    headline->setOutlineEnabled(true);
    headline->setOutlineWidth(3);
    headline->setOutlineColor(plat::Color::createSRGB(0, 0, 1, 1).get());
    // The setter makes the headline the owner of its fill; loading must do the same, as checked at
    // the end.
    EXPECT_EQ(headline->backgroundGraphics()->owner(), headline.get());
    plat::Dictionary style = stored(headline.get(), styleContext());
    for (const char* key :
        { "backgroundGraphics", "outlineEnabled", "outlineWidth", "outlineColor-EXMultiRepresentations" })
        EXPECT_TRUE(style.contains(key)) << key;
    EXPECT_FALSE(style.contains("text"));
    // Loaded from the file form this time, since the style form has no text to read back.
    auto read = loaded<KXHeadlineObjectData>(stored(headline.get()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text()->quorString(), "Title");
    EXPECT_TRUE(read->isOutlineEnabled());
    ASSERT_TRUE(read->outlineColor());
    EXPECT_TRUE(read->outlineColor()->isEqual(plat::Color::createSRGB(0, 0, 1, 1).get()));
    ASSERT_TRUE(read->backgroundGraphics());
    EXPECT_EQ(read->backgroundGraphics()->owner(), read.get());
}

TEST(ModelObjectData, NewWebPageDataStoreTheirPlaceholders)
{
    plat::AutoreleasePool pool;
    plat::Dictionary d = stored(plat::make<KXWebPageObjectData>().get());
    // The placeholders are real stored values, so the keys are present before a page was ever
    // loaded.
    for (const char* key : { "pageTitle", "pageCameraID", "pageLocation", "pageTimeZone", "pageCopyright" })
        EXPECT_EQ(d[key], plat::Value("--")) << key;
    EXPECT_FLOAT_EQ(d["pageRefreshRate"].asFloat(), 0.25f);
    EXPECT_EQ(d["pageSizeAsString"], plat::Value("{0, 0}"));
    // Without a snapshot the key is left out; no empty data are written for it.
    EXPECT_FALSE(d.contains("webPageImageData"));
}

TEST(ModelObjectData, WebPageDataLoadFromStorageWithTheirSnapshot)
{
    plat::AutoreleasePool pool;
    auto page = plat::make<KXWebPageObjectData>();
    page->setPageURL("https://example.org/");
    page->setPageTitle("Example");
    page->setPageSize({ 800, 600 });
    page->setPageRefreshRate(5);
    // Handed over as PNG, with a size that can be recognized after the round trip.
    page->setWebPageImageData(mediatest::pngBytes(4, 3));
    ASSERT_TRUE(page->webPageImage());
    plat::Dictionary d = stored(page.get());
    ASSERT_TRUE(d["webPageImageData"].isData());
    // The stored snapshot is TIFF whatever format came in, so the bytes differ from those set and
    // only the decoded picture can be compared.
    EXPECT_EQ(plat::Image::fileTypeOfData(d["webPageImageData"].asData()), plat::ImageFileType::TIFF);

    auto read = loaded<KXWebPageObjectData>(d);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pageURL(), "https://example.org/");
    EXPECT_EQ(read->pageTitle(), "Example");
    EXPECT_EQ(read->pageSize().width, 800);
    EXPECT_FLOAT_EQ(read->pageRefreshRate(), 5);
    ASSERT_TRUE(read->webPageImage());
    // The width of 4 shows that the stored bytes are the same picture, not just any that can be
    // decoded.
    EXPECT_EQ(read->webPageImage()->width(), 4u);
    auto copy = plat::objectCast<KXWebPageObjectData>(page->copyObject());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pageTitle(), "Example");

    // Ten bytes that are no image. They replace the good snapshot, leave no picture, and are not
    // written to storage.
    read->setWebPageImageData(plat::Data("no picture", 10));
    EXPECT_FALSE(read->webPageImage());
    EXPECT_FALSE(stored(read.get()).contains("webPageImageData"));
}

// MARK: Movies and effects

TEST(ModelObjectData, ANewMovieDataStoresItsPlaybackDefaults)
{
    plat::AutoreleasePool pool;
    plat::Dictionary d = stored(plat::make<KXMovieObjectData>().get());
    EXPECT_EQ(d["playCount"], plat::Value(1));
    EXPECT_FLOAT_EQ(d["volume"].asFloat(), 1);
    EXPECT_EQ(d["relativeSourceRectAsString"], plat::Value("{{0, 0}, {1, 1}}"));
    EXPECT_FLOAT_EQ(d["movieProportion"].asFloat(), 1);
    EXPECT_EQ(d["hasController"], plat::Value(false));

    // A style takes over how a movie looks and plays, but not which movie it is or which part of
    // it is shown.
    plat::Dictionary style = stored(plat::make<KXMovieObjectData>().get(), styleContext());
    for (const char* key : { "mediaUID", "startTime", "playRangeAsString", "movieProportion" })
        EXPECT_FALSE(style.contains(key)) << key;
    for (const char* key : { "playCount", "volume", "opacity", "tiltAngle", "relativeSourceRectAsString" })
        EXPECT_TRUE(style.contains(key)) << key;
}

TEST(ModelObjectData, PlayRangesLoadFromTextAndReachThePlayingObject)
{
    plat::AutoreleasePool pool;
    auto data = plat::make<KXMovieObjectData>();
    // The text is {location, length}, not start and end: this range runs from 2.5 to 12.5 seconds.
    data->setPlayRangeAsString("{2.5, 10}");
    EXPECT_EQ(data->storedPlayRange().location, 2.5);
    EXPECT_EQ(data->storedPlayRange().length, 10);
    // Text without numbers sets the empty range; it does not leave the earlier one in place.
    data->setPlayRangeAsString("no numbers");
    EXPECT_EQ(data->storedPlayRange().location, 0);
    EXPECT_EQ(data->storedPlayRange().length, 0);

    // Data no object plays write their own range, without losing digits, and read it back.
    data->setStoredPlayRange({ 1.0 / 3.0, 7200.000001 });
    plat::Dictionary d = stored(data.get());
    auto read = loaded<KXMovieObjectData>(d);
    ASSERT_TRUE(read);
    // Compared exactly, not nearly: the stored text must have enough digits, up to 17 for a
    // double, for 1/3 to come back as the same number.
    EXPECT_EQ(read->storedPlayRange().location, 1.0 / 3.0);
    EXPECT_EQ(read->storedPlayRange().length, 7200.000001);

    auto object = KXUserObject::defaultObject<TestPlayingMovieObject>();
    ASSERT_TRUE(object);
    // The object implements KXMovieObjectPlayRange, so the data hands the range to it instead of
    // storing it unseen; a movie that is playing learns of the change this way.
    object->data()->setPlayRangeAsString("{1.5, 4}");
    EXPECT_EQ(object->rangesSet, 1);
    // Reading takes the same way back: the data asks the object, which answers from the stored
    // range.
    EXPECT_EQ(object->data()->playRangeAsString(), "{1.5, 4}");
}

TEST(ModelObjectData, NearlyEqualAnglesAreNotStored)
{
    plat::AutoreleasePool pool;
    auto data = plat::make<KXMovieObjectData>();
    data->setTiltAngle(10);
    // Only 0.004 away from 10, which counts as the same angle. The held value stays exactly 10,
    // and the next step is measured from there.
    data->setTiltAngle(10.004f);
    EXPECT_EQ(data->tiltAngle(), 10);
    // 0.01 from the held 10 is enough to be stored.
    data->setTiltAngle(10.01f);
    EXPECT_FLOAT_EQ(data->tiltAngle(), 10.01f);
    // The angle starts at 0, so the same rule keeps a tiny first value out as well.
    data->setPanAngle(0.0004f);
    EXPECT_EQ(data->panAngle(), 0);
    data->setFieldOfView(60);
    EXPECT_EQ(data->fieldOfView(), 60);
}

TEST(ModelObjectData, AnEffectObjectsNameIsItsOwnEffect)
{
    plat::AutoreleasePool pool;
    KXEffect::registerEffect("ObjectDataTestGlow", [] { return plat::make<KXEffect>(); });
    // In other object data this key names an effect applied to the object. Here it names the
    // effect the object itself is, and the attributes are that effect's inputs.
    auto data = loaded<KXEffectObjectData>(plat::Dictionary { { EXClassNameKey, "KXEffectObjectData" },
        { "effectName", "ObjectDataTestGlow" }, { "attributes-EXConformedCollection", plat::Value::dict({}) } });
    ASSERT_TRUE(data);
    EXPECT_EQ(data->effectObjectName(), "ObjectDataTestGlow");
    // The inherited effect must stay unset, or the object would be given its own effect once more
    // on top.
    EXPECT_FALSE(data->effect());
    EXPECT_EQ(data->effectName(), "");

    // attributes() gives access to the held dictionary itself, so this changes the data without a
    // setter.
    data->attributes().set("inputIntensity", plat::Value(0.5));
    plat::Dictionary style = stored(data.get(), styleContext());
    // A style passes on the settings of an effect but does not turn one effect into another.
    EXPECT_FALSE(style.contains("effectName"));
    EXPECT_TRUE(style.contains("attributes-EXConformedCollection"));
    auto keys = data->keysForExtraStoringWithCodingContext(defaultContext());
    // The key has a new meaning here but must still be listed once, not by the base and by this
    // class.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "effectName"), 1);
    EXPECT_EQ(data->nodeDataKeysToNodeKeysMap()["attributes"], plat::Value("attributes-EXConformedCollection"));
}

TEST(ModelObjectData, EffectInputsOfEveryKindAreStoredAndLoaded)
{
    plat::AutoreleasePool pool;
    auto data = plat::make<KXEffectObjectData>();
    data->setEffectObjectName("ObjectDataTestGlow");
    // One input of each kind: a fraction, a whole number, a truth value, a text and an object that
    // has a stored form of its own.
    const plat::Dictionary inputs { { "inputIntensity", plat::Value(0.5) }, { "inputCount", plat::Value(7) },
        { "inputInverted", plat::Value(true) }, { "inputText", plat::Value("Hi") },
        { "inputColor", plat::Value(plat::make<KXColor>()) } };
    data->setAttributes(inputs);

    for (const EXCodingContext* context : { defaultContext(), styleContext() }) {
        // Names the context in failure messages, as both passes run the same checks.
        SCOPED_TRACE(context == defaultContext() ? "file" : "style");
        plat::Dictionary dictionary = stored(data.get(), context);
        const plat::Value& collection = dictionary["attributes-EXConformedCollection"];
        ASSERT_TRUE(collection.isDictionary());
        // Each plain value as a stored object of its own, under its input key.
        EXPECT_EQ(collection["inputIntensity"]["EXClassName"], plat::Value("KXEffectInputValue"));
        EXPECT_EQ(collection["inputIntensity"]["value"], plat::Value(0.5));
        // loaded() picks the class by this key, so it is set for both contexts before reading
        // back.
        dictionary.set(EXClassNameKey, "KXEffectObjectData");
        auto back = loaded<KXEffectObjectData>(dictionary);
        ASSERT_TRUE(back);
        const plat::Dictionary& read = back->attributes();
        // The sizes are asserted first: an input that was lost or added fails here, before the
        // values are compared one by one.
        ASSERT_EQ(read.size(), inputs.size());
        for (const char* key : { "inputIntensity", "inputCount", "inputInverted", "inputText" })
            EXPECT_EQ(read[key], inputs[key]) << key;
        // The colour comes back as a new object, so its class is checked and not its identity.
        EXPECT_TRUE(read["inputColor"].asObject<KXColor>());
    }
    // A wrapper without a plain value (a hand-edited file) is no input.
    auto odd = loaded<KXEffectObjectData>(plat::Dictionary { { EXClassNameKey, "KXEffectObjectData" },
        { "attributes-EXConformedCollection",
            plat::Value::dict({ { "inputRadius",
                plat::Value::dict(
                    { { EXClassNameKey, "KXEffectInputValue" }, { "value", plat::Value::dict({}) } }) } }) } });
    // One unreadable input must not cost the whole object: the data load and the input is missing
    // from the attributes.
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->attributes().empty());
}

// MARK: Every kind stored

namespace {

// One object of each kind with values away from the defaults, on one card.
plat::Ref<KXCard> cardWithEveryKind(RegisteredPicture& picture)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    // Adds the object to the card and gives back its data as a plain pointer. This stays valid
    // because the card holds its children, even after the Ref passed in is gone.
    auto add = [&](plat::Ref<KXConcreteCardObject> object) {
        card->addChild(object.get());
        return object->nodeData();
    };
    // The order of the additions is part of the contract: the test that saves the card finds the
    // web page, the movie and the effect at indexes 12, 13 and 14. Add a new kind at the end.
    auto* box = plat::objectCast<KXSystemBoxData>(add(KXUserObject::defaultObject<TestBoxObject>()));
    box->setTitle("Options");
    add(KXUserObject::defaultObject<TestPushButtonObject>());
    auto* square
        = plat::objectCast<KXSystemSquareButtonData>(add(KXUserObject::defaultObject<TestSquareButtonObject>()));
    // The same picture serves the square button and the image object, so the card refers to one
    // media from two places.
    square->setImageMediaUID(picture.uid());
    auto* well = plat::objectCast<KXSystemImageViewData>(add(KXUserObject::defaultObject<TestImageViewObject>()));
    well->setImageScaling(3);
    auto* field = plat::objectCast<KXSystemTextFieldData>(add(KXUserObject::defaultObject<TestTextFieldObject>()));
    field->setStringValue("typed");
    add(KXUserObject::defaultObject<TestTextViewObject>());
    auto* button = plat::objectCast<KXButtonObjectData>(add(KXUserObject::defaultObject<TestButtonObject>()));
    button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
    button->setSize({ 90, 30 });
    button->setTitleVisible(true);
    button->setTitleShadowOffset({ 1.5, -2 });
    auto* image = plat::objectCast<KXImageObjectData>(add(KXUserObject::defaultObject<TestImageObject>()));
    image->originalImage()->setImageUID(picture.uid());
    image->setRelativeImageRectAsString("{{0.1, 0.2}, {0.5, 0.5}}");
    plat::objectCast<KXLiveObjectData>(add(KXUserObject::defaultObject<TestLiveObject>()))->setDeviceIndex(1);
    auto* vector = plat::objectCast<KXVectorGraphicsObjectData>(add(KXUserObject::defaultObject<TestVectorObject>()));
    vector->setObjectKindName("Arrow");
    auto* text = plat::objectCast<KXTextObjectData>(add(KXUserObject::defaultObject<TestTextObject>()));
    text->text()->quorReplaceTextWithStringUndoActionName("Hello", {});
    text->setVerticalAlignment(1);
    auto* headline = plat::objectCast<KXHeadlineObjectData>(add(KXUserObject::defaultObject<TestHeadlineObject>()));
    headline->setOutlineWidth(2);
    headline->setBackgroundGraphics(plat::make<KXColor>().get());
    auto* page = plat::objectCast<KXWebPageObjectData>(add(KXUserObject::defaultObject<TestWebPageObject>()));
    page->setPageURL("https://example.org/");
    page->setWebPageImageData(mediatest::pngBytes(2, 2));
    auto* movie = plat::objectCast<KXMovieObjectData>(add(KXUserObject::defaultObject<TestMovieObject>()));
    // 0.1 has no exact binary value, so this range also checks that writing it twice gives the
    // same digits.
    movie->setStoredPlayRange({ 0.1, 2.25 });
    movie->setTiltAngle(12);
    auto* effect = plat::objectCast<KXEffectObjectData>(add(KXUserObject::defaultObject<TestEffectObject>()));
    effect->setEffectObjectName("CIBloom");
    // An object beside the plain number below, so both stored forms of an input are on the card.
    effect->attributes().set("inputColor", plat::Value(plat::make<KXColor>()));
    effect->attributes().set("inputRadius", plat::Value(12.5));
    return card;
}

// Maps each file's path within the folder to its contents. Relative paths make two packages in
// different folders comparable.
std::map<std::string, std::string> filesUnder(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()]
                = folder_fixture::readFile(entry.path().string());
    return files;
}

} // namespace

TEST(ModelObjectData, ACardWithEveryKindSavesReopensAndSavesTheSameFiles)
{
    plat::AutoreleasePool pool;
    folder_fixture::TemporaryFolder folder;
    // Declared before the card, so it is destroyed after it: the media stays registered for as
    // long as the card can look it up.
    RegisteredPicture picture;
    plat::Ref<KXCard> card = cardWithEveryKind(picture);
    const size_t kinds = card->quorCount();
    // Both packages get the same file name in different folders, so a difference in their contents
    // cannot come from the name.
    std::filesystem::create_directories(folder / "One");
    std::filesystem::create_directories(folder / "Two");
    plat::Error error;
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(card.get(), folder / "One/Card.kxcard", &error))
        << error.description();
    plat::Ref<KXNode> read
        = KXNodePackage::openRootNodeAtPath(KXCard::classObject(), folder / "One/Card.kxcard", nullptr, &error);
    ASSERT_TRUE(read) << error.description();
    ASSERT_EQ(read->quorCount(), kinds);
    // A child that loads only in part still counts as a child, so the problems noted while reading
    // are checked as well.
    EXPECT_TRUE(KXNodePackage::readingProblemsInTree(read.get()).empty());
    // Saves the tree that was read, not the original: whatever loading lost or changed shows up as
    // a difference between the two packages.
    ASSERT_TRUE(KXNodePackage::saveRootNodeToPath(read.get(), folder / "Two/Card.kxcard", &error))
        << error.description();

    const auto first = filesUnder(folder / "One/Card.kxcard");
    const auto second = filesUnder(folder / "Two/Card.kxcard");
    // Equal numbers, together with finding each first file in the second set, mean that both hold
    // the same files.
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, contents] : first) {
        auto found = second.find(name);
        ASSERT_NE(found, second.end()) << name;
        EXPECT_EQ(found->second, contents) << name;
    }
    // Spot checks that the values themselves came back.
    auto* page = plat::objectCast<KXWebPageObjectData>(read->quorChildren()[12]->nodeData());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageURL(), "https://example.org/");
    EXPECT_TRUE(page->webPageImage());
    // Index 13 follows from the order in which cardWithEveryKind() adds the kinds.
    auto* movie = plat::objectCast<KXMovieObjectData>(read->quorChildren()[13]->nodeData());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->storedPlayRange().length, 2.25);
    auto* effect = plat::objectCast<KXEffectObjectData>(read->quorChildren()[14]->nodeData());
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->effectObjectName(), "CIBloom");
    EXPECT_TRUE(effect->attributes()["inputColor"].asObject<KXColor>());
    EXPECT_EQ(effect->attributes()["inputRadius"], plat::Value(12.5));
}

TEST(ModelObjectData, StoredValuesOfTheWrongKindGiveTheDefaults)
{
    plat::AutoreleasePool pool;
    // Each class is checked against its own defaults, so a new kind needs just an entry here and
    // no list of expected values.
    const plat::Class* classes[] = { &KXSystemBoxData::classObject(), &KXSystemPushButtonData::classObject(),
        &KXSystemSquareButtonData::classObject(), &KXSystemImageViewData::classObject(),
        &KXSystemTextFieldData::classObject(), &KXSystemTextViewData::classObject(), &KXButtonObjectData::classObject(),
        &KXImageObjectData::classObject(), &KXLiveObjectData::classObject(), &KXVectorGraphicsObjectData::classObject(),
        &KXTextObjectData::classObject(), &KXHeadlineObjectData::classObject(), &KXWebPageObjectData::classObject(),
        &KXMovieObjectData::classObject(), &KXEffectObjectData::classObject() };
    // Identities are new for every data, so they are left out of the comparison.
    auto withoutIdentities = [](plat::Dictionary d) {
        d.remove(KXNodeDataUIDKey);
        d.remove("UID");
        d.remove("actor");
        return d;
    };
    for (const plat::Class* cls : classes) {
        plat::Ref<plat::Object> fresh = cls->make();
        // Stored from an untouched object: these are both the keys to spoil and the values
        // expected afterwards.
        const plat::Dictionary defaults = stored(fresh.get());
        plat::Dictionary bad;
        for (const auto& [key, value] : defaults) {
            // The class name has to stay intact, or the right class could not be made at all.
            // Otherwise a text becomes the number 42 and anything else becomes eight bytes of
            // data, so no value keeps its kind.
            if (key == EXClassNameKey)
                bad.set(key, value);
            else
                bad.set(key, value.isString() ? plat::Value(42) : plat::Value(plat::Data("not this", 8)));
        }
        // These keys are spoiled with an array in all classes, even in those that do not store
        // them by default, such as the picture keys that are only read from older files.
        for (const char* key : { "originalMediaUID", "image", "effectedMediaUID", "playRangeAsString",
                 "titleShadowOffsetAsString", "sizeAsString" })
            bad.set(key, plat::Value(plat::Array { plat::Value(1) }));
        plat::Ref<plat::Object> read = objectWithExtraDictionary(plat::Object::classObject(), plat::Value(bad));
        ASSERT_TRUE(read) << cls->name();
        // Stored once more after loading, so the comparison covers what the data would write and
        // not just what the getters say.
        const plat::Dictionary again = withoutIdentities(stored(read.get()));
        for (const auto& [key, value] : withoutIdentities(defaults)) {
            // find() tells a missing key from one with an empty value; both count as failures
            // here.
            const plat::Value* found = again.find(key);
            EXPECT_TRUE(found && *found == value) << cls->name() << " " << key;
        }
        // With all the defaults found, equal sizes rule out additional keys: nothing of the
        // spoiled input is carried on into the next file.
        EXPECT_EQ(again.size(), withoutIdentities(defaults).size()) << cls->name();
    }
}
