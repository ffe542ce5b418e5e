// The progress window of an import of an older stack: the window controller the import shows
// while its passes run, over the platform's progress window (a task line, a progress bar, a
// Cancel button; platform/ui/ProgressWindow.h).
//
// Its texts come from the core's "ImportLocalizable" table: "OldFileFormatImportCoverting" is the
// task line between operations; the button is the alerts' "Cancel". Cancel sends cancelImport to
// the importer. The reports of the import move the bar (never backwards) and, while the dialog
// holds its modal session, turn that session once, which is how a click on Cancel reaches the
// import while it runs. Main thread.
#pragma once

#include "platform/ui/ProgressWindow.h"

#include <string>

// What the dialog asks of the import it shows.
class KXImportProgressImporter {
public:
    virtual ~KXImportProgressImporter() = default;
    virtual void cancelImport() = 0;
};

class KXImportProgressDialog : public plat::ProgressWindow {
    QUOR_OBJECT(KXImportProgressDialog, plat::ProgressWindow)
public:
    explicit KXImportProgressDialog(std::string title);
    const std::string& title() const { return title_; }

    // Not retained: the import lives longer than its dialog.
    void setImporter(KXImportProgressImporter* importer) { importer_ = importer; }
    KXImportProgressImporter* importer() const { return importer_; }
    // The Cancel button's action.
    void cancelImport(plat::Object* sender);

    // Begins the window's modal session and turns it once; false without a window (no display).
    bool runModalSession() { return beginModalSession(); }
    // Ends the session and takes the window off the screen.
    void stopModalSession() { endModalSession(); }
    void startOperationNameMinValueMaxValue(const std::string& name, double minValue, double maxValue)
    {
        startOperation(name, minValue, maxValue);
    }

    // The localized texts of the import's table.
    static std::string importText(const std::string& key);

protected:
    ~KXImportProgressDialog() override = default;

private:
    std::string title_;
    KXImportProgressImporter* importer_ = nullptr;
};
