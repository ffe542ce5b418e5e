// The show-in-file-manager action: shows a file selected in a file manager window. The stored
// path may begin with "~" for the home folder; the file may have moved, so it is looked up as the
// player looks up moved stacks (at the path, then near the home folder and in the user's usual
// folders). The file manager is asked on the session bus (org.freedesktop.FileManager1); without
// one, the file's folder opens.
//
// Valid when the path is not empty and the file is found; the engine starts it even when it is
// not, and a run that finds no file shows an alert naming the file (a sheet on the player's
// window) and ends. Whenever the application becomes active again, the validity is announced
// anew (the file may have come or gone meanwhile). Stored key after the base's: "filePath". No
// tablet element, no web export.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <optional>
#include <string>

class KXShowInFinderActionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXShowInFinderActionAttributes : public virtual KXShowInFinderActionAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXShowInFinderAction : public KXNBAAction, public KXShowInFinderActionAttributes {
    QUOR_OBJECT(KXShowInFinderAction, KXNBAAction)
public:
    KXShowInFinderAction();

    const std::string& filePath() const { return filePath_; }
    // Undoable ("Set File's Path To Show in Finder"), announced with the validation status;
    // nothing when equal.
    void setFilePath(const std::string& path);

    // "~" and "~/..." name the home folder (the HOME of the moment), "~user/..." that user's.
    static std::string pathByExpandingTilde(const std::string& path);
    // The file the path names now, wherever it was found; nothing for an empty path or no file.
    std::optional<std::string> foundFile() const;

    bool isValid() const override { return foundFile().has_value(); }
    bool isAbleToStartInInvalidState() const override { return true; }
    void startInContext(KXActionExecutionContext* context) override;
    void applicationDidActivate();
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXShowInFinderAction() override;

private:
    friend struct KXShowInFinderActionStoring;
    std::string filePath_;
};
