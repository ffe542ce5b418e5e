/*
 * Sets up open panels by file kind and remembers the folder of each file chosen. Both ways in, the
 * modal chooseFileOfType and the sheet of beginSheetForWindow, get their panel from
 * panelForFileType and hand the chosen file's folder to setTypeToFolderMapValue. That updates the
 * map the next panel reads and, for kinds in the table, the paths provider. A sheet's caller is
 * held in members from its beginning until sheetDidEnd takes it out and answers it.
 */
#include "deckcore/app/KXOpenPanelProvider.h"

#include "deckcore/app/KXApplication.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "platform/foundation/FilePath.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXOpenPanelProvider, "KXOpenPanelProvider")

namespace {

// One row ties a kind to the paths provider's reader and writer of its folder. A null getter keeps
// the kind out of the map's first filling, while its setter still works.
struct KindFolder {
    const char* kind;
    KXPathsProvider::Path (KXPathsProvider::*getter)();
    KXOpenPanelProvider::FolderSetter setter;
};

// The kinds with a folder, in the order of the design's table. The Google Earth kind has a
// setter but enters the map only once a file of it is chosen.
const KindFolder kKindFolders[] = {
    { KXAnyFileType, &KXPathsProvider::generalTypeFolder, &KXPathsProvider::setGeneralTypeFolder },
    { KXImageFileType, &KXPathsProvider::picturesFolder, &KXPathsProvider::setPicturesFolder },
    { KXMovieFileType, &KXPathsProvider::moviesFolder, &KXPathsProvider::setMoviesFolder },
    { KXSoundFileType, &KXPathsProvider::musicFolder, &KXPathsProvider::setMusicFolder },
    { KXTextFileType, &KXPathsProvider::textDocumentsFolder, &KXPathsProvider::setTextDocumentsFolder },
    { KXMediaFileType, &KXPathsProvider::mediaObjectsFolder, &KXPathsProvider::setMediaObjectsFolder },
    { kKXUsersDocumentsFileType, &KXPathsProvider::usersDocumentsFolder, &KXPathsProvider::setUsersDocumentsFolder },
    { kKXApplicationsFileType, &KXPathsProvider::applicationsFolder, &KXPathsProvider::setApplicationsFolder },
    { kKXGoogleEarthFileType, nullptr, &KXPathsProvider::setGoogleEarthDocumentsFolder },
};

std::vector<std::string> mediaTypesOf(const char* className)
{
    return KXNewMediaAccessor::supportedMediaTypesForClass(className);
}

} // namespace

KXOpenPanelProvider* KXOpenPanelProvider::sharedOpenPanelProvider()
{
    static KXOpenPanelProvider* shared = plat::make<KXOpenPanelProvider>().leak();
    return shared;
}

std::optional<std::vector<std::string>> KXOpenPanelProvider::supportedTypesForFileType(const std::string& fileType)
{
    if (fileType == KXImageFileType) return mediaTypesOf("KXImageObject");
    if (fileType == KXMovieFileType) return mediaTypesOf("KXMovieObject");
    if (fileType == KXSoundFileType) return mediaTypesOf("KXPlaySoundAction");
    // The text reader's formats.
    if (fileType == KXTextFileType) return std::vector<std::string> { "rtf", "txt" };
    // The lists are joined as they come, so a type found in both appears twice. The loop keeps the
    // temporary image list alive while its strings are moved out.
    if (fileType == KXMediaFileType) {
        std::vector<std::string> types = mediaTypesOf("KXMovieObject");
        for (std::string& type : mediaTypesOf("KXImageObject")) types.push_back(std::move(type));
        return types;
    }
    if (fileType == kKXUsersDocumentsFileType) return std::nullopt;
    if (fileType == kKXApplicationsFileType) return std::vector<std::string> { "app" };
    if (fileType == kKXGoogleEarthFileType) return mediaTypesOf("KXGoogleEarthAction");
    // The general kind and every unknown one: an empty list, which offers every file.
    return std::vector<std::string> {};
}

KXOpenPanelProvider::FolderSetter KXOpenPanelProvider::setterSelectorForFileType(const std::string& fileType)
{
    for (const KindFolder& entry : kKindFolders)
        if (fileType == entry.kind) return entry.setter;
    return nullptr;
}

const std::map<std::string, std::string>& KXOpenPanelProvider::fileTypeToFolderMap()
{
    // Filled once: folders changed directly in the paths provider afterwards do not show here. If
    // there is no paths provider the map stays empty and is not filled again. Unset and empty
    // folders are left out, so a kind found here at first has a real starting folder.
    if (!fileTypeToFolderMap_) {
        fileTypeToFolderMap_.emplace();
        if (KXPathsProvider* paths = KXPathsProvider::sharedPathsProvider())
            for (const KindFolder& entry : kKindFolders)
                if (entry.getter)
                    if (KXPathsProvider::Path folder = (paths->*entry.getter)(); folder && !folder->empty())
                        (*fileTypeToFolderMap_)[entry.kind] = *folder;
    }
    return *fileTypeToFolderMap_;
}

void KXOpenPanelProvider::setTypeToFolderMapValue(const std::string& folder, const std::string& fileType)
{
    // Called for its effect: it makes sure the optional holds a map before the next line
    // dereferences it, and that the stored folders are read before the new one is added.
    fileTypeToFolderMap();
    (*fileTypeToFolderMap_)[fileType] = folder;
    // A kind outside the table has no setter, so its folder is remembered in the map for this run
    // only.
    if (FolderSetter setter = setterSelectorForFileType(fileType))
        if (KXPathsProvider* paths = KXPathsProvider::sharedPathsProvider()) (paths->*setter)(folder);
}

plat::Ref<plat::OpenPanel> KXOpenPanelProvider::panelForFileType(const std::string& fileType)
{
    plat::Ref<plat::OpenPanel> panel = plat::OpenPanel::openPanel();
    const auto& map = fileTypeToFolderMap();
    // A kind without an entry sets no directory and leaves the panel's own choice.
    if (auto found = map.find(fileType); found != map.end()) panel->setDirectory(found->second);
    panel->setAllowedFileTypes(supportedTypesForFileType(fileType));
    return panel;
}

std::optional<std::string> KXOpenPanelProvider::chooseFileOfType(const std::string& fileType)
{
    // Keeps the provider alive while the modal panel runs, because its map is written after the
    // panel closes.
    plat::Ref<KXOpenPanelProvider> keep(this);
    plat::Ref<plat::OpenPanel> panel = panelForFileType(fileType);
    if (KXApplication::runModalOpenPanel(panel.get()) != plat::OpenPanel::OKButton || panel->urls().empty())
        return std::nullopt;
    std::string path = panel->urls().front();
    // The folder is the file's parent: choosing "/Media/Clips/a.mov" stores "/Media/Clips". A
    // cancelled panel returned earlier and leaves the folder unchanged.
    setTypeToFolderMapValue(plat::filepath::parent(path), fileType);
    return path;
}

void KXOpenPanelProvider::beginSheetForWindow(plat::Window* window, plat::Object* delegate, SheetDidEnd didEnd,
    const std::string& fileType, plat::View* accessoryView, void* contextInfo)
{
    plat::Ref<plat::OpenPanel> panel = panelForFileType(fileType);
    panel->setAccessoryView(accessoryView);
    modalDelegate_ = delegate;
    // The weak reference alone cannot tell a delegate that was never given from one that has gone,
    // and sheetDidEnd treats the two differently.
    hasModalDelegate_ = delegate != nullptr;
    didEnd_ = std::move(didEnd);
    contextInfo_ = contextInfo;
    plat::Ref<KXOpenPanelProvider> keep(this);
    plat::OpenPanel* raw = panel.get();
    // The handler's copies of both references keep the provider and the panel alive until the
    // sheet ends, after this method has returned.
    raw->beginSheetModalForWindow(
        window, [keep, panel, fileType](int returnCode) { keep->sheetDidEnd(panel.get(), returnCode, fileType); });
}

void KXOpenPanelProvider::sheetDidEnd(plat::OpenPanel* panel, int returnCode, const std::string& fileType)
{
    std::optional<std::string> path;
    if (panel && returnCode == plat::OpenPanel::OKButton && !panel->urls().empty()) {
        path = panel->urls().front();
        setTypeToFolderMapValue(plat::filepath::parent(*path), fileType);
    }
    // The caller is let go first: its answer may begin the next sheet.
    SheetDidEnd didEnd = std::move(didEnd_);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly; a second
    // end without a new sheet then calls nobody.
    didEnd_ = nullptr;
    // The locked reference keeps the delegate alive through the call below. Whether it has gone
    // must be worked out before the flag is cleared.
    plat::Ref<plat::Object> delegate = modalDelegate_.lock();
    const bool delegateGone = hasModalDelegate_ && !delegate;
    void* context = contextInfo_;
    modalDelegate_ = nullptr;
    hasModalDelegate_ = false;
    contextInfo_ = nullptr;
    // A caller that gave no delegate is still called, with null. A cancelled sheet is reported
    // too, with no path.
    if (didEnd && !delegateGone) didEnd(delegate.get(), path, context);
}
