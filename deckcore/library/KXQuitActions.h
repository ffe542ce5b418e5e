// Three actions that reach outside the stack: running an AppleScript, quitting the player and
// asking another application to quit. None is written to the tablet package or the web export,
// none can be stopped; each keeps the base's stored, changeable synchronous flag.
//
// Run AppleScript: a script file (`appleScriptURL`) or script text typed into the action
// (`appleScriptSource`, used when `useCustomAppleScriptSource` is set). Valid with the text set
// and not empty, or without it as soon as a file URL is set (the file may be missing: that is a
// run-time failure). This system has no AppleScript: every run is a failed run. It presents the
// fixed error 20005 (KXError::appleScriptErrorWithDictionary) through the application and ends;
// the queue goes on. The script's text and file are never handed to a shell, an interpreter or
// another language. Stored keys after the base's: "useCustomAppleScriptSource",
// "appleScriptURL" (both representations), "appleScriptSource".
//
// Quit: asks the run context to close the player (the document runs the card's leave actions
// first, then closes; the standalone player ends with its last window) and ends. This system has
// no player inside a web browser, so there is no browser tab to close. No stored keys.
//
// Quit another application: `applicationToQuit` names an installed application (its desktop
// entry, by name or id, or a usual name of another desktop that the application table maps). When
// it runs, it is asked to quit: an application that serves its bus name gets its "quit" action,
// any other gets SIGTERM for each of this user's processes running its program (never SIGKILL).
// An empty name, an application that is not installed or does not run, and a refusal are all
// silent: the run ends. The name is only ever compared with the entries as data. Valid when the
// name is not empty. Stored key after the base's: "applicationToQuit".
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <string>

class KXURL;

class KXUseCustomAppleScriptSourceAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAppleScriptURLAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAppleScriptSourceAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXRunAppleScriptActionAttributes : public virtual KXUseCustomAppleScriptSourceAttribute,
                                         public virtual KXAppleScriptURLAttribute,
                                         public virtual KXAppleScriptSourceAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXApplicationToQuitAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXQuitAnotherApplicationActionAttributes : public virtual KXApplicationToQuitAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXRunAppleScriptAction : public KXNBAAction, public KXRunAppleScriptActionAttributes {
    QUOR_OBJECT(KXRunAppleScriptAction, KXNBAAction)
public:
    KXRunAppleScriptAction() = default;

    bool useCustomAppleScriptSource() const { return useCustomAppleScriptSource_; }
    KXURL* appleScriptURL() const { return appleScriptURL_.get(); }
    const std::string& appleScriptSource() const { return appleScriptSource_; }
    // Each undoable, announced with the validation status around its own attribute; nothing when
    // equal.
    void setUseCustomAppleScriptSource(bool flag);
    void setAppleScriptURL(KXURL* url);
    void setAppleScriptSource(const std::string& source);

    bool isValid() const override;
    void startInContext(KXActionExecutionContext* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXRunAppleScriptAction() override = default;

private:
    friend struct KXRunAppleScriptActionStoring;
    bool useCustomAppleScriptSource_ = false;
    plat::Ref<KXURL> appleScriptURL_;
    std::string appleScriptSource_;
};

class KXQuitAction : public KXNBAAction {
    QUOR_OBJECT(KXQuitAction, KXNBAAction)
public:
    KXQuitAction() = default;
    void startInContext(KXActionExecutionContext* context) override;

protected:
    ~KXQuitAction() override = default;
};

class KXQuitAnotherApplicationAction : public KXNBAAction, public KXQuitAnotherApplicationActionAttributes {
    QUOR_OBJECT(KXQuitAnotherApplicationAction, KXNBAAction)
public:
    KXQuitAnotherApplicationAction() = default;

    const std::string& applicationToQuit() const { return applicationToQuit_; }
    // Undoable ("Set Application To Quit"), announced with the validation status; nothing when
    // equal.
    void setApplicationToQuit(const std::string& name);

    bool isValid() const override { return !applicationToQuit_.empty(); }
    void startInContext(KXActionExecutionContext* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // What a run did, for the log and for tests: nothing asked (no name, not installed, not
    // running), or the quit request sent.
    enum class Outcome { NoName, NotInstalled, NotRunning, Asked };
    static Outcome quitApplicationNamed(const std::string& name);

protected:
    ~KXQuitAnotherApplicationAction() override = default;

private:
    friend struct KXQuitAnotherApplicationActionStoring;
    std::string applicationToQuit_;
};
