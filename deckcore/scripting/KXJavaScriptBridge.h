// How the script controller reaches a script environment. The bridge in use is
// KXJavaScriptBridgeTiger: a JavaScriptCore context without a web view, into which `load`
// evaluates the scripts our start-up page "JavaScriptMainFile" names (the page's lines that hold
// `<script language="JavaScript" src="` and `"></script>`; each file is looked up by name and
// extension among the core's resources). The page defines `$runQuorScript`. The bridge reports
// ready to its delegate on the next run-loop pass after `load`, or that it failed when the page
// or a script it names is missing or throws.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"
#include "platform/web/ScriptContext.h"

#include <string>
#include <vector>

class KXJavaScriptBridge;

class KXJavaScriptBridgeDelegate {
public:
    virtual ~KXJavaScriptBridgeDelegate() = default;
    virtual void javaScriptBridgeDidReady(KXJavaScriptBridge* bridge) = 0;
    // The environment cannot be made: the controller stops waiting for it.
    virtual void javaScriptBridgeDidFail(KXJavaScriptBridge* bridge) { }
};

class KXJavaScriptBridge : public plat::Object {
    QUOR_OBJECT(KXJavaScriptBridge, plat::Object)
public:
    // A bridge of the class this system uses (`isJaguar` is false here: KXJavaScriptBridgeTiger).
    static plat::Ref<KXJavaScriptBridge> make();
    static bool isJaguar() { return false; }

    virtual void load() = 0;
    // The script's value (the undefined marker of plat::ScriptContext when it threw or there is
    // no environment).
    virtual plat::Value evaluateWebScript(const std::string& script) = 0;
    // Sets the global `key` (null sets null).
    virtual void setValueForKey(const plat::Value& value, const std::string& key) override = 0;

    // The start-up page: unset, the core's resource "JavaScriptMainFile" of type "html".
    const std::string& mainHTMLPath();
    void setMainHTMLPath(std::string path) { mainHTMLPath_ = std::move(path); }
    // The object that evaluates scripts (null before `load`).
    plat::ScriptContext* javaScriptObject() const { return javaScriptObject_.get(); }
    void setJavaScriptObject(plat::ScriptContext* context) { javaScriptObject_ = context; }
    KXJavaScriptBridgeDelegate* delegate() const { return delegate_; }
    void setDelegate(KXJavaScriptBridgeDelegate* delegate) { delegate_ = delegate; }

    // The script files the page at `htmlPath` names, in order, each looked up by name and
    // extension among the core's resources. Answers false when the page cannot be read or a
    // named file is not found.
    static bool scriptFilesOfPage(const std::string& htmlPath, std::vector<std::string>& paths);

protected:
    KXJavaScriptBridge() = default;

    plat::Ref<plat::ScriptContext> javaScriptObject_;
    KXJavaScriptBridgeDelegate* delegate_ = nullptr;
    std::string mainHTMLPath_;
};

class KXJavaScriptBridgeTiger : public KXJavaScriptBridge {
    QUOR_OBJECT(KXJavaScriptBridgeTiger, KXJavaScriptBridge)
public:
    static plat::Ref<KXJavaScriptBridgeTiger> make();
    void load() override;
    plat::Value evaluateWebScript(const std::string& script) override;
    void setValueForKey(const plat::Value& value, const std::string& key) override;
    // Removes the global (the controller's locals).
    void removeValueForKey(const std::string& key);
    bool didFail() const { return failed_; }

protected:
    KXJavaScriptBridgeTiger() = default;

private:
    bool failed_ = false;
    bool loading_ = false;
};
