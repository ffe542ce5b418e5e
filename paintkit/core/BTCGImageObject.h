// An immutable image that can put its pixels on disk and free them (undo snapshots hold much
// memory). Registered as "BTCGImage"; its C++ name differs from the interface of that name.
//
//   auto snapshot = BTCGImageObject::imageWithBitmapData(bytes, w, h, 8, 32, bpr, space, info, ...);
//   snapshot->prepareToPurge();   // the saver thread writes the pixels to a temporary file
//   snapshot->purge();            // frees them once the file exists (at once, or after the write)
//   snapshot->drawInCGContextAtPoint(context, p);   // reads them back first
//
// States: loaded (pixels, no file) → saved (pixels and file, after prepareToPurge's write) →
// purged (file only, after purge). A purge asked before the write ends stays pending and the
// saver completes it; any load (drawing, coreGraphicsImage) cancels a pending purge. The file is
// written once and removed (by the saver) when the image goes.
//
// The file is "kxundo" followed by twenty random letters and digits in the temporary folder
// ($TMPDIR when it is an absolute path, else /tmp), created exclusively with mode 0600, holding
// exactly bytes per row × height bytes. Reading it back checks that length; a file that is
// missing or of another length leaves the image without pixels (it draws nothing) and logs why.
//
// An image made over an existing graphics image holds no pixel data of its own: preparing and
// purging it do nothing.
#pragma once

#include "paintkit/core/BTImage.h"

#include <mutex>
#include <string>
#include <vector>

// Objects whose memory can go to disk and come back when used.
class BTPurgableObject {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~BTPurgableObject() = default;
    // Starts saving so that a later purge can free the memory; returns at once.
    virtual void prepareToPurge() = 0;
    // Frees the memory as soon as it is safely saved.
    virtual void purge() = 0;
};

class BTCGImageObject : public plat::Object,
                        public virtual BTCGImage,
                        public virtual BTCocoaImage,
                        public virtual BTPurgableObject {
    QUOR_OBJECT(BTCGImageObject, plat::Object)
public:
    // The purgeable form over pixel bytes (shared, not copied). Null without a space, for a
    // width, height or pixel size of 0, rows shorter than their pixels, byte counts beyond 64
    // bits, or data shorter than bytes per row × height. A decode array holds two values per
    // component (the space's, plus alpha for alpha infos 1-4 and 7) and is copied.
    static plat::Ref<BTCGImageObject> imageWithBitmapData(plat::Data data, uint64_t width, uint64_t height,
        uint64_t bitsPerComponent, uint64_t bitsPerPixel, uint64_t bytesPerRow, plat::Ref<plat::ColorSpace> space,
        uint32_t bitmapInfo, const double* decode, bool shouldInterpolate, plat::RenderingIntent intent);
    // Over an existing image: never written, never purged. Null without an image.
    static plat::Ref<BTCGImageObject> imageWithCGImage(plat::Ref<plat::Image> image);

    // BTImage
    plat::Size imageSize() const override;
    // BTCGImage
    plat::Ref<plat::Image> coreGraphicsImage() override;
    plat::ColorSpace* coreGraphicsColorSpace() const override { return space_.get(); }
    void drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point) override;
    void drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect) override;
    plat::Ref<plat::Color> colorAtPoint(plat::Point point) override;
    // BTCocoaImage
    void drawInCurrentNSGraphicsContextAtPoint(plat::Point point) override;
    void drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect) override;
    // BTPurgableObject
    void prepareToPurge() override;
    void purge() override;

    // The pixel bytes (read back first when purged), or empty when there are none; like a use,
    // cancels a pending purge.
    plat::Data loadedBitmapData();

    // What the image holds now: its file's path (empty before it is written) and whether its
    // pixels are in memory.
    std::string fileName() const;
    bool holdsPixels() const;
    bool isPurgePending() const;

    // Waits until the saver thread has handled every request sent so far (for tests and for
    // orderly shutdown; drawing never needs it).
    static void waitForSaver();

    BTCGImageObject() = default;

protected:
    ~BTCGImageObject() override;

private:
    friend class BTCGImageSaver;
    // On the saver thread: writes the pixels once, then completes a pending purge.
    void writeDataToFileInSeparateThread();
    void purgeIfNeeded();

    // Pixels in memory, or null while purged.
    plat::Ref<plat::Image> image_;
    plat::Data bitmapData_;
    bool hasData_ = false;
    bool purgeable_ = false;
    uint64_t width_ = 0, height_ = 0, bitsPerComponent_ = 0, bitsPerPixel_ = 0, bytesPerRow_ = 0;
    std::vector<double> decode_;
    plat::RenderingIntent intent_ = plat::RenderingIntent::Default;
    uint32_t bitmapInfo_ = 0;
    bool shouldInterpolate_ = false;
    plat::Ref<plat::ColorSpace> space_;
    std::string fileName_;
    mutable std::recursive_mutex imageLock_;
    mutable std::recursive_mutex fileNameLock_;
    bool isPurgePending_ = false;
};

// A new file "kxundo" + twenty random letters and digits in the temporary folder, created
// exclusively with mode 0600; answers its open descriptor and path, or -1.
int BTCGImageCreateUniqueFileInTempFolder(std::string& path);
