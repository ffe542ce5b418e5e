// The buttons card (tests/support/ButtonsScene.h) as the model keeps it: made through the setters,
// saved and read back by render_cards in a new process with every object in place, and the
// program's --press and --special options refusing a name that no button on the card has.
#include "tests/support/ButtonsScene.h"

#include "DocumentTestSupport.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXSystemImageView.h"
#include "deckcore/buttons/KXSystemSquareButton.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/text/KXSystemTextField.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/RunProgram.h"

#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace buttonscene;

class ButtonsSceneStack : public documenttest::DocumentTestBase {
protected:
    // Builds and saves the card; the class names of its objects in card order.
    std::vector<std::string> saveScene(const fs::path& path)
    {
        plat::AutoreleasePool pool;
        auto document = documenttest::makeDocument<KXDocumentStoring>();
        KXStack* stack = document->stack();
        buildButtonsStack(stack);
        auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
        std::vector<std::string> classes;
        if (!card) return classes;
        for (const auto& child : card->quorChildren()) classes.push_back(child->className());
        plat::Error error;
        if (!document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error)) classes.clear();
        document->close();
        return classes;
    }
};

} // namespace

TEST_F(ButtonsSceneStack, TheCardHoldsEveryItemAsTheSceneNamesIt)
{
    plat::AutoreleasePool pool;
    auto document = documenttest::makeDocument<KXDocumentStoring>();
    buildButtonsStack(document->stack());
    auto* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    ASSERT_TRUE(card);
    const auto items = sceneItems();
    ASSERT_EQ(card->quorChildren().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].name);
        auto* object = plat::objectCast<KXUserObject>(card->quorChildren()[i].get());
        ASSERT_TRUE(object);
        EXPECT_EQ(object->quorName(), items[i].name);
        if (items[i].kind != SceneItem::SystemButton && items[i].kind != SceneItem::ShapeButton) continue;
        auto* button = plat::objectCast<KXButtonObject>(object);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->buttonType(), items[i].type);
        EXPECT_EQ(button->backgroundStyle(),
            items[i].kind == SceneItem::SystemButton ? KXButtonObjectSystemBackgroundStyle
                                                     : KXButtonObjectShapeBackgroundStyle);
        // Shapes take their path's size: the freehand area half a point beyond the path a side.
        EXPECT_EQ(button->size(), items[i].frame.size);
    }
    document->close();
}

TEST_F(ButtonsSceneStack, RenderCardsReadsTheSavedCardAndPressesOnlyNamedButtons)
{
    const fs::path path = folder.path / "Buttons.kxstack";
    const std::vector<std::string> classes = saveScene(path);
    ASSERT_EQ(classes.size(), sceneItems().size());

    const fs::path out = folder.path / "Cards";
    std::optional<std::string> printed = testsupport::runProgram(
        { QUOR_RENDER_CARDS, path, out, "--objects", "--press", kPressedName, "--special", kSpecialName });
    ASSERT_TRUE(printed);
    EXPECT_TRUE(fs::exists(out / "0.png"));
    std::ifstream in(out / "objects.plist", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::Error error;
    const plat::Value objects = plat::PropertyList::read(plat::Data(std::string_view(bytes)), nullptr, &error);
    ASSERT_TRUE(objects.isArray()) << error.description();
    ASSERT_EQ(objects.asArray().size(), 1u);
    const plat::Array& card = objects.asArray()[0].asArray();
    ASSERT_EQ(card.size(), classes.size());
    for (size_t i = 0; i < classes.size(); ++i) EXPECT_EQ(card[i].asDictionary()["class"].asString(), classes[i]);

    // A name no button has, or one that names a control without the highlight (the box): nothing
    // is written.
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>> {
             { "--press", "Nobody" }, { "--special", "Nobody" }, { "--press", "Box" } }) {
        SCOPED_TRACE(options[0] + " " + options[1]);
        const fs::path refused = folder.path / ("Refused" + options[0] + options[1]);
        std::vector<std::string> args { QUOR_RENDER_CARDS, path.string(), refused.string() };
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_FALSE(testsupport::runProgram(args));
        EXPECT_FALSE(fs::exists(refused / "0.png"));
    }
}

// The square button's icon and the image well's picture come back with the file and reach the
// controls' live views; the text field's border type comes back with the look its table gives.
TEST_F(ButtonsSceneStack, ReopenedControlsShowTheirPicturesAndBorders)
{
    const fs::path path = folder.path / "Buttons.kxstack";
    ASSERT_EQ(saveScene(path).size(), sceneItems().size());
    plat::AutoreleasePool pool;
    plat::Error error;
    plat::Ref<KXDocumentStoring> document = documenttest::openDocument(path, &error);
    ASSERT_TRUE(document) << error.description();
    auto* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    ASSERT_TRUE(card);
    KXSystemSquareButton* square = nullptr;
    KXSystemImageView* well = nullptr;
    KXSystemTextField* field = nullptr;
    for (const auto& child : card->quorChildren()) {
        auto* object = plat::objectCast<KXUserObject>(child.get());
        if (object && object->quorName() == "Square") square = plat::objectCast<KXSystemSquareButton>(object);
        if (object && object->quorName() == "Well") well = plat::objectCast<KXSystemImageView>(object);
        if (object && object->quorName() == "Field") field = plat::objectCast<KXSystemTextField>(object);
    }
    ASSERT_TRUE(square && well && field);
    // The scene's bezel border: bezeled, not bordered.
    EXPECT_EQ(field->quorBorderType(), 2);
    EXPECT_TRUE(field->isQuorBezeled());
    EXPECT_FALSE(field->isQuorBordered());
    ASSERT_TRUE(well->media());
    EXPECT_TRUE(well->media()->image());
    // Asking for the live view puts the pictures on, before anyone asks for them by name.
    ASSERT_TRUE(square->quorSystemView());
    auto* squareData = plat::objectCast<KXSystemSquareButtonData>(square->nodeData());
    ASSERT_TRUE(squareData);
    EXPECT_TRUE(squareData->controlImage("image"));
    ASSERT_TRUE(well->quorSystemView());
    auto* wellData = plat::objectCast<KXSystemImageViewData>(well->nodeData());
    ASSERT_TRUE(wellData);
    EXPECT_TRUE(wellData->controlImage("image"));
    document->close();
}
