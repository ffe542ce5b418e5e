// The background graphics container: undoable changes of the fill ("Change Filling"), graphics
// made on request by interface, and the thumbnail cache, on a small node that holds a
// background the way cards and stacks do.
#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXDesktopCoverImage.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/runtime/Exception.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Exercises a background container through a small node that supplies the storage hooks, while the
// container code it inherits handles undo, notices and thumbnail caching on top of them. The
// fixture gives each test a fresh holder, a support object carrying the undo manager, and a list
// of the notice kinds posted for the background graphics attribute, in order. Tests put starting
// graphics in place with install(), change them inside act(), and then compare the stored pointer,
// its owner, the notices and the undo state. Changes that register undo belong inside act(),
// because grouping by event is switched off.
class BackgroundHolder : public KXNode, public KXBackgroundAttributesContainer {
    QUOR_OBJECT(BackgroundHolder, KXNode)
public:
    KXGraphics* backgroundGraphics() const override { return graphics_.get(); }
    // The 4:3 shape matches the 32 by 24 and 16 by 12 thumbnails asked for below, so those are
    // plain half and quarter scalings without distortion.
    plat::Rect backgroundBounds() const override { return { { 0, 0 }, { 64, 48 } }; }
    // Only swaps the reference and counts the call. It registers no undo and posts nothing, which
    // is what lets install() use it to set a starting state.
    void KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics) override
    {
        graphics_ = graphics;
        ++stores;
    }
    plat::PlatformImage* backgroundThumbnail() const override { return thumbnail_.get(); }
    void setBackgroundThumbnail(plat::PlatformImage* thumbnail) override { thumbnail_ = thumbnail; }
    void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo) override
    {
        KXNode::notifyChangeOfAttributeWithUserInfo(change, attribute, userInfo);
    }
    void setQuorBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject) override
    {
        setBackgroundGraphicsCopyObject(graphics, copyObject);
    }
    // The qualified call picks the node's implementation; an unqualified one would call this
    // override again without end.
    plat::UndoManager* undoManager() override { return KXNode::undoManager(); }
    void quorDrawBackgroundInROIOfBounds(
        plat::GraphicsContext& context, const plat::Rect& roi, const plat::Rect& bounds) override
    {
        // Counting before the real drawing lets a test tell a cached thumbnail from a freshly
        // drawn one.
        ++draws;
        KXBackgroundAttributesContainer::quorDrawBackgroundInROIOfBounds(context, roi, bounds);
    }

    int stores = 0;
    int draws = 0;

private:
    plat::Ref<KXGraphics> graphics_;
    // There is a single slot, so a thumbnail of another size replaces the one held before.
    plat::Ref<plat::PlatformImage> thumbnail_;
};

class UndoSupport : public plat::Object, public KXNodeSupport {
    QUOR_OBJECT(UndoSupport, plat::Object)
public:
    // The member initializer of undo runs before this body, so the manager already exists although
    // it is declared further down. With event grouping off, one act() is exactly one undo step.
    UndoSupport() { undo->setGroupsByEvent(false); }
    plat::UndoManager* undoManager() override { return undo.get(); }
    plat::Object* scriptController() override { return nullptr; }
    plat::Object* delegate() override { return nullptr; }
    plat::Object* cardGroupController() override { return nullptr; }
    bool isAttributesNotificationPostingDisabled() override { return false; }
    plat::Ref<plat::UndoManager> undo = plat::make<plat::UndoManager>();
};

} // namespace

QUOR_DEFINE_CLASS(BackgroundHolder, "BackgroundTestHolder", [](plat::Class& c) {
    c.adopt(KXMutableBackgroundAttributes::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
})
QUOR_DEFINE_CLASS(UndoSupport, "BackgroundTestSupport")

namespace {

// Each call makes a new object, so two calls with the same components give fills that are equal
// but not identical.
plat::Ref<KXColor> solid(double red, double green, double blue)
{
    auto color = plat::make<KXColor>();
    color->setClear(false);
    color->setStartColor(plat::Color::createSRGB(red, green, blue, 1));
    return color;
}

// The picture has a size but no representation. That is enough here, since the test using it
// compares object identity and draws nothing.
plat::Ref<KXImage> picture()
{
    auto image = plat::make<KXImage>();
    image->setQuorImage(plat::PlatformImage::create({ 8, 8 }).get());
    return image;
}

class BackgroundContainer : public ::testing::Test {
public:
    void SetUp() override
    {
        holder = KXNode::node<BackgroundHolder>();
        holder->setSupport(support.get());
        // Filtered to the background graphics attribute of this one holder. The mask lets both the
        // will-change and the did-change kind through, so the recorded list also shows their
        // order.
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) { posted.push_back(n->attributeChange()); }, KXActualAttributeChanges,
            &KXBackgroundGraphicsAttribute::protocol(), holder.get(), 0);
    }
    // Members are destroyed in reverse order, so posted goes before watch and holder. Invalidating
    // here keeps the callback, which captures the fixture, from writing to a vector that is gone.
    void TearDown() override { watch->invalidate(); }

    plat::UndoManager* undo() { return support->undo.get(); }
    // One user action: its changes in one undo group.
    void act(const std::function<void()>& change)
    {
        // The group is opened even if the change turns out to do nothing; such an empty group is
        // expected to leave canUndo() false.
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }
    // Puts graphics in place as loading would: no undo, nothing posted.
    void install(KXGraphics* graphics)
    {
        holder->KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(graphics);
        // The line above counted as a store itself; resetting leaves only the stores made by the
        // code under test.
        holder->stores = 0;
    }
    // The premultiplied ARGB word of the thumbnail's top-left pixel.
    static uint32_t firstPixel(plat::PlatformImage* image)
    {
        // Without a bitmap the result is 0, fully transparent, which cannot match the opaque words
        // the tests expect.
        auto* rep = dynamic_cast<plat::GraphicsImageRep*>(image->bestRepresentation());
        if (!rep || !rep->cgImage()) return 0;
        return rep->cgImage()->copyPremultipliedPixels().at(0);
    }

    plat::Ref<UndoSupport> support = plat::make<UndoSupport>();
    plat::Ref<BackgroundHolder> holder;
    plat::Ref<KXAttributeCallbackObserver> watch;
    std::vector<uint32_t> posted;
};

TEST_F(BackgroundContainer, AskingAnImageBackgroundForAColourInstallsOneAndUndoBringsTheSameImageBack)
{
    plat::Ref<KXImage> image = picture();
    install(image.get());

    KXGraphics* answered = nullptr;
    // The image in place does not answer the colour interface, so merely asking becomes a change
    // and needs an undo group.
    act([&] { answered = holder->queryBackgroundGraphicsInterface(&KXColorInterface()); });
    auto* color = plat::objectCast<KXColor>(answered);
    ASSERT_TRUE(color);
    EXPECT_EQ(holder->backgroundGraphics(), color);
    EXPECT_EQ(color->owner(), holder.get());
    EXPECT_EQ(posted, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    EXPECT_EQ(undo()->undoActionName(), "Change Filling");

    // A second request finds the colour: no change, nothing registered.
    posted.clear();
    EXPECT_EQ(holder->queryBackgroundGraphicsInterface(&KXColorInterface()), color);
    EXPECT_TRUE(posted.empty());

    undo()->undo();
    EXPECT_EQ(holder->backgroundGraphics(), image.get()); // the object itself, not a copy
    // The list was cleared and the second request added nothing, so this pair comes from the undo
    // alone: undoing announces itself like any other change.
    EXPECT_EQ(posted, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    EXPECT_EQ(undo()->redoActionName(), "Change Filling");
    undo()->redo();
    EXPECT_TRUE(plat::objectCast<KXColor>(holder->backgroundGraphics()));
}

TEST_F(BackgroundContainer, EqualGraphicsChangeNothing)
{
    plat::Ref<KXColor> red = solid(1, 0, 0);
    install(red.get());
    plat::Ref<KXColor> alsoRed = solid(1, 0, 0);
    act([&] { holder->setBackgroundGraphics(alsoRed.get()); });
    EXPECT_EQ(holder->backgroundGraphics(), red.get());
    EXPECT_FALSE(undo()->canUndo());
    EXPECT_TRUE(posted.empty());
    // Zero stores shows that the equal fill was turned away before the storage step, not stored
    // and then left unannounced.
    EXPECT_EQ(holder->stores, 0);

    // Nothing for nothing, either.
    install(nullptr);
    act([&] { holder->setBackgroundGraphics(nullptr); });
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(BackgroundContainer, CopyingInstallsACopyOwnedByTheHolder)
{
    auto other = plat::make<plat::Object>();
    plat::Ref<KXColor> given = solid(0, 0, 1);
    given->setQuorOwner(other.get());
    act([&] { holder->setBackgroundGraphicsCopyObject(given.get(), true); });
    KXGraphics* installed = holder->backgroundGraphics();
    ASSERT_TRUE(installed);
    EXPECT_NE(installed, given.get());
    // The two have different owners and still compare equal, so the owner plays no part in
    // equality.
    EXPECT_TRUE(installed->isEqual(given.get()));
    EXPECT_EQ(installed->owner(), holder.get());
    EXPECT_EQ(given->owner(), other.get());

    // Without the flag the graphics go in as they are, owner and all.
    plat::Ref<KXColor> plain = solid(0, 1, 0);
    plain->setQuorOwner(other.get());
    act([&] { holder->setCurrentBackground(plain.get()); });
    EXPECT_EQ(holder->currentBackground(), plain.get());
    EXPECT_EQ(plain->owner(), other.get());
}

TEST_F(BackgroundContainer, EachInterfaceMakesItsKind)
{
    static const plat::Protocol unrelated("BackgroundTestUnrelatedInterface");
    const struct {
        const plat::Protocol* asked;
        const plat::Class* made;
    } cases[] = {
        { &KXImageInterface(), &KXImage::classObject() },
        { &KXMutableImageInterface(), &KXImage::classObject() },
        { &KXDesktopCoverImageInterface(), &KXDesktopCoverImage::classObject() },
        { &KXColorInterface(), &KXColor::classObject() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked->name());
        // Emptied for each case; otherwise the picture left by the first case would answer the
        // mutable image request and nothing new would be made.
        install(nullptr);
        KXGraphics* made = nullptr;
        act([&] { made = holder->queryBackgroundGraphicsInterface(c.asked); });
        ASSERT_TRUE(made);
        // Compares the exact class, so one kind of picture cannot pass for another.
        EXPECT_EQ(&made->isa(), c.made);
        EXPECT_EQ(made->owner(), holder.get());
    }
    // A desktop-cover picture answers the plain image interfaces itself.
    KXGraphics* cover = nullptr;
    // The loop ended with a colour in place, so this request replaces it and again needs a group.
    act([&] { cover = holder->queryBackgroundGraphicsInterface(&KXDesktopCoverImageInterface()); });
    EXPECT_EQ(holder->queryBackgroundGraphicsInterface(&KXImageInterface()), cover);

    posted.clear();
    // An interface no graphics are made for gives null and leaves the present background alone, so
    // no group is needed.
    EXPECT_EQ(holder->queryBackgroundGraphicsInterface(&unrelated), nullptr);
    EXPECT_EQ(holder->backgroundGraphics(), cover);
    EXPECT_TRUE(posted.empty());
}

TEST_F(BackgroundContainer, WithoutAnUndoManagerTheChangeIsMadeAndAnnounced)
{
    // The undo manager is reached through the support object, so removing that removes undo as
    // well. The change is then made outside act(), with no group open.
    holder->setSupport(nullptr);
    plat::Ref<KXColor> red = solid(1, 0, 0);
    holder->setBackgroundGraphics(red.get());
    EXPECT_EQ(holder->backgroundGraphics(), red.get());
    EXPECT_EQ(posted, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
}

TEST_F(BackgroundContainer, ThumbnailIsCachedPerSizeAndDroppedWhenTheGraphicsChange)
{
    plat::Ref<KXColor> red = solid(1, 0, 0);
    // install() sets no owner, and the colour reports its own changes to its owner. Without this
    // line the holder would not hear the colour change further down and would keep a stale
    // thumbnail.
    red->setQuorOwner(holder.get());
    install(red.get());

    plat::Ref<plat::PlatformImage> first = holder->quorBackgroundThumbnailForSize({ 32, 24 });
    EXPECT_EQ(first->size(), plat::Size(32, 24));
    EXPECT_EQ(firstPixel(first.get()), 0xFFFF0000u);
    EXPECT_EQ(holder->quorBackgroundThumbnailForSize({ 32, 24 }), first);
    EXPECT_EQ(holder->draws, 1);

    plat::Ref<plat::PlatformImage> other = holder->quorBackgroundThumbnailForSize({ 16, 12 });
    EXPECT_NE(other, first);
    EXPECT_EQ(holder->draws, 2);
    EXPECT_EQ(holder->backgroundThumbnail(), other.get());

    // The colour changes itself: the holder hears it, announces it and forgets the thumbnail.
    posted.clear();
    act([&] { red->setQuorSolidColor(plat::Color::createSRGB(0, 0, 1, 1)); });
    // The holder hears of it only once the colour has changed, so there is a did-change with no
    // will-change before it.
    EXPECT_EQ(posted, (std::vector<uint32_t> { KXAttributeDidChange }));
    EXPECT_EQ(holder->backgroundThumbnail(), nullptr);
    plat::Ref<plat::PlatformImage> redrawn = holder->quorBackgroundThumbnailForSize({ 16, 12 });
    EXPECT_EQ(holder->draws, 3);
    // Alpha is the top byte and blue the lowest, so this is opaque blue: the new picture was drawn
    // from the changed colour.
    EXPECT_EQ(firstPixel(redrawn.get()), 0xFF0000FFu);

    // Sizes no bitmap should have give an empty picture of that size.
    EXPECT_TRUE(holder->quorBackgroundThumbnailForSize({ 0, 10 })->representations().empty());
    // At four bytes a pixel this would be 4e18 bytes, so the size has to be refused before a
    // bitmap is requested.
    EXPECT_TRUE(holder->quorBackgroundThumbnailForSize({ 1e9, 1e9 })->representations().empty());
}

TEST_F(BackgroundContainer, OtherObjectsRefuseTheOperationsByName)
{
    EXPECT_EQ(KXBackgroundAttributesContainerOf(holder.get(), "setBackgroundGraphics:"), holder.get());
    auto plain = plat::make<plat::Object>();
    try {
        KXBackgroundAttributesContainerOf(plain.get(), "setBackgroundGraphics:");
        FAIL() << "no exception";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(e.name(), plat::InvalidArgumentException);
        // The search starts at the selector, so the text in front of it in the message is left
        // open.
        EXPECT_NE(e.reason().find("setBackgroundGraphics:]: unrecognized selector"), std::string::npos) << e.reason();
    }
}

} // namespace
