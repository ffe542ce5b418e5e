// What the script controller tells its delegate and asks its data source (the document), and
// the notifications it posts. Kept apart from the controller so that the document's header does
// not bring in the script engine's.
#pragma once

#include "platform/runtime/Object.h"

#include <string>
#include <vector>

class KXJavaScriptController;

inline constexpr const char* KXScriptControllerDidStartNotification = "KXScriptControllerDidStartNotification";
inline constexpr const char* KXScriptControllerDidFinishNotification = "KXScriptControllerDidFinishNotification";
inline constexpr const char* KXScriptControllerDidReadyNotification = "KXScriptControllerDidReadyNotification";
inline constexpr const char* KXScriptKey = "KXScriptKey";

// The delegate's messages; each does nothing unless overridden.
class KXScriptControllerDelegate {
public:
    virtual ~KXScriptControllerDelegate() = default;
    virtual void scriptControllerDidStartWithScript(KXJavaScriptController*, const std::string& script) { }
    virtual void scriptControllerDidFinishWithScript(KXJavaScriptController*, const std::string& script) { }
    virtual void scriptControllerDidErrorWithScript(KXJavaScriptController*, const std::string& script) { }
    virtual void scriptControllerDocumentClose(KXJavaScriptController*) { }
    virtual void scriptControllerApplicationClose(KXJavaScriptController*) { }
    // The script asked for another stack: the path of the file (a file URL's path).
    virtual void scriptControllerTransiteToURL(KXJavaScriptController*, const std::string& path) { }
};

class KXScriptControllerDataSource {
public:
    virtual ~KXScriptControllerDataSource() = default;
    // The objects scripts see: those that answer KXScriptObject are published under their
    // script names.
    virtual std::vector<plat::Ref<plat::Object>> scriptControllerAllScriptObjects(KXJavaScriptController*) = 0;
};
