// A path animation's legacy transparent colour is matched to the display's colour profile (the
// root window's "_ICC_PROFILE") as the options are stored: converted when the profile's data colour
// space is the colour's family, left as it is without a profile, with one that cannot be read, or
// with one of another family.
#include "deckcore/animation/KXAnimationOptions.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/ui/Screen.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/ui/UITestSupport.h"

#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <lcms2.h>

namespace {

// Puts profile bytes on the root window (none: removes them) and waits for the main screen to
// take them.
void setRootProfile(const std::vector<uint8_t>& bytes, plat::Ref<plat::ColorSpace> expected)
{
    Display* d = quortest::xDisplay();
    Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
    if (bytes.empty())
        XDeleteProperty(d, DefaultRootWindow(d), atom);
    else
        XChangeProperty(
            d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace, bytes.data(), int(bytes.size()));
    XFlush(d);
    ASSERT_TRUE(quortest::runMainUntil(
        [&] { return plat::Screen::mainScreen()->colorSpace()->copyICCData() == expected->copyICCData(); }));
}

class AnimationOptionsDisplayProfile : public testing::Test {
protected:
    void TearDown() override { setRootProfile({}, plat::ColorSpace::sRGB()); }

    // The options' colour after storing them.
    static plat::Ref<plat::Color> storedColor(plat::Ref<plat::Color> color)
    {
        auto options = plat::make<KXAnimationOptions>();
        options->setTransparentColor(color.get());
        extraDictionaryRepresentation(options.get());
        return options->transparentColor();
    }
};

std::vector<uint8_t> header(uint32_t version, const char* at12, const char* at16)
{
    std::vector<uint8_t> bytes(128, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(8 + i)] = uint8_t(version >> (24 - 8 * i));
        bytes[size_t(12 + i)] = uint8_t(at12[i]);
        bytes[size_t(16 + i)] = uint8_t(at16[i]);
    }
    return bytes;
}

} // namespace

TEST(ProfileDataColorSpace, TheHeadersVersionSaysWhereTheSpaceIsNamed)
{
    constexpr uint32_t rgb = 0x52474220, gray = 0x47524159;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t space;
        bool complains;
    };
    const Case cases[] = {
        { "version field 0x100", header(0x100, "RGB ", "GRAY"), rgb, false },
        { "major version 1", header(0x01020000, "GRAY", "RGB "), gray, false },
        { "version 2", header(0x02100000, "mntr", "RGB "), rgb, false },
        { "version 4", header(0x04300000, "mntr", "GRAY"), gray, false },
        { "version 3", header(0x03000000, "mntr", "RGB "), 0, true },
        { "cut short", std::vector<uint8_t>(12, 2), 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(KXProfileDataColorSpace(c.bytes), c.space);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, c.complains ? "Invalid / unsupported color sync profile version.\n" : "");
    }
}

TEST_F(AnimationOptionsDisplayProfile, ALegacyColourConvertsByTheProfileOnTheRootWindow)
{
    auto adobe = plat::ColorSpace::createWithName(plat::ColorSpaceName::AdobeRGB1998);
    ASSERT_TRUE(adobe);
    const std::vector<uint8_t> icc = adobe->copyICCData();
    setRootProfile(icc, adobe);

    // Little CMS's own conversion of the sRGB colour into the profile, as the reference.
    const double srgb[3] = { 0.8, 0.3, 0.1 };
    cmsHPROFILE from = cmsCreate_sRGBProfile();
    cmsHPROFILE to = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    double expected[3];
    cmsDoTransform(transform, srgb, expected, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);

    plat::Ref<plat::Color> matched = storedColor(plat::Color::createDeviceRGB(srgb[0], srgb[1], srgb[2], 0.5));
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->colorSpace()->copyICCData(), icc);
    ASSERT_EQ(matched->numberOfComponents(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(matched->components()[size_t(i)], expected[i], 2e-3) << i;
    EXPECT_NE(expected[0], srgb[0]); // the profile does change the numbers
    EXPECT_EQ(matched->components()[3], 0.5);
    // Storing again changes nothing more.
    auto options = plat::make<KXAnimationOptions>();
    options->setTransparentColor(matched.get());
    extraDictionaryRepresentation(options.get());
    EXPECT_EQ(options->transparentColor(), matched.get());

    // A gray colour is not of the profile's family; an sRGB one is of no device space.
    auto gray = plat::Color::create(plat::ColorSpace::deviceGray(), std::vector<double> { 0.4, 1 });
    EXPECT_EQ(storedColor(gray).get(), gray.get());
    auto calibrated = plat::Color::create(plat::ColorSpace::sRGB(), std::vector<double> { 0.8, 0.3, 0.1, 1 });
    EXPECT_EQ(storedColor(calibrated).get(), calibrated.get());
}

TEST_F(AnimationOptionsDisplayProfile, WithoutAUsableProfileTheColourStaysAsItIs)
{
    auto color = plat::Color::createDeviceRGB(0.8, 0.3, 0.1, 1);
    // None on the root window.
    EXPECT_EQ(storedColor(color).get(), color.get());
    // Bytes Little CMS cannot read, and a profile header cut short: the screen answers sRGB.
    const std::vector<uint8_t> broken { 'n', 'o', 't', ' ', 'a', 'n', ' ', 'I', 'C', 'C' };
    setRootProfile(broken, plat::ColorSpace::sRGB());
    EXPECT_EQ(storedColor(color).get(), color.get());
    std::vector<uint8_t> cut = plat::ColorSpace::createWithName(plat::ColorSpaceName::AdobeRGB1998)->copyICCData();
    cut.resize(200);
    setRootProfile(cut, plat::ColorSpace::sRGB());
    EXPECT_EQ(storedColor(color).get(), color.get());
}
