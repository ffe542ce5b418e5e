// export_stack --html5 on a saved stack of two cards: stack.json holds the cards' dictionaries,
// every file they name is in the folder, and a card of objects the web player leaves out says so.
#include "DocumentTestSupport.h"
#include "deckcore/buttons/KXSystemBox.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "tests/support/RunProgram.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

class ExportStackHTML5 : public documenttest::DocumentTestBase {
protected:
    // Card 1: a red square and a text view; card 2: a group box, which the web player leaves out.
    std::filesystem::path savedStack()
    {
        const std::filesystem::path path = folder.path / "Web.kxstack";
        plat::AutoreleasePool pool;
        auto document = documenttest::makeDocument<KXDocumentStoring>();
        KXStack* stack = document->stack();
        stack->setQuorCardSize({ 200, 150 });
        auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
        auto path0 = plat::BezierPath::bezierPathWithRect({ 0, 0, 40, 30 });
        auto square = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path0.get(), { 20, 10 });
        auto fill = plat::make<KXColor>();
        fill->setClear(false);
        fill->setStartColor(plat::Color::createDeviceRGB(1, 0, 0, 1));
        square->setBackgroundGraphics(fill.get());
        first->addChild(square.get());
        plat::Ref<KXSystemTextView> text = KXSystemTextView::defaultObject();
        text->setRotatableText(false);
        plat::query<KXMutableGeometryAttributes>(text.get())->setSize({ 120, 40 });
        text->setQuorText(*plat::AttributedString::createWithUTF8("Hello", text->quorTextAttributes()));
        first->addChild(text.get());
        auto second = KXUserObject::defaultObject<KXCard>();
        second->addChild(KXUserObject::defaultObject<KXSystemBox>().get());
        stack->addChild(second.get());
        plat::Error error;
        EXPECT_TRUE(document->saveToURL(path.string(), KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        document->close();
        return path;
    }

    // What Python reads of stack.json: one line per fact.
    std::optional<std::string> facts(const std::filesystem::path& out)
    {
        static const char* script = R"py(
import json, os, sys
out = sys.argv[1]
s = json.load(open(os.path.join(out, 'stack.json')))
print('count', s['count'], s['xSize'], s['ySize'])
for card in s['cards']:
    print('card', card['id'], len(card['objects']), ' '.join(o.get('type', '-') for o in card['objects']))
    print('unsupported', len(card['unsupported']))
    for name in card['images'].values():
        print('file', os.path.exists(os.path.join(out, 'Resources', name)))
    for o in card['objects']:
        for key in ('src', 'shapeFile', 'textImage'):
            if key in o:
                print('file', os.path.exists(os.path.join(out, o[key])))
print('page', os.path.exists(os.path.join(out, 'index.html')))
)py";
        return testsupport::runPython({ "-c", script, out.string() });
    }
};

} // namespace

TEST_F(ExportStackHTML5, TheFolderHoldsTheDictionariesEveryFileTheyNameAndAViewer)
{
    const std::filesystem::path stack = savedStack();
    const std::filesystem::path out = folder.path / "Web";
    std::optional<std::string> printed = testsupport::runProgram({ QUOR_EXPORT_STACK, stack.string(), "--html5", out });
    ASSERT_TRUE(printed);
    std::optional<std::string> read = facts(out);
    ASSERT_TRUE(read);
    EXPECT_NE(read->find("count 2 200 150\n"), std::string::npos) << *read;
    EXPECT_NE(read->find("card 0 2 image text\n"), std::string::npos) << *read;
    EXPECT_NE(read->find("card 1 0 \n"), std::string::npos) << *read;
    // The box is named among what card 2 cannot show, and the tool says so.
    EXPECT_NE(
        read->find("unsupported 0\nfile True\nfile True\nfile True\ncard 1 0 \nunsupported 1\n"), std::string::npos)
        << *read;
    EXPECT_NE(printed->find("card 1: "), std::string::npos) << *printed;
    EXPECT_EQ(read->find("False"), std::string::npos) << *read;
    EXPECT_NE(read->find("page True"), std::string::npos) << *read;

    // A stack that is not there: a failure, and no folder.
    EXPECT_FALSE(testsupport::runProgram(
        { QUOR_EXPORT_STACK, (folder.path / "Missing.kxstack").string(), "--html5", folder.path / "None" }));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "None"));
}
