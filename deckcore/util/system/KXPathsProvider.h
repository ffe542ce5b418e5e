// The one place that knows where the system reads and writes: the application's folder inside
// "Software Velmora" in the user's data folder (user libraries, user media, media-accessor
// records, thumbnails, ready-made cards), the ready-made media library of the program's bundle,
// the default home and tutorial stacks, the temporary folder, and the folders the user last
// chose for each kind of file, which persist in the user defaults.
//
// The Mac's folders map onto the freedesktop ones (docs/graphic-values.md has the table):
//   Application Support (user)   $XDG_DATA_HOME, else ~/.local/share
//   Application Support (local)  the first folder of $XDG_DATA_DIRS, else /usr/local/share
//   Preferences                  the user defaults' folder ($XDG_CONFIG_HOME, else ~/.config)
//   Documents, Music, Pictures,  the XDG user folders of user-dirs.dirs (XDG_DOCUMENTS_DIR,
//   Movies                       XDG_MUSIC_DIR, XDG_PICTURES_DIR, XDG_VIDEOS_DIR), else
//                                ~/Documents, ~/Music, ~/Pictures, ~/Videos
//   Applications (local)         /usr/share/applications
// Only absolute paths in XDG variables count, as the freedesktop rules say.
//
// Every answer is a path, or nothing where there is no such folder. Answers are computed once
// and kept (a change of the user's folders while the program runs is not seen), except the
// support name, the user-chosen folders and the temporary folder, asked each time.
//
// The folders of the application's own user data (the support folder and the user-library,
// user-media, media-accessor, thumbnail and ready-made-card folders inside it) are made, with
// their parents, the first time they are answered (private to the user, 0700), since a fresh
// freedesktop home has none of them; this happens once per provider. No other folder is ever
// made: the user's own folders and the machine-wide ones are only named.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Keys of the user-chosen folders in the user defaults.
inline constexpr const char* KXPathsProviderTextDocumentsFolderKey = "KXPathsProviderTextDocumentsFolder";
inline constexpr const char* KXPathsProviderMoviesFolderKey = "KXPathsProviderMoviesFolder";
inline constexpr const char* KXPathsProviderMusicFolderKey = "KXPathsProviderMusicFolder";
inline constexpr const char* KXPathsProviderPicturesFolderKey = "KXPathsProviderPicturesFolder";
inline constexpr const char* KXPathsProviderGeneralTypeFolderKey = "KXPathsProviderGeneralTypeFolder";
inline constexpr const char* KXPathsProviderEasyLinkFolderKey = "KXPathsProviderEasyLinkFolder";
inline constexpr const char* KXPathsProviderMediaObjectsFolderKey = "KXPathsProviderMediaObjectsFolder";
inline constexpr const char* KXPathsProviderQuorvaneDocumentsFolderKey = "KXPathsProviderQuorvaneDocumentsFolder";
inline constexpr const char* KXKeynoteDocumentsImportFolderKey = "KXKeynoteDocumentsImportFolder";
inline constexpr const char* KXPathsProviderQuorvaneDocumentsExportFolderKey
    = "KXPathsProviderQuorvaneDocumentsExportFolder";
inline constexpr const char* KXPathsProviderOpenLocationFolderKey = "KXPathsProviderOpenLocationFolder";
inline constexpr const char* KXPathsProviderCursorLocationFolderKey = "KXPathsProviderCursorLocationFolder";
inline constexpr const char* KXPathsProviderIconLocationFolderKey = "KXPathsProviderIconLocationFolder";
inline constexpr const char* KXPathsProviderApplicationsFolderKey = "KXPathsProviderApplicationsFolder";
inline constexpr const char* KXPathsProviderUsersDocumentsFolderKey = "KXPathsProviderUsersDocumentsFolderKey";
inline constexpr const char* KXPathsProviderAppleScriptsFolderKey = "KXPathsProviderAppleScriptsFolder";
inline constexpr const char* KXGoogleEarthDocumentsFolderKey = "KXGoogleEarthDocumentsFolderKey";
inline constexpr const char* KXImageSequencesFolderKey = "KXImageSequencesFolderKey";

// The Info.plist key naming the application's folder inside "Software Velmora".
inline constexpr const char* KXApplicationSupportNameKey = "KXApplicationSupportName";

class KXPathsProvider : public plat::Object {
    QUOR_OBJECT(KXPathsProvider, plat::Object)
public:
    using Path = std::optional<std::string>;

    // The program's provider, made on first use and never freed.
    static KXPathsProvider* sharedPathsProvider();
    // A provider of its own (tests): it reads the environment and the main bundle afresh.
    KXPathsProvider() = default;

    // MARK: Fixed folders
    Path applicationSupportFolder();
    Path localApplicationSupportFolder();
    Path preferencesFolder();
    // The application's folder: the support folder + "Software Velmora" + the support name;
    // nothing without a support name.
    Path quorvaneSupportFolder();
    Path quorvaneLocalSupportFolder();
    Path userLibraryFolder(); // + "User Libraries"
    Path userLibraryFilePath(); // + "User Libraries/UserLibraries.plist"
    Path userMediaFolder(); // + "User Libraries/User Media"
    Path libraryMediaAccessorFolder(); // + "Media Accessor"
    Path thumbnailsFolder(); // + "Thumbnails"
    Path thumbnailsFilePath(); // + "Thumbnails/Thumbnails.plist"
    Path thumbnailsImagesFolder(); // + "Thumbnails/Images"
    Path readyMadeCardsSupportFolder(); // + "Ready Made Cards"
    Path readyMadeCardsLocalSupportFolder(); // local application folder + "Ready Made Cards"
    // The main bundle's resources + "Ready Made Cards" (the ready-made cards provider belongs to
    // the authoring application, whose bundle is the main one).
    Path readyMadeCardsFolder();
    // The main bundle's resources + "Media Library" when that exists, else the local
    // application folder + "Media Library"; and its "Photos", "Sounds", "Patterns", "Animation".
    Path readyMadeLibraryFolder();
    Path readyMadePicturesFolder();
    Path readyMadeSoundsFolder();
    Path readyMadePatternsFolder();
    Path readyMadeAnimationsFolder();
    // The main bundle's "Media Library/Sounds" when that exists, else the local application
    // folder + "Sounds" (one level, not inside "Media Library").
    Path mediaSoundFolder();
    // The main bundle's resources "Home Stack.stack" and "Sailing.stack".
    Path defaultHomeStackPath();
    Path defaultTutorialStackName();
    // The folder holding the tutorial stack + "Sample Projects".
    Path sampleProjectsFolder();
    // The user's movies folder (the XDG videos folder).
    Path libraryMoviesFolder();
    // The user's documents folder (the XDG documents folder).
    Path documentsFolder();
    // $TMPDIR when it is an absolute path, else "/tmp".
    std::string temporaryFolder() const;

    // MARK: User-chosen folders
    // A getter answers the path stored in the standard user defaults under its key; when there
    // is none it computes the default, stores it under the key and answers it, so the first
    // question fixes the folder. A setter stores the path (nothing removes the key).
    Path textDocumentsFolder();
    void setTextDocumentsFolder(const Path& path);
    Path moviesFolder();
    void setMoviesFolder(const Path& path);
    Path musicFolder();
    void setMusicFolder(const Path& path);
    Path picturesFolder();
    void setPicturesFolder(const Path& path);
    Path generalTypeFolder();
    void setGeneralTypeFolder(const Path& path);
    Path easyLinkFolder();
    void setEasyLinkFolder(const Path& path);
    Path mediaObjectsFolder();
    void setMediaObjectsFolder(const Path& path);
    Path quorvaneDocumentsFolder();
    void setQuorvaneDocumentsFolder(const Path& path);
    Path keynoteDocumentsImportFolder();
    void setKeynoteDocumentsImportFolder(const Path& path);
    Path quorvaneDocumentsExportFolder();
    void setQuorvaneDocumentsExportFolder(const Path& path);
    Path openLocationFolder();
    void setOpenLocationFolder(const Path& path);
    Path cursorLocationFolder();
    void setCursorLocationFolder(const Path& path);
    Path iconLocationFolder();
    void setIconLocationFolder(const Path& path);
    Path applicationsFolder();
    void setApplicationsFolder(const Path& path);
    Path usersDocumentsFolder();
    void setUsersDocumentsFolder(const Path& path);
    Path appleScriptsFolder();
    void setAppleScriptsFolder(const Path& path);
    // No default: nothing until the user chooses one.
    Path googleEarthDocumentsFolder();
    void setGoogleEarthDocumentsFolder(const Path& path);
    Path imageSequencesFolder();
    void setImageSequencesFolder(const Path& path);

    // MARK: Helpers
    // Whether the URL (a "file:" URL or an absolute path) names an item inside the main
    // bundle's resources folder: its path, with "." and ".." worked out, begins with every
    // component of the resources folder's path, compared without regard to case, and goes on
    // below it.
    static bool isBundleResourceURL(std::string_view url);
    // The main bundle's Info.plist value "KXApplicationSupportName", else its
    // "CFBundleExecutable", else the running executable's file name; nothing when all are empty.
    static Path applicationSupportName();
    // The user's home folder ($HOME when absolute, else the password database).
    static std::string userHomeFolder();

private:
    Path pathForKey(const char* key, const std::function<Path()>& makeDefault);
    void setPathForKey(const Path& path, const char* key);
    // The path, after making the folder (with its parents) the first time it is answered.
    Path madeFolder(const Path& path);
    // The application's folder, or a folder inside it, made on first answer.
    Path inSupport(const char* name);
    Path mainResourcesFolder(std::string_view subfolder) const;

    // Answers computed once.
    Path applicationSupportFolder_, localApplicationSupportFolder_, velmoraSupportFolder_, localVelmoraSupportFolder_,
        libraryMoviesFolder_, defaultHomeStackPath_, defaultTutorialStackPath_, preferencesFolder_, documentsFolder_;
    std::set<std::string> madeFolders_;
};
