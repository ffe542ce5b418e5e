/*
 * Makes device, profile, indexed and pattern colour spaces and converts colours between them by
 * way of sRGB. Named spaces other than generic CMYK are built as ICC bytes and read back through
 * makeFromICC, the same path that outside profiles take. convertToSRGB handles one direction, and
 * convertComponents calls it first and then goes from sRGB to the target. Little CMS transforms
 * are made on first use, one for each direction, and live in the space's Profile until the space
 * is destroyed.
 */
#include "platform/graphics/ColorSpace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <lcms2.h>
#include <mutex>

namespace plat {

QUOR_DEFINE_CLASS(ColorSpace, "plat::ColorSpace")

struct ColorSpace::Profile {
    // Stays open for the life of the space: numberOfComponents reads its signature, and the
    // transforms are made from it later.
    cmsHPROFILE handle = nullptr;
    // The Little CMS layout for doubles in this space, used as the input of toSRGB and the output
    // of fromSRGB.
    cmsUInt32Number inputFormat = 0;
    // The transforms to and from sRGB, each made on first use and kept.
    std::once_flag once, fromOnce;
    // Still null after its once_flag has run means Little CMS could not make it. convertToSRGB
    // then falls back on arithmetic by model, whereas a null fromSRGB makes convertComponents
    // fail.
    cmsHTRANSFORM toSRGB = nullptr;
    cmsHTRANSFORM fromSRGB = nullptr;
    std::vector<uint8_t> bytes;
    ~Profile()
    {
        if (toSRGB) cmsDeleteTransform(toSRGB);
        if (fromSRGB) cmsDeleteTransform(fromSRGB);
        if (handle) cmsCloseProfile(handle);
    }
};

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Builds an RGB profile from xyY primaries, a white point of 6504 K and one gamma curve for all
// three channels. The profile keeps its own copy of the curve, so the curve is freed here; the
// caller must close the returned handle.
cmsHPROFILE rgbProfile(double gamma, cmsCIExyY red, cmsCIExyY green, cmsCIExyY blue)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries { red, green, blue };
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = { curve, curve, curve };
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return p;
}

cmsHPROFILE grayProfile(double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return p;
}

} // namespace

ColorSpace::ColorSpace(Kind kind, ColorSpaceModel model, std::string name)
    : kind_(kind)
    , model_(model)
    , name_(std::move(name))
{
}

ColorSpace::~ColorSpace() = default;

Ref<ColorSpace> ColorSpace::deviceRGB()
{
    static ColorSpace* shared = [] {
        auto s = make<ColorSpace>(Kind::Device, ColorSpaceModel::RGB, "DeviceRGB");
        // Makes conversions copy the values with no more than clamping, without a profile.
        s->srgbAsIs_ = true;
        return s.leak();
    }();
    return shared;
}

Ref<ColorSpace> ColorSpace::deviceGray()
{
    static ColorSpace* shared = make<ColorSpace>(Kind::Device, ColorSpaceModel::Monochrome, "DeviceGray").leak();
    return shared;
}

Ref<ColorSpace> ColorSpace::deviceCMYK()
{
    static ColorSpace* shared = make<ColorSpace>(Kind::Device, ColorSpaceModel::CMYK, "DeviceCMYK").leak();
    return shared;
}

Ref<ColorSpace> ColorSpace::sRGB() { return createWithName(ColorSpaceName::SRGB); }

Ref<ColorSpace> ColorSpace::createWithName(std::string_view name)
{
    static std::mutex lock;
    // Shared for the life of the process (never destroyed, so never freed under the callers).
    static auto* made = new std::vector<ColorSpace*>;
    // Held while the space is made as well, so two threads asking for a new name at once get the
    // same instance.
    std::lock_guard guard(lock);
    for (ColorSpace* s : *made)
        if (s->name() == name) return s;
    Ref<ColorSpace> space = makeNamed(name);
    // The leaked extra reference belongs to the list. A null result is not remembered, so an
    // unknown name is tried again at each call.
    if (space) made->push_back(Ref<ColorSpace>(space).leak());
    return space;
}

namespace {

// Takes over the handle and closes it on success and failure alike. The first save call only
// reports the size, the second fills the buffer. A failure gives an empty vector, which
// makeFromICC turns into null.
std::vector<uint8_t> profileBytes(cmsHPROFILE handle)
{
    std::vector<uint8_t> bytes;
    if (!handle) return bytes;
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(handle, nullptr, &size) && size) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(handle, bytes.data(), &size)) bytes.clear();
    }
    cmsCloseProfile(handle);
    return bytes;
}

} // namespace

Ref<ColorSpace> ColorSpace::makeNamed(std::string_view name)
{
    std::string n(name);
    // The one named space whose values are taken as sRGB unchanged; the others that carry a
    // profile convert through it.
    if (name == ColorSpaceName::SRGB) return makeFromICC(profileBytes(cmsCreate_sRGBProfile()), n, true);
    if (name == ColorSpaceName::LinearSRGB)
        return makeFromICC(
            profileBytes(rgbProfile(1.0, { 0.64, 0.33, 1 }, { 0.30, 0.60, 1 }, { 0.15, 0.06, 1 })), n, false);
    if (name == ColorSpaceName::GenericRGB)
        return makeFromICC(
            profileBytes(rgbProfile(1.8, { 0.630, 0.340, 1 }, { 0.295, 0.605, 1 }, { 0.155, 0.077, 1 })), n, false);
    // 563 / 256 is a gamma of about 2.199.
    if (name == ColorSpaceName::AdobeRGB1998)
        return makeFromICC(
            profileBytes(rgbProfile(563.0 / 256, { 0.64, 0.33, 1 }, { 0.21, 0.71, 1 }, { 0.15, 0.06, 1 })), n, false);
    if (name == ColorSpaceName::GenericGray) return makeFromICC(profileBytes(grayProfile(1.8)), n, false);
    if (name == ColorSpaceName::GenericGrayGamma2_2) return makeFromICC(profileBytes(grayProfile(2.2)), n, false);
    if (name == ColorSpaceName::GenericLab) return makeFromICC(profileBytes(cmsCreateLab4Profile(nullptr)), n, false);
    if (name == ColorSpaceName::GenericXYZ) return makeFromICC(profileBytes(cmsCreateXYZProfile()), n, false);
    // Has no profile and converts by the device formula, yet its name keeps it unequal to
    // deviceCMYK.
    if (name == ColorSpaceName::GenericCMYK) return make<ColorSpace>(Kind::Device, ColorSpaceModel::CMYK, n);
    return {};
}

Ref<ColorSpace> ColorSpace::createWithICCData(std::span<const uint8_t> bytes) { return makeFromICC(bytes, "", false); }

Ref<ColorSpace> ColorSpace::makeFromICC(std::span<const uint8_t> bytes, std::string name, bool srgbAsIs)
{
    if (bytes.empty()) return {};
    // Little CMS reads from its own copy of the memory, so the caller's bytes need not outlive
    // this call.
    cmsHPROFILE handle = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (!handle) return {};
    ColorSpaceModel model;
    cmsUInt32Number format;
    // The profile's signature fixes both the model and the number layout that the transforms will
    // use. XYZ is accepted but has no model of its own here, so it reports Unknown.
    switch (cmsGetColorSpace(handle)) {
    case cmsSigGrayData:
        model = ColorSpaceModel::Monochrome, format = TYPE_GRAY_DBL;
        break;
    case cmsSigRgbData:
        model = ColorSpaceModel::RGB, format = TYPE_RGB_DBL;
        break;
    case cmsSigCmykData:
        model = ColorSpaceModel::CMYK, format = TYPE_CMYK_DBL;
        break;
    case cmsSigLabData:
        model = ColorSpaceModel::Lab, format = TYPE_Lab_DBL;
        break;
    case cmsSigXYZData:
        model = ColorSpaceModel::Unknown, format = TYPE_XYZ_DBL;
        break;
    default:
        // Nothing owns the handle yet, so it is closed by hand; once it is stored in the Profile
        // below, that destructor closes it.
        cmsCloseProfile(handle);
        return {};
    }
    auto space = make<ColorSpace>(Kind::Profile, model, std::move(name));
    space->profile_ = std::make_unique<Profile>();
    space->profile_->handle = handle;
    space->profile_->inputFormat = format;
    // Kept for copyICCData and for isEqual, which compares profiles byte by byte.
    space->profile_->bytes.assign(bytes.begin(), bytes.end());
    space->srgbAsIs_ = srgbAsIs;
    return space;
}

Ref<ColorSpace> ColorSpace::createPattern(Ref<ColorSpace> base)
{
    auto s = make<ColorSpace>(Kind::Pattern, ColorSpaceModel::Pattern, "Pattern");
    s->base_ = std::move(base);
    return s;
}

Ref<ColorSpace> ColorSpace::createIndexed(Ref<ColorSpace> base, size_t lastIndex, std::span<const uint8_t> table)
{
    // The base must be a space whose components the table can spell out directly, so pattern and
    // indexed bases are refused.
    if (!base || base->kind_ == Kind::Pattern || base->kind_ == Kind::Indexed || lastIndex > 255) return {};
    // A last index of 3 over an RGB base needs 4 * 3 = 12 bytes.
    size_t need = (lastIndex + 1) * base->numberOfComponents();
    if (table.size() < need) return {};
    auto s = make<ColorSpace>(Kind::Indexed, ColorSpaceModel::Indexed, "Indexed");
    s->base_ = std::move(base);
    s->lastIndex_ = lastIndex;
    // Surplus bytes are dropped, so they cannot make two otherwise equal spaces differ.
    s->table_.assign(table.begin(), table.begin() + ptrdiff_t(need));
    return s;
}

size_t ColorSpace::numberOfComponents() const
{
    switch (kind_) {
    case Kind::Pattern:
        return 0;
    case Kind::Indexed:
        return 1;
    case Kind::Profile:
        // Asks the profile rather than the model, so XYZ, whose model is Unknown, is counted
        // correctly too.
        return cmsChannelsOf(cmsGetColorSpace(profile_->handle));
    case Kind::Device:
        break;
    }
    switch (model_) {
    case ColorSpaceModel::Monochrome:
        return 1;
    case ColorSpaceModel::CMYK:
        return 4;
    default:
        return 3;
    }
}

std::vector<uint8_t> ColorSpace::copyICCData() const { return profile_ ? profile_->bytes : std::vector<uint8_t> {}; }

bool ColorSpace::isSRGBCompatible() const { return srgbAsIs_; }

void ColorSpace::convertToSRGB(const double* components, double rgb[3]) const { convertToSRGB(components, 1, rgb); }

void ColorSpace::convertToSRGB(const double* in, size_t count, double* rgb) const
{
    size_t n = numberOfComponents();
    if (srgbAsIs_) {
        // The spaces marked this way have three components, so input and output line up value for
        // value.
        for (size_t i = 0; i < count * 3; ++i) rgb[i] = clamp01(in[i]);
        return;
    }
    switch (kind_) {
    case Kind::Pattern:
        for (size_t i = 0; i < count * 3; ++i) rgb[i] = 0;
        return;
    case Kind::Indexed: {
        size_t bn = base_->numberOfComponents();
        std::vector<double> expanded(count * bn);
        for (size_t i = 0; i < count; ++i) {
            // Clamping comes before rounding to keep the index inside the table. With a last index
            // of 3, 1.6 gives entry 2 and 9 gives entry 3.
            size_t index = size_t(std::clamp(in[i], 0.0, double(lastIndex_)) + 0.5);
            // Table bytes become base components in 0…1, so 255 gives 1. All colours are expanded
            // first so that the base converts them in one call.
            for (size_t k = 0; k < bn; ++k) expanded[i * bn + k] = table_[index * bn + k] / 255.0;
        }
        base_->convertToSRGB(expanded.data(), count, rgb);
        return;
    }
    case Kind::Profile: {
        // Threads may convert through a shared space at the same time, so the transform is made
        // exactly once. cmsFLAGS_NOCACHE drops its internal cache, which lets several threads use
        // it together.
        std::call_once(profile_->once, [&] {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            profile_->toSRGB = cmsCreateTransform(profile_->handle, profile_->inputFormat, srgb, TYPE_RGB_DBL,
                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
            cmsCloseProfile(srgb);
        });
        if (profile_->toSRGB) {
            // Little CMS takes CMYK in percent.
            std::vector<double> scaled;
            const double* src = in;
            if (model_ == ColorSpaceModel::CMYK) {
                scaled.assign(in, in + count * n);
                // An ink of 0.25 is passed as 25. The scaling works on a copy because the input is
                // const.
                for (double& v : scaled) v *= 100;
                src = scaled.data();
            }
            cmsDoTransform(profile_->toSRGB, src, rgb, cmsUInt32Number(count));
            // Transforms to doubles can leave 0…1 for colours outside sRGB, so the result is
            // clamped.
            for (size_t i = 0; i < count * 3; ++i) rgb[i] = clamp01(rgb[i]);
            return;
        }
        break;
    }
    case Kind::Device:
        break;
    }
    // Reached by device spaces, and by profile spaces for which no transform could be made.
    for (size_t i = 0; i < count; ++i) {
        const double* c = in + i * n;
        double* o = rgb + i * 3;
        switch (model_) {
        case ColorSpaceModel::Monochrome:
            o[0] = o[1] = o[2] = clamp01(c[0]);
            break;
        case ColorSpaceModel::CMYK: {
            // Here k is the light that black lets through. CMYK (0.2, 0, 0, 0.5) gives k = 0.5 and
            // so RGB (0.4, 0.5, 0.5).
            double k = 1 - clamp01(c[3]);
            o[0] = (1 - clamp01(c[0])) * k;
            o[1] = (1 - clamp01(c[1])) * k;
            o[2] = (1 - clamp01(c[2])) * k;
            break;
        }
        default:
            o[0] = clamp01(c[0]);
            o[1] = clamp01(c[1]);
            o[2] = clamp01(c[2]);
            break;
        }
    }
}

// Writes the target's colour components to out, which must have room for them; alpha is left to
// the caller. Values pass through clamped sRGB unless the two spaces are equal, so colours outside
// sRGB lose their excess on the way.
bool ColorSpace::convertComponents(const double* in, const ColorSpace& target, double* out) const
{
    // An indexed space can be a source, since its table leads to the base, but not a target, as no
    // search for a matching entry is made.
    if (kind_ == Kind::Pattern || target.kind_ == Kind::Pattern || target.kind_ == Kind::Indexed) return false;
    // Equal spaces copy the values untouched, which avoids both rounding and clamping.
    if (isEqual(&target)) {
        std::memcpy(out, in, numberOfComponents() * sizeof(double));
        return true;
    }
    double rgb[3];
    convertToSRGB(in, rgb);
    if (target.srgbAsIs_) {
        std::copy(rgb, rgb + 3, out);
        return true;
    }
    if (target.kind_ == Kind::Profile) {
        Profile& profile = *target.profile_;
        std::call_once(profile.fromOnce, [&] {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            profile.fromSRGB = cmsCreateTransform(srgb, TYPE_RGB_DBL, profile.handle, profile.inputFormat,
                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
            cmsCloseProfile(srgb);
        });
        if (!profile.fromSRGB) return false;
        cmsDoTransform(profile.fromSRGB, rgb, out, 1);
        // Little CMS also returns CMYK in percent, so 25 becomes 0.25 again.
        if (target.model_ == ColorSpaceModel::CMYK)
            for (int i = 0; i < 4; ++i) out[i] /= 100;
        return true;
    }
    switch (target.model_) {
    case ColorSpaceModel::Monochrome:
        // The weights add up to 1, so white gives 1 and neutral grays keep their value, while pure
        // red gives 0.2126.
        out[0] = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
        return true;
    case ColorSpaceModel::CMYK: {
        // Takes as much black as the brightest channel allows and leaves the rest to the inks. RGB
        // (0.4, 0.5, 0.5) gives k = 0.5, d = 0.5 and cyan (1 - 0.4 - 0.5) / 0.5 = 0.2, with no
        // magenta or yellow.
        double k = 1 - std::max({ rgb[0], rgb[1], rgb[2] });
        double d = 1 - k;
        // For pure black d is 0; the test avoids dividing by it and leaves the inks at 0.
        out[0] = d > 0 ? (1 - rgb[0] - k) / d : 0;
        out[1] = d > 0 ? (1 - rgb[1] - k) / d : 0;
        out[2] = d > 0 ? (1 - rgb[2] - k) / d : 0;
        out[3] = k;
        return true;
    }
    default:
        std::copy(rgb, rgb + 3, out);
        return true;
    }
}

bool ColorSpace::isEqual(const Object* other) const
{
    if (other == this) return true;
    auto* o = objectCast<ColorSpace>(other);
    if (!o || o->kind_ != kind_ || o->model_ != model_) return false;
    switch (kind_) {
    case Kind::Device:
        return name_ == o->name_;
    case Kind::Profile:
        // The name counts as well, so a named space and one made from the same bytes without that
        // name are not equal.
        return name_ == o->name_ && profile_->bytes == o->profile_->bytes;
    case Kind::Indexed:
        return lastIndex_ == o->lastIndex_ && table_ == o->table_ && base_->isEqual(o->base_.get());
    case Kind::Pattern:
        // Two coloured pattern spaces are equal; one with a base never equals one without.
        if (!base_ || !o->base_) return !base_ && !o->base_;
        return base_->isEqual(o->base_.get());
    }
    return false;
}

// Equal spaces share name and model, so their hashes agree. Indexed spaces differing only in table
// or base collide and are left to isEqual.
size_t ColorSpace::hash() const { return std::hash<std::string>()(name_) ^ size_t(model_); }

std::string ColorSpace::description() const
{
    char buf[160];
    // snprintf cuts a long name to fit the buffer.
    std::snprintf(buf, sizeof buf, "<ColorSpace %p: %s, model %d, %zu components>", static_cast<const void*>(this),
        name_.empty() ? "ICC profile" : name_.c_str(), int(model_), numberOfComponents());
    return buf;
}

} // namespace plat
