// Movies written for the exports: MPEG-4 files encoded at a frame size with the container's brand,
// QuickTime copies, cover pictures in the metadata, and the progress procedure that can cancel.
// The results are read back with our own reader and decoded with GStreamer.
#include "platform/media/MovieConversion.h"

#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXQuickTimeMovieHelper.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieInfo.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using plat::fourCharCode;
using testsupport::Bytes;
using testsupport::TemporaryFolder;

namespace {

// Finds the first track of a media type, or null when there is none. The pointer leads into the
// given info and holds only as long as that lives with its tracks unchanged.
const plat::MovieTrack* trackOfType(const plat::MovieInfo& info, const char (&type)[5])
{
    for (const plat::MovieTrack& track : info.tracks)
        if (track.mediaType == fourCharCode(type)) return &track;
    return nullptr;
}

// The first frame's pixels, BGRA rows without padding.
std::vector<uint8_t> firstFrame(const std::string& path)
{
    // An empty result means that the movie could not be opened or gave no frame. Tests that
    // compare two frames for equality can assert first that the original is not empty.
    plat::Ref<plat::MovieFrameGrabber> grabber = plat::MovieFrameGrabber::open(path);
    if (!grabber) return {};
    plat::Ref<plat::MovieFrame> frame = grabber->nextFrame();
    if (!frame) return {};
    std::vector<uint8_t> pixels;
    for (int y = 0; y < frame->height(); ++y) {
        // Rows are found by bytesPerRow, which may be larger than four bytes per pixel. Copying
        // only the visible part lets frames with different padding compare equal.
        const uint8_t* row = frame->bytes() + size_t(y) * frame->bytesPerRow();
        pixels.insert(pixels.end(), row, row + size_t(frame->width()) * 4);
    }
    return pixels;
}

// The sender given to the progress procedure: what it heard. From the `answerAfter`-th report
// on, the procedure answers `answer`.
class ReportsSender : public plat::Object {
    QUOR_OBJECT(ReportsSender, plat::Object)
public:
    // Runs parallel to the fractions: recordIn adds one entry to each for every report.
    std::vector<int16_t> messages;
    std::vector<double> fractions;
    // The status to answer with; 0 lets the conversion go on.
    int16_t answer = 0;
    size_t answerAfter = 0;
};

} // namespace

QUOR_DEFINE_CLASS(ReportsSender, "ConversionTestReportsSender")

namespace {

// The progress procedure of these tests. It stores the report first and compares the count
// afterwards, so with answerAfter 0 the very first report gets the answer, and with 1 the second
// does.
int16_t recordIn(KXMovie*, int16_t message, int16_t operation, double fraction, plat::Object* sender)
{
    auto* reports = plat::objectCast<ReportsSender>(sender);
    // A sender of another class is not recorded and does not stop the conversion.
    if (!reports) return 0;
    EXPECT_EQ(operation, KXMovieProgressOperationExport);
    reports->messages.push_back(message);
    reports->fractions.push_back(fraction);
    return reports->messages.size() > reports->answerAfter ? reports->answer : 0;
}

// Each test gets a fixture of its own and with it a fresh folder, so outputs with equal names in
// different tests do not meet.
class MovieConversion : public testing::Test {
protected:
    // Gives the path of a one-second movie with a picture and a sound track. Tests that change a
    // movie work on a copy of it in their own folder.
    static std::string source()
    {
        testsupport::MovieSpec spec;
        spec.seconds = 1;
        spec.tone = true;
        return testsupport::movie(spec);
    }
    // Only forms the name; nothing is created, so a test can check that a file is absent.
    std::string path(const std::string& name) const { return (folder_.path / name).string(); }

    TemporaryFolder folder_ { "quor-conversion" };
};

TEST_F(MovieConversion, EncodesMPEG4OfTheTypeAtTheFrameSize)
{
    struct Case {
        const char* type;
        plat::Size frameSize;
        // The size expected in the file: 161.9 by 121.5 is cut to 161 by 121 and then lowered to
        // 160 by 120.
        int width, height;
    };
    // The integral parts are taken, made even for H.264.
    const Case cases[] = {
        { "M4V ", { 320.7, 240.2 }, 320, 240 },
        { "M4VH", { 320.7, 240.2 }, 320, 240 },
        { "M4VP", { 161.9, 121.5 }, 160, 120 },
    };
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(source());
    ASSERT_TRUE(movie);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string out = path(std::string("out-") + c.type + ".m4v");
        // A new sender for each type, so the reports checked below belong to this conversion
        // alone.
        auto sender = plat::make<ReportsSender>();
        // The case keeps its type as a plain pointer, while fourCharCode takes an array of five
        // characters. The cast restores that array type, so each type must be a literal of exactly
        // four characters.
        ASSERT_EQ(KXQuickTimeMovieHelper::convertMovie(movie.get(), c.frameSize,
                      fourCharCode(*reinterpret_cast<const char(*)[5]>(c.type)), out, recordIn, sender.get()),
            0);
        plat::Error error;
        std::optional<plat::MovieInfo> info = plat::MovieInfo::read(out, &error);
        ASSERT_TRUE(info) << error.description();
        // All three types become the major brand just as they were asked for.
        EXPECT_EQ(plat::fourCharCodeString(info->majorBrand), c.type);
        const plat::MovieTrack* video = trackOfType(*info, "vide");
        const plat::MovieTrack* sound = trackOfType(*info, "soun");
        // Both pointers are followed below, so a missing track has to end the test here.
        ASSERT_TRUE(video && sound);
        ASSERT_EQ(video->sampleDescriptions.size(), 1u);
        EXPECT_EQ(plat::fourCharCodeString(video->sampleDescriptions[0].dataFormat), "avc1");
        EXPECT_EQ(video->sampleDescriptions[0].width, c.width);
        EXPECT_EQ(video->sampleDescriptions[0].height, c.height);
        EXPECT_EQ(plat::fourCharCodeString(sound->sampleDescriptions.at(0).dataFormat), "mp4a");
        EXPECT_EQ(sound->sampleDescriptions.at(0).sampleRate, 44100);
        // Sound is encoded in packets of 1024 samples, about 23 ms at 44100 Hz. A second is no
        // whole number of them, hence the tolerance.
        EXPECT_NEAR(info->durationSeconds(), 1.0, 0.1);
        plat::Ref<KXMovie> converted = KXMovie::movieWithURL(out);
        ASSERT_TRUE(converted);
        EXPECT_TRUE(converted->isCompatibleWithIPad());
        // Decoding proves that the file holds real pictures: 320 by 240 needs 307200 bytes, and a
        // failed decode would give none.
        EXPECT_EQ(firstFrame(out).size(), size_t(c.width) * size_t(c.height) * 4);

        // Opened first, closed last, the fractions growing in between.
        const ReportsSender& reports = *sender;
        // With two reports or more, the first and the last are different ones.
        ASSERT_GE(reports.messages.size(), 2u);
        EXPECT_EQ(reports.messages.front(), KXMovieProgressOpen);
        EXPECT_EQ(reports.messages.back(), KXMovieProgressClose);
        EXPECT_TRUE(std::is_sorted(reports.fractions.begin(), reports.fractions.end()));
    }
}

// Answers the progress procedure with a status at a chosen report and checks both what
// convertMovie returns and that no partial file stays behind.
TEST_F(MovieConversion, ProgressProcedureStopsTheConversion)
{
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(source());
    ASSERT_TRUE(movie);
    struct Case {
        int16_t answer;
        size_t after; // reports before the answer: 0 stops at the opening, 1 at the first update
        int32_t result;
    };
    // A cancel is no failure; another status is answered as it came.
    for (const Case& c : { Case { -128, 0, 0 }, Case { -128, 1, 0 }, Case { -5, 1, -5 } }) {
        SCOPED_TRACE(testing::Message() << c.answer << " after " << c.after);
        // The runs share one name, so a file left by one of them would be noticed at once.
        const std::string out = path("stopped.m4v");
        auto sender = plat::make<ReportsSender>();
        sender->answer = c.answer;
        sender->answerAfter = c.after;
        EXPECT_EQ(KXQuickTimeMovieHelper::convertMovie(
                      movie.get(), { 320, 240 }, fourCharCode("M4VH"), out, recordIn, sender.get()),
            c.result);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The calls on a sound movie differ in one argument each and share one output path, so a single
// check at the end of each group covers them. The later part calls the conversion directly, with
// paths instead of a movie.
TEST_F(MovieConversion, OtherTypesAndBadArgumentsWriteNothing)
{
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(source());
    ASSERT_TRUE(movie);
    const std::string out = path("nothing");
    // A type that is not supported is no error: the call answers 0 and does nothing.
    EXPECT_EQ(
        KXQuickTimeMovieHelper::convertMovie(movie.get(), { 320, 240 }, fourCharCode("AVI "), out, nullptr, nullptr),
        0);
    // The width of 1.5 is cut to 1, and no even width above 0 is left.
    EXPECT_EQ(
        KXQuickTimeMovieHelper::convertMovie(movie.get(), { 1.5, 240 }, fourCharCode("M4V "), out, nullptr, nullptr),
        plat::kMovieStatusBadParameter);
    EXPECT_EQ(KXQuickTimeMovieHelper::convertMovie(nullptr, { 320, 240 }, fourCharCode("M4V "), out, nullptr, nullptr),
        KXInvalidMovieStatus);
    EXPECT_FALSE(std::filesystem::exists(out));

    plat::Error error;
    EXPECT_EQ(
        plat::MovieConversion::convertToMPEG4(path("missing.mov"), 320, 240, fourCharCode("M4V "), out, {}, &error),
        plat::kMovieStatusFileNotFound);
    // The error carries the same code as the returned status. The calls below leave the error out,
    // which is allowed.
    EXPECT_EQ(error.code, plat::kMovieStatusFileNotFound);
    // A file that holds no movie fails and leaves nothing behind.
    testsupport::writeFileBytes(path("text.mov"), Bytes { 'h', 'e', 'l', 'l', 'o' });
    EXPECT_NE(plat::MovieConversion::convertToMPEG4(path("text.mov"), 320, 240, fourCharCode("M4V "), out), 0);
    EXPECT_NE(plat::MovieConversion::copyToQuickTime(path("text.mov"), out), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Turns an H.264 movie into a QuickTime file and compares tracks, formats and sample counts before
// and after. Equal pixels in the first frame show that the picture was not encoded again.
TEST_F(MovieConversion, QuickTimeCopyKeepsTheStreams)
{
    testsupport::MovieSpec spec;
    spec.codec = testsupport::MovieCodec::H264;
    spec.tone = true;
    const std::string mp4 = testsupport::movie(spec);
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(mp4);
    ASSERT_TRUE(movie);
    const std::string out = path("copy.mov");
    // A copy is not scaled, so the empty frame size is accepted here. The progress procedure and
    // its sender may be null.
    ASSERT_EQ(
        KXQuickTimeMovieHelper::convertMovie(movie.get(), { 0, 0 }, fourCharCode("MOV "), out, nullptr, nullptr), 0);
    std::optional<plat::MovieInfo> before = plat::MovieInfo::read(mp4);
    std::optional<plat::MovieInfo> after = plat::MovieInfo::read(out);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(plat::fourCharCodeString(after->majorBrand), "qt  ");
    ASSERT_EQ(after->tracks.size(), before->tracks.size());
    for (size_t i = 0; i < after->tracks.size(); ++i) {
        EXPECT_EQ(after->tracks[i].mediaType, before->tracks[i].mediaType);
        EXPECT_EQ(after->tracks[i].sampleDescriptions.at(0).dataFormat,
            before->tracks[i].sampleDescriptions.at(0).dataFormat);
        EXPECT_EQ(after->tracks[i].sampleCount, before->tracks[i].sampleCount);
    }
    const std::vector<uint8_t> original = firstFrame(mp4);
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(firstFrame(out), original);
}

// The media file exists on disk in all cases, but flattening may read it only when the map names
// it. Otherwise the reference counts as not found and no output is left.
TEST_F(MovieConversion, FlatteningReadsTheGivenFilesOnly)
{
    const std::string media = source();
    const Bytes bytes = testsupport::readFileBytes(media);
    using testsupport::DataReferenceDescription;
    struct Case {
        const char* name;
        DataReferenceDescription reference;
        bool given; // the recorded path is given its file
        int32_t status;
    };
    const Case cases[] = {
        { "alias given", DataReferenceDescription::alias(testsupport::aliasTo(media)), true, 0 },
        { "alias not given", DataReferenceDescription::alias(testsupport::aliasTo(media)), false,
            plat::kMovieStatusFileNotFound },
        { "address", DataReferenceDescription::url("file://" + media), true, plat::kMovieStatusFileNotFound },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reference = path("reference.mov");
        ASSERT_TRUE(testsupport::writeFileBytes(reference, testsupport::referenceMovie(bytes, { c.reference })));
        std::map<std::string, std::string> files;
        if (c.given) files[media] = media;
        const std::string out = path("flat.mov");
        plat::Error error;
        EXPECT_EQ(plat::MovieConversion::flattenReferenceMovie(reference, files, out, &error), c.status)
            << error.description();
        EXPECT_EQ(std::filesystem::exists(out), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(firstFrame(out), firstFrame(media));
            // The output must be gone before the next case, which expects that no file exists.
            std::filesystem::remove(out);
        }
    }
}

// MARK: Cover pictures

// The payload of the first atom of `type` found under `path` (types separated by '/'; a
// 'meta' whose first four bytes are zero is a full box).
std::optional<Bytes> atomAt(std::span<const uint8_t> level, std::string_view path)
{
    // Without a slash the position is npos, and the substring is then the whole path.
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    size_t at = 0;
    // The position never passes the end, because a size is checked against the remaining bytes
    // before it is added. The subtraction therefore cannot wrap around.
    while (level.size() - at >= 8) {
        const uint32_t size
            = uint32_t(level[at]) << 24 | uint32_t(level[at + 1]) << 16 | uint32_t(level[at + 2]) << 8 | level[at + 3];
        // Sizes below a header, among them the special values 0 and 1, end the search as not
        // found. This also keeps the loop from standing still on a size of 0.
        if (size < 8 || size > level.size() - at) break;
        const std::string_view type(reinterpret_cast<const char*>(level.data()) + at + 4, 4);
        std::span<const uint8_t> payload = level.subspan(at + 8, size - 8);
        // The first atom of the type decides: if the rest of the path is missing inside it, later
        // atoms of the same type are not tried.
        if (type == first) {
            if (slash == std::string_view::npos) return Bytes(payload.begin(), payload.end());
            // Four zero bytes cannot begin a child atom, whose size would be at least 8, so they
            // must be the version and flags of a full box.
            if (type == "meta" && payload.size() >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 0
                && payload[3] == 0)
                payload = payload.subspan(4);
            return atomAt(payload, path.substr(slash + 1));
        }
        at += size;
    }
    return std::nullopt;
}

plat::Ref<plat::PlatformImage> redSquare()
{
    auto bitmap = plat::BitmapImageRep::create(4, 4, 8, 4, true, false, plat::DeviceRGBColorSpace);
    // Sixteen pixels of four bytes each; red and alpha are set, which makes the square opaque.
    for (int i = 0; i < 16; ++i) {
        bitmap->bitmapData()[i * 4] = 255;
        bitmap->bitmapData()[i * 4 + 3] = 255;
    }
    auto image = plat::PlatformImage::create({ 4, 4 });
    image->addRepresentation(bitmap);
    return image;
}

bool holdsPNG(const Bytes& data)
{
    // type 14, locale 0, then the PNG signature
    static const uint8_t head[] = { 0, 0, 0, 14, 0, 0, 0, 0, 0x89, 'P', 'N', 'G' };
    // Longer than the twelve bytes compared, so a bare signature without any picture data does not
    // pass.
    return data.size() > sizeof head && std::memcmp(data.data(), head, sizeof head) == 0;
}

// Adds a cover to a copy of the movie, then walks the written file atom by atom. 'MOV ' keeps the
// picture in the item list under 'udta', 'M4VH' in a 'meta' directly under the movie header, where
// a table of keys names the items.
TEST_F(MovieConversion, CoverPictureGoesIntoTheMetadataOfTheType)
{
    const std::string original = source();
    const std::vector<uint8_t> frame = firstFrame(original);
    ASSERT_FALSE(frame.empty());
    struct Case {
        const char* type;
        bool trailingAtom; // the movie header is not the file's last atom
    };
    for (const Case& c : { Case { "MOV ", false }, Case { "M4VH", true } }) {
        SCOPED_TRACE(c.type);
        const std::string copy = path("cover.mov");
        Bytes bytes = testsupport::readFileBytes(original);
        // A complete empty atom of eight bytes, so that the movie header is no longer the last
        // one.
        if (c.trailingAtom) bytes.insert(bytes.end(), { 0, 0, 0, 8, 'f', 'r', 'e', 'e' });
        ASSERT_TRUE(testsupport::writeFileBytes(copy, bytes));
        plat::Ref<KXMovie> movie = KXMovie::movieWithURL(copy);
        ASSERT_TRUE(movie);
        const uint32_t type = fourCharCode(*reinterpret_cast<const char(*)[5]>(c.type));
        ASSERT_EQ(KXQuickTimeMovieHelper::addArtworkImage(redSquare().get(), movie.get(), type), 0);

        const Bytes written = testsupport::readFileBytes(copy);
        // The movie header moved to the end; the media did not move.
        std::optional<Bytes> moov;
        size_t at = 0, lastStart = 0;
        std::string lastType;
        while (written.size() - at >= 8) {
            const uint32_t size = uint32_t(written[at]) << 24 | uint32_t(written[at + 1]) << 16
                | uint32_t(written[at + 2]) << 8 | written[at + 3];
            // A smaller size would stop the walk from advancing past the atom's header.
            ASSERT_GE(size, 8u);
            lastStart = at;
            lastType.assign(reinterpret_cast<const char*>(written.data()) + at + 4, 4);
            at += size;
        }
        // The atoms must fill the file exactly, with no bytes left over or missing.
        EXPECT_EQ(at, written.size());
        EXPECT_EQ(lastType, "moov");
        moov = atomAt(std::span(written).subspan(lastStart), "moov");
        ASSERT_TRUE(moov);
        if (std::string(c.type) == "MOV ") {
            std::optional<Bytes> data = atomAt(*moov, "udta/meta/ilst/covr/data");
            ASSERT_TRUE(data);
            EXPECT_TRUE(holdsPNG(*data));
            std::optional<Bytes> handler = atomAt(*moov, "udta/meta/hdlr");
            // The handler type lies behind four bytes of version and flags and four more, so 12
            // bytes are needed to read it.
            ASSERT_TRUE(handler && handler->size() >= 12);
            EXPECT_EQ(std::string(handler->begin() + 8, handler->begin() + 12), "mdir");
        } else {
            std::optional<Bytes> keys = atomAt(*moov, "meta/keys");
            ASSERT_TRUE(keys);
            const std::string text(keys->begin(), keys->end());
            // The key's namespace 'mdta' stands directly before its name, so both are searched as
            // one text.
            EXPECT_NE(text.find("mdta"
                                "com.apple.quicktime.artwork"),
                std::string::npos);
            // The count follows four bytes of version and flags, highest byte first, so byte 7 is
            // its lowest.
            EXPECT_EQ((*keys)[7], 1); // one key
            // Items are named by the number of their key, counted from 1, in place of a readable
            // type. The length 4 is given because a string made from the literal alone would end
            // at its first zero byte.
            std::optional<Bytes> data = atomAt(*moov, std::string("meta/ilst/") + std::string("\0\0\0\1", 4) + "/data");
            ASSERT_TRUE(data);
            EXPECT_TRUE(holdsPNG(*data));
        }
        std::optional<plat::MovieInfo> info = plat::MovieInfo::read(copy);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->tracks.size(), 2u);
        // The same first frame shows that the sample offsets in the moved header still lead to the
        // media.
        EXPECT_EQ(firstFrame(copy), frame);
    }
}

TEST_F(MovieConversion, ImageWithoutPNGDataLeavesTheMovieAlone)
{
    const std::string copy = path("plain.mov");
    const Bytes bytes = testsupport::readFileBytes(source());
    ASSERT_TRUE(testsupport::writeFileBytes(copy, bytes));
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(copy);
    ASSERT_TRUE(movie);
    // An image without any representation has no PNG data to store. The call still answers 0, and
    // the file must stay the same byte for byte.
    auto empty = plat::PlatformImage::create({ 4, 4 });
    EXPECT_EQ(KXQuickTimeMovieHelper::addArtworkImage(empty.get(), movie.get(), fourCharCode("MOV ")), 0);
    EXPECT_EQ(testsupport::readFileBytes(copy), bytes);
}

} // namespace
