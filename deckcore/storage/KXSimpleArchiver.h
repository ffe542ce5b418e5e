// Gzip as a compression method of `KXDataArchiver`: packs to one gzip member at level 9 and
// unpacks gzip members or a compress stream (`KXGzipArchiver`).
//
// Unpacking answers nothing unless the whole input was understood: a cut member, a wrong
// checksum or any other problem gzip would report makes the bytes unusable, however many came
// out before it. Only bytes after the last member that start no member are let pass (gzip
// itself only warns about them).
#pragma once

#include "deckcore/storage/KXDataArchiver.h"

class KXSimpleArchiver : public KXArchivingMethod {
    QUOR_OBJECT(KXSimpleArchiver, KXArchivingMethod)
public:
    static constexpr const char* kMethodKey = "KXSimpleArchivingMethod";

    KXSimpleArchiver() = default;

    std::string methodKey() const override { return kMethodKey; }
    // The main bundle's texts for "KXSimpleArchivingMethod" and "KXSimpleArchivingDescription".
    std::string archivingMethod() const override;
    std::string description() const override;
    std::optional<plat::Data> compressData(const plat::Data& data) override;
    std::optional<plat::Data> uncompressData(const plat::Data& data) override;

    // Logs zlib's result code `code` on standard error, with zlib's text for it.
    static void zerror(int code);

protected:
    ~KXSimpleArchiver() override;
};
