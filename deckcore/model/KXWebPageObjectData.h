// The stored state of a web-page object: the page's address, size, crop path and refresh
// interval, its descriptive texts ("--" until set) and a snapshot picture, stored as TIFF.
// Web-page data load from their stored dictionaries like every other node data, so saved
// web-page objects come back on reopening and copies of the data are whole.
#pragma once

#include "deckcore/model/KXShadowedObjectData.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Image.h"

class KXWebPageObjectData : public KXShadowedObjectData {
    QUOR_OBJECT(KXWebPageObjectData, KXShadowedObjectData)
public:
    KXWebPageObjectData() = default;

    const std::string& pageURL() const { return pageURL_; }
    void setPageURL(const std::string& url) { pageURL_ = url; }
    plat::Size pageSize() const { return pageSize_; }
    void setPageSize(plat::Size size) { pageSize_ = size; }
    std::string pageSizeAsString() const;
    void setPageSizeAsString(const std::string& text);
    plat::BezierPath* pageCropPath() const { return pageCropPath_.get(); }
    void setPageCropPath(plat::BezierPath* path) { pageCropPath_ = path; }
    const std::string& pageTitle() const { return pageTitle_; }
    void setPageTitle(const std::string& title) { pageTitle_ = title; }
    // Seconds between refreshes.
    float pageRefreshRate() const { return pageRefreshRate_; }
    void setPageRefreshRate(float rate) { pageRefreshRate_ = rate; }
    const std::string& pageCameraID() const { return pageCameraID_; }
    void setPageCameraID(const std::string& text) { pageCameraID_ = text; }
    const std::string& pageLocation() const { return pageLocation_; }
    void setPageLocation(const std::string& text) { pageLocation_ = text; }
    const std::string& pageTimeZone() const { return pageTimeZone_; }
    void setPageTimeZone(const std::string& text) { pageTimeZone_ = text; }
    const std::string& pageCopyright() const { return pageCopyright_; }
    void setPageCopyright(const std::string& text) { pageCopyright_ = text; }

    plat::Image* webPageImage() const { return webPageImage_.get(); }
    void setWebPageImage(plat::Image* image) { webPageImage_ = image; }
    // The snapshot as TIFF; none without one.
    std::optional<plat::Data> webPageImageData() const;
    // Bytes that make no picture clear the snapshot.
    void setWebPageImageData(const plat::Data& data);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXWebPageObjectData() override = default;

private:
    std::string pageURL_;
    plat::Size pageSize_;
    plat::Ref<plat::BezierPath> pageCropPath_;
    std::string pageTitle_ = "--";
    float pageRefreshRate_ = 0.25f;
    std::string pageCameraID_ = "--";
    std::string pageLocation_ = "--";
    std::string pageTimeZone_ = "--";
    std::string pageCopyright_ = "--";
    plat::Ref<plat::Image> webPageImage_;
};
