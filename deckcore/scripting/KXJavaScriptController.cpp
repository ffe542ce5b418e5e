/*
 * Runs script texts for a document and keeps the script environment they need. An evaluation
 * announces its start, checks for the start-up function, sets the globals and the sender, runs the
 * call, removes the locals, acts on an abort result and announces the finish. Texts reach the
 * bridge through internalEvaluateScript, which loads a bridge on first need and blocks in the main
 * run loop until a bridge callback sets the ready or the failed flag. Values are set on the bridge
 * directly, so the start-up check, which triggers the load, has to come before the mapping.
 */
#include "deckcore/scripting/KXJavaScriptController.h"

#include "deckcore/model/KXJavaScriptNamingStrategy.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/scripting/KXJavaScriptCodeUtils.h"
#include "deckcore/scripting/KXScriptCalls.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>

QUOR_DEFINE_PROTOCOL(KXScriptController, "KXScriptController")
QUOR_DEFINE_CLASS(
    KXJavaScriptController, "KXJavaScriptController", [](plat::Class& c) { c.adopt(KXScriptController::protocol()); })

namespace {

// One path shared by all controllers, built on first use; empty means that bridges keep their own
// default page.
std::string& mainHTMLPathOverride()
{
    static std::string path;
    return path;
}

} // namespace

plat::Ref<KXJavaScriptController> KXJavaScriptController::make() { return plat::adopt(new KXJavaScriptController()); }

KXJavaScriptController::~KXJavaScriptController()
{
    // The bridge holds its delegate as a plain pointer and may outlive this controller, so the
    // pointer is cleared, but only if it still points here.
    if (javaScriptBridge_ && javaScriptBridge_->delegate() == this) javaScriptBridge_->setDelegate(nullptr);
}

void KXJavaScriptController::setMainHTMLPathOverride(std::string path) { mainHTMLPathOverride() = std::move(path); }

void KXJavaScriptController::setJavaScriptBridge(KXJavaScriptBridge* bridge)
{
    if (bridge == javaScriptBridge_.get()) return;
    // The old bridge is detached before the assignment, which may release it. The new bridge's
    // delegate is not set here; reload does that.
    if (javaScriptBridge_ && javaScriptBridge_->delegate() == this) javaScriptBridge_->setDelegate(nullptr);
    javaScriptBridge_ = bridge;
}

plat::ScriptContext* KXJavaScriptController::scriptContext() const
{
    return javaScriptBridge_ ? javaScriptBridge_->javaScriptObject() : nullptr;
}

// MARK: Evaluating

plat::Value KXJavaScriptController::evaluateScriptWithSender(const std::string& script, plat::Object* sender)
{
    // Delegates, observers and the script itself run during this call and may drop the last
    // outside reference to the controller or the sender.
    plat::Ref<KXJavaScriptController> keep(this);
    plat::Ref<plat::Object> keepSender(sender);
    scriptStart(script);
    // An empty script loads no bridge, yet its start notice is still paired with a finish.
    if (script.empty()) {
        scriptFinish(script);
        return {};
    }
    if (!isStartupScriptLoaded()) {
        // What waits for the finish (the run-script action) must hear it even when nothing ran.
        scriptFinish(script);
        return {};
    }
    // Quoting makes the whole script one string argument: `a'b` becomes `$runQuorScript('a\'b',
    // sender);`.
    std::string call
        = plat::format("$runQuorScript(%@, sender);", { plat::Value(KXJavaScriptCodeUtils::quoteString(script)) });
    mapGlobals();
    // Done even for a null sender, because the call text names `sender` and an undeclared name
    // would throw.
    mapLocalWithName(sender, "sender");
    plat::Value result = internalEvaluateScript(call);
    // The locals go before the abort action and the finish notice, so a delegate or observer that
    // starts another script from there does not find this sender among them.
    unmapLocals();
    if (isAbortResult(result)) processAbortAction(result);
    scriptFinish(call);
    return result;
}

plat::Value KXJavaScriptController::internalEvaluateScript(const std::string& text)
{
    std::string cleaned = KXJavaScriptCodeUtils::removeInvalidCharacters(text);
    // Stored before any loading, since javaScriptBridgeDidReady hands script_ to the delegate
    // while waitUntilLoad is still running.
    script_ = cleaned;
    if (!isScriptReady_) {
        beginPreloading();
        if (!waitUntilLoad()) return {};
    }
    // A script can lead back to reload, which replaces javaScriptBridge_; this reference keeps the
    // evaluating bridge alive until it returns.
    plat::Ref<KXJavaScriptBridge> bridge = javaScriptBridge_;
    if (!bridge) return {};
    plat::Value result;
    {
        // Temporaries of the evaluation are released at the end of this block; `result` is
        // declared outside it so that it survives the pool.
        plat::AutoreleasePool pool;
        result = bridge->evaluateWebScript(cleaned);
    }
    return result;
}

// MARK: Loading

void KXJavaScriptController::beginPreloading()
{
    // waitUntilLoad refuses to wait unless this flag is set.
    isStartPreloading_ = true;
    reload();
}

void KXJavaScriptController::reload()
{
    // Both flags are cleared before the new load, or waitUntilLoad would return at once on the
    // previous bridge's outcome.
    isScriptReady_ = false;
    bridgeFailed_ = false;
    setIsMapped(false);
    plat::Ref<KXJavaScriptBridge> bridge = KXJavaScriptBridge::make();
    bridge->setDelegate(this);
    if (!mainHTMLPathOverride().empty()) bridge->setMainHTMLPath(mainHTMLPathOverride());
    // Installed before `load`, because the callbacks ignore a bridge that is not the current one.
    setJavaScriptBridge(bridge.get());
    bridge->load();
    // The context exists only after `load`. The publisher wraps objects that cannot present
    // themselves to scripts.
    if (plat::ScriptContext* context = bridge->javaScriptObject()) context->setPublisher(KXPublishScriptObject);
}

// Blocks by running the main run loop, so timers and other events are handled meanwhile and can
// re-enter the controller. There is no timeout: the wait ends when the bridge reports ready or
// failed, or when the loop cannot run in this mode.
bool KXJavaScriptController::waitUntilLoad()
{
    if (!isStartPreloading_) return false;
    plat::Ref<KXJavaScriptController> keep(this);
    plat::RunLoop* loop = plat::RunLoop::main();
    while (!isScriptReady_ && !bridgeFailed_)
        if (!loop->runModeBeforeDate(plat::DefaultRunLoopMode, plat::RunLoop::distantFuture())) break;
    isStartPreloading_ = false;
    return isScriptReady_;
}

void KXJavaScriptController::javaScriptBridgeDidReady(KXJavaScriptBridge* bridge)
{
    // A late report from a replaced bridge must not mark the current one ready.
    if (bridge != javaScriptBridge_.get()) return;
    plat::Ref<KXJavaScriptController> keep(this);
    // Set before the notices, so a script evaluated from one of them does not start another load.
    isScriptReady_ = true;
    if (delegate_) delegate_->scriptControllerDidStartWithScript(this, script_);
    plat::NotificationCenter::defaultCenter().postNotificationName(KXScriptControllerDidReadyNotification, this);
}

void KXJavaScriptController::javaScriptBridgeDidFail(KXJavaScriptBridge* bridge)
{
    if (bridge == javaScriptBridge_.get()) bridgeFailed_ = true;
}

bool KXJavaScriptController::isStartupScriptLoaded()
{
    if (isStartupScriptLoadedValid_) return isStartupScriptLoaded_;
    // The probe goes through internalEvaluateScript and may therefore load the bridge. A failed
    // load gives null and a missing function makes the probe throw; neither is a boolean, hence
    // the isBool test before asBool.
    plat::Value result = internalEvaluateScript("Boolean($runQuorScript != undefined);");
    isStartupScriptLoaded_ = result.isBool() && result.asBool();
    isStartupScriptLoadedValid_ = true;
    return isStartupScriptLoaded_;
}

// MARK: Globals

std::set<std::string> KXJavaScriptController::buildUIDSetFromObjects(
    const std::vector<plat::Ref<plat::Object>>& objects)
{
    // Null entries and objects without attributes or a UID are skipped. As a set, the result
    // ignores order and duplicates, so a mere reordering of the objects does not cause a new
    // mapping.
    std::set<std::string> uids;
    for (const auto& object : objects) {
        if (!object) continue;
        auto* attributes = plat::query<KXObjectAttributes>(object->queryQuorInterface(KXObjectAttributes::protocol()));
        if (!attributes) continue;
        if (KXUID* uid = attributes->quorUID()) uids.insert(uid->stringValue());
    }
    return uids;
}

bool KXJavaScriptController::isMapped()
{
    // Without this flag an empty document would count as mapped before the first mapping, since
    // two empty sets are equal.
    if (!hasMappedUIDs_) return false;
    std::vector<plat::Ref<plat::Object>> objects;
    if (dataSource_) objects = dataSource_->scriptControllerAllScriptObjects(this);
    return buildUIDSetFromObjects(objects) == mappedUIDs_;
}

void KXJavaScriptController::setIsMapped(bool mapped)
{
    if (!mapped) return;
    std::vector<plat::Ref<plat::Object>> objects;
    if (dataSource_) objects = dataSource_->scriptControllerAllScriptObjects(this);
    mappedUIDs_ = buildUIDSetFromObjects(objects);
    hasMappedUIDs_ = true;
}

void KXJavaScriptController::mapGlobals()
{
    // With {A, B} mapped and the data source now answering {A, B, C}, the sets differ and all
    // three objects are set again, not just C.
    if (isMapped()) return;
    std::vector<plat::Ref<plat::Object>> objects;
    if (dataSource_) objects = dataSource_->scriptControllerAllScriptObjects(this);
    if (javaScriptBridge_)
        for (const auto& object : objects)
            if (auto name = KXScriptNameOf(object.get())) javaScriptBridge_->setValueForKey(plat::Value(object), *name);
    setIsMapped(true);
}

// MARK: Locals

bool KXJavaScriptController::isScriptable(plat::Object* object) { return KXScriptNameOf(object).has_value(); }

void KXJavaScriptController::mapLocalWithName(plat::Object* object, const std::string& name)
{
    if (isScriptable(object)) {
        // Recorded so that unmapLocals can delete the name after the evaluation.
        locals_.set(name, plat::Value(object));
        if (javaScriptBridge_) javaScriptBridge_->setValueForKey(plat::Value(object), name);
        return;
    }
    // Declares the name first, so that a script can read it without a reference error; the line
    // below then sets it to null.
    internalEvaluateScript(plat::format("var %@ = undefined;", { plat::Value(name) }));
    if (javaScriptBridge_) javaScriptBridge_->setValueForKey(plat::Value(), name);
}

void KXJavaScriptController::unmapLocals()
{
    // Collects one `delete` statement per recorded local, such as `delete sender;`, and evaluates
    // them as a single text.
    std::string text;
    for (const auto& [name, value] : locals_) text += plat::format("\ndelete %@;\n", { plat::Value(name) });
    internalEvaluateScript(text);
    locals_ = {};
}

// MARK: Abort results

bool KXJavaScriptController::isAbortResult(const plat::Value& result)
{
    // Numbers, null and the undefined marker are ruled out before the value is treated as an
    // object.
    if (result.isNull() || result.isNumber() || plat::isScriptUndefined(result)) return false;
    plat::Object* object = result.asObject();
    // Texts and other plain values have no such key.
    if (!object) return false;
    // An object may throw for a key it does not know; that means an ordinary result, not an error.
    try {
        return !plat::isScriptUndefined(object->valueForKey("abortContext"));
    } catch (const plat::Exception&) {
        return false;
    }
}

void KXJavaScriptController::processAbortAction(const plat::Value& result)
{
    plat::Object* object = result.asObject();
    if (!object) return;
    // The context is matched by its exact text, and an unknown one is ignored. "Script" asks
    // nothing of the delegate, as its handler is empty.
    std::string context = object->valueForKey("abortContext").description();
    if (context == "Script")
        processAbortScript(result);
    else if (context == "Document")
        processAbortDocument(result);
    else if (context == "Transite")
        processAbortTransite(result);
    else if (context == "Application")
        processAbortApplication(result);
}

void KXJavaScriptController::processAbortDocument(const plat::Value&)
{
    if (delegate_) delegate_->scriptControllerDocumentClose(this);
}

void KXJavaScriptController::processAbortTransite(const plat::Value& result)
{
    plat::Object* object = result.asObject();
    if (!object || !delegate_) return;
    // The target is the text of the result's `newStackPath`, passed on unchecked.
    delegate_->scriptControllerTransiteToURL(this, object->valueForKey("newStackPath").description());
}

void KXJavaScriptController::processAbortApplication(const plat::Value&)
{
    if (delegate_) delegate_->scriptControllerApplicationClose(this);
}

// MARK: Notices

void KXJavaScriptController::scriptStart(const std::string& script)
{
    // The delegate hears of the start before the notification's observers do; scriptFinish keeps
    // the same order.
    if (delegate_) delegate_->scriptControllerDidStartWithScript(this, script);
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXScriptControllerDidStartNotification, this, plat::Value::dict({ { KXScriptKey, plat::Value(script) } }));
}

void KXJavaScriptController::scriptFinish(const std::string& script)
{
    if (delegate_) delegate_->scriptControllerDidFinishWithScript(this, script);
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXScriptControllerDidFinishNotification, this, plat::Value::dict({ { KXScriptKey, plat::Value(script) } }));
}

void KXJavaScriptController::errorScript(const std::string& script)
{
    // Unlike start and finish, an error goes to the delegate alone and posts no notification.
    if (delegate_) delegate_->scriptControllerDidErrorWithScript(this, script);
}

// MARK: Script names

plat::Ref<KXUID> KXUIDWithScriptValue(const std::string& name)
{
    KXJavaScriptNamingStrategy* strategy = KXJavaScriptNamingStrategy::defaultNamingStrategy();
    // Without a naming strategy the name is used as it stands.
    std::string rest = strategy ? strategy->objectNameForMechanicName(name) : name;
    if (rest.empty() || rest[0] != '_') return nullptr;
    // The leading underscore must go before the replacement, or it would turn into a dash:
    // `_12_AB` becomes `12_AB`, then `12-AB`.
    rest.erase(0, 1);
    std::replace(rest.begin(), rest.end(), '_', '-');
    return KXUID::UIDWithString(rest);
}
