/*
 * Works out what new user objects start with. The description list is read on first need, the
 * entries along a class's chain are merged, the kind key found under "name" is recorded and
 * replaced by a localized template, and the result is kept by class name. The naming methods
 * depend on that recorded key and run the build first when it is absent. Card size, fonts and
 * starting texts stand apart: they are static, read the user defaults or string tables at each
 * call and keep nothing.
 */
#include "deckcore/model/KXUserObjectDefaultAttributesProvider.h"

#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectNamingStrategy.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/text/FontManager.h"
#include "platform/text/GraphicsFont.h"

#include <cmath>
#include <cstdlib>
#include <vector>

QUOR_DEFINE_CLASS(KXUserObjectDefaultAttributesProvider, "KXUserObjectDefaultAttributesProvider")

namespace {

// Stands in both for a missing kind key and for a missing name template.
constexpr const char* kFallbackKindName = "Object";

// A static inside a function is built on first use, so a provider can be installed while libraries
// load, whatever their order.
std::function<plat::Size()>& mainScreenSizeProvider()
{
    static std::function<plat::Size()> provider;
    return provider;
}

} // namespace

KXUserObjectDefaultAttributesProvider::KXUserObjectDefaultAttributesProvider()
    : baseClass_(&KXUserObject::classObject())
{
}

KXUserObjectDefaultAttributesProvider* KXUserObjectDefaultAttributesProvider::sharedInstance()
{
    // The reference is given up on purpose: the shared provider is never destroyed, so its cached
    // entries can be referred to until the process ends.
    static KXUserObjectDefaultAttributesProvider* shared = plat::make<KXUserObjectDefaultAttributesProvider>().leak();
    return shared;
}

void KXUserObjectDefaultAttributesProvider::loadDescriptionsIfNeeded()
{
    if (loadedDescriptions_) return;
    plat::Value list = DeckcoreID::extraDictionaryNamed("DefaultObjects");
    // An unreadable list is recorded as an empty one, which differs from an unset optional, so it
    // is not read again.
    loadedDescriptions_ = list.isDictionary() ? list.asDictionary() : plat::Dictionary();
}

const plat::Dictionary& KXUserObjectDefaultAttributesProvider::loadedDescriptions()
{
    loadDescriptionsIfNeeded();
    return *loadedDescriptions_;
}

void KXUserObjectDefaultAttributesProvider::setLoadedDescriptions(const plat::Dictionary& descriptions)
{
    // An equal list keeps the merged defaults. Templates made for custom keys survive even a
    // different list, since they depend on the key and not on the descriptions.
    if (loadedDescriptions_ && *loadedDescriptions_ == descriptions) return;
    loadedDescriptions_ = descriptions;
    defaultAttributesByClass_.clear();
}

plat::Dictionary KXUserObjectDefaultAttributesProvider::loadDefaultAttributesForClass(const plat::Class& cls)
{
    // The class first, up to the base class; a class outside the user objects has no chain.
    std::vector<const plat::Class*> chain;
    for (const plat::Class* c = &cls; c; c = c->superclass()) {
        chain.push_back(c);
        if (c == baseClass_) break;
    }
    // When the base class was not met, the walk ran to the root and its last entry is some other
    // class. The chain always holds at least the class itself, so back() is valid here.
    if (!baseClass_ || chain.back() != baseClass_) chain.clear();

    const plat::Dictionary& descriptions = loadedDescriptions();
    plat::Dictionary defaults;
    // Walked from the base down, so the more derived entry is merged last and wins: if the base
    // says 1 for a key and the class says 0, the result is 0.
    for (auto c = chain.rbegin(); c != chain.rend(); ++c)
        if (const plat::Value* entry = descriptions.find((*c)->name()); entry && entry->isDictionary())
            extraAppendDictionary(defaults, entry->asDictionary());

    // The first build decides the class's kind key for the life of the process.
    if (!nonLocalizedKeyNamesByClass_.contains(cls.name())) {
        const plat::Value& key = defaults[KXUserObjectNameSerializationKey];
        nonLocalizedKeyNamesByClass_[cls.name()] = key.isString() ? key.asString() : std::string();
    }
    // The raw kind key must not become an object's name, so it goes before the template is put in;
    // with an empty kind key no "name" remains at all.
    defaults.remove(KXUserObjectNameSerializationKey);
    if (auto nameTemplate = defaultIdentifierTemplateWithNonLocalizedKindKey(nonLocalizedKeyNamesByClass_[cls.name()]))
        defaults.set(KXUserObjectNameSerializationKey, *nameTemplate);

    // Looked up by name, so the model does not need the image class at build time; when it is not
    // registered the step is skipped.
    if (const plat::Class* image = plat::Class::named("KXImageObject"); image && cls.isSubclassOf(*image)) {
        plat::Value shadowEnabled
            = plat::UserDefaults::standardUserDefaults()->objectForKey("KXDefaultImageShadowEnabled");
        // Applied after the merge, so a set user default overrides the description, while an unset
        // one leaves it alone. The value is then cached with the rest, and a later change shows
        // only after the cache is emptied.
        if (!shadowEnabled.isNull()) defaults.set("shadowEnabled", shadowEnabled);
    }
    return defaults;
}

const plat::Dictionary& KXUserObjectDefaultAttributesProvider::defaultAttributesForUserObjectClass(
    const plat::Class& cls)
{
    auto found = defaultAttributesByClass_.find(cls.name());
    if (found != defaultAttributesByClass_.end()) return found->second;
    plat::Dictionary defaults = loadDefaultAttributesForClass(cls);
    // An unordered_map does not move its entries when it grows, so building further classes leaves
    // references handed out earlier valid.
    return defaultAttributesByClass_[cls.name()] = std::move(defaults);
}

plat::Dictionary KXUserObjectDefaultAttributesProvider::defaultAttributesForUserObjectClassName(
    const std::string& className)
{
    const plat::Class* cls = plat::Class::named(className);
    // Answers by value, because an unknown class name has no cached entry to refer to.
    return cls ? defaultAttributesForUserObjectClass(*cls) : plat::Dictionary();
}

std::string KXUserObjectDefaultAttributesProvider::nonLocalizedKindNameForUserObjectClass(const plat::Class& cls)
{
    // Called only for its side effect: the build records the kind key, as an empty string when the
    // class has none.
    if (!nonLocalizedKeyNamesByClass_.contains(cls.name())) defaultAttributesForUserObjectClass(cls);
    auto found = nonLocalizedKeyNamesByClass_.find(cls.name());
    if (found == nonLocalizedKeyNamesByClass_.end() || found->second.empty()) return kFallbackKindName;
    return found->second;
}

std::string KXUserObjectDefaultAttributesProvider::localizedKindNameForKey(const std::string& key)
{
    return DeckcoreID::localizedStringFromTable(key, "UserClassesLocalizable");
}

std::string KXUserObjectDefaultAttributesProvider::localizedKindNameForUserObjectClassKey(
    const plat::Class& cls, const std::string& key)
{
    // A given key is used as it is, without consulting the class.
    return localizedKindNameForKey(key.empty() ? nonLocalizedKindNameForUserObjectClass(cls) : key);
}

std::optional<std::string> KXUserObjectDefaultAttributesProvider::defaultIdentifierTemplateWithNonLocalizedKindKey(
    const std::string& key)
{
    if (key.empty()) return std::nullopt;
    std::string nameTemplate
        = KXUserObjectNamingStrategy::defaultNamingStrategy()->acceptableObjectName(localizedKindNameForKey(key));
    // If nothing acceptable is left of the localized name, the key itself serves, so a key that is
    // not empty always yields a template.
    return nameTemplate.empty() ? key : nameTemplate;
}

std::string KXUserObjectDefaultAttributesProvider::defaultIdentifierTemplateForUserObjectClassKey(
    const plat::Class& cls, const std::string& key)
{
    std::string nameTemplate;
    if (!key.empty()) {
        // Each custom key is localized once; later calls reuse the kept template.
        auto found = defaultIdentifiersByCustomKeys_.find(key);
        if (found != defaultIdentifiersByCustomKeys_.end()) {
            nameTemplate = found->second;
        } else if (auto made = defaultIdentifierTemplateWithNonLocalizedKindKey(key)) {
            nameTemplate = *made;
            defaultIdentifiersByCustomKeys_[key] = nameTemplate;
        }
    } else {
        // Without a key the template was already made during the build and sits under "name".
        const plat::Dictionary defaults = defaultAttributesForUserObjectClass(cls);
        const plat::Value& name = defaults[KXUserObjectNameSerializationKey];
        if (name.isString()) nameTemplate = name.asString();
    }
    return nameTemplate.empty() ? std::string(kFallbackKindName) : nameTemplate;
}

std::string KXUserObjectDefaultAttributesProvider::nonLocalizedKindNameForVectorGraphicsObjectIfClosedStraightLineMode(
    bool closed, bool straightLineMode)
{
    if (closed) return straightLineMode ? "Polygon" : "Shape";
    return straightLineMode ? "Line" : "Curve";
}

plat::Size KXUserObjectDefaultAttributesProvider::defaultCardSize()
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    // The flag takes precedence: when it is on and no provider is installed the answer is zero,
    // and "KXCardDefaultSize" is not tried.
    if (defaults->boolForKey("KXCardCurrentResolutionSize"))
        return mainScreenSizeProvider() ? mainScreenSizeProvider()() : plat::Size();
    plat::Value size = defaults->objectForKey("KXCardDefaultSize");
    return size.isString() ? KXSizeFromString(size.asString()) : plat::Size();
}

void KXUserObjectDefaultAttributesProvider::setMainScreenSizeProvider(std::function<plat::Size()> provider)
{
    mainScreenSizeProvider() = std::move(provider);
}

namespace {

// The whole number of points of "KXDefaultFontSize": a number, or a text read as one, truncated;
// none for anything else (or a value no font size can be).
std::optional<double> userDefaultFontSize()
{
    const plat::Value value = plat::UserDefaults::standardUserDefaults()->objectForKey("KXDefaultFontSize");
    double size = NAN;
    if (value.isInteger() || value.isReal()) {
        size = value.asDouble();
    } else if (value.isString()) {
        const std::string& text = value.asString();
        char* end = nullptr;
        size = std::strtod(text.c_str(), &end);
        // strtod reads a leading number and ignores the rest, so "18 pt" gives 18, while "large"
        // leaves end at the start and counts as unset.
        if (end == text.c_str()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // strtod also accepts texts such as "inf" and "nan", which are turned away here along with
    // huge numbers.
    if (!std::isfinite(size) || std::fabs(size) > 1e9) return std::nullopt;
    return std::trunc(size);
}

// The face named by "KXDefaultFontName" at `size`, when one of that name is installed.
plat::Ref<plat::Font> userDefaultNamedFont(double size)
{
    const plat::Value name = plat::UserDefaults::standardUserDefaults()->objectForKey("KXDefaultFontName");
    if (!name.isString() || name.asString().empty()) return nullptr;
    plat::Ref<plat::Font> font = plat::Font::createWithName(name.asString(), size);
    if (!font || !font->graphicsFont() || font->graphicsFont()->isSubstitute()) return nullptr;
    return font;
}

} // namespace

plat::Ref<plat::Font> KXUserObjectDefaultAttributesProvider::defaultFontForNewlyCreatedTextObjects()
{
    // The size is settled before the face, so the named font and the fallback get the same one.
    const double size = userDefaultFontSize().value_or(plat::FontManager::usableFontSize(-1));
    if (plat::Ref<plat::Font> named = userDefaultNamedFont(size)) return named;
    return plat::FontManager::shared().userFontOfSize(size);
}

plat::Ref<plat::Font> KXUserObjectDefaultAttributesProvider::defaultFontForNewlyCreatedRotatableTextObjects()
{
    // Only the face follows the user defaults here; "KXDefaultFontSize" is not consulted.
    if (plat::Ref<plat::Font> named = userDefaultNamedFont(24)) return named;
    return plat::FontManager::shared().userFontOfSize(24);
}

std::string KXUserObjectDefaultAttributesProvider::defaultTextForNewlyCreatedTextView()
{
    return DeckcoreID::localizedStringFromTable("Double-click to enter text", "Deckcore");
}

std::string KXUserObjectDefaultAttributesProvider::defaultTextForNewlyCreatedRotatableTextObject()
{
    // Shares the text view's words, so a change there reaches rotatable texts too.
    return defaultTextForNewlyCreatedTextView();
}

std::string KXUserObjectDefaultAttributesProvider::defaultNameForNewlyCreatedTextView()
{
    return DeckcoreID::localizedStringFromTable("Scrollable Text", "Deckcore");
}
