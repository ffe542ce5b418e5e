// The shared object through which a running test script reports an exception or a failed
// assertion, with its line in the test script's file, and asks whether alerts are allowed.
// Scripts reach it through the environment object's `testTracker()` and call
// `onException(info)`, `onAssertionFailure(info)` and `allowAlerts()`. Only the last failure
// is kept. Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/web/ScriptContext.h"

#include <cstdint>
#include <optional>
#include <string>

class KXScriptTestTracker : public plat::Object, public plat::ScriptPublished {
    QUOR_OBJECT(KXScriptTestTracker, plat::Object)
public:
    static KXScriptTestTracker* defaultTestTracker();
    KXScriptTestTracker();

    // Clears the failure.
    void reset();
    void setContextWithScriptFilePathAndLine(const std::string& path, uint32_t line);
    void setContextWithScriptFilePath(const std::string& path) { setContextWithScriptFilePathAndLine(path, 0); }
    const std::string& contextScriptFilePath() const { return contextScriptFilePath_; }
    uint32_t contextLine() const { return contextLine_; }

    // A failure described by a script object or dictionary ("message"; "conditionStr" and
    // "description"; "line", made a line of the file by adding the context line); null clears.
    void setExceptionInfo(const plat::Value& info);
    void setAssertionInfo(const plat::Value& info);

    bool success() const { return !failed_; }
    uint32_t failureLine() const { return failureLine_; }
    const std::optional<std::string>& failedCondition() const { return failedCondition_; }
    const std::optional<std::string>& failureDescription() const { return failureDescription_; }
    bool allowAlerts() const { return allowAlerts_; }
    void setAllowAlerts(bool flag) { allowAlerts_ = flag; }
    // The failure as one sentence.
    std::string assertionString() const;
    std::string trackableScriptForScript(const std::string& script) const { return script; }

    // The script methods.
    plat::Value onExceptionFromScript(const plat::Array& arguments);
    plat::Value onAssertionFailureFromScript(const plat::Array& arguments);
    plat::Value allowAlertsFromScript(const plat::Array&) { return plat::Value(allowAlerts_); }

    // plat::ScriptPublished.
    bool scriptHasMethod(const std::string& name) override;
    plat::Value scriptCall(const std::string& name, const plat::Array& arguments) override;
    std::string scriptDescription() override { return description(); }

private:
    void setInfo(const plat::Value& info, bool assertion);

    std::string contextScriptFilePath_;
    uint32_t contextLine_ = 0;
    bool failed_ = false;
    std::optional<std::string> failedCondition_;
    std::optional<std::string> failureDescription_;
    uint32_t failureLine_ = 0;
    bool allowAlerts_ = true;
};
