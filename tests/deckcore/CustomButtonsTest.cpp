// The ready-made button designs: listing and order, the textured-background parts (nine-part
// names before three-part ones), the default size, the questions of a design without parts, and
// the description of a button made from a design. Each test reads a resource folder of its own
// through a new provider, so nothing is cached across tests.
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/buttons/KXCustomButtonsSharedProvider.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXGenericNodeSupport.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/BitmapImageRep.h"
#include "tests/support/CoreResourceOverride.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Makes a PNG of the given pixel size and draws nothing into it: the tests compare sizes, not
// content. Missing parent folders are created first, so a path such as "deeper/Beta.png" works.
void writePicture(const fs::path& path, int width, int height)
{
    fs::create_directories(path.parent_path());
    auto bitmap = plat::BitmapImageRep::create(width, height, 8, 4, true, false, plat::DeviceRGBColorSpace);
    const plat::Data png = bitmap->representationUsingType(plat::BitmapImageFileType::PNG);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.bytes()), std::streamsize(png.size()));
}

// Unlike writePicture this creates no folders, so the parent must already exist. An existing file
// is overwritten.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A resource folder with the core's resources but its own designs: `settings` is the body of the
// settings dictionary, `order` the names of the ordered list.
class DesignFolder {
public:
    // Both arguments go into the XML unescaped, so `settings` must be well-formed key and value
    // pairs and the names must not contain characters such as & or <. An empty `settings` gives an
    // empty dictionary, an empty `order` an empty array.
    DesignFolder(const std::string& settings, const std::vector<std::string>& order)
        : resources_(
            { "CustomButtons", "CustomButtonsSettings", "CustomButtonsOrderedList", "TexturedButtonBackgrounds" })
    {
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
        writeText(folder() / "CustomButtonsSettings.plist", head + "<dict>" + settings + "</dict></plist>");
        std::string list = head + "<array>";
        for (const std::string& name : order) list += "<string>" + name + "</string>";
        writeText(folder() / "CustomButtonsOrderedList.plist", list + "</array></plist>");
        // The designs' folder exists even before a design is added. The folder of background parts
        // is not made here; it appears with the first addPart.
        fs::create_directories(folder() / "CustomButtons");
    }
    fs::path folder() const { return resources_.resourceFolder(); }
    // The path may name a subfolder. The file name without its extension is the name the tests
    // then look the design up by.
    void addDesign(const std::string& relativePath, int width = 40, int height = 20)
    {
        writePicture(folder() / "CustomButtons" / relativePath, width, height);
    }
    // The prefix is used twice, as folder and as start of the file name: "Cap" and "left" give
    // TexturedButtonBackgrounds/Cap/Cap_left.png.
    void addPart(const std::string& prefix, const std::string& suffix, int width, int height)
    {
        writePicture(folder() / "TexturedButtonBackgrounds" / prefix / (prefix + "_" + suffix + ".png"), width, height);
    }

private:
    CoreResourceOverride resources_;
};

// Returns one key with its dictionary, without an enclosing dict, so the results for several
// designs can be joined with + and handed to DesignFolder. With an empty `background` the
// BackgroundSettings key is left out altogether rather than written empty.
std::string designSettings(const std::string& name, const std::string& uid, const std::string& background = {})
{
    std::string body = "<key>" + name + "</key><dict><key>customButtonName</key><string>" + name
        + "</string><key>customButtonUID</key><string>" + uid + "</string>";
    if (!background.empty()) body += "<key>BackgroundSettings</key><dict>" + background + "</dict>";
    return body + "</dict>";
}

std::vector<std::string> namesOf(KXCustomButtonsSharedProvider& provider)
{
    std::vector<std::string> names;
    for (const auto& button : provider.quorCustomButtons()) names.push_back(button->quorCustomButtonName());
    return names;
}

std::string newUIDText() { return KXUID::UID()->stringValue(); }

// Finds the background dictionary stored for `style`, or null when a level is missing or is not a
// dictionary. The result points into `description`, so the caller must keep that value alive while
// using it.
const plat::Dictionary* storedBackground(const plat::Value& description, const char* style)
{
    if (!description.isDictionary()) return nullptr;
    const plat::Value* local = description.asDictionary().find("localNodeData");
    if (!local || !local->isDictionary()) return nullptr;
    for (const auto& [key, value] : local->asDictionary()) {
        // rfind with position 0 matches at the start of the key alone, so whatever follows the
        // prefix is accepted. The first dictionary under such a key decides: if it lacks the
        // style, later keys are not tried.
        if (key.rfind("backgroundStyleToBackroundDictionary", 0) != 0 || !value.isDictionary()) continue;
        const plat::Value* background = value.asDictionary().find(style);
        return background && background->isDictionary() ? &background->asDictionary() : nullptr;
    }
    return nullptr;
}

TEST(CustomButtons, ListedDesignsComeInListOrderThenTheOthersByNameAndLinksAreNotDesigns)
{
    // The list runs against the alphabet, and Gamma is added before Alpha below, so neither name
    // order nor order of creation could pass for the expected result.
    DesignFolder designs("", { "Zeta", "Beta" });
    designs.addDesign("Gamma.png");
    designs.addDesign("Zeta.png");
    designs.addDesign("deeper/Beta.png");
    designs.addDesign("Alpha.png");
    std::error_code error;
    // The link points to a real picture with a design's extension, so being a link is the one
    // thing that can keep it out of the list.
    fs::create_symlink(
        designs.folder() / "CustomButtons" / "Alpha.png", designs.folder() / "CustomButtons" / "Link.png", error);
    ASSERT_FALSE(error);

    // The folder is filled before the provider is made, so the provider finds the whole set
    // whenever it reads.
    auto provider = plat::make<KXCustomButtonsSharedProvider>();
    EXPECT_EQ(namesOf(*provider), (std::vector<std::string> { "Zeta", "Beta", "Alpha", "Gamma" }));
    KXCustomButton* beta = provider->quorCustomButtonForName("Beta");
    ASSERT_NE(beta, nullptr);
    // Beta lies in a subfolder, which shows that the search goes below the top folder while the
    // name leaves the subfolder out.
    EXPECT_EQ(beta->quorCustomButtonPathName(), (designs.folder() / "CustomButtons" / "deeper" / "Beta.png").string());
    ASSERT_NE(provider->quorCustomButtonImageForName("Beta"), nullptr);
    EXPECT_EQ(provider->quorCustomButtonImageForName("Beta")->size(), (plat::Size { 40, 20 }));
    // Without settings: an empty title, and no background entry.
    EXPECT_EQ(beta->quorCustomButtonTitle(), "");
    EXPECT_TRUE(provider->canResizeVerticallyBackgroundForButtonWithMediaUID(beta->media()->mediaUID()));
    EXPECT_EQ(provider->quorCustomButtonForName("Missing"), nullptr);
}

TEST(CustomButtons, SortFollowsTheListThenNames)
{
    // The media holds the single byte "x", which is no picture: the sort needs nothing but the
    // name.
    auto design = [](const char* name) {
        auto button = plat::make<KXCustomButton>();
        button->initWithMediaName(
            KXNewMedia::initWithDataNameType(plat::Data(std::string_view("x")), name, "png").get(), name);
        return button;
    };
    // B stands before A, so the pair B, A giving -1 shows the list overruling the alphabet. X and
    // Y are in no list.
    const plat::Array order { plat::Value("B"), plat::Value("A") };
    struct Case {
        const char* first;
        const char* second;
        int expected;
    };
    // The results are compared exactly, so the sort has to return -1, 0 or 1 and not just a value
    // of the right sign.
    for (const Case& c : std::vector<Case> { { "B", "A", -1 }, { "A", "B", 1 }, { "A", "A", 0 }, // both listed
             { "X", "A", 1 }, { "A", "X", -1 }, // one listed: it comes first
             { "X", "Y", -1 }, { "Y", "X", 1 }, { "X", "X", 0 } }) // neither: by name
        EXPECT_EQ(customButtonsSort(*design(c.first), *design(c.second), order), c.expected)
            << c.first << " " << c.second;
}

TEST(CustomButtons, ThreePartDesignCannotGrowVerticallyAndIsAsHighAsItsMiddle)
{
    const std::string uid = newUIDText();
    DesignFolder designs(
        designSettings("Capsule", uid, "<key>texturedBackgroundPartsPrefix</key><string>Cap</string>"), {});
    designs.addDesign("Capsule.png", 64, 24);
    designs.addPart("Cap", "left", 10, 24);
    designs.addPart("Cap", "middle", 4, 26);
    designs.addPart("Cap", "right", 10, 24);

    auto provider = plat::make<KXCustomButtonsSharedProvider>();
    KXCustomButton* capsule = provider->quorCustomButtonForName("Capsule");
    ASSERT_NE(capsule, nullptr);
    KXUID* media = capsule->media()->mediaUID();
    EXPECT_EQ(media->stringValue(), uid);
    // Parts are numbered 0 to 8 in rows of three. A three-part background fills the middle row, 3
    // to 5, and leaves the rows above and below null.
    for (int part = 0; part < 9; ++part)
        EXPECT_EQ(provider->backgroundImagePartForButtonWithMediaUID(media, part) != nullptr, part >= 3 && part <= 5)
            << part;
    EXPECT_FALSE(provider->canResizeVerticallyBackgroundForButtonWithMediaUID(media));
    EXPECT_FALSE(provider->shouldTileMiddleBackgroundPartsForButtonWithMediaUID(media));
    // The settings give a prefix but no title space, so 12 is the default for a design with parts;
    // one without parts gets 0.
    EXPECT_DOUBLE_EQ(provider->additionalHorizontalTitleSpaceForButtonWithMediaUID(media), 12);
    // The height 26 is that of the middle part; the side parts and the design's own picture are 24
    // high. The width follows neither the picture's 64 nor the parts' sum of 10 + 4 + 10.
    EXPECT_EQ(provider->sizeForCustomButtonWithTexturedBackground(capsule), (plat::Size { 129, 26 }));
}

TEST(CustomButtons, NinePartPictureWinsOverTheThreePartOneAndSettingsAreRead)
{
    const std::string uid = newUIDText();
    DesignFolder designs(designSettings("Glass", uid,
                             "<key>texturedBackgroundPartsPrefix</key><string>G</string>"
                             "<key>shouldTileMiddleBackgroundParts</key><true/>"
                             "<key>additionalHorizontalTitleSpace</key><real>20</real>"),
        {});
    designs.addDesign("Glass.png");
    // "left" and "left_middle" both name part 3. Their different sizes, 5 and 7, tell which file
    // was taken.
    designs.addPart("G", "left", 5, 5);
    designs.addPart("G", "left_middle", 7, 7);
    designs.addPart("G", "middle_top", 4, 6);
    designs.addPart("G", "middle", 4, 10);
    designs.addPart("G", "middle_bottom", 4, 3);

    auto provider = plat::make<KXCustomButtonsSharedProvider>();
    KXUID* media = provider->quorCustomButtonForName("Glass")->media()->mediaUID();
    ASSERT_NE(provider->backgroundImagePartForButtonWithMediaUID(media, 3), nullptr);
    EXPECT_EQ(provider->backgroundImagePartForButtonWithMediaUID(media, 3)->size(), (plat::Size { 7, 7 }));
    // A few of the nine-part pictures are enough: the corners and the right side are missing here,
    // yet the background may grow vertically.
    EXPECT_TRUE(provider->canResizeVerticallyBackgroundForButtonWithMediaUID(media));
    EXPECT_TRUE(provider->shouldTileMiddleBackgroundPartsForButtonWithMediaUID(media));
    EXPECT_DOUBLE_EQ(provider->additionalHorizontalTitleSpaceForButtonWithMediaUID(media), 20);
    // The height is the sum of the middle column, 6 + 10 + 3 = 19.
    EXPECT_EQ(provider->sizeForCustomButtonWithTexturedBackground(provider->quorCustomButtonForName("Glass")),
        (plat::Size { 129, 19 }));
}

TEST(CustomButtons, DesignWithoutPartsHasNoBackgroundEntry)
{
    const std::string uid = newUIDText();
    // A prefix whose folder is missing, and one whose folder holds no part picture.
    DesignFolder designs(designSettings("Plain", uid, "<key>texturedBackgroundPartsPrefix</key><string>None</string>")
            + designSettings("Other", newUIDText(), "<key>texturedBackgroundPartsPrefix</key><string>O</string>"),
        {});
    designs.addDesign("Plain.png", 48, 30);
    designs.addDesign("Other.png");
    // "centre" is not a part name, so the folder O exists but yields no part.
    designs.addPart("O", "centre", 4, 10);

    auto provider = plat::make<KXCustomButtonsSharedProvider>();
    // Both designs have BackgroundSettings in the plist, yet neither gets an entry, because a
    // prefix counts only when parts are found for it.
    EXPECT_TRUE(provider->backgroundSettings().empty());
    KXCustomButton* plain = provider->quorCustomButtonForName("Plain");
    KXUID* media = plain->media()->mediaUID();
    EXPECT_TRUE(provider->backgroundSettingsForButtonWithMediaUID(media).isNull());
    EXPECT_TRUE(provider->canResizeVerticallyBackgroundForButtonWithMediaUID(media));
    EXPECT_FALSE(provider->shouldTileMiddleBackgroundPartsForButtonWithMediaUID(media));
    EXPECT_DOUBLE_EQ(provider->additionalHorizontalTitleSpaceForButtonWithMediaUID(media), 0);
    EXPECT_EQ(provider->backgroundImagePartForButtonWithMediaUID(media, 4), nullptr);
    // The size is zero and does not fall back to the picture's 48 by 30.
    EXPECT_EQ(provider->sizeForCustomButtonWithTexturedBackground(plain), (plat::Size {}));
}

TEST(CustomButtons, DescriptionsOfDesignsAndNoneForAnUnknownName)
{
    DesignFolder designs(
        designSettings("Capsule", newUIDText(), "<key>texturedBackgroundPartsPrefix</key><string>Cap</string>")
            + designSettings("Plain", newUIDText()),
        {});
    designs.addDesign("Capsule.png", 64, 24);
    designs.addDesign("Plain.png", 48, 30);
    // The middle part alone makes this a textured design.
    designs.addPart("Cap", "middle", 4, 24);

    auto provider = plat::make<KXCustomButtonsSharedProvider>();
    EXPECT_TRUE(provider->quorCustomButtonDescriptionForName("Nothing").isNull());

    // Held in a named value because `system` below points into it.
    const plat::Value textured = provider->quorCustomButtonDescriptionForName("Capsule");
    ASSERT_TRUE(textured.isDictionary());
    const plat::Dictionary* system = storedBackground(textured, KXButtonObjectSystemBackgroundStyle);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->find("systemButtonType")->asString(), KXTexturedBackgroundSystemButtonType);
    EXPECT_TRUE(system->find("ignoreTintColor")->asBool());

    const plat::Value shape = provider->quorCustomButtonDescriptionForName("Plain");
    const plat::Dictionary* stored = storedBackground(shape, KXButtonObjectShapeBackgroundStyle);
    ASSERT_NE(stored, nullptr);
    // A design without parts is described with the shape style, in its invisible type, instead of
    // the system style.
    EXPECT_EQ(stored->find("shapeButtonType")->asString(), KXInvisibleShapeButtonType);
    // The button was only lent to the shared node support.
    EXPECT_TRUE(KXGenericNodeSupport::sharedNodeSupport()->nodes().empty());
}

TEST(CustomButtons, ShippedDesigns)
{
    // No DesignFolder here, so the provider reads the designs that come with the core.
    auto provider = plat::make<KXCustomButtonsSharedProvider>();
    // By name Badge would come first, so the shipped list must hold at least Glossy and Pill.
    EXPECT_EQ(namesOf(*provider), (std::vector<std::string> { "Glossy", "Pill", "Badge" }));
    KXCustomButton* glossy = provider->quorCustomButtonForName("Glossy");
    KXCustomButton* pill = provider->quorCustomButtonForName("Pill");
    KXCustomButton* badge = provider->quorCustomButtonForName("Badge");
    // Stops the test here if a design is missing, as the pointers are used without further checks
    // below.
    ASSERT_TRUE(glossy && pill && badge);
    EXPECT_EQ(pill->quorCustomButtonTitle(), "Pill");
    for (int part = 0; part < 9; ++part)
        EXPECT_NE(provider->backgroundImagePartForButtonWithMediaUID(glossy->media()->mediaUID(), part), nullptr);
    EXPECT_TRUE(provider->shouldTileMiddleBackgroundPartsForButtonWithMediaUID(glossy->media()->mediaUID()));
    // Pill behaves like the three-part Capsule above, while Glossy has all nine parts and Badge
    // has no background entry.
    EXPECT_FALSE(provider->canResizeVerticallyBackgroundForButtonWithMediaUID(pill->media()->mediaUID()));
    EXPECT_EQ(provider->sizeForCustomButtonWithTexturedBackground(pill), (plat::Size { 129, 24 }));
    EXPECT_TRUE(provider->backgroundSettingsForButtonWithMediaUID(badge->media()->mediaUID()).isNull());
}

} // namespace
