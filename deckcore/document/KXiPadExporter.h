// The tablet export: an open document's stack written as a tablet package, a zip archive whose
// folder "Contents" holds the stack's element in "document.xml", one file per card ("card0.xml",
// "card1.xml"...), the media list "media.xml" with the media files in "Resources", and
// "Info.plist" with the version keys. The elements are the model's exchange XML; the exporter
// builds the package around them and checks beforehand what the tablet cannot carry (actions it
// cannot run, unsupported features, three or more play-movie actions on one card, cards larger
// than 1024 x 768), asking the user how to go on.
//
//   auto exporter = plat::make<KXiPadExporter>();
//   if (exporter->documentCanBeExportedShowAlertIfNeeded(document, true))
//       if (auto package = exporter->fileWrapperForDocument(document))
//           package->writeToFile(path, true, false);
//
// The package's zip wrapper has no delegate: every entry is stored, and its first local header
// carries "KX" 3 4 as every archive of the system does. Media file names are made one plain file
// name each (the last component of the item's name; "media" for a name that names no file), so no
// entry can land outside "Resources" when the package is unpacked.
//
// Main thread only. An exporter may serve several exports; each has a new context, a new media
// list UID and a new "document" UID.
#pragma once

#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/storage/KXZipDirectoryWrapper.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Geometry.h"

#include <map>
#include <string>
#include <vector>

class KXAction;
class KXAlert;
class KXDocument;

// Where the exporter's lists of problems are shown: an alert with the texts as a list under its
// informative text. The application shell installs its list alert when the library loads; until
// then a plain alert carries the texts in its bottom text.
using KXiPadExportListAlertMaker = plat::Ref<KXAlert> (*)(const std::vector<std::string>& texts);
void KXSetiPadExportListAlertMaker(KXiPadExportListAlertMaker maker);

class KXiPadExporter : public plat::Object {
    QUOR_OBJECT(KXiPadExporter, plat::Object)
public:
    KXiPadExporter() = default;

    // The largest card the tablet shows.
    static constexpr double kMaxCardWidth = 1024;
    static constexpr double kMaxCardHeight = 768;
    // The "version" of "document.xml" and the "CompatibilityVersionNumber" of "Info.plist".
    static constexpr const char* kPackageVersion = "5.1";

    // MARK: Export
    // The package: a zip wrapper whose only entry is "Contents"; null when "Contents" could not be
    // built (the document has no stack).
    plat::Ref<KXZipWrapper> fileWrapperForDocument(KXDocument* document);
    // The package after the preview checks, with the cards scaled down for the tablet while it is
    // built; the stack's card size and undo stack are as before afterwards. Null when the user
    // cancels.
    plat::Ref<KXZipWrapper> previewFileWrapperForDocument(KXDocument* document);
    // Sets the current export's stop flag: the writers stop at their next object.
    void terminateExport();

    // "Contents" of a new export (a new context becomes the current one): the card files, then
    // "document.xml", "Resources" with "media.xml", and "Info.plist". `resFolder` is a "Resources"
    // folder of an earlier package whose files are referred to rather than copied (the export
    // itself passes none).
    plat::Ref<KXZipDirectoryWrapper> contentsWrapperForDocumentWithResFolder(
        KXDocument* document, plat::FileWrapper* resFolder);
    // File name -> card file, one per card of the stack in order.
    std::map<std::string, plat::Ref<plat::FileWrapper>> cardWrappersWithContext(KXiPadExportContext* context);
    plat::Ref<plat::FileWrapper> documentWrapperWithContext(KXiPadExportContext* context);
    // {"Resources": the folder, "media.xml": the media list} of the media the context collected.
    std::map<std::string, plat::Ref<plat::FileWrapper>> resourcesWrappersWithContextWithResFolder(
        KXiPadExportContext* context, plat::FileWrapper* resFolder);
    plat::Ref<plat::FileWrapper> infoPlistWrapper();
    // The media list UID: made on first request, kept until the next package is begun.
    KXUID* mediaXMLElementUID();
    KXiPadExportContext* currentContext() const { return context_.get(); }

    // MARK: Checks
    bool shouldVerifyDocumentActions() const { return true; }
    // Whether the tablet runs the action.
    bool canRunAction(KXAction* action) const;
    bool doesDocumentContainActionsThatCannotBeRun(KXDocument* document);
    // The quoted localized names of the actions the tablet cannot run, one per action met (the
    // stack first, then depth first; each node's links before the node), and beside each in
    // `objects` (when given) a description of the object that holds it.
    std::vector<std::string> actionsInDocumentThatCannotBeRunForObjects(
        KXDocument* document, std::vector<std::string>* objects);
    // "Action <name>" once per distinct name, in order of first appearance.
    bool containsDocumentIPadUnsupportedActions(KXDocument* document, std::vector<std::string>* texts);
    // The unsupported-feature texts of the stack and its descendants without repeats; true when any
    // object has unsupported functionality, even without a text (`texts` is then left alone).
    bool containsDocumentIPadUnsupportedFeatures(KXDocument* document, std::vector<std::string>* texts);
    // Whether a card's own actions and those of its direct children hold three or more play-movie
    // actions.
    bool isStackHasMoreThanThreePlayMovieActionsPerCardInDocument(KXDocument* document);
    // The card size scaled to fit 1024 x 768 (whole numbers, halves away from zero) is always put
    // in `size`; the answer is whether the cards are larger than that, beyond near equality.
    bool cardsShouldBeScaledDownBeforeExportDocumentToSize(KXDocument* document, plat::Size* size);
    void scaleCardsDownIfNeededForDocument(KXDocument* document);
    // Shows what the tablet cannot carry and asks how to go on: unsupported features and actions
    // always (when there are any); with `showAlertIfNeeded` also the play-movie count and the
    // card size (scale down, export as is, cancel). False when the user cancels.
    bool documentCanBeExportedShowAlertIfNeeded(KXDocument* document, bool showAlertIfNeeded);

protected:
    ~KXiPadExporter() override = default;

private:
    plat::Ref<KXUID> mediaXMLElementUID_;
    plat::Ref<KXiPadExportContext> context_;
};
