// An error as keyed archives carry it: the platform's error class ("NSError" in the archive)
// with its domain, code and user info under "NSDomain", "NSCode" and "NSUserInfo". Outside
// programs send errors this way (the webcam database service's "ErrorData"); unarchive with
// `errorFromArchiveData`, which allows this class and the standard values only.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <optional>

class KXArchivedError : public plat::Object, public plat::Coding {
    QUOR_OBJECT(KXArchivedError, plat::Object)
public:
    KXArchivedError() = default;
    explicit KXArchivedError(plat::Error error)
        : error_(std::move(error))
    {
    }

    const plat::Error& error() const { return error_; }

    // A domain that is text; a code and user info that are missing read as 0 and empty.
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

    // The archive's root error, or nothing when the bytes are no keyed archive whose root is an
    // error.
    static std::optional<plat::Error> errorFromArchiveData(const plat::Data& data);
    // A keyed archive whose root is `error` (empty when the user info cannot be archived).
    static plat::Data archiveDataWithError(const plat::Error& error);

private:
    plat::Error error_;
};
