/*
 * Keeps one desktop cover picture in a PNG file and draws it with a stored scaling mode. The file
 * is the lasting copy and image_ only a cache: reading fills it on demand, while writing a new
 * picture or changing the path empties it, so the next read goes back to the disk. Setters that
 * alter what is drawn end by posting the change, after the new state is in place.
 */
#include "deckcore/model/KXDesktopCoverImage.h"

#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/NSImage+KXImageDrawing.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/runtime/Format.h"

#include <glib.h>
#include <sys/stat.h>

class KXDesktopCoverImageFactory {
public:
    // The constructor is private; this friend is the one place that calls it.
    static KXDesktopCoverImage* make() { return new KXDesktopCoverImage(); }
};

QUOR_DEFINE_CLASS(KXDesktopCoverImage, "KXDesktopCoverImage", [](plat::Class& c) {
    c.adopt(KXDesktopCoverImageInterface());
    // Every instance made by name (a stored stack, a stored cover) is the shared one.
    c.setFactory([]() -> plat::Object* {
        KXDesktopCoverImage* shared = KXDesktopCoverImage::sharedDesktopCoverImage();
        // The maker of an object by class expects to own a reference. Without this retain, its
        // release would use up the one that keeps the shared instance alive.
        shared->retain();
        return shared;
    });
    c.property("imageScaling", &KXDesktopCoverImage::quorImageScaling, &KXDesktopCoverImage::setQuorImageScaling);
})

namespace {

constexpr const char* kCoverFileName = "DesktopCoverImage.png";

bool isFile(const std::string& path)
{
    struct stat st;
    // Links are followed, so a link to a picture counts as a file; a path that cannot be examined
    // counts as none.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

KXDesktopCoverImage* KXDesktopCoverImage::sharedDesktopCoverImage()
{
    // Made once whatever the thread (a function's static), and kept as long as the process.
    static KXDesktopCoverImage* shared = plat::adopt(KXDesktopCoverImageFactory::make()).leak();
    return shared;
}

std::string KXDesktopCoverImage::desktopCoverImagePath() const
{
    if (pathForTesting_) return *pathForTesting_;
    KXPathsProvider::Path folder = KXPathsProvider::sharedPathsProvider()->libraryMediaAccessorFolder();
    if (!folder || folder->empty()) return {};
    return *folder + "/" + kCoverFileName;
}

void KXDesktopCoverImage::setDesktopCoverImagePathForTesting(std::string path)
{
    if (path.empty())
        pathForTesting_.reset();
    else
        pathForTesting_ = std::move(path);
    // The loaded picture belongs to the former path; dropping it makes the next quorImage read the
    // new one.
    image_ = nullptr;
}

void KXDesktopCoverImage::resetForTesting()
{
    // The members are set directly, not through the setters, so these resets post no change.
    image_ = nullptr;
    imageScaling_ = 0;
    pathForTesting_.reset();
    setQuorOwner(nullptr);
}

plat::PlatformImage* KXDesktopCoverImage::quorImage()
{
    // A failed load leaves image_ null, so every later call looks at the disk again and finds a
    // file that has appeared since.
    if (!image_) {
        const std::string path = desktopCoverImagePath();
        if (!path.empty() && isFile(path)) image_ = plat::PlatformImage::createWithContentsOfFile(path);
    }
    return image_.get();
}

void KXDesktopCoverImage::setQuorImage(plat::PlatformImage* image)
{
    // The comparison is with the loaded picture, not with the file: while image_ is null, as it is
    // right after a write, an equal picture is written again.
    if (image == image_.get() || (image && image_ && image->isEqual(image_.get()))) return;
    const std::string path = desktopCoverImagePath();
    if (path.empty()) {
        plat::log("The desktop cover picture has no folder to be kept in");
        return;
    }
    // "/a/b/DesktopCoverImage.png" gives "/a/b". A file directly under the root gives an empty
    // string, and no folder is made.
    const std::string folder = path.substr(0, path.find_last_of('/'));
    if (!folder.empty() && g_mkdir_with_parents(folder.c_str(), 0755) != 0) { // also when it exists
        plat::log(plat::format("Cannot make the folder %@ for the desktop cover picture", { folder }));
        return;
    }
    plat::Data png;
    if (image) png = quorPNGRepresentation(*image);
    if (png.empty()) {
        plat::log("The desktop cover picture cannot be written as PNG");
        return;
    }
    GError* error = nullptr;
    if (!g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(png.bytes()), gssize(png.size()), &error)) {
        plat::log(plat::format("Cannot write the desktop cover picture %@: %@",
            { path, std::string(error ? error->message : "unknown error") }));
        // GLib hands the error over to the caller. It is freed only now because the log text above
        // reads its message.
        if (error) g_error_free(error);
        return;
    }
    // Emptied before posting, so that an observer asking for quorImage during the notification
    // gets the picture just written, not the old one.
    image_ = nullptr;
    postDidChange();
}

void KXDesktopCoverImage::setQuorImageFromPath(const std::string& path)
{
    // A missing file is turned away here without a word, which leaves the alert of the next check
    // to files that exist but cannot be read.
    if (path.empty() || path == desktopCoverImagePath() || !isFile(path)) return;
    if (!quorIsReadableFileAtPathShowAlertError(path, true)) return;
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithContentsOfFile(path);
    if (image) setQuorImage(image.get());
}

plat::Size KXDesktopCoverImage::quorImageSize()
{
    plat::PlatformImage* image = quorImage();
    return image ? image->size() : plat::Size();
}

void KXDesktopCoverImage::setQuorImageSize(plat::Size size)
{
    // Only the loaded object is resized. The file is not rewritten, so the size lasts until image_
    // is next emptied; the change is posted even when there is no picture.
    if (plat::PlatformImage* image = quorImage()) image->setSize(size);
    postDidChange();
}

void KXDesktopCoverImage::setQuorImageScaling(int32_t scaling)
{
    if (scaling == imageScaling_) return;
    imageScaling_ = scaling;
    postDidChange();
}

void KXDesktopCoverImage::quorDrawInRectOfBounds(
    plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds)
{
    // This may read the file: the first drawing after a new picture was set loads it.
    plat::PlatformImage* image = quorImage();
    if (!image) return;
    quorDrawInRectOfBoundsWithAlignmentScaling(*image, context, rect, bounds, 0, imageScaling_);
}

plat::Ref<plat::Object> KXDesktopCoverImage::copyObject() const
{
    // The cast is needed because the reference returned is to a mutable object. Changing the
    // "copy" changes the picture for every other holder too.
    return plat::Ref<plat::Object>(const_cast<KXDesktopCoverImage*>(this));
}

std::vector<std::string> KXDesktopCoverImage::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXGraphics::keysForExtraStoringWithCodingContext(context);
    // The same string names the property registered with the class, so a rename has to be made in
    // both places.
    if (!EXIsObjectStyleCoding(context)) keys.push_back("imageScaling");
    return keys;
}
