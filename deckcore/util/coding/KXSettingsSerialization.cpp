/*
 * Keeps a dictionary of settings and a second one derived from it, the tool inputs, which is built
 * on first request and then patched key by key. Single writes change the settings between
 * willChange and didChange, and updateToolInput keeps an existing set of inputs in step;
 * setSettings drops the inputs instead, so the next request rebuilds them. Key-value writes reach
 * the same settings through the undefined-key methods. The static helpers run these steps on a
 * short-lived instance and answer copies of the results.
 */
#include "deckcore/util/coding/KXSettingsSerialization.h"

#include "platform/runtime/Exception.h"

using plat::Dictionary;
using plat::Ref;
using plat::Value;

QUOR_DEFINE_CLASS(
    KXSettingsSerialization, "KXSettingsSerialization", [](plat::Class& c) { c.adopt(EXKeyValueCoding::protocol()); })

namespace {

// Walks nested containers depth first and appends identifiers in the order they are met.
// `container` must be a dictionary or an array, since whatever is not a dictionary is read as an
// array.
void collectMediaUIDs(const Value& container, std::vector<Ref<KXUID>>& found)
{
    auto visit = [&found](const std::string* name, const Value& value) {
        if (value.isNull()) return;
        // The name alone picks the branch: a dictionary or array stored under a name ending in
        // "UID" is not searched. The match is case-sensitive, so "brushUID" counts while
        // "brushUid" and "brushUIDs" do not.
        if (name && name->ends_with("UID")) {
            if (!value.isString()) return;
            Ref<KXUID> uid = KXUID::UIDWithString(value.asString());
            if (!uid) return;
            // `found` is shared by all levels of the recursion, so an identifier met again in
            // another nested container is dropped here too.
            for (const Ref<KXUID>& known : found)
                if (known->isEqual(uid.get())) return;
            found.push_back(std::move(uid));
        } else if (value.isDictionary() || value.isArray()) {
            collectMediaUIDs(value, found);
        }
    };
    if (container.isDictionary()) {
        for (auto& [name, value] : container.asDictionary()) visit(&name, value);
    } else {
        // Array elements have no name, so a bare text in an array is not collected; only the
        // containers in it are searched.
        for (const Value& value : container.asArray()) visit(nullptr, value);
    }
}

// Making the instance from `cls` lets a subclass's inputKeyForKey and convertValueForKey take
// part; a class that yields some other type falls back to the base class. The delegate is set
// before any setting, so it hears the changes that fill the instance.
Ref<KXSettingsSerialization> temporary(const plat::Class& cls, KXSettingsSerializationDelegate* delegate)
{
    Ref<KXSettingsSerialization> s = plat::objectCast<KXSettingsSerialization>(cls.make());
    if (!s) s = plat::make<KXSettingsSerialization>();
    s->setDelegate(delegate);
    return s;
}

} // namespace

void KXSettingsSerialization::willChange(const std::optional<std::string>& name)
{
    if (delegate_) delegate_->settingWillChangeInSerialization(name, this);
}

void KXSettingsSerialization::didChange(const std::optional<std::string>& name)
{
    if (delegate_) delegate_->settingDidChangeInSerialization(name, this);
}

void KXSettingsSerialization::setSettings(std::optional<Dictionary> settings)
{
    // Comparing first keeps the built inputs and spares the delegate a call. No settings and an
    // empty dictionary are different here, so going from one to the other counts as a change.
    if (settings == settings_) return;
    willChange(std::nullopt);
    settings_ = std::move(settings);
    // The inputs must go before didChange: a delegate that asks for them in that call then gets a
    // set built from the new settings.
    toolInputs_.reset();
    didChange(std::nullopt);
}

void KXSettingsSerialization::updateToolInput(const std::string& name)
{
    // With no inputs built there is nothing to patch; the first toolInputs call converts every
    // setting anyway.
    if (!toolInputs_) return;
    std::optional<std::string> inputKey = inputKeyForKey(name);
    if (!inputKey) return;
    // The value is read back from the settings, so callers must write the setting before calling
    // this.
    Value value = settings_ ? (*settings_)[name] : Value();
    if (value.isNull()) {
        toolInputs_->set(*inputKey, Value());
        return;
    }
    Value converted = convertValueForKey(value, name);
    // A value that converts to nothing gives no input.
    if (converted.isNull())
        toolInputs_->remove(*inputKey);
    else
        toolInputs_->set(*inputKey, std::move(converted));
}

// Unlike setSettings, this does not compare values: writing the same value again still tells the
// delegate.
void KXSettingsSerialization::setSettingForKey(const Value& value, const std::string& name)
{
    // Created before willChange, so on the very first write the delegate already sees an empty
    // dictionary rather than no settings.
    if (!settings_) settings_.emplace();
    willChange(name);
    settings_->set(name, value);
    // Runs before didChange so that the delegate can read the new input from within that call.
    updateToolInput(name);
    didChange(name);
}

Value KXSettingsSerialization::settingForKey(const std::string& name) const
{
    return settings_ ? (*settings_)[name] : Value();
}

std::optional<Dictionary> KXSettingsSerialization::toolInputs()
{
    // Without settings nothing is cached, so a later call tries again. Empty settings do give a
    // cached, empty set of inputs.
    if (!toolInputs_ && settings_) {
        Dictionary inputs;
        for (auto& [name, value] : *settings_) {
            std::optional<std::string> inputKey = inputKeyForKey(name);
            if (!inputKey) continue;
            if (value.isNull()) {
                inputs.set(*inputKey, Value());
                continue;
            }
            Value converted = convertValueForKey(value, name);
            if (!converted.isNull()) inputs.set(*inputKey, std::move(converted));
        }
        toolInputs_ = std::move(inputs);
    }
    return toolInputs_;
}

Value KXSettingsSerialization::toolInputForKey(const std::string& inputKey)
{
    // Called for its effect of building toolInputs_; the copy it answers is not needed.
    toolInputs();
    return toolInputs_ ? (*toolInputs_)[inputKey] : Value();
}

std::optional<std::string> KXSettingsSerialization::inputKeyForKey(const std::string& name) const
{
    // Both the full build and updateToolInput ask this hook, so an override must give the same key
    // for the same name each time, or a patch would land under a different input.
    if (name == "info") return std::nullopt;
    return name;
}

// Both callers here deal with null settings themselves, so they pass an override only values that
// are not null.
Value KXSettingsSerialization::convertValueForKey(const Value& value, const std::string&) const { return value; }

// MARK: Settings by key-value coding

Value KXSettingsSerialization::valueForUndefinedKey(const std::string& key) const { return settingForKey(key); }

void KXSettingsSerialization::setValueForUndefinedKey(const Value& value, const std::string& key)
{
    // As setSettingForKey, but the delegate hears of the change before the input follows.
    if (!settings_) settings_.emplace();
    willChange(key);
    settings_->set(key, value);
    didChange(key);
    updateToolInput(key);
}

// The optional is always filled: an unknown name answers a null value, not an empty optional.
std::optional<Value> KXSettingsSerialization::extraValueForUndefinedKey(const std::string& key) const
{
    return valueForUndefinedKey(key);
}

bool KXSettingsSerialization::setExtraValueForUndefinedKey(const Value& value, const std::string& key)
{
    setValueForUndefinedKey(value, key);
    return true;
}

// MARK: Storing

std::vector<std::string> KXSettingsSerialization::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return settings_ ? settings_->keys() : std::vector<std::string> {};
}

// The leading :: picks the free function of the same name; the plain name would find this member
// instead.
void KXSettingsSerialization::loadExtraDictionaryRepresentationWithCodingContext(
    const Value& stored, const EXCodingContext* context)
{
    ::loadExtraDictionaryRepresentationWithCodingContext(this, stored, context);
    if (!stored.isDictionary()) return;
    // Goes over the stored keys, not the settings, after loading is done. Until the inputs have
    // been built, each call returns at once.
    for (auto& [key, unused] : stored.asDictionary()) updateToolInput(key);
}

std::vector<Ref<KXUID>> KXSettingsSerialization::mediaUIDs() const
{
    std::vector<Ref<KXUID>> found;
    if (settings_) collectMediaUIDs(Value(*settings_), found);
    return found;
}

// MARK: Temporary serializations

std::optional<Dictionary> KXSettingsSerialization::toolInputsWithSettingsDelegate(
    const Dictionary& settings, KXSettingsSerializationDelegate* delegate, const plat::Class& cls)
{
    Ref<KXSettingsSerialization> s = temporary(cls, delegate);
    s->setSettings(settings);
    return s->toolInputs();
}

std::optional<Dictionary> KXSettingsSerialization::settingsWithDictionaryRepresentation(
    const Value& stored, const plat::Class& cls)
{
    if (!stored.isDictionary()) return std::nullopt;
    Ref<KXSettingsSerialization> s = temporary(cls, nullptr);
    s->loadExtraDictionaryRepresentationWithCodingContext(stored, EXCodingContext::defaultCodingContext());
    // settings() is a reference into `s`; the return type makes a copy before `s` is released.
    return s->settings();
}

std::optional<Dictionary> KXSettingsSerialization::toolInputsWithDictionaryRepresentationDelegate(
    const Value& stored, KXSettingsSerializationDelegate* delegate, const plat::Class& cls)
{
    if (!stored.isDictionary()) return std::nullopt;
    Ref<KXSettingsSerialization> s = temporary(cls, delegate);
    s->loadExtraDictionaryRepresentationWithCodingContext(stored, EXCodingContext::defaultCodingContext());
    return s->toolInputs();
}
