/*
 * Gives the import's progress window its localized texts and passes a press of Cancel, through the
 * window's cancel handler, on to the importer.
 */
#include "deckcore/legacy/KXImportProgressDialog.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"

QUOR_DEFINE_CLASS(KXImportProgressDialog, "KXImportProgressDialog")

std::string KXImportProgressDialog::importText(const std::string& key)
{
    return DeckcoreID::localizedStringFromTable(key, "ImportLocalizable");
}

KXImportProgressDialog::KXImportProgressDialog(std::string title)
    : plat::ProgressWindow(title, KXAlertsText("Cancel"))
    , title_(std::move(title))
{
    setIdleText(importText("OldFileFormatImportCoverting"));
    setCancelHandler([this] { cancelImport(nullptr); });
}

void KXImportProgressDialog::cancelImport(plat::Object*)
{
    // Until an importer is set, a press of Cancel does nothing.
    if (importer_) importer_->cancelImport();
}
