/*
 * Carries an error value through a keyed archive and back. Archiving wraps the value in an object
 * that writes its fields; unarchiving admits the archived class name, lets initWithCoder check the
 * fields, and copies the value out of the wrapper.
 */
#include "deckcore/util/errors/KXArchivedError.h"

#include "platform/foundation/ArchivedClassNames.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

QUOR_DEFINE_CLASS(KXArchivedError, "KXArchivedError", [](plat::Class& c) {
    c.adopt(plat::Coding::protocol());
    // errorFromArchiveData admits this same name, so the two must change together.
    plat::setArchivedClassName(c, "NSError");
})

bool KXArchivedError::initWithCoder(plat::KeyedUnarchiver& coder)
{
    const plat::Value domain = coder.decodeValue("NSDomain");
    if (!domain.isString()) {
        coder.failWithError("an error without a domain");
        return false;
    }
    error_.domain = domain.asString();
    error_.code = coder.decodeInt64("NSCode");
    const plat::Value userInfo = coder.decodeValue("NSUserInfo");
    if (userInfo.isDictionary())
        error_.userInfo = userInfo.asDictionary();
    else if (!userInfo.isNull()) {
        coder.failWithError("an error whose user info is not a dictionary");
        return false;
    }
    // The result of decodeInt64 is not checked above, so the coder's own state decides.
    return !coder.failed();
}

void KXArchivedError::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeValue(plat::Value(error_.domain), "NSDomain");
    coder.encodeInt64(error_.code, "NSCode");
    // Empty user info is left out; initWithCoder then finds null and keeps the empty dictionary.
    if (!error_.userInfo.empty()) coder.encodeValue(plat::Value(error_.userInfo), "NSUserInfo");
}

std::optional<plat::Error> KXArchivedError::errorFromArchiveData(const plat::Data& data)
{
    const plat::Value root = plat::KeyedUnarchiver::unarchivedValue(data, { "NSError" });
    const auto* archived = root.isObject() ? plat::objectCast<KXArchivedError>(root.asObject()) : nullptr;
    if (!archived) return std::nullopt;
    return archived->error();
}

plat::Data KXArchivedError::archiveDataWithError(const plat::Error& error)
{
    auto archived = plat::make<KXArchivedError>(error);
    return plat::KeyedArchiver::archivedData(plat::Value(archived));
}
