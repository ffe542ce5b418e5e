/*
 * Packs and unpacks gzip bytes in memory for callers that want a whole result or nothing: a
 * failure found in either direction comes back as an empty optional. Packing is a single call
 * whose empty answer means failure, while unpacking sets up a fresh `KXGzipArchiver` each time and
 * checks both its result and its message. No state passes from one call to the next.
 */
#include "deckcore/storage/KXSimpleArchiver.h"

#include "deckcore/storage/KXGzipArchiver.h"
#include "platform/foundation/Bundle.h"

#include <cstdio>
#include <zlib.h>

QUOR_DEFINE_CLASS(KXSimpleArchiver, "KXSimpleArchiver")

KXSimpleArchiver::~KXSimpleArchiver() = default;

std::string KXSimpleArchiver::archivingMethod() const
{
    // Without a main bundle the lookup key itself is returned as the text.
    auto* bundle = plat::Bundle::mainBundle();
    return bundle ? bundle->localizedStringForKey("KXSimpleArchivingMethod") : "KXSimpleArchivingMethod";
}

std::string KXSimpleArchiver::description() const
{
    auto* bundle = plat::Bundle::mainBundle();
    return bundle ? bundle->localizedStringForKey("KXSimpleArchivingDescription") : "KXSimpleArchivingDescription";
}

std::optional<plat::Data> KXSimpleArchiver::compressData(const plat::Data& data)
{
    plat::Data packed = quorDataWithGzipPack(data);
    // A gzip member is never empty, so empty bytes are a failure, not a result.
    if (packed.empty()) return std::nullopt;
    return packed;
}

std::optional<plat::Data> KXSimpleArchiver::uncompressData(const plat::Data& data)
{
    auto archiver = plat::make<KXGzipArchiver>();
    archiver->setInputData(data);
    if (archiver->unpack() != 0) return std::nullopt;
    const std::string& message = archiver->errorString();
    // A result of 0 from `unpack` is not enough: a message may still be set, and only the warning
    // about trailing bytes lets the output through.
    if (!message.empty() && message != KXGzipArchiver::kTrailingGarbageWarning) return std::nullopt;
    const auto& output = archiver->outputData();
    return plat::Data(output.data(), output.size());
}

void KXSimpleArchiver::zerror(int code)
{
    switch (code) {
    case Z_ERRNO:
        // Z_ERRNO says only that a file operation failed, so each standard stream is asked for its
        // error flag; both lines or neither may print.
        if (std::ferror(stdin)) std::fputs("error reading stdin\n", stderr);
        if (std::ferror(stdout)) std::fputs("error writing stdout\n", stderr);
        break;
    case Z_STREAM_ERROR:
        std::fputs("invalid compression level\n", stderr);
        break;
    case Z_DATA_ERROR:
        std::fputs("invalid or incomplete deflate data\n", stderr);
        break;
    case Z_MEM_ERROR:
        std::fputs("out of memory\n", stderr);
        break;
    case Z_BUF_ERROR:
        std::fputs("there is not enough room in the output buffer\n", stderr);
        break;
    case Z_VERSION_ERROR:
        std::fputs("zlib version mismatch!\n", stderr);
        break;
    default:
        break;
    }
    // Codes without a case above, such as Z_OK, print only this line.
    std::fprintf(stderr, "zlib reports: %s\n", zError(code));
}
