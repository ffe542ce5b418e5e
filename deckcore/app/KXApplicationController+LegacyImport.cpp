// The program's side of the import of older stacks: the question, the report channel and the
// search for moved files, which the import reaches through its services.
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXErrorsAlert.h"
#include "deckcore/app/KXSubmitRequest.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"

void KXApplicationController::installLegacyImportServices()
{
    KXOldFormatImportServices& services = KXOldFormatImportServices::shared();
    services.findFile
        = [](const std::string& path, const std::string& base) { return KXNavigationController::findFile(path, base); };
    // The problems listed under the alert; Continue, Cancel and Submit Request answer 1000, 1001
    // and 1002.
    services.confirmImport
        = [](const std::string& message, const std::string& informative, const std::vector<std::string>& problems) {
              auto alert = plat::make<KXErrorsAlert>();
              alert->setMessageText(message);
              alert->setInformativeText(informative);
              alert->addButtonWithTitle(KXAlertsText("Continue"));
              alert->addButtonWithTitle(KXAlertsText("Cancel"));
              alert->addButtonWithTitle(KXAlertsText("Submit Request"));
              alert->setAlertStyle(KXAlert::ApplicationIconStyle);
              std::vector<plat::Value> entries;
              entries.reserve(problems.size());
              for (const std::string& problem : problems) entries.emplace_back(problem);
              alert->setScriptErrorsIsSimpleView(entries, true);
              return alert->runModal();
          };
    services.submitReport = [](const std::string& report) {
        if (KXSubmitRequest* channel = KXSubmitRequest::sharedInstance()) channel->submitInformation(report);
    };
}
