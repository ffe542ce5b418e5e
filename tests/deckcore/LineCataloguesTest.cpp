// The line-ending and dash catalogues: the list read in key order with the default item first and
// the defaults merged into every description, the folder of SVG files, the shipped catalogues,
// entries from documents folded into the catalogue's equal entry (or joining it while held), and
// the previews.
#include "deckcore/pictures/KXInfoObjectProvider.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObject.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObjectProvider.h"
#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObject.h"
#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObjectProvider.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using plat::Value;

using EndingProvider = KXVectorGraphicsLineEndingInfoObjectProvider;
using DashProvider = KXVectorGraphicsLineDashInfoObjectProvider;
using Ending = KXVectorGraphicsLineEndingInfoObject;
using Dash = KXVectorGraphicsLineDashInfoObject;

// A provider of class P made as the shared one would be (from the shipped list and folder, or
// from the given ones), installed as the shared provider for the life of the object.
template <class P> struct ScopedCatalogue {
    explicit ScopedCatalogue(const Value* list = nullptr, const std::string* folder = nullptr)
        : provider(plat::make<P>())
    {
        if (list)
            provider->initWithPropertyList(*list);
        else
            provider->initWithFileName(provider->makeInfoObject(std::nullopt, {})->providerKey());
        if (folder)
            provider->addCustomInfoAtPath(*folder);
        else if (!list)
            provider->addCustomInfo();
        scope.emplace(P::classObject(), provider.get());
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : provider->objects()) {
            std::optional<std::string> name = provider->nameOfInfoObject(entry.get());
            out.push_back(name ? *name : "?");
        }
        return out;
    }

    plat::Ref<P> provider;
    std::optional<KXInfoObjectProvider::ScopedSharedProvider> scope;
};

// Every notice of the catalogues, by name and entry, while the recorder lives.
struct NoticeRecorder {
    NoticeRecorder()
    {
        for (const char* name :
            { KXInfoObjectProviderDidAddItemNotification, KXInfoObjectProviderWillRemoveItemNotification })
            plat::NotificationCenter::defaultCenter().addObserver(
                this, [this](const plat::Notification& n) { heard.emplace_back(n.name(), n.object()); }, name);
    }
    ~NoticeRecorder() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::pair<std::string, plat::Object*>> heard;
};

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string svgOf(const std::string& shapes)
{
    return "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\">" + shapes + "</svg>";
}

// How many pixels of the image's column x (or row y) carry ink.
struct Ink {
    explicit Ink(const plat::Image* image)
    {
        if (!image) return;
        bitmap = plat::BitmapContext::create(
            nullptr, image->width(), image->height(), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        bitmap->drawImage({ 0, 0, double(image->width()), double(image->height()) }, *image);
    }
    // Alpha of the pixel (x, y), y up.
    int at(size_t x, size_t y) const
    {
        const auto* p
            = static_cast<const uint8_t*>(bitmap->data()) + (bitmap->height() - 1 - y) * bitmap->bytesPerRow();
        return p[x * 4 + 3];
    }
    size_t inColumn(size_t x, int threshold = 0) const
    {
        size_t n = 0;
        for (size_t y = 0; y < bitmap->height(); ++y) n += at(x, y) > threshold;
        return n;
    }
    size_t total() const
    {
        size_t n = 0;
        for (size_t x = 0; x < bitmap->width(); ++x) n += inColumn(x);
        return n;
    }
    plat::Ref<plat::BitmapContext> bitmap;
};

TEST(LineCatalogues, TheListIsReadInKeyOrderWithTheDefaultItemFirstAndDefaultsMerged)
{
    plat::AutoreleasePool pool;
    // The default item sorts last among the keys and still comes first.
    Value list = Value::dict({ { "DefaultItem", "Zigzag" },
        { "Defaults",
            Value::dict({ { "lineWidth", 3.0 }, { "extraPathString", "M 0 0 L 50 0" },
                { "extra", Value::dict({ { "b", 2 } }) }, { "tags", Value::array({ "default" }) } }) },
        { "List",
            Value::dict({ { "Zigzag", Value::dict({ { "extraLineDashString", "2 1" } }) },
                { "Alpha",
                    Value::dict({ { "extraLineDashString", "1 1" }, { "lineWidth", 9.0 },
                        { "extra", Value::dict({ { "a", 1 } }) }, { "tags", Value::array({ "own" }) } }) },
                { "Middle", Value::dict({ { "extraLineDashString", "5 5" } }) } }) } });
    ScopedCatalogue<DashProvider> catalogue(&list, nullptr);
    EXPECT_EQ(catalogue.names(), (std::vector<std::string> { "Zigzag", "Alpha", "Middle" }));
    EXPECT_EQ(catalogue.provider->defaultItem(), "Zigzag");
    for (const auto& entry : catalogue.provider->objects()) EXPECT_EQ(entry->ownerCount(), 1u);

    // Defaults replace plain values, merge into dictionaries and extend arrays.
    KXInfoObject* alpha = catalogue.provider->namedObject("Alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->listedInfo()["lineWidth"].asDouble(), 9.0);
    Value info = alpha->info();
    EXPECT_EQ(info["lineWidth"].asDouble(), 3.0);
    EXPECT_EQ(info["extra"], Value::dict({ { "a", 1 }, { "b", 2 } }));
    EXPECT_EQ(info["tags"], Value::array({ "own", "default" }));
    EXPECT_EQ(info["extraLineDashString"].asString(), "1 1");
    auto* dash = plat::objectCast<Dash>(alpha);
    EXPECT_EQ(dash->lineDashString(), "1 1");
    EXPECT_EQ(dash->path()->elementCount(), 2u);
    EXPECT_EQ(dash->path()->lineWidth(), 3.0);

    // Without a list the catalogue is empty; a name it lacks answers nothing.
    ScopedCatalogue<DashProvider> empty(&Value::null(), nullptr);
    EXPECT_TRUE(empty.provider->objects().empty());
    EXPECT_EQ(empty.provider->namedObject("Alpha"), nullptr);
}

TEST(LineCatalogues, TheFolderGivesAnEntryPerReadableSVGFileInNameOrder)
{
    plat::AutoreleasePool pool;
    testsupport::TemporaryFolder folder;
    testsupport::TemporaryFolder outside;
    writeFile(folder.path / "b.svg", svgOf("<rect x=\"0\" y=\"0\" width=\"2\" height=\"2\" fill=\"black\"/>"));
    writeFile(folder.path / "a.svg", svgOf("<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>"));
    writeFile(folder.path / "sub" / "a.svg", svgOf("<rect x=\"0\" y=\"0\" width=\"3\" height=\"1\"/>"));
    writeFile(folder.path / "notes.txt", svgOf("<rect width=\"1\" height=\"1\"/>"));
    writeFile(folder.path / "broken.svg", "<svg><rect width=\"1\" height=\"1\"></svg>");
    writeFile(folder.path / "empty.svg", svgOf(""));
    writeFile(folder.path / "outer.svg", "<rect width=\"1\" height=\"1\"/>");
    fs::create_directories(folder.path / "folder.svg");
    writeFile(outside.path / "far.svg", svgOf("<rect width=\"7\" height=\"7\"/>"));
    fs::create_symlink(outside.path / "far.svg", folder.path / "link.svg");
    fs::create_directory_symlink(outside.path, folder.path / "linked");

    const std::string path = folder.path.string();
    ScopedCatalogue<EndingProvider> catalogue(&Value::null(), &path);
    // Files in name order, a folder's files after its own name: "sub/a" comes after "b" and
    // replaces "a" by name, while both stay listed.
    EXPECT_EQ(catalogue.names(), (std::vector<std::string> { "?", "b", "a" }));
    ASSERT_EQ(catalogue.provider->namedObjects().size(), 2u);
    auto* a = plat::objectCast<Ending>(catalogue.provider->namedObject("a"));
    ASSERT_TRUE(a && a->path());
    EXPECT_DOUBLE_EQ(a->path()->bounds().size.width, 3);
    EXPECT_EQ(catalogue.provider->objects()[0]->ownerCount(), 1u);
    auto* b = plat::objectCast<Ending>(catalogue.provider->namedObject("b"));
    EXPECT_TRUE(b->isFilled());
    EXPECT_FALSE(a->isFilled());

    // A missing folder adds nothing.
    const std::string missing = (folder.path / "missing").string();
    ScopedCatalogue<EndingProvider> none(&Value::null(), &missing);
    EXPECT_TRUE(none.provider->objects().empty());
}

TEST(LineCatalogues, TheShippedCatalogues)
{
    plat::AutoreleasePool pool;
    ScopedCatalogue<DashProvider> dashes;
    EXPECT_EQ(dashes.names(), (std::vector<std::string> { "Solid", "Dash", "DashDot", "Dot", "LongDash" }));
    const std::pair<const char*, const char*> patterns[]
        = { { "Solid", "" }, { "Dot", "1 1" }, { "Dash", "3 2" }, { "LongDash", "6 3" }, { "DashDot", "4 2 1 2" } };
    for (auto [name, pattern] : patterns) {
        auto* entry = plat::objectCast<Dash>(dashes.provider->namedObject(name));
        ASSERT_TRUE(entry) << name;
        EXPECT_EQ(entry->lineDashString(), pattern);
        EXPECT_EQ(entry->image()->width(), 120u);
        EXPECT_EQ(entry->image()->height(), 12u);
    }
    // The solid sample is one unbroken line from x = 2; the dotted one has gaps.
    Ink solid(plat::objectCast<Dash>(dashes.provider->namedObject("Solid"))->image());
    Ink dotted(plat::objectCast<Dash>(dashes.provider->namedObject("Dot"))->image());
    EXPECT_EQ(solid.inColumn(1), 0u);
    size_t solidColumns = 0, dottedColumns = 0;
    for (size_t x = 2; x < 118; ++x) {
        solidColumns += solid.inColumn(x, 127) > 0;
        dottedColumns += dotted.inColumn(x, 127) > 0;
    }
    EXPECT_EQ(solidColumns, 116u);
    EXPECT_GT(dottedColumns, 40u);
    EXPECT_LT(dottedColumns, 76u);

    ScopedCatalogue<EndingProvider> endings;
    EXPECT_EQ(endings.names(),
        (std::vector<std::string> { "Bar", "Diamond", "FilledArrow", "FilledCircle", "OpenArrow", "OpenCircle" }));
    for (const char* name : { "Bar", "Diamond", "FilledArrow", "FilledCircle", "OpenArrow", "OpenCircle" }) {
        auto* entry = plat::objectCast<Ending>(endings.provider->namedObject(name));
        ASSERT_TRUE(entry && entry->path()) << name;
        const plat::Rect bounds = entry->path()->bounds();
        // Along the positive x axis from the origin, centred on it.
        EXPECT_NEAR(bounds.origin.x, 0, 1e-9) << name;
        EXPECT_NEAR(bounds.origin.y, -bounds.size.height / 2, 1e-9) << name;
        EXPECT_EQ(entry->path()->lineWidth(), 2);
        EXPECT_EQ(entry->path()->windingRule(), plat::FillRule::EvenOdd);
        EXPECT_EQ(entry->isFilled(), std::string_view(name).find("Open") == std::string_view::npos) << name;
    }
    // The arrow's preview points left from the start of a line reaching the right edge.
    Ink arrow(plat::objectCast<Ending>(endings.provider->namedObject("FilledArrow"))->image());
    EXPECT_EQ(arrow.bitmap->width(), 60u);
    // Scaled to 8 high: the tip at x = 2, the base at 2 + 4 · 8 / 3.
    EXPECT_EQ(arrow.inColumn(1), 0u);
    EXPECT_GT(arrow.inColumn(11), arrow.inColumn(4) + 3);
    EXPECT_GE(arrow.inColumn(11, 127), 6u);
    EXPECT_GT(arrow.at(59, 6) + arrow.at(59, 5), 127);
    EXPECT_EQ(arrow.at(59, 10), 0);
}

TEST(LineCatalogues, PreviewsOfEntriesWithoutExtent)
{
    plat::AutoreleasePool pool;
    ScopedCatalogue<EndingProvider> endings(&Value::null(), nullptr);
    struct Case {
        const char* path;
        bool inkAtAnchor;
    } cases[] = {
        // Without width or without height the outline cannot be scaled: it is drawn as it is,
        // at (2, 6), with the shaft.
        { "M 0 0 L 5 0", true },
        { "M 0 -3 L 0 3", true },
        { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto entry = plat::make<Ending>(std::nullopt, Value::dict({ { "extraPathString", c.path } }));
        plat::Image* image = entry->image();
        ASSERT_TRUE(image);
        Ink ink(image);
        EXPECT_GT(ink.total(), 50u) << "the shaft";
        if (c.inkAtAnchor) {
            EXPECT_GT(ink.at(2, 6) + ink.at(2, 5), 0);
        }
    }

    ScopedCatalogue<DashProvider> dashes(&Value::null(), nullptr);
    for (const char* path : { "M 0 0", "M 0 0 L 0 10", "" }) {
        auto entry = plat::make<Dash>(std::nullopt, Value::dict({ { "extraPathString", path } }));
        EXPECT_EQ(Ink(entry->image()).total(), 0u) << path;
    }
}

TEST(LineCatalogues, DocumentEntriesFoldIntoTheCatalogueOrJoinItWhileHeld)
{
    plat::AutoreleasePool pool;
    ScopedCatalogue<DashProvider> dashes;
    ScopedCatalogue<EndingProvider> endings;
    KXInfoObject* dash = dashes.provider->namedObject("Dash");
    const size_t listed = dashes.provider->objects().size();

    // A stored copy of a catalogue entry loads as that entry, without a notice.
    {
        NoticeRecorder notices;
        auto copy = plat::make<Dash>(std::nullopt, Value());
        copy->path()->setLineWidth(5);
        std::string pattern = "3 2";
        setExtraLineDashString(*copy->path(), &pattern);
        Value stored = extraDictionaryRepresentation(copy.get());
        EXPECT_EQ(stored["EXClassName"].asString(), "KXVectorGraphicsLineDashInfoObject");
        EXPECT_EQ(objectWithExtraDictionary<KXInfoObject>(stored).get(), dash);
        EXPECT_EQ(Dash::initWithLineDashString("3 2").get(), dash);
        EXPECT_TRUE(notices.heard.empty());
        EXPECT_EQ(dashes.provider->objects().size(), listed);
    }

    // Another joins the catalogue when loaded and leaves when its last holder lets go.
    {
        NoticeRecorder notices;
        auto fresh = plat::make<Dash>(std::nullopt, Value());
        std::string pattern = "5 1";
        setExtraLineDashString(*fresh->path(), &pattern);
        Value stored = extraDictionaryRepresentation(fresh.get());
        EXPECT_TRUE(notices.heard.empty());
        plat::Ref<KXInfoObject> loaded = objectWithExtraDictionary<KXInfoObject>(stored);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(notices.heard.size(), 1u);
        EXPECT_EQ(notices.heard[0].first, KXInfoObjectProviderDidAddItemNotification);
        EXPECT_EQ(notices.heard[0].second, loaded.get());
        EXPECT_NE(loaded.get(), fresh.get());
        // A pattern made by its text finds the joined entry.
        EXPECT_EQ(Dash::initWithLineDashString("5 1").get(), loaded.get());
        EXPECT_EQ(notices.heard.size(), 1u);
        EXPECT_EQ(dashes.provider->objects().back().get(), loaded.get());
        EXPECT_FALSE(dashes.provider->nameOfInfoObject(loaded.get()));
        loaded->retainOwnerCount();
        loaded->retainOwnerCount();
        loaded->releaseOwnerCount();
        EXPECT_EQ(notices.heard.size(), 1u);
        loaded->releaseOwnerCount();
        ASSERT_EQ(notices.heard.size(), 2u);
        EXPECT_EQ(notices.heard[1].first, KXInfoObjectProviderWillRemoveItemNotification);
        EXPECT_EQ(dashes.provider->objects().size(), listed);
    }

    // Catalogue entries never leave: the catalogue holds a count of its own.
    dash->retainOwnerCount();
    dash->releaseOwnerCount();
    EXPECT_EQ(dashes.provider->namedObject("Dash"), dash);
    EXPECT_EQ(dashes.provider->objects().size(), listed);

    // Line endings compare by filled flag and outline.
    auto* arrow = plat::objectCast<Ending>(endings.provider->namedObject("FilledArrow"));
    Value storedArrow = extraDictionaryRepresentation(arrow);
    EXPECT_TRUE(storedArrow.asDictionary().contains("path"));
    EXPECT_EQ(storedArrow["isFilled"].asBool(), true);
    {
        NoticeRecorder notices;
        EXPECT_EQ(objectWithExtraDictionary<KXInfoObject>(storedArrow).get(), arrow);
        plat::Dictionary changed = storedArrow.asDictionary();
        changed.set("isFilled", false);
        plat::Ref<KXInfoObject> open = objectWithExtraDictionary<KXInfoObject>(Value(changed));
        ASSERT_TRUE(open);
        EXPECT_NE(open.get(), arrow);
        EXPECT_FALSE(plat::objectCast<Ending>(open.get())->isFilled());
        EXPECT_EQ(notices.heard.size(), 1u);
        open->retainOwnerCount();
        open->releaseOwnerCount();
        EXPECT_EQ(notices.heard.size(), 2u);
    }
    EXPECT_NE(arrow->hash(), plat::objectCast<Ending>(endings.provider->namedObject("OpenArrow"))->hash());
}

} // namespace
