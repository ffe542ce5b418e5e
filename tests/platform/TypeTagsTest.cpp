// Type identifiers of pasteboard types, the file types they encode to, and the process's unique
// string that keeps process-local types to the process.
#include "platform/foundation/TypeTags.h"

#include "platform/foundation/ProcessUnique.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageFileTypes.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

TEST(TypeTags, PictureTypesHaveIdentifiersAndFileTypes)
{
    // An empty `identifier` means the type has none. An empty `fileType` beside an identifier
    // means the type is known but pictures are not encoded to it, as with PDF.
    struct Row {
        const char* type;
        std::optional<std::string> identifier;
        std::optional<plat::ImageFileType> fileType;
    };
    const Row rows[] = {
        { plat::PNGPasteboardType, "public.png", plat::ImageFileType::PNG },
        { "image/png", "public.png", plat::ImageFileType::PNG },
        { plat::PDFPasteboardType, "com.adobe.pdf", std::nullopt },
        { "application/pdf", "com.adobe.pdf", std::nullopt },
        { plat::TIFFPasteboardType, "public.tiff", plat::ImageFileType::TIFF },
        { "image/tiff", "public.tiff", plat::ImageFileType::TIFF },
        { "image/jpeg", "public.jpeg", plat::ImageFileType::JPEG },
        { plat::StringPasteboardType, std::nullopt, std::nullopt },
        { "public.png", std::nullopt, std::nullopt }, // an identifier is no pasteboard type
        { "IMAGE/PNG", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        std::optional<std::string> identifier = plat::typeIdentifierForPasteboardType(row.type);
        EXPECT_EQ(identifier, row.identifier);
        // Rows without an identifier have nothing to look up, so their file type column is not
        // checked.
        if (identifier) {
            EXPECT_EQ(plat::imageFileTypeForTypeIdentifier(*identifier), row.fileType);
        }
    }
    EXPECT_EQ(plat::imageFileTypeForTypeIdentifier("com.compuserve.gif"), std::nullopt) << "not encoded here";
}

// The expected form is 32 uppercase hexadecimal digits, a hyphen and the process id in decimal.
TEST(ProcessUnique, OneStringForTheProcessWithItsId)
{
    const std::string& unique = plat::processUniqueString();
    EXPECT_TRUE(std::regex_match(unique, std::regex("[0-9A-F]{32}-" + std::to_string(getpid())))) << unique;
    // Compares addresses, not text: each call must hand back the same string object, so a
    // reference to it stays good.
    EXPECT_EQ(&plat::processUniqueString(), &unique);
    std::string fromThread;
    // Joined before the comparison, so the thread's write to the local string is finished when it
    // is read.
    std::thread([&] { fromThread = plat::processUniqueString(); }).join();
    EXPECT_EQ(fromThread, unique);
}

TEST(DisplayProfile, WithoutADisplayItIsSRGB)
{
    plat::Data profile = plat::displayProfileData();
    // An ICC profile begins with a header of 128 bytes. The check is fatal because the substring
    // taken next needs those bytes to be there.
    ASSERT_GT(profile.size(), 128u);
    // Signatures in the header are four characters long, so the shorter name is padded with a
    // space.
    EXPECT_EQ(std::string(profile.view().substr(16, 4)), "RGB ") << "the header's data colour space";
    // Reading the bytes back as a colour space shows that they form a usable profile, not just a
    // plausible header.
    auto space = plat::ColorSpace::createWithICCData(profile.span());
    ASSERT_TRUE(space);
    EXPECT_EQ(space->model(), plat::ColorSpaceModel::RGB);
}

} // namespace
