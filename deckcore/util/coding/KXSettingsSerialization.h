// The named settings a painting or drawing tool leaves with an object, stored and loaded as if
// each setting were a property of its own, plus the derived tool inputs: the values in the form
// the tool consumes, under the tool's input keys.
//
// A setting without value stays among the settings as null; it is not written when storing, and
// its tool input reads as null. Subclasses decide which settings become inputs
// (`inputKeyForKey`) and how values convert (`convertValueForKey`); the tool-settings class of
// the editor turns stored image data into images this way.
//
// Every stored key is a setting: the serialization's own accessors (settings, delegate, tool
// inputs, media identifiers) are C++ operations only and are never reached by key-value coding,
// so a setting may have any name.
//
// Stored dictionary: one entry per setting with a value (the value converted as a plain stored
// value) and "EXClassName". Main thread only.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Class.h"

#include <optional>
#include <string>
#include <vector>

class KXSettingsSerialization;

// Told before and after every change; `name` is the setting, or nothing when all settings
// change at once.
class KXSettingsSerializationDelegate {
public:
    virtual ~KXSettingsSerializationDelegate() = default;
    virtual void settingWillChangeInSerialization(
        const std::optional<std::string>& name, KXSettingsSerialization* serialization)
    {
    }
    virtual void settingDidChangeInSerialization(
        const std::optional<std::string>& name, KXSettingsSerialization* serialization)
    {
    }
};

class KXSettingsSerialization : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXSettingsSerialization, plat::Object)
public:
    KXSettingsSerialization() = default;

    // The settings; nothing until the first setting or `setSettings`.
    const std::optional<plat::Dictionary>& settings() const { return settings_; }
    // Replaces every setting (the values are shared, not copied) and drops the tool inputs; the
    // delegate hears one change without a name. Nothing happens for equal settings.
    void setSettings(std::optional<plat::Dictionary> settings);
    // Changes one setting (null keeps the name with no value) and its tool input when the
    // inputs exist.
    void setSettingForKey(const plat::Value& value, const std::string& name);
    // The setting's value; null for a setting without value or no such setting.
    plat::Value settingForKey(const std::string& name) const;

    KXSettingsSerializationDelegate* delegate() const { return delegate_; }
    // Not retained: the delegate clears itself before it goes.
    void setDelegate(KXSettingsSerializationDelegate* delegate) { delegate_ = delegate; }

    // The inputs, built on first request from the settings; nothing while there are no settings.
    std::optional<plat::Dictionary> toolInputs();
    // One input; null for a setting without value or no such input.
    plat::Value toolInputForKey(const std::string& inputKey);

    // MARK: Subclass hooks
    // The input key of a setting, or nothing when the setting is no input. Default: the same
    // name, except "info", which is no input.
    virtual std::optional<std::string> inputKeyForKey(const std::string& name) const;
    // The input value of a setting's value, or null for no input. Default: the value itself.
    virtual plat::Value convertValueForKey(const plat::Value& value, const std::string& name) const;

    // MARK: Settings by key-value coding (what storing and loading use)
    plat::Value valueForUndefinedKey(const std::string& key) const override;
    void setValueForUndefinedKey(const plat::Value& value, const std::string& key) override;
    std::optional<plat::Value> extraValueForUndefinedKey(const std::string& key) const override;
    bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

    // MARK: Storing
    // The names of all settings.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override;
    // Loads a stored dictionary (every key becomes a setting), then refreshes the tool inputs
    // that exist: each stored key with an input key gets the converted setting, or null.
    void loadExtraDictionaryRepresentationWithCodingContext(const plat::Value& stored, const EXCodingContext* context);

    // The identifiers of the media the settings name: the text of every setting whose name
    // ends in "UID", at any depth of nested dictionaries and arrays (texts that are no
    // identifier are skipped). Each identifier once.
    std::vector<plat::Ref<KXUID>> mediaUIDs() const;

    // MARK: Temporary serializations (of `cls`, this class or a subclass); nothing for a stored
    // value that is not a dictionary
    static std::optional<plat::Dictionary> toolInputsWithSettingsDelegate(const plat::Dictionary& settings,
        KXSettingsSerializationDelegate* delegate, const plat::Class& cls = classObject());
    static std::optional<plat::Dictionary> settingsWithDictionaryRepresentation(
        const plat::Value& stored, const plat::Class& cls = classObject());
    static std::optional<plat::Dictionary> toolInputsWithDictionaryRepresentationDelegate(
        const plat::Value& stored, KXSettingsSerializationDelegate* delegate, const plat::Class& cls = classObject());

private:
    void willChange(const std::optional<std::string>& name);
    void didChange(const std::optional<std::string>& name);
    void updateToolInput(const std::string& name);

    std::optional<plat::Dictionary> settings_;
    std::optional<plat::Dictionary> toolInputs_;
    KXSettingsSerializationDelegate* delegate_ = nullptr;
};
