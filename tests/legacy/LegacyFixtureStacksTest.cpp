// The shared whole stacks (the headline's and the benchmark's) are what they say: they pass the
// header check, parse to the end without a fault, and the headline's pictures decode to the
// writer's own pixels. The play test and the benchmark compare against these pixels and counts,
// so a disagreement shows here first, without a display.
#include "tests/support/LegacyFixtureStacks.h"

#include "deckcore/legacy/KXOldFormatDocumentValidation.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatStructures.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>
#include <map>

using namespace testsupport::legacy;

namespace {

plat::Data legacyFixtureStacksDataOf(const Bytes& bytes) { return plat::Data(bytes.data(), bytes.size()); }

uint32_t argbOf(const PaletteEntry& e)
{
    return 0xFF000000u | uint32_t(e.red >> 8) << 16 | uint32_t(e.green >> 8) << 8 | (e.blue >> 8);
}

std::vector<uint32_t> pixelsOf(const plat::Ref<plat::PlatformImage>& image)
{
    auto* rep = plat::objectCast<plat::KXOldFormatGraphicsImportCGImageImageRep>(image->representations().at(0).get());
    return rep->cgImage()->copyPremultipliedPixels();
}

class Counter : public KXOldFormatParserDelegate {
public:
    void oldFormatParserDidDeriveSimpleValue(KXOldFormatParser&, const plat::Value&, const std::string& name,
        const std::string& parent, const plat::Value&) override
    {
        ++seen[parent + "." + name];
    }
    std::map<std::string, int> seen;
};

TEST(LegacyFixtureStacks, PassTheCheckAndParseWithoutAFault)
{
    plat::AutoreleasePool pool;
    struct Case {
        const char* name;
        Bytes bytes;
        int cards, buttons, graphics, texts;
    };
    const Case cases[] = {
        { "headline", headlineStack().writer.bytes(), 3, 3, 2, 1 },
        { "many cards", manyCardStack(4).bytes(), 4, 20, 4, 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::Data data = legacyFixtureStacksDataOf(c.bytes);
        KXOldFormatDocumentValidation validation;
        EXPECT_TRUE(validation.isOldFileFormatValidForData(data));
        KXOldFormatParser parser(data);
        parser.setTypesTree(KXOldFormatLoadStructures());
        parser.setParsingType("_Stack");
        Counter counter;
        parser.setDelegate(&counter);
        (void)parser.resultDictionary();
        EXPECT_FALSE(parser.hasKernelError()) << plat::Value(parser.kernelErrors()).description();
        EXPECT_EQ(counter.seen["cardHeader.ID"], c.cards);
        EXPECT_EQ(counter.seen["itemButtonHeader.name"], c.buttons);
        EXPECT_EQ(counter.seen["itemGraphicHeader.name"], c.graphics);
        EXPECT_EQ(counter.seen["itemTextStackHeader.name"], c.texts);
        parser.setDelegate(nullptr);
    }
}

TEST(LegacyFixtureStacks, HeadlinePicturesDecodeToTheWritersPixels)
{
    plat::AutoreleasePool pool;
    const HeadlineStack s = headlineStack();
    const Bytes& bgItem = s.writer.cards[0].items[0];
    auto pictures = plat::make<plat::KXOldFormatGraphicsImport>();
    // The background record without its 32-byte header.
    pictures->setBackgroundData(plat::Data(bgItem.data() + 32, bgItem.size() - 32));
    auto card = pictures->backgroundImageWithRect({ 0, 0, 512, 342 }, 8, 4, 0);
    ASSERT_TRUE(card);
    const std::vector<uint32_t> bg = pixelsOf(card);
    ASSERT_EQ(bg.size(), s.background.size());
    for (size_t i = 0; i < bg.size(); ++i)
        ASSERT_EQ(bg[i], argbOf(s.palette[s.background[i]])) << "background pixel " << i;

    // The disc through its mask: outside it nothing shows.
    const Bytes& discItem = s.writer.cards[0].items[1];
    pictures->setGraphicItemData(plat::Data(discItem.data(), discItem.size()));
    auto disc = pictures->graphicItemImage();
    ASSERT_TRUE(disc);
    const std::vector<uint32_t> px = pixelsOf(disc);
    ASSERT_EQ(px.size(), s.disc.indices.size());
    for (size_t i = 0; i < px.size(); ++i)
        ASSERT_EQ(px[i], s.disc.shows[i] ? argbOf(s.palette[s.disc.indices[i]]) : 0u) << "disc pixel " << i;
}

} // namespace
