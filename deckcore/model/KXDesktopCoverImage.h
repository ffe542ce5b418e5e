// KXDesktopCoverImage: the one picture that can cover the desktop around a presentation. It is a
// graphics value of its own kind (it adopts the image interfaces), shared by the whole process:
// every request, every stored form read and every copy answer the same instance. Its picture
// lives in "DesktopCoverImage.png" in the media accessor folder of the application's support
// folder, read on first use and again after each change.
//
// - setQuorImage writes the picture as PNG to that file (the folder is made first; a temporary
//   file renamed into place), then forgets the loaded picture and posts the change. A picture
//   equal to the loaded one writes nothing; a failed write is logged, keeps the previous picture
//   and posts nothing.
// - setQuorImageFromPath takes the picture of a readable file (the user is told when it cannot
//   be read); nothing for the cover file itself or a path where no file exists.
// - The alignment is always 0 (centre); the scaling mode is stored ("imageScaling"), except in
//   style coding, where only the base keys are.
// - A file that makes no picture draws nothing.
//
// Main thread only, except making the shared instance.
#pragma once

#include "deckcore/util/graphics/KXGraphics.h"
#include "platform/graphics/PlatformImage.h"

#include <optional>
#include <string>

class KXDesktopCoverImage : public KXGraphics {
    QUOR_OBJECT(KXDesktopCoverImage, KXGraphics)
public:
    static KXDesktopCoverImage* sharedDesktopCoverImage();

    // The media accessor folder + "DesktopCoverImage.png"; empty without a support folder.
    std::string desktopCoverImagePath() const;
    // Tests: another file for the picture (empty goes back to the support folder's).
    void setDesktopCoverImagePathForTesting(std::string path);

    // The picture of the file, or null when there is none or it makes no picture.
    plat::PlatformImage* quorImage();
    void setQuorImage(plat::PlatformImage* image);
    void setQuorImageFromPath(const std::string& path);
    plat::Size quorImageSize();
    // The loaded picture's size; posts the change.
    void setQuorImageSize(plat::Size size);
    int32_t quorImageScaling() const { return imageScaling_; }
    // Posts the change when the mode differs.
    void setQuorImageScaling(int32_t scaling);
    uint32_t quorImageAlignment() const { return 0; }
    void setQuorImageAlignment(uint32_t) { }

    // The picture in `bounds`, alignment 0 and the scaling mode, clipped to `rect`.
    void quorDrawInRectOfBounds(
        plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds) override;

    // The shared instance itself.
    plat::Ref<plat::Object> copyObject() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // Tests: the state of a new instance (no picture loaded, scaling 0, the support folder's file).
    void resetForTesting();

private:
    KXDesktopCoverImage() = default;
    ~KXDesktopCoverImage() override = default;
    friend class KXDesktopCoverImageFactory;

    plat::Ref<plat::PlatformImage> image_;
    int32_t imageScaling_ = 0;
    std::optional<std::string> pathForTesting_;
};
