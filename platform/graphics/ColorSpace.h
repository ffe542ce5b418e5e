// Colour spaces: the device spaces (gray, RGB, CMYK), spaces from ICC profiles and named
// profiles (through Little CMS), indexed spaces and the pattern space.
//
// Drawing happens in sRGB: a colour or pixel of any space is converted to sRGB where it meets
// Cairo. Device RGB counts as sRGB and device gray as its neutral axis; device CMYK converts by
// the naive formula (1 − c)(1 − k); ICC spaces convert through their profile. That is enough to
// name spaces, compare them and convert colours between them.
#pragma once

#include "platform/runtime/Class.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class ColorSpaceModel {
    Unknown = -1,
    Monochrome = 0,
    RGB = 1,
    CMYK = 2,
    Lab = 3,
    DeviceN = 4,
    Indexed = 5,
    Pattern = 6
};
enum class RenderingIntent { Default, AbsoluteColorimetric, RelativeColorimetric, Perceptual, Saturation };

// Names accepted by `ColorSpace::createWithName`.
namespace ColorSpaceName {
inline constexpr const char* SRGB = "sRGB";
inline constexpr const char* LinearSRGB = "linearSRGB";
inline constexpr const char* GenericRGB = "genericRGB";
inline constexpr const char* GenericGray = "genericGray";
inline constexpr const char* GenericGrayGamma2_2 = "genericGrayGamma2_2";
inline constexpr const char* AdobeRGB1998 = "adobeRGB1998";
inline constexpr const char* GenericLab = "genericLab";
inline constexpr const char* GenericXYZ = "genericXYZ";
inline constexpr const char* GenericCMYK = "genericCMYK";
} // namespace ColorSpaceName

class ColorSpace : public Object {
    QUOR_OBJECT(ColorSpace, Object)
public:
    // Shared instances.
    static Ref<ColorSpace> deviceRGB();
    static Ref<ColorSpace> deviceGray();
    static Ref<ColorSpace> deviceCMYK();
    static Ref<ColorSpace> sRGB();
    // A space by name (ColorSpaceName); null for an unknown name. Named spaces are shared.
    static Ref<ColorSpace> createWithName(std::string_view name);
    // A space from ICC profile bytes; null when Little CMS cannot read them or the profile's
    // colour space is not gray, RGB, CMYK or Lab.
    static Ref<ColorSpace> createWithICCData(std::span<const uint8_t> profile);
    // The pattern space, for uncoloured patterns with a base space (or coloured ones: null).
    static Ref<ColorSpace> createPattern(Ref<ColorSpace> base);
    // An indexed space: `table` holds (lastIndex + 1) colours of the base space, each component
    // one byte.
    static Ref<ColorSpace> createIndexed(Ref<ColorSpace> base, size_t lastIndex, std::span<const uint8_t> table);

    ColorSpaceModel model() const { return model_; }
    // Colour components, alpha not counted (0 for a coloured pattern space).
    size_t numberOfComponents() const;
    // The name it was made with ("DeviceRGB", "DeviceGray", "DeviceCMYK" for the device
    // spaces); empty for spaces from profile bytes.
    const std::string& name() const { return name_; }
    ColorSpace* baseColorSpace() const { return base_.get(); }
    // The profile bytes of an ICC or named space; empty for device, indexed and pattern spaces.
    std::vector<uint8_t> copyICCData() const;
    bool isDeviceSpace() const { return kind_ == Kind::Device; }
    // Whether its RGB values are sRGB values as they are (device RGB and sRGB).
    bool isSRGBCompatible() const;

    // One colour (components without alpha) as sRGB values in 0…1.
    void convertToSRGB(const double* components, double rgb[3]) const;
    // Many colours at once (count colours of numberOfComponents() values each): profile
    // conversions run once per call.
    void convertToSRGB(const double* components, size_t count, double* rgb) const;
    // One colour into `target`'s components (without alpha), through sRGB. False for pattern
    // spaces.
    bool convertComponents(const double* in, const ColorSpace& target, double* out) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;

    enum class Kind { Device, Profile, Indexed, Pattern };
    struct Profile;
    ColorSpace(Kind kind, ColorSpaceModel model, std::string name);

protected:
    ~ColorSpace() override;

private:
    static Ref<ColorSpace> makeNamed(std::string_view name);
    static Ref<ColorSpace> makeFromICC(std::span<const uint8_t> profile, std::string name, bool srgbAsIs);

    Kind kind_;
    ColorSpaceModel model_;
    std::string name_;
    Ref<ColorSpace> base_;
    std::vector<uint8_t> table_;
    size_t lastIndex_ = 0;
    std::unique_ptr<Profile> profile_;
    bool srgbAsIs_ = false;
};

} // namespace plat
