/*
 * Turns script reports of exceptions and failed assertions into one stored failure and a sentence
 * about it. A script call enters at scriptCall, is dispatched by name to one of the methods
 * registered below, and its first argument ends in setInfo, which replaces the previous failure
 * completely. The context line is added at that moment, so it must be set before the script runs;
 * changing it later does not move a stored failure line.
 */
#include "deckcore/scripting/KXScriptTestTracker.h"

#include "deckcore/scripting/KXScriptCalls.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/Format.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXScriptTestTracker, "KXScriptTestTracker", [](plat::Class& c) {
    c.method("onExceptionFromScript:", &KXScriptTestTracker::onExceptionFromScript);
    c.method("onAssertionFailureFromScript:", &KXScriptTestTracker::onAssertionFailureFromScript);
    c.method("allowAlertsFromScript:", &KXScriptTestTracker::allowAlertsFromScript);
})

namespace {

// A text of the info: strings as they are, other values by their description; nothing for a
// missing or undefined value.
std::optional<std::string> textOf(const plat::Value& value)
{
    if (value.isNull() || plat::isScriptUndefined(value)) return std::nullopt;
    if (value.isString()) return value.asString();
    return value.description();
}

// Info may be a dictionary or an object answering keys; for other values the empty result makes
// textOf give no text.
plat::Value entryOf(const plat::Value& info, const std::string& key)
{
    if (info.isDictionary()) return info[key];
    if (plat::Object* object = info.asObject()) return object->valueForKey(key);
    return {};
}

std::string localized(const std::string& key)
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(key) : key;
}

} // namespace

KXScriptTestTracker* KXScriptTestTracker::defaultTestTracker()
{
    // Leaked on purpose: the tracker is never destroyed, so the pointer stays usable even while
    // other statics are torn down at exit.
    static KXScriptTestTracker* tracker = plat::adopt(new KXScriptTestTracker()).leak();
    return tracker;
}

KXScriptTestTracker::KXScriptTestTracker() { reset(); }

void KXScriptTestTracker::reset()
{
    // The script context and the alert setting survive a reset; only the failure goes.
    failed_ = false;
    setAssertionInfo({});
}

void KXScriptTestTracker::setContextWithScriptFilePathAndLine(const std::string& path, uint32_t line)
{
    contextScriptFilePath_ = path;
    contextLine_ = line;
}

void KXScriptTestTracker::setExceptionInfo(const plat::Value& info) { setInfo(info, false); }
void KXScriptTestTracker::setAssertionInfo(const plat::Value& info) { setInfo(info, true); }

void KXScriptTestTracker::setInfo(const plat::Value& info, bool assertion)
{
    bool given = !info.isNull() && !plat::isScriptUndefined(info);
    failed_ = given;
    failedCondition_.reset();
    failureDescription_.reset();
    failureLine_ = 0;
    if (!given) return;
    if (assertion) {
        failedCondition_ = textOf(entryOf(info, "conditionStr"));
        failureDescription_ = textOf(entryOf(info, "description"));
    } else {
        failureDescription_ = textOf(entryOf(info, "message"));
    }
    plat::Value line = entryOf(info, "line");
    if (line.isNumber() && std::isfinite(line.asDouble()) && line.asDouble() >= 0 && line.asDouble() < 4294967296.0)
        failureLine_ = uint32_t(line.asDouble()) + contextLine_;
}

std::string KXScriptTestTracker::assertionString() const
{
    // An exception has no condition, so it falls to the second form; the last one covers an
    // assertion without a description.
    if (failureDescription_ && failedCondition_)
        return plat::format(localized("Assertion failed for condition \"%@\". %@"),
            { plat::Value(*failedCondition_), plat::Value(*failureDescription_) });
    if (failureDescription_) return plat::format(localized("Script failed. %@"), { plat::Value(*failureDescription_) });
    return plat::format(
        localized("Assertion failed for condition \"%@\"."), { plat::Value(failedCondition_.value_or(std::string())) });
}

plat::Value KXScriptTestTracker::onExceptionFromScript(const plat::Array& arguments)
{
    if (!arguments.empty()) setExceptionInfo(arguments[0]);
    return {};
}

plat::Value KXScriptTestTracker::onAssertionFailureFromScript(const plat::Array& arguments)
{
    setAssertionInfo({});
    if (!arguments.empty()) setAssertionInfo(arguments[0]);
    return {};
}

bool KXScriptTestTracker::scriptHasMethod(const std::string& name) { return KXScriptRespondsToMethod(*this, name); }

plat::Value KXScriptTestTracker::scriptCall(const std::string& name, const plat::Array& arguments)
{
    return KXScriptInvokeMethod(*this, name, arguments);
}
