/*
 * Keeps a map of packed pin configurations for digital and another for analog pins, and sends them
 * to the board when the action runs. Edits of single pins and of whole maps each end in one
 * private method that registers the undo, announces, stores and announces again; undo steps come
 * back through these methods, which makes redo work. Loading from text bypasses them and writes
 * the maps directly, with no undo or notice. An absent map and an empty one count alike for
 * validity, running and the stored text.
 */
#include "deckcore/library/KXArduinoSetupAction.h"

#include "deckcore/library/KXArduinoBoardActionSupport.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_PROTOCOL(KXArduinoPinConfigurationAttribute, "KXArduinoPinConfigurationAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXArduinoSetupActionAttributes, "KXArduinoSetupActionAttributes", &KXArduinoPinConfigurationAttribute::protocol())

namespace {
constexpr const char* kUndoName = "Change Arduino Pin Configuration";
constexpr const char* kDigitalKey = "digitalPinConfigurationAsStringsDictionary";
constexpr const char* kAnalogKey = "analogPinConfigurationAsStringsDictionary";
constexpr const char* kCombinedKey = "pinConfigurationAsStringsDictionary";

// Numbers are written as signed 32-bit text. Mode 3 with value 128 packs to 3 + 128 * 256 and is
// written "32771"; a configuration with the top bit set comes out negative, and the cast back to
// 32 unsigned bits on reading restores the same bits.
plat::Value textOf(const std::optional<KXArduinoSetupAction::Configurations>& configurations)
{
    plat::Dictionary text;
    if (configurations)
        for (const auto& [pin, configuration] : *configurations)
            text.set(std::to_string(int32_t(pin)), std::to_string(int32_t(configuration)));
    return plat::Value(std::move(text));
}
} // namespace

struct KXArduinoSetupActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXArduinoSetupAction;
        c.adopt(KXArduinoSetupActionAttributes::protocol());
        c.key<A>(
            kDigitalKey, [](const A& a) { return a.digitalPinConfigurationAsStringsDictionary(); },
            [](A& a, const plat::Value& value) { a.setDigitalPinConfigurationAsStringsDictionary(value); });
        c.key<A>(
            kAnalogKey, [](const A& a) { return a.analogPinConfigurationAsStringsDictionary(); },
            [](A& a, const plat::Value& value) { a.setAnalogPinConfigurationAsStringsDictionary(value); });
        // Reads as an empty dictionary whatever the maps hold: this key only takes values in, and
        // its setter splits them between the two maps.
        c.key<A>(
            kCombinedKey, [](const A&) { return plat::Value(plat::Dictionary()); },
            [](A& a, const plat::Value& value) { a.setPinConfigurationAsStringsDictionary(value); });
    }
};

QUOR_DEFINE_CLASS(KXArduinoSetupAction, "KXArduinoSetupAction", &KXArduinoSetupActionStoring::configure)

KXArduinoSetupAction::KXArduinoSetupAction()
    : device_(KXArduinoDevice::defaultDevice())
{
}

// MARK: Reading

namespace {
// Either out pointer may be null. When the pin has no configuration the answer is false and
// neither output is touched, so callers must not use them then. The packed 32771 gives mode 3 and
// value 128.
bool readConfiguration(const std::optional<KXArduinoSetupAction::Configurations>& configurations, uint32_t* mode,
    uint32_t* value, uint32_t pin)
{
    if (!configurations) return false;
    auto it = configurations->find(pin);
    if (it == configurations->end()) return false;
    if (mode) *mode = it->second & 0xFF;
    if (value) *value = (it->second >> 8) & 0xFFFF;
    return true;
}
}

bool KXArduinoSetupAction::getModeValueForDigitalPin(uint32_t* mode, uint32_t* value, uint32_t pin) const
{
    return readConfiguration(digital_, mode, value, pin);
}

bool KXArduinoSetupAction::getModeValueForAnalogPin(uint32_t* mode, uint32_t* value, uint32_t pin) const
{
    return readConfiguration(analog_, mode, value, pin);
}

bool KXArduinoSetupAction::isValid() const
{
    return (digital_ && !digital_->empty()) || (analog_ && !analog_->empty());
}

// MARK: Editing

void KXArduinoSetupAction::setModeValueForDigitalPin(int mode, uint32_t value, uint32_t pin)
{
    if (!digital_) digital_.emplace();
    // With the mode −1 all bits are set whatever the value, so the result equals
    // `noConfiguration`. A pin without an entry also counts as `noConfiguration` below, so
    // removing a pin that is not there ends without an undo step or a notice.
    const uint32_t configuration = packConfiguration(mode, value);
    auto it = digital_->find(pin);
    const uint32_t present = it == digital_->end() ? noConfiguration : it->second;
    if (present == configuration) return;
    KXArduinoSetupAction_setConfigurationForPinWithPreviousConfiguration(true, configuration, pin, present);
}

void KXArduinoSetupAction::setModeValueForAnalogPin(int mode, uint32_t value, uint32_t pin)
{
    if (!analog_) analog_.emplace();
    const uint32_t configuration = packConfiguration(mode, value);
    auto it = analog_->find(pin);
    const uint32_t present = it == analog_->end() ? noConfiguration : it->second;
    if (present == configuration) return;
    KXArduinoSetupAction_setConfigurationForPinWithPreviousConfiguration(false, configuration, pin, present);
}

void KXArduinoSetupAction::removeConfigurationForDigitalPin(uint32_t pin)
{
    // Makes sure the map and the pin exist before the lookup in the call below, which would
    // otherwise read an absent map or insert a zero configuration.
    if (!digital_ || !digital_->count(pin)) return;
    KXArduinoSetupAction_setConfigurationForPinWithPreviousConfiguration(true, noConfiguration, pin, (*digital_)[pin]);
}

void KXArduinoSetupAction::removeConfigurationForAnalogPin(uint32_t pin)
{
    if (!analog_ || !analog_->count(pin)) return;
    KXArduinoSetupAction_setConfigurationForPinWithPreviousConfiguration(false, noConfiguration, pin, (*analog_)[pin]);
}

// The way back in for undo and redo. It looks up what the pin holds at that moment and passes it
// on as the previous configuration, so the opposite step is registered from the current state. An
// undo of a first setting arrives with `noConfiguration` and removes the pin again.
void KXArduinoSetupAction::KXArduinoSetupAction_setConfigurationForPin(
    bool digital, uint32_t configuration, uint32_t pin)
{
    std::optional<Configurations>& configurations = digital ? digital_ : analog_;
    if (!configurations) configurations.emplace();
    auto it = configurations->find(pin);
    const uint32_t present = it == configurations->end() ? noConfiguration : it->second;
    KXArduinoSetupAction_setConfigurationForPinWithPreviousConfiguration(digital, configuration, pin, present);
}

void KXArduinoSetupAction::KXArduinoSetupAction_setConfigurationForPinWithPreviousConfiguration(
    bool digital, uint32_t configuration, uint32_t pin, uint32_t previous)
{
    // Observers are called in the middle of the change, so the action is held until the last
    // announcement is out.
    plat::Ref<KXArduinoSetupAction> keep(this);
    std::optional<Configurations>& configurations = digital ? digital_ : analog_;
    if (!configurations) configurations.emplace();
    plat::Dictionary info;
    info.set(digital ? "digitalPin" : "analogPin", int64_t(pin));
    const plat::Value userInfo(std::move(info));
    KXArduinoRegisterUndo(this, kUndoName, KXArduinoPinConfigurationAttribute::protocol(), userInfo,
        [keep, digital, previous, pin] { keep->KXArduinoSetupAction_setConfigurationForPin(digital, previous, pin); });
    // Worked out before the map changes, since it depends on the size before: a first entry or the
    // removal of the last one can change `isValid`. Only this kind's map is looked at, so the
    // status may be announced although the other map keeps the action valid.
    const bool validation = (configuration != noConfiguration && configurations->empty())
        || (configuration == noConfiguration && configurations->size() == 1);
    const plat::Protocol& attribute = KXArduinoPinConfigurationAttribute::protocol();
    KXArduinoAnnounce(this, KXAttributeWillChange, attribute, validation, userInfo);
    // `noConfiguration` is never stored by this path; it erases the entry, which keeps the map's
    // emptiness meaningful for `isValid`.
    if (configuration == noConfiguration)
        configurations->erase(pin);
    else
        (*configurations)[pin] = configuration;
    KXArduinoAnnounce(this, KXAttributeDidChange, attribute, validation, userInfo);
}

void KXArduinoSetupAction::setDigitalPinConfigurationDictionary(const std::optional<Configurations>& configurations)
{
    // Passing none means "empty this map", which is no change when the map is absent or already
    // empty. Any other argument is compared as a whole with what is held.
    if (configurations ? configurations == digital_ : (!digital_ || digital_->empty())) return;
    KXArduinoSetupAction_setPinConfigurationDictionary(true, configurations);
}

void KXArduinoSetupAction::setAnalogPinConfigurationDictionary(const std::optional<Configurations>& configurations)
{
    if (configurations ? configurations == analog_ : (!analog_ || analog_->empty())) return;
    KXArduinoSetupAction_setPinConfigurationDictionary(false, configurations);
}

void KXArduinoSetupAction::KXArduinoSetupAction_setPinConfigurationDictionary(
    bool digital, std::optional<Configurations> replacement)
{
    plat::Ref<KXArduinoSetupAction> keep(this);
    std::optional<Configurations>& configurations = digital ? digital_ : analog_;
    // The step captures a copy of the whole map, taken before the replacement is moved in. Undoing
    // passes it to this same method, which captures the map it replaces for redo. No single pin is
    // concerned, so the user info is null.
    KXArduinoRegisterUndo(this, kUndoName, KXArduinoPinConfigurationAttribute::protocol(), plat::Value(),
        [keep, digital, present = configurations] {
            keep->KXArduinoSetupAction_setPinConfigurationDictionary(digital, present);
        });
    // The status is left out only when the map has entries both before and after, where validity
    // cannot change.
    const bool validation = !(configurations && !configurations->empty() && replacement && !replacement->empty());
    const plat::Protocol& attribute = KXArduinoPinConfigurationAttribute::protocol();
    KXArduinoAnnounce(this, KXAttributeWillChange, attribute, validation, plat::Value());
    configurations = std::move(replacement);
    KXArduinoAnnounce(this, KXAttributeDidChange, attribute, validation, plat::Value());
}

// MARK: Running

void KXArduinoSetupAction::setupDevice()
{
    if (!device_) return;
    plat::Ref<KXArduinoDevice> device = device_;
    for (bool digital : { true, false }) {
        // A copy, so the loop does not depend on the member staying unchanged while the device is
        // called. Pins go out in ascending order within each kind, as the map sorts them.
        const std::optional<Configurations> configurations = digital ? digital_ : analog_;
        if (!configurations) continue;
        for (const auto& [pin, configuration] : *configurations) {
            // Pins of a stored file can be anything; the device takes pins of its ranges only.
            if (pin > 255) {
                // The device takes the pin as 8 bits, so 256 would arrive as pin 0. A stored key
                // "-1" becomes 4294967295 and ends up here too.
                plat::log(plat::format("KXArduinoSetupAction: no pin %@; left out", { int64_t(pin) }));
                continue;
            }
            const int mode = int(configuration & 0xFF);
            const uint16_t value = uint16_t((configuration >> 8) & 0xFFFF);
            if (digital)
                device->setModeValueForDigitalPin(mode, value, uint8_t(pin));
            else
                device->setModeValueForAnalogPin(mode, value, uint8_t(pin));
        }
    }
}

void KXArduinoSetupAction::startInContext(KXActionExecutionContext*)
{
    plat::Ref<KXArduinoSetupAction> keep(this);
    // Pins sent before the refusal keep their new setup. The remaining ones are not sent, and a
    // refused digital pin leaves out all analog pins.
    try {
        setupDevice();
    } catch (const plat::Exception& refused) {
        // A configuration the board pin cannot take ends the setup at that pin.
        plat::log("KXArduinoSetupAction: " + refused.reason());
    }
    // Reached with no device, with nothing configured and after a refusal alike, so that a board
    // problem does not leave the action running.
    notifyDidFinish();
}

// MARK: Storing

plat::Value KXArduinoSetupAction::digitalPinConfigurationAsStringsDictionary() const { return textOf(digital_); }
plat::Value KXArduinoSetupAction::analogPinConfigurationAsStringsDictionary() const { return textOf(analog_); }

void KXArduinoSetupAction::setConfigurationsFromText(bool digital, const plat::Value& text)
{
    std::optional<Configurations>& configurations = digital ? digital_ : analog_;
    // The old entries go first, so text that is not a dictionary leaves an empty map. Keys that do
    // not begin with a number read as 0 and land on pin 0; of keys giving the same pin, such as
    // "3" and "03", the one visited last stays.
    configurations.emplace();
    if (!text.isDictionary()) return;
    for (const auto& [key, value] : text.asDictionary())
        (*configurations)[uint32_t(KXArduinoStoredInteger(plat::Value(key)))] = uint32_t(KXArduinoStoredInteger(value));
}

void KXArduinoSetupAction::setDigitalPinConfigurationAsStringsDictionary(const plat::Value& text)
{
    setConfigurationsFromText(true, text);
}

void KXArduinoSetupAction::setAnalogPinConfigurationAsStringsDictionary(const plat::Value& text)
{
    setConfigurationsFromText(false, text);
}

void KXArduinoSetupAction::setPinConfigurationAsStringsDictionary(const plat::Value& text)
{
    // Null must return before the maps are reset, or it would wipe what the two separate keys had
    // set. Any other value replaces both maps.
    if (text.isNull()) return;
    digital_.emplace();
    analog_.emplace();
    if (!text.isDictionary()) return;
    for (const auto& [key, value] : text.asDictionary()) {
        const uint32_t pin = uint32_t(KXArduinoStoredInteger(plat::Value(key)));
        const uint32_t configuration = uint32_t(KXArduinoStoredInteger(value));
        // Splits the shared numbering: 13 stays digital pin 13, while 18 becomes analog pin 2.
        if (pin < 16)
            (*digital_)[pin] = configuration;
        else
            (*analog_)[pin - 16] = configuration;
    }
}

std::vector<std::string> KXArduinoSetupAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // The combined key is left out here, so its always empty reading is not among the keys this
    // method adds for storing.
    extraAppendKeys(keys, { kDigitalKey, kAnalogKey });
    return keys;
}
