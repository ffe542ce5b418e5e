// The sound entry in the tablet and web exports: whether its file can go into a tablet package as
// it is, the copy encoded for the tablet (AAC in an MPEG-4 sound file, "m4a"), and the dictionary
// that describes the sound to the web player, with the media it hands the export.
//
// The context is any object answering KXExportContext: the tablet export's KXiPadExportContext,
// which also keeps a converted copy for the rest of the export, so a sound several entries play is
// encoded once, or the web export's driver (KXHTML5ExportContext).
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/actions/KXSoundItem.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "platform/foundation/FilePath.h"
#include "platform/media/MovieConversion.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unistd.h>

namespace {

// The export's operations, or none without an export context.
struct ExportOperations {
    KXExportContext* shared = nullptr;

    explicit ExportOperations(plat::Object* context)
        : shared(plat::query<KXExportContext>(context))
    {
    }
    bool valid() const { return shared; }
    std::string documentType() const { return shared ? shared->documentType() : std::string(); }
    std::string mediaNameForUID(const KXUID* uid) const
    {
        const std::string* name = shared ? shared->mediaNameForUID(uid) : nullptr;
        return name ? *name : std::string();
    }
    void addUIDWithMediaName(const KXUID* uid, const std::string& name) const
    {
        if (shared) shared->addUIDWithMediaName(uid, name);
    }
    void addMedia(KXNewMedia* media) const
    {
        if (shared) shared->addMedia(media);
    }
};

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A new empty file in the temporary folder, made atomically (no other process can take the name
// between choosing and writing it); empty when none can be made.
std::string newTemporaryFile(const char* prefix, const char* extension)
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/" + prefix + "-XXXXXX." + extension;
    const int fd = mkstemps(pattern.data(), int(std::string(extension).size() + 1));
    if (fd < 0) return {};
    close(fd);
    return pattern;
}

} // namespace

bool KXSoundItem::isIPadExportableFileType()
{
    if (!sound() || !media_) return false;
    static const char* const tabletTypes[] = { "m4a", "aac", "mp3", "wav", "aif", "aiff", "caf" };
    const std::string type = lowercase(media_->mediaType());
    return std::find_if(std::begin(tabletTypes), std::end(tabletTypes), [&](const char* t) { return type == t; })
        != std::end(tabletTypes);
}

plat::Ref<KXNewMedia> KXSoundItem::mediaConvertedForIPadExport()
{
    std::optional<std::string> source = media_ ? media_->fullPathToMediaFileCreateIfNeeded(true) : std::nullopt;
    if (!source) return nullptr;
    const std::string path = newTemporaryFile("_iPadTmpSound", "m4a");
    if (path.empty()) return nullptr;
    plat::Error error;
    // The picture size is that of a picture a sound has none of.
    const int32_t status
        = plat::MovieConversion::convertToMPEG4(*source, 2, 2, plat::fourCharCode("M4A "), path, {}, &error);
    if (status != 0) {
        plat::log(plat::format("The sound %@ cannot be encoded for the tablet: %@", { *source, error.description() }));
        unlink(path.c_str());
        return nullptr;
    }
    std::string name = soundItemName();
    name = (name.empty() ? std::string("sound") : plat::filepath::deletingExtension(name)) + ".m4a";
    return KXNewMedia::initWithPathNameRemoveWhenDone(path, name, true);
}

plat::Value KXSoundItem::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    KXUID* uid = mediaUID();
    const ExportOperations exporting(context);
    if (!media_ || !uid || !exporting.valid()) return plat::Value(plat::Dictionary());
    std::string mediaName = exporting.mediaNameForUID(uid);
    if (mediaName.empty()) {
        const bool book = exporting.documentType() == KXiBooksAuthorDocumentType;
        plat::Ref<KXNewMedia> media = media_;
        KXMovie* movie = sound();
        const bool playable = movie && (book ? movie->isCompatibleWithIBooksAuthor() : movie->isCompatibleWithIPad());
        if (!playable) {
            // A copy kept by the export serves every entry of the same sound.
            const std::string key = uid->stringValue() + "-converted-sound";
            media = exporting.shared ? exporting.shared->convertedMediaForKey(key) : nullptr;
            if (!media) {
                media = mediaConvertedForIPadExport();
                if (media && exporting.shared) exporting.shared->setConvertedMediaForKey(media.get(), key);
            }
            if (!media) return plat::Value(plat::Dictionary());
        }
        const char* type = book ? "m4a" : "aac";
        if (media->mediaType() != type) media = KXNewMedia::initWithMediaType(media.get(), type);
        const std::string file
            = media ? KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(media.get()) : std::string();
        if (file.empty()) return plat::Value(plat::Dictionary());
        mediaName = "Resources/" + file;
        exporting.addUIDWithMediaName(uid, mediaName);
        exporting.addMedia(media.get());
    }
    plat::Dictionary representation;
    representation.set("id", uid->stringValue());
    representation.set("type", "sound");
    representation.set("src", mediaName);
    return plat::Value(std::move(representation));
}
