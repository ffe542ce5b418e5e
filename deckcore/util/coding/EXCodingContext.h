// One property-list coding pass: its operation, a flag carried for the classes, and options.
#pragma once

#include "platform/runtime/Class.h"

#include <string>

// Operations (the values are the strings themselves).
inline constexpr const char* EXDefaultCodingOperation = ""; // storing to files
inline constexpr const char* KXCopyingCodingOperation = "KXCopyingCodingOperation";
inline constexpr const char* KXObjectStyleCodingOperation = "KXObjectStyleCodingOperation";
// Option keys (boolean numbers).
inline constexpr const char* KXCodingOptionSaveNodeUnitsLocally = "KXCodingOptionSaveNodeUnitsLocally";
inline constexpr const char* KXDisableClassSubstitutionCodingKey = "KXDisableClassSubstitutionCodingKey";

class EXCodingContext : public plat::Object {
    QUOR_OBJECT(EXCodingContext, plat::Object)
public:
    EXCodingContext() = default;
    EXCodingContext(std::string operation, bool shouldZeroMissingValuesOnLoading, plat::Dictionary options = {})
        : codingOperation_(std::move(operation))
        , shouldZeroMissingValuesOnLoading_(shouldZeroMissingValuesOnLoading)
        , options_(std::move(options))
    {
    }

    // The shared context of file storing: operation "", flag off, no options.
    static EXCodingContext* defaultCodingContext();
    static plat::Ref<EXCodingContext> codingContextWithOperation(
        std::string operation, bool shouldZeroMissingValuesOnLoading, plat::Dictionary options = {})
    {
        return plat::make<EXCodingContext>(std::move(operation), shouldZeroMissingValuesOnLoading, std::move(options));
    }

    const std::string& codingOperation() const { return codingOperation_; }
    bool shouldZeroMissingValuesOnLoading() const { return shouldZeroMissingValuesOnLoading_; }
    const plat::Dictionary& options() const { return options_; }
    bool boolOption(std::string_view key) const { return options_[key].asBool(); }

    std::string description() const override;

private:
    std::string codingOperation_ = EXDefaultCodingOperation;
    bool shouldZeroMissingValuesOnLoading_ = false;
    plat::Dictionary options_;
};

// Whether a pass copies an object's style (Paste Style): identity, contents and children stay out.
inline bool EXIsObjectStyleCoding(const EXCodingContext* context)
{
    return context && context->codingOperation() == KXObjectStyleCodingOperation;
}
