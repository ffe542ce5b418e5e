/*
 * Builds the records that describe script messages and turns their numeric level into an alert
 * style, a localized text and a maximum over a list. The factories build on one another and
 * overwrite only what they are given, leaving the header's defaults elsewhere. Levels are not
 * checked when set, so alertStyleForErrorLevel and levelString each handle numbers above 4.
 */
#include "deckcore/scripting/KXScriptErrorInfo.h"

#include "deckcore/util/interface/KXAlert.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/Format.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXScriptErrorInfo, "KXScriptErrorInfo")

plat::Ref<KXScriptErrorInfo> KXScriptErrorInfo::errorInfo() { return plat::adopt(new KXScriptErrorInfo()); }

plat::Ref<KXScriptErrorInfo> KXScriptErrorInfo::errorInfoWithMessage(const std::string& message)
{
    auto info = errorInfo();
    info->setMessage(message);
    return info;
}

plat::Ref<KXScriptErrorInfo> KXScriptErrorInfo::errorInfoWithMessageAndRange(
    const std::string& message, plat::Range range)
{
    auto info = errorInfoWithMessage(message);
    info->setRange(range);
    return info;
}

int KXScriptErrorInfo::alertStyleForErrorLevel(uint32_t level)
{
    if (level == 4) return KXAlert::CriticalStyle;
    if (level >= 1 && level <= 3) return KXAlert::WarningStyle;
    return KXAlert::InformationalStyle;
}

std::string KXScriptErrorInfo::levelString() const
{
    // Indexed by level, so the order matters and the repeated text for 2 and 3 must stay. The
    // bound in the test below has to follow the array's length.
    static const char* const keys[]
        = { "Info", "Warning", "Possible Runtime Error", "Possible Runtime Error", "Error" };
    // Without a main bundle the key itself is the text, so level 7 reads "Level<7>".
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    auto localized
        = [&](const std::string& key) { return bundle ? bundle->localizedStringForKey(key, {}, "Codebench") : key; };
    if (level_ <= 4) return localized(keys[level_]);
    return plat::format(localized("Level<%d>"), { plat::Value(level_) });
}

uint32_t KXScriptErrorInfo::compositeErrorsLevelWithErrors(const std::vector<plat::Ref<KXScriptErrorInfo>>& errors)
{
    return KXQuorMaxScriptErrorLevel(errors);
}

plat::Ref<plat::Object> KXScriptErrorInfo::copyObject() const
{
    // A field added to the class has to be copied here as well, or the copy keeps its default.
    auto copy = errorInfo();
    copy->message_ = message_;
    copy->level_ = level_;
    copy->id_ = id_;
    copy->range_ = range_;
    copy->bisonRange_ = bisonRange_;
    copy->shortMessage_ = shortMessage_;
    copy->sourceCode_ = sourceCode_;
    return copy;
}

uint32_t KXQuorMaxScriptErrorLevel(const std::vector<plat::Ref<KXScriptErrorInfo>>& errors)
{
    uint32_t level = 0;
    for (const auto& info : errors)
        if (info) level = std::max(level, info->level());
    return level;
}
