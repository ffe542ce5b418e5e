// The one script controller of a document. It evaluates a script text in the bridge's script
// environment, makes the document's scriptable objects visible as globals (each under its
// script name, "$_" and its UID), passes the object that triggered the script as the local
// `sender`, reads the result and turns "abort" results (objects with an `abortContext`) into
// requests to its delegate: close the document, quit, or open another stack.
//
// A script runs as `$runQuorScript('<the text, quoted>', sender);`, the start-up function of
// the bridge's page. The delegate hears did-start with the text as given and did-finish with
// that call text (also posted as KXScriptControllerDidStartNotification and
// KXScriptControllerDidFinishNotification, user info {"KXScriptKey": text}). A controller whose
// start-up check fails still gives the did-finish notice (what waits for the finish must not
// wait for ever); one whose bridge cannot load answers null at once.
//
// Objects reach scripts through plat::ScriptContext's classes: an object that is not itself
// plat::ScriptPublished is published by KXScriptObjectPublisher (KXScriptCalls.h): its methods
// named "<name>FromScript:", `toString()` and `hasMethod(name)`.
//
// Main thread only. Scripts are not time-limited: JavaScriptCore's GLib interface has no limit.
#pragma once

#include "deckcore/scripting/KXJavaScriptBridge.h"
#include "deckcore/scripting/KXScriptController.h"
#include "deckcore/scripting/KXScriptControllerDelegate.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class KXUID;

class KXJavaScriptController : public plat::Object, public KXScriptController, public KXJavaScriptBridgeDelegate {
    QUOR_OBJECT(KXJavaScriptController, plat::Object)
public:
    static plat::Ref<KXJavaScriptController> make();
    ~KXJavaScriptController() override;

    // KXScriptController.
    plat::Value evaluateScript(const std::string& script) override { return evaluateScriptWithSender(script, nullptr); }
    plat::Value evaluateScriptWithSender(const std::string& script, plat::Object* sender) override;
    // Evaluates a text as it is (after removing U+FFFC), loading the bridge first when needed.
    plat::Value internalEvaluateScript(const std::string& text);

    // Loading.
    void beginPreloading();
    void reload();
    bool waitUntilLoad();
    void javaScriptBridgeDidReady(KXJavaScriptBridge* bridge) override;
    void javaScriptBridgeDidFail(KXJavaScriptBridge* bridge) override;
    // Whether `$runQuorScript` is defined; asked once, the answer kept.
    bool isStartupScriptLoaded();

    // Globals: set again only when the set of scriptable objects (by UID) changed.
    void mapGlobals();
    bool isMapped();
    void setIsMapped(bool mapped);
    static std::set<std::string> buildUIDSetFromObjects(const std::vector<plat::Ref<plat::Object>>& objects);

    // Locals of one evaluation.
    plat::Dictionary& locals() { return locals_; }
    static bool isScriptable(plat::Object* object);
    void mapLocalWithName(plat::Object* object, const std::string& name);
    void unmapLocals();

    // Abort results.
    static bool isAbortResult(const plat::Value& result);
    void processAbortAction(const plat::Value& result);
    void processAbortScript(const plat::Value&) { }
    void processAbortDocument(const plat::Value& result);
    void processAbortTransite(const plat::Value& result);
    void processAbortApplication(const plat::Value& result);

    // Notices.
    void scriptStart(const std::string& script);
    void scriptFinish(const std::string& script);
    void errorScript(const std::string& script);

    // Accessors.
    KXScriptControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXScriptControllerDelegate* delegate) { delegate_ = delegate; }
    KXScriptControllerDataSource* dataSource() const { return dataSource_; }
    void setDataSource(KXScriptControllerDataSource* dataSource) { dataSource_ = dataSource; }
    plat::Object* scriptObject() const { return scriptObject_.get(); }
    void setScriptObject(plat::Object* object) { scriptObject_ = object; }
    const std::string& script() const { return script_; }
    void setScript(std::string script) { script_ = std::move(script); }
    bool isScriptReady() const { return isScriptReady_; }
    void setIsScriptReady(bool ready) { isScriptReady_ = ready; }
    bool isWebKitSupportJavaScript() const { return isWebKitSupportJavaScript_; }
    void setIsWebKitSupportJavaScript(bool flag) { isWebKitSupportJavaScript_ = flag; }
    KXJavaScriptBridge* javaScriptBridge() const { return javaScriptBridge_.get(); }
    void setJavaScriptBridge(KXJavaScriptBridge* bridge);
    // The script environment of the current bridge (null before the first load).
    plat::ScriptContext* scriptContext() const;

    // The page the bridges load, in place of the core's resource (tests); empty for the resource.
    static void setMainHTMLPathOverride(std::string path);

protected:
    KXJavaScriptController() = default;

private:
    KXScriptControllerDelegate* delegate_ = nullptr;
    KXScriptControllerDataSource* dataSource_ = nullptr;
    plat::Ref<plat::Object> scriptObject_;
    std::string script_;
    bool isScriptReady_ = false;
    bool isWebKitSupportJavaScript_ = false;
    bool isStartPreloading_ = false;
    bool bridgeFailed_ = false;
    plat::Ref<KXJavaScriptBridge> javaScriptBridge_;
    std::set<std::string> mappedUIDs_;
    bool hasMappedUIDs_ = false;
    bool isStartupScriptLoadedValid_ = false;
    bool isStartupScriptLoaded_ = false;
    plat::Dictionary locals_;
};

// The UID a script name stands for ("$_" and the UID's text with "_" for "-"); null for a name
// without "_" after the prefix or with a malformed UID.
plat::Ref<KXUID> KXUIDWithScriptValue(const std::string& name);
