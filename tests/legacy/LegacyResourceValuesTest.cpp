// The values the recreation works out from resource bodies and button headers on their own:
// sounds written as WAVE files, cursors from their bodies, link transition timing, automatic
// action delays and the fitting of a style run's font.
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/model/KXCursor.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/legacy/LegacyFonts.h"
#include "tests/support/LegacyStackWriter.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace testsupport::legacy;

namespace {

plat::Data legacyResourceValuesDataOf(const Bytes& bytes) { return plat::Data(bytes.data(), bytes.size()); }

// Assembles the value byte by byte, lowest byte first, so the result doesn't depend on the host's
// byte order or on alignment. Nothing checks the bounds: the caller must know that at + 4 bytes
// exist.
uint32_t le32At(const plat::Data& data, size_t at)
{
    const uint8_t* p = data.bytes() + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16At(const plat::Data& data, size_t at) { return uint16_t(data.bytes()[at] | data.bytes()[at + 1] << 8); }

// The size is the edge length in pixels, widened to size_t before multiplying so the product isn't
// limited to the small type. An edge of 2 gives 4 opaque pixels, 16 bytes.
Bytes bgra(uint8_t size, uint8_t blue, uint8_t green, uint8_t red)
{
    Bytes pixels;
    for (size_t i = 0; i < size_t(size) * size; ++i) pixels.insert(pixels.end(), { blue, green, red, 0xFF });
    return pixels;
}

} // namespace

TEST(LegacyResourceValues, SoundsAsWaveFiles)
{
    // The first fields are the arguments of the call, the last four what the written file must
    // hold. fileSize is the 44 bytes of header plus the sample bytes.
    struct Case {
        const char* name;
        size_t samples;
        int64_t modInit, channels;
        uint32_t rate16_16;
        int64_t sampleSize;
        size_t fileSize;
        uint16_t channelsWritten;
        uint32_t rateWritten;
        uint16_t blockAlign;
    };
    // Rates are 16.16 fixed point: (11025 << 16) | 0x8000 means 11025.5 and is written as 11025.
    // The block alignment is the written channels times the bytes per sample, so 16-bit stereo
    // gives 2 * 2 = 4, while three 16-bit channels written as one give 2. Where the samples can't
    // be used, 44 + 2 silent bytes make 46.
    const Case cases[] = {
        { "8-bit mono", 1000, 0, 1, 22050u << 16, 8, 1044, 1, 22050, 1 },
        { "fractional rate keeps its whole part", 10, 0, 1, (11025u << 16) | 0x8000, 8, 54, 1, 11025, 1 },
        { "three channels are written as one", 12, 0, 3, 8000u << 16, 16, 56, 1, 8000, 2 },
        { "16-bit stereo", 16, 0, 2, 44100u << 16, 16, 60, 2, 44100, 4 },
        { "rate 0 is 44100", 4, 0, 1, 0, 8, 48, 1, 44100, 1 },
        { "compressed: two silent bytes", 500, 0x0300, 1, 22050u << 16, 8, 46, 1, 22050, 1 },
        { "no samples: two silent bytes", 0, 0, 1, 22050u << 16, 8, 46, 1, 22050, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::Data wave = KXOldFormatDocument::waveDataForSound(
            legacyResourceValuesDataOf(Bytes(c.samples, 0x80)), c.modInit, c.channels, c.rate16_16, c.sampleSize);
        // Must stay an ASSERT: the header reads below go up to offset 43 unchecked, and a matching
        // size, at least 46 here, keeps them inside the data.
        ASSERT_EQ(wave.size(), c.fileSize);
        EXPECT_EQ(std::memcmp(wave.bytes(), "RIFF", 4), 0);
        // A RIFF length leaves out its own 8-byte chunk header, so a file of 1044 bytes states
        // 1036.
        EXPECT_EQ(le32At(wave, 4), c.fileSize - 8);
        EXPECT_EQ(std::memcmp(wave.bytes() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32At(wave, 16), 16u);
        // Format tag 1 is plain PCM.
        EXPECT_EQ(le16At(wave, 20), 1u);
        EXPECT_EQ(le16At(wave, 22), c.channelsWritten);
        EXPECT_EQ(le32At(wave, 24), c.rateWritten);
        // Bytes per second: 44100 frames of 4 bytes give 176400 for the stereo case.
        EXPECT_EQ(le32At(wave, 28), c.rateWritten * c.blockAlign);
        EXPECT_EQ(le16At(wave, 32), c.blockAlign);
        EXPECT_EQ(le16At(wave, 34), uint16_t(c.sampleSize));
        EXPECT_EQ(std::memcmp(wave.bytes() + 36, "data", 4), 0);
        EXPECT_EQ(le32At(wave, 40), c.fileSize - 44);
    }
    // The samples come over unchanged.
    const Bytes samples { 1, 2, 3, 250 };
    const plat::Data wave
        = KXOldFormatDocument::waveDataForSound(legacyResourceValuesDataOf(samples), 0, 1, 8000u << 16, 8);
    EXPECT_EQ(Bytes(wave.bytes() + 44, wave.bytes() + wave.size()), samples);
}

TEST(LegacyResourceValues, CursorBodies)
{
    auto pictures = plat::make<plat::KXOldFormatGraphicsImport>();
    // The two icons differ in size as well as colour, so an image's size alone tells which frame a
    // cursor shows.
    const Bytes red = windowsIcon(2, bgra(2, 0, 0, 0xFF)), blue = windowsIcon(4, bgra(4, 0xFF, 0, 0));

    plat::Ref<KXCursor> one
        = KXOldFormatDocument::cursorForBlobBody(legacyResourceValuesDataOf(cursor(3, 5, red)), *pictures);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->hotSpot(), plat::Point(3, 5));
    ASSERT_TRUE(one->image());
    EXPECT_EQ(one->image()->size(), plat::Size(2, 2));

    // Frames go in at their positions: the second frame placed first shows first.
    plat::Ref<KXCursor> animated = KXOldFormatDocument::cursorForBlobBody(
        legacyResourceValuesDataOf(animatedCursor(1, 2, { { 6, 0, red }, { 12, 0, blue } })), *pictures);
    ASSERT_TRUE(animated);
    ASSERT_TRUE(animated->image());
    // 4 by 4 is the blue icon. Both frames ask for position 0, so blue, coming second, pushed red
    // back.
    EXPECT_EQ(animated->image()->size(), plat::Size(4, 4));
    EXPECT_EQ(animated->hotSpot(), plat::Point(1, 2));

    Bytes truncated = animatedCursor(0, 0, { { 6, 0, red }, { 6, 1, blue } });
    truncated.resize(truncated.size() - 10);
    Bytes hugeCount = animatedCursor(0, 0, { { 6, 0, red } });
    // Raises only the stated frame count; the single frame itself stays intact.
    hugeCount[32] = 0x7F;
    Bytes farPosition = animatedCursor(0, 0, { { 6, 9, red } });
    struct Case {
        const char* name;
        Bytes body;
        bool cursor;
    };
    // A false entry expects a null cursor, a true one a cursor built from whatever frames could be
    // used.
    const Case cases[] = {
        { "27 bytes", Bytes(27, 0), false },
        { "kind 1 with an image that cannot be read", cursor(0, 0, Bytes(red.begin(), red.begin() + 12)), false },
        { "kind 3",
            [] {
                // Starts from a well-formed single-image body, so the changed kind is the only
                // reason left for refusing it.
                Bytes b = cursor(0, 0, windowsIcon(2, bgra(2, 1, 2, 3)));
                b[1] = 3;
                return b;
            }(),
            false },
        { "kind 2 shorter than its tables", Bytes { 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, false },
        // The second frame runs past the body: only the first is taken.
        { "a frame past the body", truncated, true },
        { "a frame count the body cannot hold", hugeCount, false },
        // A position past the frames placed puts the frame after them.
        { "a position past the frames placed", farPosition, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            bool(KXOldFormatDocument::cursorForBlobBody(legacyResourceValuesDataOf(c.body), *pictures)), c.cursor);
    }
}

TEST(LegacyResourceValues, LinkTransitionTiming)
{
    // The speeds of successive links: the durations, whether each is listed for the later
    // correction, and the speed recorded for the link.
    struct Step {
        int64_t speed;
        double duration;
        bool listed;
        std::optional<double> recorded;
    };
    // The order matters, because speed 32 changes how later speeds are timed: 8 gives 1.25 before
    // it and 0.5 after, 16 gives 2.0 and then 1.25. The recorded speeds stay 1.25 and 2.0
    // throughout, and 8 and 16 are listed only before the 32.
    const std::vector<Step> macThenWindows {
        { 0, 0.5, false, 0.5 },
        { 8, 1.25, true, 1.25 },
        { 16, 2.0, true, 2.0 },
        { 32, 2.0, false, 3.0 },
        { 8, 0.5, false, 1.25 },
        { 16, 1.25, false, 2.0 },
        { 5, 0, false, std::nullopt },
    };
    // One document serves all steps, since it carries what earlier speeds revealed; a fresh one
    // per step would lose the change after 32.
    KXOldFormatDocument document;
    for (const Step& step : macThenWindows) {
        SCOPED_TRACE(step.speed);
        bool listed = true;
        // No step expects -1, so a call that leaves this output unwritten fails. An unknown speed
        // such as 5 has to clear it to nullopt.
        std::optional<double> recorded = -1.0;
        EXPECT_DOUBLE_EQ(document.linkTransitionDuration(step.speed, &listed, &recorded), step.duration);
        EXPECT_EQ(listed, step.listed);
        EXPECT_EQ(recorded, step.recorded);
    }
    EXPECT_TRUE(document.isImportedFromWindows());
}

TEST(LegacyResourceValues, AutomaticActionDelays)
{
    // Up to 4095 the value is the delay itself. In the two larger values the low twelve bits count
    // tenths: 4196 leaves 100, giving 10.0, and 0xFFFF leaves 4095, giving 409.5.
    EXPECT_DOUBLE_EQ(KXOldFormatDocument::automaticActionDelay(300), 300.0);
    EXPECT_DOUBLE_EQ(KXOldFormatDocument::automaticActionDelay(4095), 4095.0);
    EXPECT_DOUBLE_EQ(KXOldFormatDocument::automaticActionDelay(4196), 10.0);
    EXPECT_DOUBLE_EQ(KXOldFormatDocument::automaticActionDelay(0xFFFF), 409.5);
}

TEST(LegacyResourceValues, RunFontsFitTheirAscent)
{
    // The font warning stays with the document, so the check that it is unset has to come before
    // the missing family is requested.
    KXOldFormatDocument document;
    // A run's ascent picks the size whose ascender comes nearest it from below.
    plat::Ref<plat::Font> fitted = document.fittedFontForRun("DejaVu Sans", 12, 20);
    ASSERT_TRUE(fitted);
    EXPECT_LE(fitted->ascent(), 20.0);
    plat::Ref<plat::Font> larger = plat::legacyFontWithFamily("DejaVu Sans", fitted->size() + 1);
    ASSERT_TRUE(larger);
    // Together with the check above, this brackets the fit: the chosen size stays within an ascent
    // of 20 and one point more exceeds it. The line height of 12 doesn't cap the result.
    EXPECT_GT(larger->ascent(), 20.0);
    EXPECT_FALSE(document.isFontWarning());
    // Without a positive ascent the size stays the line height (it once shrank to 1 point).
    for (double ascent : { 0.0, -3.0 }) {
        plat::Ref<plat::Font> kept = document.fittedFontForRun("DejaVu Sans", 18, ascent);
        ASSERT_TRUE(kept);
        EXPECT_DOUBLE_EQ(kept->size(), 18);
    }
    // A family this machine lacks falls back to Arial and warns.
    plat::Ref<plat::Font> fallback = document.fittedFontForRun("Charcoal", 14, 0);
    ASSERT_TRUE(fallback);
    // Compares with the name the lookup gives for Arial, not with the literal, so the test follows
    // whatever family that resolves to on this machine.
    EXPECT_EQ(fallback->familyName(), plat::legacyAvailableFontFamily("Arial"));
    EXPECT_TRUE(document.isFontWarning());
}
