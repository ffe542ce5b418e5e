// What a script-visible object answers: the name of its script global and its display name and
// kind, and the calls of methods scripts name that the object has no typed form of (the script
// bridge sends every such call here with its arguments).
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <string>

class KXScriptObject {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXScriptObject() = default;
    virtual std::string quorScriptName() = 0;
    virtual std::string quorScriptDisplayName() = 0;
    virtual std::string quorScriptKind() = 0;
    // Whether `invokeUndefinedMethodFromWebScript` has a method of that name.
    virtual bool respondsToScriptMethod(const std::string& name) { return false; }
    // The result of the call, or null (undefined to scripts) when the object has no such method.
    virtual plat::Value invokeUndefinedMethodFromWebScript(const std::string& name, const plat::Array& arguments)
    {
        return {};
    }
};
