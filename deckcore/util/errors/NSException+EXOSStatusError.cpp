/*
 * Packs an operating-system status into the user info of the exception it throws, and reads it
 * back through the same key.
 */
#include "deckcore/util/errors/NSException+EXOSStatusError.h"
#include "platform/runtime/Format.h"

void extraRaiseErrorNameFormatArguments(
    long status, const std::string& name, std::string_view format, std::span<const plat::Value> arguments)
{
    plat::Dictionary info;
    info.set(EXExceptionStatusErrorKey, plat::Value(static_cast<long long>(status)));
    throw plat::Exception(name, plat::format(format, arguments), std::move(info));
}

long extraStatusError(const plat::Exception& exception)
{
    const plat::Value* status = exception.userInfo().find(EXExceptionStatusErrorKey);
    // A missing entry and one that is not a number both read as 0, the same answer as a stored
    // status of 0.
    return status && status->isNumber() ? long(status->asInt()) : 0;
}
