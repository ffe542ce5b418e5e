// The environment every script sees as "$$__Environment": the document (through its stack), the
// shared test tracker and the test script's file. Scripts call its operations under their
// default names (`scriptFilePath()`, `setScriptFilePath_(path)`, `testTracker()`, `document()`,
// `setDocument_(document)`, `quorScriptName()`...), `toString()`, `hasMethod(name)`, and its
// methods "<name>FromScript:".
#pragma once

#include "deckcore/model/KXScriptObject.h"
#include "platform/runtime/Class.h"
#include "platform/web/ScriptContext.h"

class KXStack;
class KXStackDocument;

class KXEnvironmentJSObject : public plat::Object, public KXScriptObject, public plat::ScriptPublished {
    QUOR_OBJECT(KXEnvironmentJSObject, plat::Object)
public:
    static plat::Ref<KXEnvironmentJSObject> make();
    ~KXEnvironmentJSObject() override;

    // KXScriptObject: "$$__Environment", "Environment", "Environment".
    std::string quorScriptName() override { return "$$__Environment"; }
    std::string quorScriptDisplayName() override { return "Environment"; }
    std::string quorScriptKind() override { return "Environment"; }

    // The document of the kept stack; setting keeps the document's stack.
    KXStackDocument* document() const;
    void setDocument(KXStackDocument* document);
    KXStack* stack() const { return stack_.get(); }
    // The shared test tracker's context file.
    std::string scriptFilePath() const;
    void setScriptFilePath(const std::string& path);

    // plat::ScriptPublished.
    bool scriptHasMethod(const std::string& name) override;
    plat::Value scriptCall(const std::string& name, const plat::Array& arguments) override;
    std::string scriptDescription() override { return description(); }

protected:
    KXEnvironmentJSObject() = default;

private:
    plat::Ref<KXStack> stack_;
};
