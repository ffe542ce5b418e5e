// Image filters, made by name: our stand-in for the platform's Core Image filters. A filter
// holds named input values (images, numbers, vectors, colours, a transform) and answers its
// output image, computed by our own pixel code on premultiplied native pixels, on the calling
// thread, each time it is asked.
//
//   auto blur = plat::Filter::filterWithName("CIGaussianBlur");   // defaults already set
//   blur->setValueForKey(image, "inputImage");
//   blur->setValueForKey(4.0, "inputRadius");
//   plat::Ref<plat::FilterImage> out = blur->outputImage();        // grown by 3 × 4 pixels a side
//
// Names, keys, defaults and the attribute dictionary follow Core Image's published ones, since
// stored effects and their description lists carry them. Keys are only the declared inputs
// and "outputImage": nothing else of the filter is reachable by key. A value of the wrong kind
// for a key (a string for a radius, a number for an image) is refused and logged once per
// filter name and key, never converted.
//
// No output: without an input image, when a number or vector value is not finite, when the
// output would be wider or taller than 32,768 pixels or hold more than 2^26 pixels, when a blur
// whose cost grows with its radius would read more than 2^32 samples, or when the filter's own
// parameters make no picture (a zero pixellate scale). Endless inputs (FilterImage::createClamped) give endless
// outputs except through "CICrop".
#pragma once

#include "platform/graphics/FilterImage.h"
#include "platform/graphics/Vector.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class Color;

// Keys of the attribute dictionary.
inline constexpr const char* FilterAttributeFilterName = "CIAttributeFilterName";
inline constexpr const char* FilterAttributeFilterDisplayName = "CIAttributeFilterDisplayName";
inline constexpr const char* FilterAttributeFilterCategories = "CIAttributeFilterCategories";
inline constexpr const char* FilterAttributeClass = "CIAttributeClass";
inline constexpr const char* FilterAttributeDefault = "CIAttributeDefault";
inline constexpr const char* FilterAttributeIdentity = "CIAttributeIdentity";
inline constexpr const char* FilterAttributeMin = "CIAttributeMin";
inline constexpr const char* FilterAttributeMax = "CIAttributeMax";
inline constexpr const char* FilterAttributeSliderMin = "CIAttributeSliderMin";
inline constexpr const char* FilterAttributeSliderMax = "CIAttributeSliderMax";
inline constexpr const char* FilterAttributeType = "CIAttributeType";
// Values of FilterAttributeType.
inline constexpr const char* FilterAttributeTypeScalar = "CIAttributeTypeScalar";
inline constexpr const char* FilterAttributeTypeDistance = "CIAttributeTypeDistance";
inline constexpr const char* FilterAttributeTypeAngle = "CIAttributeTypeAngle";
inline constexpr const char* FilterAttributeTypeInteger = "CIAttributeTypeInteger";
inline constexpr const char* FilterAttributeTypePosition = "CIAttributeTypePosition";
inline constexpr const char* FilterAttributeTypeRectangle = "CIAttributeTypeRectangle";
inline constexpr const char* FilterAttributeTypeOpaqueColor = "CIAttributeTypeOpaqueColor";
inline constexpr const char* FilterAttributeTypeImage = "CIAttributeTypeImage";
inline constexpr const char* FilterAttributeTypeTransform = "CIAttributeTypeTransform";
// Categories (values of FilterAttributeFilterCategories).
inline constexpr const char* FilterCategoryBlur = "CICategoryBlur";
inline constexpr const char* FilterCategoryColorAdjustment = "CICategoryColorAdjustment";
inline constexpr const char* FilterCategoryColorEffect = "CICategoryColorEffect";
inline constexpr const char* FilterCategoryCompositeOperation = "CICategoryCompositeOperation";
inline constexpr const char* FilterCategoryDistortionEffect = "CICategoryDistortionEffect";
inline constexpr const char* FilterCategoryGeometryAdjustment = "CICategoryGeometryAdjustment";
inline constexpr const char* FilterCategorySharpen = "CICategorySharpen";
inline constexpr const char* FilterCategoryStylize = "CICategoryStylize";
inline constexpr const char* FilterCategoryStillImage = "CICategoryStillImage";
inline constexpr const char* FilterCategoryVideo = "CICategoryVideo";
inline constexpr const char* FilterCategoryBuiltIn = "CICategoryBuiltIn";

class Filter : public Object {
    QUOR_OBJECT(Filter, Object)
public:
    // Makes a filter for the registered name (the name is passed on, so one constructor may serve
    // several names); null when it cannot.
    using Constructor = std::function<Ref<Filter>(const std::string& name)>;

    // A new filter of the name with its defaults set; null for a name nobody registered.
    static Ref<Filter> filterWithName(const std::string& name);
    // Registers (or replaces) a name. `classAttributes` (display name, categories) join every such
    // filter's `attributes`.
    static void registerFilterName(const std::string& name, Constructor constructor, Dictionary classAttributes);
    // Forgets a name (a built-in one too) until it is registered again.
    static void unregisterFilterName(const std::string& name);
    // Registers a built-in name again as it was, after an application replaced or removed it.
    static void restoreBuiltInFilterName(const std::string& name);
    // The registered names, sorted, of the filters in every one of `categories`; all names for
    // none.
    static std::vector<std::string> filterNamesInCategories(const std::vector<std::string>& categories);

    const std::string& name() const { return name_; }
    // FilterAttributeFilterName, the class attributes, and per input key a dictionary with
    // FilterAttributeClass ("CIImage", "NSNumber", "CIVector", "CIColor", "NSAffineTransform"),
    // FilterAttributeDefault (not for images) and the key's limits and type.
    Dictionary attributes() const;
    std::vector<std::string> inputKeys() const;
    std::vector<std::string> outputKeys() const { return { "outputImage" }; }
    // Every input to its default (images to none).
    void setDefaults();

    // An input's value (null when unset), or for "outputImage" the output; null for other keys.
    Value valueForKey(const std::string& key) const override;
    // Sets an input; null resets it (no image, or the default). Refused and logged once: keys
    // that are no input, values of the wrong kind, vectors with too few numbers, and what the
    // filter refuses itself.
    void setValueForKey(const Value& value, const std::string& key) override;
    Value valueForUndefinedKey(const std::string&) const override { return {}; }
    void setValueForUndefinedKey(const Value&, const std::string&) override { }

    Ref<FilterImage> outputImage() const;

    // What a subclass declares of each input.
    enum class ParameterKind { Image, Number, Vector, Color, Transform };
    struct Parameter {
        std::string key;
        ParameterKind kind = ParameterKind::Number;
        Value defaultValue; // null for images
        Dictionary attributes; // limits and type, as they appear in `attributes`
        size_t minimumCount = 0; // of a vector's numbers
    };

    Filter() = default;

protected:
    ~Filter() override = default;

    // Once, from the subclass's constructor.
    void declareParameters(std::vector<Parameter> parameters) { parameters_ = std::move(parameters); }
    // The output from the current values, which `outputImage` has checked: inputs present and
    // numbers finite. Null when the filter's parameters make no picture.
    virtual Ref<FilterImage> makeOutputImage() const = 0;
    // A further check of a value of the right kind (a transform that must be the identity).
    virtual bool acceptsValue(const std::string& key, const Value& value) const { return true; }

    // Typed reads of the current values; null or NaN when unset.
    FilterImage* imageValue(std::string_view key) const;
    double numberValue(std::string_view key) const;
    const Vector* vectorValue(std::string_view key) const;
    const Color* colorValue(std::string_view key) const;

private:
    const Parameter* parameter(std::string_view key) const;
    void refuse(const std::string& key, const char* why) const;

    std::string name_;
    Dictionary classAttributes_;
    std::vector<Parameter> parameters_;
    Dictionary values_;
};

} // namespace plat
