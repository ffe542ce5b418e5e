#include "deckcore/util/coding/EXCodingContext.h"

#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(EXCodingContext, "EXCodingContext")

EXCodingContext* EXCodingContext::defaultCodingContext()
{
    // Made once, on first request from any thread, and kept for the life of the process.
    static EXCodingContext* shared = new EXCodingContext();
    return shared;
}

std::string EXCodingContext::description() const
{
    return plat::format("<%@: %p> operation \"%@\" zero missing %d options %@",
        { className(), this, codingOperation_, shouldZeroMissingValuesOnLoading_, plat::Value(options_) });
}
