// The open-location action: opens a document, launches an application, or opens a document with
// a named application (KXApplicationLauncher), and may close the player afterwards.
//
// Applications are found by name: this system's own programs first ("Quorvane Player" is the
// running player's bundle), then the desktop's installed applications, then under the name the
// "ApplicationNames" table of Deckcore's bundle gives as another name of the same application.
// A document that has moved is looked for beside the stack and in the user's usual folders (the
// player's stack search); found, it replaces the URL without undo. Still missing, a sheet on the
// document's window says so and offers "Find...": an open panel then lets the user choose the file
// (or the application's desktop entry), and the action starts again with it.
//
// After the launch the action finishes; a set `quitAfterLaunch` then closes the player, but only
// when something was opened or launched, and never while the presentation is cast. A failed open
// or launch is not reported, except for the application "Google Earth", whose cannot-launch alert
// is shown.
//
// Stored keys after the base's: "URL-EXMultiRepresentations", "quitAfterLaunch",
// "applicationName", "opensDocument", "opensApplication", "launchInForeground". No tablet element.
// The web export of a document that is a stack opened in this system itself is an open-stack
// action's; any other the base dictionary with the flags as "1"/"0", "applicationName" and "src".
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXLaunchActionAttributes.h"
#include "deckcore/util/system/KXURL.h"

#include <optional>
#include <string>

// The context dictionary keys of the missing-file sheet.
inline constexpr const char* KXOpenLocationActionKeyFlag = "KXOpenLocationActionKeyFlag";
inline constexpr const char* KXOpenLocationActionKeyContext = "KXOpenLocationActionKeyContext";
inline constexpr const char* KXOpenLocationActionKeyPath = "KXOpenLocationActionKeyPath";

class KXOpenLocationAction : public KXToDoAction, public KXOpenLocationActionAttributes {
    QUOR_OBJECT(KXOpenLocationAction, KXToDoAction)
public:
    KXOpenLocationAction() = default;

    // An action for a file: an application bundle (".app") by its name, any other file as a
    // document by its URL.
    static plat::Ref<KXOpenLocationAction> actionWithPathToFile(const std::string& path);

    // MARK: Attributes (undoable and announced; an equal value changes nothing)
    KXURL* URL() const override { return URL_.get(); }
    // No URL clears `opensDocument`.
    void setURL(KXURL* url) override;
    // Empty without a name.
    const std::string& applicationName() const override;
    bool hasApplicationName() const { return applicationName_.has_value(); }
    // A Windows path ("C:\A\B\App") keeps its last component; no name clears `opensApplication`.
    void setApplicationName(const std::optional<std::string>& name) override;
    bool opensDocument() const override { return opensDocument_; }
    void setOpensDocument(bool flag) override;
    bool opensApplication() const override { return opensApplication_; }
    void setOpensApplication(bool flag) override;
    bool quitAfterLaunch() const override { return quitAfterLaunch_; }
    void setQuitAfterLaunch(bool flag) override;
    bool launchInForeground() const override { return launchInForeground_; }
    void setLaunchInForeground(bool flag) override;

    // MARK: Applications
    // The table of other names under which an application may be installed (read once).
    static const plat::Value& auxiliaryApplicationNamesDictionary();
    std::string auxiliaryApplicationName() const;
    // The resolved application path, kept for the life of the action once found.
    std::optional<std::string> pathToApplication() const;
    // The path of the application called `name`, or nothing.
    static std::optional<std::string> pathToApplicationWithName(const std::string& name);
    // Sets the kept application path (nothing forgets it); not stored, not copied.
    void setApplicationPath(std::optional<std::string> path) { applicationPath_ = std::move(path); }

    // MARK: Running
    // True when the file is there (a moved document is found and replaces the URL, without
    // undo); false after the missing-file sheet went up, which continues the run.
    bool findFileAtPath(const std::string& path, bool isApplication, KXActionExecutionContext* context);
    void startInContext(KXActionExecutionContext* context) override;
    bool isValid() const override;
    bool isAbleToStartInInvalidState() const override { return true; }

    // MARK: Storing and web export
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

protected:
    ~KXOpenLocationAction() override = default;

private:
    friend struct KXOpenLocationActionStoring;

    std::string documentPath() const;
    bool openOrLaunch();
    void alertDidEnd(int returnCode, bool isApplication, KXActionExecutionContext* context, const std::string& path);
    void openPanelDidEnd(
        int returnCode, bool isApplication, KXActionExecutionContext* context, const std::vector<std::string>& chosen);
    void finishRun(KXActionExecutionContext* context, bool launched);

    std::optional<std::string> applicationName_;
    mutable std::optional<std::string> applicationPath_;
    bool opensDocument_ = false;
    bool opensApplication_ = false;
    bool quitAfterLaunch_ = false;
    bool launchInForeground_ = true;
    plat::Ref<KXURL> URL_;
};
