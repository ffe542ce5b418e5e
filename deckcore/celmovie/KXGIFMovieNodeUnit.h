// The state of an animated-picture movie: the picture's media item, made-up frame identifiers
// (one per image, stored as "generatedFramesMedia"), a cropping path kept but not applied, and an
// image source over the picture's bytes made without caching, shared by copies. The frame rate
// comes from the first image's stored delay (llround(delay × 600) units, 0 → 12 frames a second);
// every frame shows equally long. Frames are decoded at the picture's pixel size and presented
// at the default frame size.
//
// Stored keys "generatedFramesMedia-EXConformedCollection", "defaultFrameSizeData",
// "framesPerSecond", "playLoopMode", "eraseWhenDone", "croppingPath", "animatedGIFMediaUID". Main
// thread only.
#pragma once

#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/ImageSource.h"

class KXNewMedia;
class KXUID;

class KXGIFMovieNodeUnit : public KXCelMovieNodeUnit {
    QUOR_OBJECT(KXGIFMovieNodeUnit, KXCelMovieNodeUnit)
public:
    KXGIFMovieNodeUnit();

    // The first entry is the picture's media UID; the frames and rate follow from the picture.
    void setFramesMedia(const std::vector<plat::Ref<KXUID>>& uids) override;
    void setFramesMediaPrecachedFrames(
        const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>& images) override;
    // With a source (the picture's, made by the caller) the frames and rate are made at once;
    // without, when the source is first needed.
    void setFramesMediaPrecachedSource(const std::vector<plat::Ref<KXUID>>& uids, plat::ImageSource* source);
    // The frame identifiers, made from the picture first when there are none.
    const std::vector<plat::Ref<KXUID>>& framesMedia() override;
    const std::vector<plat::Ref<KXUID>>& generatedFramesMedia() const { return framesMediaUIDs_; }
    void setGeneratedFramesMedia(const std::vector<plat::Ref<KXUID>>& uids);
    KXUID* animatedGIFMediaUID() const;
    void setAnimatedGIFMediaUID(KXUID* uid);
    KXNewMedia* animatedGIFMedia() const { return animatedGIFMedia_.get(); }
    // The image source over the picture (made without caching when first needed), or null.
    plat::ImageSource* imageSource();
    plat::BezierPath* croppingPath() const { return croppingPath_.get(); }
    void setCroppingPath(plat::BezierPath* path) { croppingPath_ = path; }

    // The picture's UID only (the package keeps the picture, nothing for the identifiers).
    std::vector<plat::Ref<KXUID>> objectMediaUIDs() const override;
    // The shared cache's picture, else the image decoded from the picture.
    plat::Ref<plat::PlatformImage> frameImageForMediaUID(KXUID* uid) override;
    // How many frames were decoded from the picture so far (tests, benchmark).
    uint64_t decodedFrameCount() const { return decodedFrameCount_; }

    bool isQuorEqual(const KXNodeUnit* other) const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXGIFMovieNodeUnit() override;

private:
    void calculateFrameTimeLengthForFramesImageSource(plat::ImageSource* source);
    void makeFramesFromImageSource(plat::ImageSource* source);

    plat::Ref<KXNewMedia> animatedGIFMedia_;
    // Kept apart from the item: a stored movie whose picture is not registered keeps its UID.
    plat::Ref<KXUID> animatedGIFMediaUID_;
    plat::Ref<plat::BezierPath> croppingPath_;
    plat::Ref<plat::ImageSource> imageSource_; // shared by copies
    bool calculateFrameTimeLength_ = false;
    uint64_t decodedFrameCount_ = 0;
};
