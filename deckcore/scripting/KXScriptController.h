// What a document's script controller offers its callers (the script actions): evaluating a
// script text, optionally with the object that triggered it as `sender`.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <string>

class KXScriptController {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXScriptController() = default;
    // The script's result (null when it did not run); see KXJavaScriptController.h.
    virtual plat::Value evaluateScript(const std::string& script) = 0;
    virtual plat::Value evaluateScriptWithSender(const std::string& script, plat::Object* sender) = 0;
};
