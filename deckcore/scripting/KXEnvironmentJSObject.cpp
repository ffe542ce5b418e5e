/*
 * Answers a script's calls by name: the fixed operations are compared one after another, and any
 * other name goes to the general script-method functions. The object itself keeps only a stack,
 * through which the document is found at each call. The script file path lives in the shared test
 * tracker, so every environment object reads and changes the same one.
 */
#include "deckcore/scripting/KXEnvironmentJSObject.h"

#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/scripting/KXScriptCalls.h"
#include "deckcore/scripting/KXScriptTestTracker.h"

QUOR_DEFINE_CLASS(
    KXEnvironmentJSObject, "KXEnvironmentJSObject", [](plat::Class& c) { c.adopt(KXScriptObject::protocol()); })

plat::Ref<KXEnvironmentJSObject> KXEnvironmentJSObject::make() { return plat::adopt(new KXEnvironmentJSObject()); }

KXEnvironmentJSObject::~KXEnvironmentJSObject() = default;

// Null without a stack, and also when the stack's document is not a KXStackDocument.
KXStackDocument* KXEnvironmentJSObject::document() const
{
    return stack_ ? plat::query<KXStackDocument>(stack_->document()) : nullptr;
}

// A null document, or one without a stack, clears the kept stack.
void KXEnvironmentJSObject::setDocument(KXStackDocument* document)
{
    KXStack* stack = document ? document->stack() : nullptr;
    if (stack == stack_.get()) return;
    stack_ = stack;
}

std::string KXEnvironmentJSObject::scriptFilePath() const
{
    return KXScriptTestTracker::defaultTestTracker()->contextScriptFilePath();
}

void KXEnvironmentJSObject::setScriptFilePath(const std::string& path)
{
    KXScriptTestTracker::defaultTestTracker()->setContextWithScriptFilePath(path);
}

namespace {

// The operations under their default script names (each colon an underscore).
const char* const kOperations[] = { "quorScriptName", "quorScriptKind", "quorScriptDisplayName", "document",
    "setDocument_", "testTracker", "scriptFilePath", "setScriptFilePath_", "toString", "hasMethod" };

} // namespace

// The table has to name the same operations as the comparisons in scriptCall; one missing from it
// would still run when called, but would be reported here only if KXScriptRespondsToMethod knows
// it.
bool KXEnvironmentJSObject::scriptHasMethod(const std::string& name)
{
    for (const char* operation : kOperations)
        if (name == operation) return true;
    return KXScriptRespondsToMethod(*this, name);
}

plat::Value KXEnvironmentJSObject::scriptCall(const std::string& name, const plat::Array& arguments)
{
    // Holds the object until the call returns, even if a method run from here drops the last other
    // reference to it.
    plat::Ref<KXEnvironmentJSObject> keep(this);
    // A call without arguments gets an empty value, so setScriptFilePath_() finds no string and
    // leaves the path alone.
    plat::Value first = arguments.empty() ? plat::Value() : arguments[0];
    if (name == "quorScriptName") return plat::Value(quorScriptName());
    if (name == "quorScriptKind") return plat::Value(quorScriptKind());
    if (name == "quorScriptDisplayName") return plat::Value(quorScriptDisplayName());
    if (name == "document") return plat::Value(dynamic_cast<plat::Object*>(document()));
    if (name == "setDocument_") {
        setDocument(plat::query<KXStackDocument>(first.asObject()));
        return {};
    }
    if (name == "testTracker") return plat::Value(KXScriptTestTracker::defaultTestTracker());
    if (name == "scriptFilePath") return plat::Value(scriptFilePath());
    if (name == "setScriptFilePath_") {
        if (first.isString()) setScriptFilePath(first.asString());
        return {};
    }
    if (name == "toString") return plat::Value(description());
    if (name == "hasMethod") {
        // hasMethod("toString") is answered from the table; an unknown name, or a first argument
        // that is no string, is left to KXScriptHasMethod.
        if (first.isString() && scriptHasMethod(first.asString())) return plat::Value(true);
        return KXScriptHasMethod(*this, arguments);
    }
    return KXScriptInvokeMethod(*this, name, arguments);
}
