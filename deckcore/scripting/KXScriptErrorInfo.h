// One message about a script: level (0 info, 1 warning, 2 and 3 possible run-time error, 4
// error), an identifier of the message kind, the texts, the source code and where in it the
// message applies (characters and lines/columns). A new info is an error with identifier 0.
#pragma once

#include "deckcore/scripting/KXScriptBisonRange.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KXScriptErrorInfo : public plat::Object {
    QUOR_OBJECT(KXScriptErrorInfo, plat::Object)
public:
    static plat::Ref<KXScriptErrorInfo> errorInfo();
    static plat::Ref<KXScriptErrorInfo> errorInfoWithMessage(const std::string& message);
    static plat::Ref<KXScriptErrorInfo> errorInfoWithMessageAndRange(const std::string& message, plat::Range range);
    KXScriptErrorInfo() = default;

    uint32_t id() const { return id_; }
    void setId(uint32_t id) { id_ = id; }
    uint32_t level() const { return level_; }
    void setLevel(uint32_t level) { level_ = level; }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
    const std::optional<std::string>& shortMessage() const { return shortMessage_; }
    void setShortMessage(std::optional<std::string> message) { shortMessage_ = std::move(message); }
    const std::optional<std::string>& sourceCode() const { return sourceCode_; }
    void setSourceCode(std::optional<std::string> code) { sourceCode_ = std::move(code); }
    plat::Range range() const { return range_; }
    void setRange(plat::Range range) { range_ = range; }
    KXScriptBisonRange bisonRange() const { return bisonRange_; }
    void setBisonRange(KXScriptBisonRange range) { bisonRange_ = range; }
    // One-based: the range's first line plus one. `setLine` takes a zero-based line.
    uint32_t line() const { return uint32_t(bisonRange_.first_line) + 1; }
    void setLine(uint32_t line) { bisonRange_.first_line = int32_t(line); }

    // 4 critical; 1 to 3 warning; 0 and above 4 informational (KXAlert's styles).
    static int alertStyleForErrorLevel(uint32_t level);
    int alertStyle() const { return alertStyleForErrorLevel(level_); }
    // The level's text from the main bundle's table "Codebench": "Info", "Warning", "Possible
    // Runtime Error", "Error", else "Level<%d>" filled with the level.
    std::string levelString() const;
    static uint32_t compositeErrorsLevelWithErrors(const std::vector<plat::Ref<KXScriptErrorInfo>>& errors);

    plat::Ref<plat::Object> copyObject() const override;

private:
    uint32_t id_ = 0;
    uint32_t level_ = 4;
    std::optional<std::string> sourceCode_;
    std::optional<std::string> shortMessage_;
    std::optional<std::string> message_;
    plat::Range range_ {};
    KXScriptBisonRange bisonRange_ {};
};

// The highest level among the infos; 0 for none.
uint32_t KXQuorMaxScriptErrorLevel(const std::vector<plat::Ref<KXScriptErrorInfo>>& errors);
