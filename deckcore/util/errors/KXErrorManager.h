// The one place that shows errors to the user: one at a time, as a sheet on a window or as a
// modal alert, through KXAlert's presenter, handing the user's choice to the error's recovery
// attempter.
//
// An error offered while another is on screen waits in a queue and is shown, in order, when
// the one on screen ends (it is never dropped); the answer says it was queued, not shown.
// Errors of code 10001 (the user cancelled) are never shown. Main thread only.
#pragma once

#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/runtime/Class.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Told when a presentation ends, with whether recovery happened.
using KXErrorDidPresentHandler = std::function<void(bool didRecover)>;

// What travels with an open sheet: the error and who is told when it ends.
class KXErrorManagerContextInfo : public plat::Object {
    QUOR_OBJECT(KXErrorManagerContextInfo, plat::Object)
public:
    KXErrorManagerContextInfo() = default;
    KXErrorManagerContextInfo(plat::Ref<KXError> error, KXErrorDidPresentHandler didPresent)
        : error_(std::move(error))
        , didPresent_(std::move(didPresent))
    {
    }
    KXError* error() const { return error_.get(); }
    const KXErrorDidPresentHandler& didPresent() const { return didPresent_; }

private:
    plat::Ref<KXError> error_;
    KXErrorDidPresentHandler didPresent_;
};

class KXErrorManager : public plat::Object {
    QUOR_OBJECT(KXErrorManager, plat::Object)
public:
    enum class Presentation {
        NotShown, // no error, or code 10001
        Shown, // shown and already ended (a modal run, or a sheet its presenter ended at once)
        OnScreen, // shown as a sheet that is still open
        Queued, // another error is on screen: this one waits its turn
    };

    static KXErrorManager* sharedErrorManager();

    // Shows the error as a sheet on `window`, or modally without one. `didPresent` is told
    // when the presentation ends (after the recovery attempter, or by it).
    Presentation presentErrorWithOutcome(
        KXError* error, plat::Object* window, KXErrorDidPresentHandler didPresent = {});
    // The same, answering YES exactly when this error is now on screen as a sheet.
    bool presentErrorInWindow(KXError* error, plat::Object* window, KXErrorDidPresentHandler didPresent = {})
    {
        return presentErrorWithOutcome(error, window, std::move(didPresent)) == Presentation::OnScreen;
    }
    bool presentError(KXError* error) { return presentErrorInWindow(error, nullptr); }

    bool isErrorPresent() const { return isErrorPresent_; }
    // The button code of the last modal presentation.
    int lastResult() const { return lastResult_; }
    size_t queuedErrorCount() const { return queue_.size(); }

    // The alerts of the webcam service's errors.
    plat::Ref<KXAlert> genericWebCamServiceErrorAlert() const;
    plat::Ref<KXAlert> missingWebCamDatabaseErrorAlert() const;
    // The bundle of the webcam-database client (for its "WebCamServiceIcon.icns"); the core's
    // own bundle until the client sets it.
    static void setWebCamServiceBundle(plat::Bundle* bundle);
    // The extensions of image files the image layer reads (code 259 on such a file gets the
    // image text). A common set until the image layer sets its own.
    static void setReadableImageFileTypes(std::vector<std::string> extensions);

    // Package checks, by names and kinds only.
    static bool isCorrectDocumentFileWrapper(const plat::FileWrapper* package);
    static bool isCorrectIPadDocumentFileWrapper(const plat::FileWrapper* package);

    KXErrorManager() = default;

protected:
    ~KXErrorManager() override = default;

private:
    struct Request {
        plat::Ref<KXError> error;
        plat::WeakRef<plat::Object> window;
        bool wantsSheet = false;
        KXErrorDidPresentHandler didPresent;
    };
    plat::Ref<KXAlert> alertForError(KXError& error) const;
    Presentation show(Request request);
    void alertDidEnd(int returnCode, plat::Ref<KXErrorManagerContextInfo> context);
    void showQueued();

    bool isErrorPresent_ = false;
    int lastResult_ = 0;
    bool showingQueued_ = false;
    std::deque<Request> queue_;
};
