/*
 * Registers the stored keys of a web page's data and converts the values that cannot be stored as
 * they are: the page size travels as text and the snapshot as TIFF bytes. Storing reads each key
 * through its getter and loading writes it back through its setter. The key list at the end must
 * agree with the registrations at the top.
 */
#include "deckcore/model/KXWebPageObjectData.h"

#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/geometry/KXGeometryText.h"

QUOR_DEFINE_CLASS(KXWebPageObjectData, "KXWebPageObjectData", [](plat::Class& c) {
    using D = KXWebPageObjectData;
    // A page without an address stores none.
    c.key<D>(
        "pageURL", [](const D& d) { return d.pageURL().empty() ? plat::Value() : plat::Value(d.pageURL()); },
        [](D& d, const plat::Value& url) {
            // A value that is not text is ignored. The null that an empty address gives on reading
            // therefore leaves an address already set as it is.
            if (url.isString()) d.setPageURL(url.asString());
        });
    c.property("pageSizeAsString", &D::pageSizeAsString, &D::setPageSizeAsString);
    c.property("pageCropPath", &D::pageCropPath, &D::setPageCropPath);
    KXAddOpacityKey(c);
    c.property("pageTitle", &D::pageTitle, &D::setPageTitle);
    c.property("pageRefreshRate", &D::pageRefreshRate, &D::setPageRefreshRate);
    c.property("pageCameraID", &D::pageCameraID, &D::setPageCameraID);
    c.property("pageLocation", &D::pageLocation, &D::setPageLocation);
    c.property("pageTimeZone", &D::pageTimeZone, &D::setPageTimeZone);
    c.property("pageCopyright", &D::pageCopyright, &D::setPageCopyright);
    c.key<D>(
        "webPageImageData",
        [](const D& d) {
            std::optional<plat::Data> data = d.webPageImageData();
            return data ? plat::Value(std::move(*data)) : plat::Value();
        },
        [](D& d, const plat::Value& data) {
            // Data are decoded into a new snapshot, null removes the present one, and a value of
            // another type changes nothing.
            if (data.isData())
                d.setWebPageImageData(data.asData());
            else if (data.isNull())
                d.setWebPageImage(nullptr);
        });
})

std::string KXWebPageObjectData::pageSizeAsString() const { return KXStringFromSize(pageSize_); }

void KXWebPageObjectData::setPageSizeAsString(const std::string& text) { pageSize_ = KXSizeFromString(text); }

std::optional<plat::Data> KXWebPageObjectData::webPageImageData() const
{
    if (!webPageImage_) return std::nullopt;
    plat::Error error;
    plat::Data data = webPageImage_->encode(plat::ImageFileType::TIFF, 0.9, &error);
    // A failed encoding counts as no snapshot, so the key gives null instead of empty data; the
    // error itself goes no further.
    if (data.empty()) return std::nullopt;
    return data;
}

void KXWebPageObjectData::setWebPageImageData(const plat::Data& data)
{
    plat::Error error;
    webPageImage_ = data.empty() ? nullptr : plat::Image::createWithData(data, &error);
}

std::vector<std::string> KXWebPageObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // The inherited keys stay in front. A key newly registered above has to be named here too if
    // it is to be stored with these.
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(),
        { "pageURL", "pageSizeAsString", "pageCropPath", "opacity", "pageTitle", "pageRefreshRate", "pageCameraID",
            "pageLocation", "pageTimeZone", "pageCopyright", "webPageImageData" });
    return keys;
}
