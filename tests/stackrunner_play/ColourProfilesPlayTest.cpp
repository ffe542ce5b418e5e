// Pictures whose files carry a wide-gamut colour profile (a PNG with it in its iCCP chunk, a JPEG
// with it in APP2 markers), put on a card as picture objects, saved in a stack and played in the
// built program: the window shows each picture's colours as Little CMS converts them from the
// profile into sRGB, within 3 per channel, not the file's values as they are.
#include "PlayTestSupport.h"
#include "tests/support/ProfiledPictures.h"

namespace {

using namespace playtest;

constexpr int kProfileTolerance = 3;
constexpr int kPictureWidth = 160, kPictureHeight = 120;

Pixels pixelsOf(const quortest::RawPixels& raw)
{
    Pixels out;
    out.width = raw.width;
    out.height = raw.height;
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < raw.width; ++x) {
            const uint8_t* p = raw.at(x, y);
            out.rgb.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    return out;
}

class ColourProfilesPlay : public PlayFixture { };

TEST_F(ColourProfilesPlay, PicturesWithAWideGamutProfileShowTheirColoursThroughIt)
{
    const std::vector<uint8_t> profile = quortest::wideGamutProfile();
    ASSERT_FALSE(profile.empty());
    struct Picture {
        const char* file;
        const char* format;
    };
    const Picture pictures[] = { { "Wide.png", "png" }, { "Wide.jpg", "jpeg" } };
    const fs::path stack = folder.path / "Pictures.stack";
    std::vector<std::string> tool { QUOR_MAKE_DEMO_STACK, "--pictures", stack.string() };
    std::vector<Pixels> expected;
    for (const Picture& picture : pictures) {
        const plat::Data file = quortest::encodeWithProfile(
            quortest::colourPatches(kPictureWidth, kPictureHeight, false), picture.format, profile);
        ASSERT_FALSE(file.empty()) << picture.file;
        std::ofstream(folder.path / picture.file, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes()), std::streamsize(file.size()));
        const quortest::RawPixels values = quortest::decodedValues(file);
        const quortest::RawPixels converted = quortest::littleCMSToSRGB(values, profile);
        // Otherwise a picture shown with its values as they are would pass.
        ASSERT_GT(quortest::largestChannelDifference(values, converted), 30) << picture.file;
        expected.push_back(pixelsOf(converted));
        tool.push_back((folder.path / picture.file).string());
    }
    Child maker;
    ASSERT_TRUE(maker.start(tool, {}, folder.path / "make_demo_stack.txt"));
    ASSERT_EQ(maker.waitExit(120), std::optional<int>(0)) << readFile(folder.path / "make_demo_stack.txt");

    Child program;
    ASSERT_TRUE(startProgram(program, { stack.string() }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    const CardArea area = cardAreaOf(window);
    int x = int(demostack::kPictureMargin);
    const int y = int(demostack::kPictureMargin);
    for (size_t i = 0; i < expected.size(); ++i) {
        int difference = 256;
        quortest::runUntil(
            [&] {
                difference = quortest::largestDifference(
                    grab(window, area.x + x, area.y + y, kPictureWidth, kPictureHeight), expected[i]);
                return difference <= kProfileTolerance;
            },
            15);
        EXPECT_LE(difference, kProfileTolerance) << pictures[i].file;
        x += kPictureWidth + int(demostack::kPictureMargin);
    }

    closeWindow(window);
    EXPECT_EQ(program.waitExit(kEndSeconds), std::optional<int>(0)) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

} // namespace
