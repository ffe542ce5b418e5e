// One central-directory record gathered while an archive is written: the record and the
// entry's name bytes, put out together after the last entry.
#pragma once

#include "deckcore/storage/KXZipRecords.h"
#include "platform/runtime/Class.h"

#include <string>

class KXFileHeader : public plat::Object {
    QUOR_OBJECT(KXFileHeader, plat::Object)
public:
    KXFileHeader() = default;
    KXFileHeader(const SFileHeader& header, std::string fileNameData)
        : fileHeader_(header)
        , fileNameData_(std::move(fileNameData))
    {
    }
    const SFileHeader& fileHeader() const { return fileHeader_; }
    const std::string& fileNameData() const { return fileNameData_; }

private:
    SFileHeader fileHeader_;
    std::string fileNameData_;
};
