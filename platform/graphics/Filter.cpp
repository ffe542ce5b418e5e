/*
 * Filters are looked up by name in a process-wide registry and built by the constructor found
 * there, and each one then holds its declared parameters and their current values. Values enter
 * through setValueForKey, which checks them against the declarations, and outputImage checks the
 * whole set again before it runs the subclass's makeOutputImage. The registry keeps the current
 * entries beside the built-in ones, both guarded by one mutex, so a replaced built-in name can be
 * restored. The second half supplies what the concrete filters share: parameter declarations,
 * whole-pixel grids and the pixel buffers they render into.
 */
#include "platform/graphics/Filter.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/FilterSupport.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <set>

namespace plat {

namespace {

struct RegistryEntry {
    Filter::Constructor constructor;
    Dictionary classAttributes;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, RegistryEntry, std::less<>> entries;
    std::map<std::string, RegistryEntry, std::less<>> builtIn; // as first registered
    // Guarded by the same mutex as the two maps.
    std::set<std::string> logged; // "name key" of refusals already logged
};

Registry& registry()
{
    static Registry* shared = new Registry; // lives for the process: filters may be made at exit
    return *shared;
}

// The built-in filters register the first time any name is asked for, so that a name
// registered later by the application (its own filters) can still replace one of them.
void registerBuiltInFilters()
{
    // Callers must come here before they take the registry lock: the calls below end in
    // registerBuiltIn, which takes that same non-recursive mutex.
    static std::once_flag once;
    std::call_once(once, [] {
        filters::registerCompositingFilters();
        filters::registerBlurFilters();
        filters::registerColorFilters();
        filters::registerDistortionFilters();
    });
}

const char* parameterClassName(Filter::ParameterKind kind)
{
    switch (kind) {
    case Filter::ParameterKind::Image:
        return "CIImage";
    case Filter::ParameterKind::Number:
        return "NSNumber";
    case Filter::ParameterKind::Vector:
        return "CIVector";
    case Filter::ParameterKind::Color:
        return "CIColor";
    case Filter::ParameterKind::Transform:
        return "NSAffineTransform";
    }
    return "";
}

// Tells whether a value can go into the arithmetic of a filter. A missing vector or colour passes,
// since it holds no component that could be infinite or NaN.
bool finiteValue(const Filter::Parameter& parameter, const Value& value)
{
    switch (parameter.kind) {
    case Filter::ParameterKind::Number:
        return std::isfinite(value.asDouble());
    case Filter::ParameterKind::Vector: {
        auto* vector = value.asObject<Vector>();
        for (size_t i = 0; vector && i < vector->count(); ++i)
            if (!std::isfinite(vector->valueAtIndex(i))) return false;
        return true;
    }
    case Filter::ParameterKind::Color: {
        auto* color = value.asObject<Color>();
        if (!color) return true;
        RGBA c = color->rgba();
        return std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue) && std::isfinite(c.alpha);
    }
    case Filter::ParameterKind::Transform:
        return transformIsFinite(value.asTransform());
    case Filter::ParameterKind::Image:
        return true;
    }
    return true;
}

} // namespace

// Builds a new filter with its defaults in place, or returns null when the name is unknown or its
// constructor yields nothing.
Ref<Filter> Filter::filterWithName(const std::string& name)
{
    registerBuiltInFilters();
    RegistryEntry entry;
    {
        auto& shared = registry();
        std::lock_guard guard(shared.lock);
        auto it = shared.entries.find(name);
        if (it == shared.entries.end()) return nullptr;
        // The entry is copied so that the constructor runs after the lock is released. It may then
        // use the registry itself, and another thread may replace the name meanwhile.
        entry = it->second;
    }
    Ref<Filter> filter = entry.constructor ? entry.constructor(name) : nullptr;
    if (!filter) return nullptr;
    filter->name_ = name;
    filter->classAttributes_ = std::move(entry.classAttributes);
    // The constructor has declared the parameters by now, but their values are stored here, so a
    // new filter reads its defaults at once.
    filter->setDefaults();
    return filter;
}

void Filter::registerFilterName(const std::string& name, Constructor constructor, Dictionary classAttributes)
{
    if (name.empty() || !constructor) return;
    // The built-ins have to be in place first. Were they registered after this entry, their
    // insert_or_assign would overwrite an application filter of the same name.
    registerBuiltInFilters();
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    shared.entries.insert_or_assign(name, RegistryEntry { std::move(constructor), std::move(classAttributes) });
}

// Removes the name from the current entries alone. The copy in builtIn stays, so
// restoreBuiltInFilterName can bring a built-in back.
void Filter::unregisterFilterName(const std::string& name)
{
    registerBuiltInFilters();
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    shared.entries.erase(name);
}

// Puts the built-in entry back over whatever now holds the name, or adds it again after an
// unregistration. A name that was never built in is left as it is.
void Filter::restoreBuiltInFilterName(const std::string& name)
{
    registerBuiltInFilters();
    auto& shared = registry();
    RegistryEntry entry;
    {
        std::lock_guard guard(shared.lock);
        auto it = shared.builtIn.find(name);
        if (it == shared.builtIn.end()) return;
        entry = it->second;
        shared.entries.insert_or_assign(name, std::move(entry));
    }
}

// A name qualifies when its entry lists each requested category, so more categories narrow the
// result. An empty request matches all names, because all_of is true for an empty range.
std::vector<std::string> Filter::filterNamesInCategories(const std::vector<std::string>& categories)
{
    registerBuiltInFilters();
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    std::vector<std::string> names;
    for (const auto& [name, entry] : shared.entries) {
        const Value& listed = entry.classAttributes[FilterAttributeFilterCategories];
        bool inAll = std::all_of(categories.begin(), categories.end(), [&](const std::string& category) {
            const Array& items = listed.asArray();
            return std::any_of(items.begin(), items.end(), [&](const Value& v) { return v.asString() == category; });
        });
        if (inAll) names.push_back(name);
    }
    return names; // the map keeps them sorted
}

// Starts from the class attributes and adds one dictionary per parameter under its key. These are
// set last, so they win over a class attribute with the same key. An input without a default, such
// as an image, gets no default entry.
Dictionary Filter::attributes() const
{
    Dictionary result = classAttributes_;
    result.set(FilterAttributeFilterName, name_);
    for (const auto& p : parameters_) {
        Dictionary entry = p.attributes;
        entry.set(FilterAttributeClass, parameterClassName(p.kind));
        if (!p.defaultValue.isNull()) entry.set(FilterAttributeDefault, p.defaultValue);
        result.set(p.key, std::move(entry));
    }
    return result;
}

std::vector<std::string> Filter::inputKeys() const
{
    std::vector<std::string> keys;
    for (const auto& p : parameters_) keys.push_back(p.key);
    return keys;
}

// Also drops what was set before: a parameter without a default, such as an input image, is unset
// afterwards.
void Filter::setDefaults()
{
    values_.clear();
    for (const auto& p : parameters_)
        if (!p.defaultValue.isNull()) values_.set(p.key, p.defaultValue);
}

const Filter::Parameter* Filter::parameter(std::string_view key) const
{
    for (const auto& p : parameters_)
        if (p.key == key) return &p;
    return nullptr;
}

Value Filter::valueForKey(const std::string& key) const
{
    // Asking for this key renders the image anew on each call; nothing is kept here.
    if (key == "outputImage") return Value(outputImage());
    if (!parameter(key)) return {};
    return values_[key];
}

// Logs the first refusal per filter name and key in the process, across all instances. A later
// refusal of the same key stays silent even if its reason differs.
void Filter::refuse(const std::string& key, const char* why) const
{
    auto& shared = registry();
    {
        std::lock_guard guard(shared.lock);
        // insert reports false when the text was already there. The lock ends with this block, so
        // logging happens without it.
        if (!shared.logged.insert(name_ + " " + key).second) return;
    }
    logFormat("%@: %@ refused for \"%@\"", { name_, why, key });
}

// Null resets the parameter to its default, or unsets it when it has none. A refused value leaves
// the earlier one in force. The declared minimum and maximum are not applied here, so filters must
// cope with numbers outside them.
void Filter::setValueForKey(const Value& value, const std::string& key)
{
    const Parameter* p = parameter(key);
    if (!p) return refuse(key, "a value");
    if (value.isNull()) {
        if (p->defaultValue.isNull())
            values_.remove(key);
        else
            values_.set(key, p->defaultValue);
        return;
    }
    bool rightKind = false;
    switch (p->kind) {
    case ParameterKind::Image:
        rightKind = value.asObject<FilterImage>() != nullptr;
        break;
    case ParameterKind::Number:
        rightKind = value.isNumber();
        break;
    case ParameterKind::Vector: {
        auto* vector = value.asObject<Vector>();
        // Extra components are accepted. The crop rectangle asks for 4, so a two-component vector
        // is refused there.
        rightKind = vector && vector->count() >= p->minimumCount;
        break;
    }
    case ParameterKind::Color:
        rightKind = value.asObject<Color>() != nullptr;
        break;
    case ParameterKind::Transform:
        rightKind = value.kind() == Value::Kind::Transform;
        break;
    }
    if (!rightKind) return refuse(key, value.kindName());
    // Comes after the kind check, so an override may read the value as its declared kind, as the
    // affine clamp does with asTransform.
    if (!acceptsValue(key, value)) return refuse(key, "this value");
    values_.set(key, value);
}

// Subclasses rely on these checks: makeOutputImage may dereference its input images without
// testing them, because one unset image already ends the call with null.
Ref<FilterImage> Filter::outputImage() const
{
    for (const auto& p : parameters_) {
        const Value& value = values_[p.key];
        if (p.kind == ParameterKind::Image && value.isNull()) return nullptr;
        if (!finiteValue(p, value)) return nullptr;
    }
    // Pixel buffers can be large, so running out of memory counts as having no image. Other
    // exceptions pass through.
    try {
        return makeOutputImage();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

FilterImage* Filter::imageValue(std::string_view key) const { return values_[key].asObject<FilterImage>(); }

double Filter::numberValue(std::string_view key) const
{
    const Value& value = values_[key];
    // NaN fails each ordered comparison, so a test written as !(scale > 0) catches a missing
    // number too.
    return value.isNumber() ? value.asDouble() : NAN;
}

const Vector* Filter::vectorValue(std::string_view key) const { return values_[key].asObject<Vector>(); }

const Color* Filter::colorValue(std::string_view key) const { return values_[key].asObject<Color>(); }

QUOR_DEFINE_CLASS(Filter, "Filter")

namespace filters {

// Gives the pixel size of an area, rounding partial pixels up: 10.2 wide becomes 11. Empty,
// non-finite and oversized areas are refused.
bool measureGrid(const Rect& area, long& width, long& height)
{
    if (!rectIsFinite(area) || !(area.size.width > 0) || !(area.size.height > 0)) return false;
    if (area.size.width > kMaxSide || area.size.height > kMaxSide) return false;
    if (std::fabs(area.origin.x) > 1e9 || std::fabs(area.origin.y) > 1e9) return false;
    // The limits above come first because converting a double that does not fit into long is
    // undefined.
    width = long(std::ceil(area.size.width));
    height = long(std::ceil(area.size.height));
    // The product is taken in double, so it cannot overflow. On a refusal here width and height
    // are already written, so callers must heed the result.
    return double(width) * double(height) <= kMaxPixels;
}

bool Canvas::make(const Rect& area)
{
    if (!measureGrid(area, width, height)) return false;
    extent = area;
    // assign also clears whatever an earlier use left in the buffer.
    pixels.assign(size_t(width) * size_t(height), 0);
    return true;
}

// Stores the entry both as the current one and as the one to restore. It must not call
// registerBuiltInFilters, since it runs inside that function's call_once and would wait on itself.
void registerBuiltIn(const char* name, Filter::Constructor constructor, Dictionary classAttributes)
{
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    RegistryEntry entry { std::move(constructor), std::move(classAttributes) };
    shared.builtIn.insert_or_assign(name, entry);
    shared.entries.insert_or_assign(name, std::move(entry));
}

Ref<FilterImage> Canvas::finish(bool endless)
{
    auto image = FilterImage::createWithPixels(extent, pixels);
    return endless ? FilterImage::createClamped(image.get()) : image;
}

// Widens an area outward to whole steps from gridOrigin, which need not be an integer. With the
// grid at 0.5, a span from 2.3 to 5.1 becomes 1.5 to 5.5, four pixels. A non-finite area comes
// back unchanged and is then refused by measureGrid.
Rect alignToGrid(const Rect& area, Point gridOrigin)
{
    if (!rectIsFinite(area)) return area;
    double x0 = gridOrigin.x + std::floor(area.minX() - gridOrigin.x);
    double y0 = gridOrigin.y + std::floor(area.minY() - gridOrigin.y);
    double x1 = gridOrigin.x + std::ceil(area.maxX() - gridOrigin.x);
    double y1 = gridOrigin.y + std::ceil(area.maxY() - gridOrigin.y);
    return { x0, y0, x1 - x0, y1 - y0 };
}

Filter::Parameter imageParameter(const char* key)
{
    return { key, Filter::ParameterKind::Image, {}, { { FilterAttributeType, FilterAttributeTypeImage } }, 0 };
}

// NaN for a limit or the identity means there is none, and its attribute is left out. The limits
// merely describe the parameter.
Filter::Parameter numberParameter(const char* key, double value, double min, double max, double sliderMin,
    double sliderMax, const char* type, double identity)
{
    Dictionary limits { { FilterAttributeType, type } };
    if (!std::isnan(min)) limits.set(FilterAttributeMin, min);
    if (!std::isnan(max)) limits.set(FilterAttributeMax, max);
    if (!std::isnan(sliderMin)) limits.set(FilterAttributeSliderMin, sliderMin);
    if (!std::isnan(sliderMax)) limits.set(FilterAttributeSliderMax, sliderMax);
    if (!std::isnan(identity)) limits.set(FilterAttributeIdentity, identity);
    return { key, Filter::ParameterKind::Number, value, std::move(limits), 0 };
}

Filter::Parameter vectorParameter(const char* key, Ref<Vector> value, const char* type, size_t minimumCount)
{
    return { key, Filter::ParameterKind::Vector, Value(value), { { FilterAttributeType, type } }, minimumCount };
}

Filter::Parameter colorParameter(const char* key, double red, double green, double blue, double alpha)
{
    return { key, Filter::ParameterKind::Color, Value(Color::createSRGB(red, green, blue, alpha)),
        { { FilterAttributeType, FilterAttributeTypeOpaqueColor } }, 0 };
}

Dictionary classAttributes(const char* displayName, std::initializer_list<const char*> categories)
{
    Array list;
    for (const char* category : categories) list.emplace_back(category);
    return { { FilterAttributeFilterDisplayName, displayName }, { FilterAttributeFilterCategories, std::move(list) } };
}

// Unpacks the area into four floats per pixel, highest byte first, still on the 0 to 255 scale:
// 0x80FF4000 becomes 128, 255, 64, 0.
bool Plane::load(const FilterSampler& in, const Rect& area)
{
    if (!measureGrid(area, width, height)) return false;
    extent = area;
    values.assign(size_t(width) * size_t(height) * 4, 0.f);
    // Whole-pixel offset of the area's grid from the input's.
    long dx = std::lround(area.origin.x - in.pixelExtent().origin.x);
    long dy = std::lround(area.origin.y - in.pixelExtent().origin.y);
    for (long row = 0; row < height; ++row)
        for (long column = 0; column < width; ++column) {
            // The area may reach past the input: with the area at x = 10 and the input at 12, dx
            // is -2 and column 0 asks the sampler for column -2.
            uint32_t p = in.pixel(column + dx, row + dy);
            float* v = at(column, row);
            v[0] = float(p >> 24);
            v[1] = float((p >> 16) & 255);
            v[2] = float((p >> 8) & 255);
            v[3] = float(p & 255);
        }
    return true;
}

} // namespace filters

} // namespace plat
