// The board setup action: puts pins of the default board into a stored configuration when it
// runs. It keeps one configuration (mode and value) per digital pin (2 to 13) and per analog pin
// (0 to 5), edits them with undo ("Change Arduino Pin Configuration") and attribute notices, and
// stores them as text.
//
// A configuration is packed into 32 bits: the mode in bits 0 to 7 (not masked when packed, so the
// mode −1 packs to −1, which stands for "no configuration"), the value in bits 8 to 23.
//
// Stored keys after the base's: "digitalPinConfigurationAsStringsDictionary" and
// "analogPinConfigurationAsStringsDictionary", pin "%d" → packed "%d"; older documents' combined
// "pinConfigurationAsStringsDictionary" (pins from 16 on are analog pins numbered from 16) is read,
// never written. Not in the exchange XML, no web form, not on the tablet. Finishes inside its start.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/util/board/KXArduinoDevice.h"

#include <cstdint>
#include <map>
#include <optional>

class KXArduinoPinConfigurationAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXArduinoSetupActionAttributes : public virtual KXArduinoPinConfigurationAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXArduinoSetupAction : public KXNBAAction, public KXArduinoSetupActionAttributes {
    QUOR_OBJECT(KXArduinoSetupAction, KXNBAAction)
public:
    // Pin number → packed configuration.
    using Configurations = std::map<uint32_t, uint32_t>;
    static constexpr uint32_t noConfiguration = 0xFFFFFFFFu;

    static uint32_t packConfiguration(int mode, uint32_t value) { return uint32_t(mode) | (value << 8); }

    // Takes the default board device (which reaches Pinhost, starting it when needed).
    KXArduinoSetupAction();

    bool getModeValueForDigitalPin(uint32_t* mode, uint32_t* value, uint32_t pin) const;
    bool getModeValueForAnalogPin(uint32_t* mode, uint32_t* value, uint32_t pin) const;
    Configurations digitalPinConfigurationDictionary() const { return digital_.value_or(Configurations()); }
    Configurations analogPinConfigurationDictionary() const { return analog_.value_or(Configurations()); }

    // Undoable and announced; nothing when unchanged. The mode −1 removes the pin's configuration.
    void setModeValueForDigitalPin(int mode, uint32_t value, uint32_t pin);
    void removeConfigurationForDigitalPin(uint32_t pin);
    void setModeValueForAnalogPin(int mode, uint32_t value, uint32_t pin);
    void removeConfigurationForAnalogPin(uint32_t pin);
    // None empties.
    void setDigitalPinConfigurationDictionary(const std::optional<Configurations>& configurations);
    void setAnalogPinConfigurationDictionary(const std::optional<Configurations>& configurations);

    // Sets every configured pin on the device: digital pins, then analog pins.
    void setupDevice();
    KXArduinoDevice* device() const { return device_.get(); }

    bool isValid() const override;
    bool isAbleToStartInInvalidState() const override { return true; }
    void startInContext(KXActionExecutionContext* context) override;

    // The text forms.
    plat::Value digitalPinConfigurationAsStringsDictionary() const;
    plat::Value analogPinConfigurationAsStringsDictionary() const;
    void setDigitalPinConfigurationAsStringsDictionary(const plat::Value& text);
    void setAnalogPinConfigurationAsStringsDictionary(const plat::Value& text);
    void setPinConfigurationAsStringsDictionary(const plat::Value& text);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXArduinoSetupAction() override = default;

private:
    void KXArduinoSetupAction_setConfigurationForPinWithPreviousConfiguration(
        bool digital, uint32_t configuration, uint32_t pin, uint32_t previous);
    void KXArduinoSetupAction_setConfigurationForPin(bool digital, uint32_t configuration, uint32_t pin);
    void KXArduinoSetupAction_setPinConfigurationDictionary(bool digital, std::optional<Configurations> configurations);
    void setConfigurationsFromText(bool digital, const plat::Value& text);

    plat::Ref<KXArduinoDevice> device_;
    std::optional<Configurations> digital_;
    std::optional<Configurations> analog_;
};
