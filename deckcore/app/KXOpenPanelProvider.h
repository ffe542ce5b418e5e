// The open panels with which actions and the editor ask the user for a file of a kind (a
// picture, a movie, a sound, a text, an application...). Each kind has its types and a folder:
// a panel starts in the folder last used for its kind and, when the user chooses a file, its
// folder becomes the kind's folder, for this run in the provider's map and for later runs in the
// paths provider's user default of that kind.
//
// Kinds, the types their panels offer and their folders:
//   "KXAnyFileType"              every file                          general type folder
//   "KXImageFileType"            media types of KXImageObject        pictures folder
//   "KXMovieFileType"            media types of KXMovieObject        movies folder
//   "KXSoundFileType"            media types of KXPlaySoundAction    music folder
//   "KXTextFileType"             the readable texts (rtf, txt)       text documents folder
//   "KXMediaFileType"            movie types, then image types       media objects folder
//   "kKXUsersDocumentsFileType"  no list: every file                 users' documents folder
//   "kKXApplicationsFileType"    "app"                               applications folder
//   "kKXGoogleEarthFileType"     media types of KXGoogleEarthAction  none until one is chosen
// Any other kind offers every file and has no folder. An empty type list offers every file too.
//
// Main thread only.
#pragma once

#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class OpenPanel;
class View;
class Window;
} // namespace plat

inline constexpr const char* KXAnyFileType = "KXAnyFileType";
inline constexpr const char* KXImageFileType = "KXImageFileType";
inline constexpr const char* KXMovieFileType = "KXMovieFileType";
inline constexpr const char* KXSoundFileType = "KXSoundFileType";
inline constexpr const char* KXTextFileType = "KXTextFileType";
inline constexpr const char* KXMediaFileType = "KXMediaFileType";
inline constexpr const char* kKXUsersDocumentsFileType = "kKXUsersDocumentsFileType";
inline constexpr const char* kKXApplicationsFileType = "kKXApplicationsFileType";
inline constexpr const char* kKXGoogleEarthFileType = "kKXGoogleEarthFileType";

class KXOpenPanelProvider : public plat::Object {
    QUOR_OBJECT(KXOpenPanelProvider, plat::Object)
public:
    // The program's provider, made on first use and never freed.
    static KXOpenPanelProvider* sharedOpenPanelProvider();
    KXOpenPanelProvider() = default;

    // Runs a modal panel for one file of the kind; the file's path, or nothing when the user
    // cancelled.
    std::optional<std::string> chooseFileOfType(const std::string& fileType);

    // What a sheet's end tells its caller: the delegate given to beginSheetForWindow, the chosen
    // path (nothing when cancelled) and the caller's context.
    using SheetDidEnd
        = std::function<void(plat::Object* delegate, const std::optional<std::string>& path, void* contextInfo)>;
    // The same panel with the accessory view, as a sheet on the window. The delegate is not
    // retained: when it has gone by the sheet's end, `didEnd` is not called. The provider keeps
    // one caller: a sheet begun while another is up takes its place.
    void beginSheetForWindow(plat::Window* window, plat::Object* delegate, SheetDidEnd didEnd,
        const std::string& fileType, plat::View* accessoryView, void* contextInfo);
    // The end of a sheet of the kind: with OK and a chosen file its folder is remembered, then
    // the caller hears the path.
    void sheetDidEnd(plat::OpenPanel* panel, int returnCode, const std::string& fileType);

    // The types a panel of the kind offers; nothing: no list, every file.
    static std::optional<std::vector<std::string>> supportedTypesForFileType(const std::string& fileType);
    // Kind -> folder, made on first use from the paths provider's folders of the first eight
    // kinds; the Google Earth kind enters when a file of it is chosen.
    const std::map<std::string, std::string>& fileTypeToFolderMap();
    // The folder goes into the map under the kind and, through the kind's setter, into the
    // paths provider (so that it outlasts the run).
    void setTypeToFolderMapValue(const std::string& folder, const std::string& fileType);
    using FolderSetter = void (KXPathsProvider::*)(const KXPathsProvider::Path&);
    // The paths provider's setter of the kind's folder; null for a kind without one.
    static FolderSetter setterSelectorForFileType(const std::string& fileType);

protected:
    ~KXOpenPanelProvider() override = default;

private:
    // A panel of the kind: its types, and its folder when the map has one.
    plat::Ref<plat::OpenPanel> panelForFileType(const std::string& fileType);

    std::optional<std::map<std::string, std::string>> fileTypeToFolderMap_;
    plat::WeakRef<plat::Object> modalDelegate_;
    bool hasModalDelegate_ = false;
    SheetDidEnd didEnd_;
    void* contextInfo_ = nullptr;
};
