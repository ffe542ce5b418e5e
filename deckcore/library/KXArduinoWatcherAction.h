// The board watcher action: lets objects of a stack react to a board. For each watched object
// (by the text of its UID) it keeps, per digital and per analog pin, a mode and a range of values.
// Running it hands the run context a new watcher collection; from then on the context asks the
// collection, at every pin change of the default board, which objects have just come to meet all
// their ranges, and runs their actions for the default event. An object fires once when its
// condition becomes true and again only after it has been false in between.
//
// A range is packed into 32 bits: the mode in bits 0 to 7, the start in bits 8 to 19, the end in
// bits 20 to 31; starts and ends past 4095 are held at 4095 so that they never spill into the
// neighbouring field. −1 stands for "no range" in the editing operations.
//
// Stored keys after the base's: "digitalPinConfigurationRangeMappingsAsStringsDictionary" and
// "analogPinConfigurationRangeMappingsAsStringsDictionary" (UID text → pin "%d" → packed "%d",
// negative when the end is 2048 or more); the older combined
// "pinConfigurationRangeMappingsAsStringsDictionary" (pins above 15 are analog, numbered from 16) is
// read, never written. Edits are undoable ("Change Arduino Pin Configuration Ranges").
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXArduinoWatchers.h"
#include "deckcore/actions/KXMergeableActions.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

class KXArduinoPinConfigurationRangeMappingsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXArduinoWatcherActionAttributes : public virtual KXArduinoPinConfigurationRangeMappingsAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Pin number → packed range.
using KXArduinoRanges = std::map<uint32_t, uint32_t>;
// Object UID text → its ranges.
using KXArduinoRangeMappings = std::map<std::string, KXArduinoRanges>;

// The collection a run hands the run context.
class __KXArduinoWatchers : public KXArduinoWatchers {
    QUOR_OBJECT(__KXArduinoWatchers, KXArduinoWatchers)
public:
    __KXArduinoWatchers() = default;

    void addWatcher(plat::Object* object, const KXArduinoRanges& digital, const KXArduinoRanges& analog);
    size_t count() const { return objects_.size(); }

    std::vector<plat::Ref<plat::Object>> triggeringWatchers() override;
    std::vector<plat::Ref<plat::Object>> triggeringWatchersForDigitalPin(uint8_t pin) override;
    std::vector<plat::Ref<plat::Object>> triggeringWatchersForAnalogPin(uint8_t pin) override;

    // Whether the object at `index` has just come to meet all its ranges on the default device.
    bool __KXArduinoWatchers_isTriggeringWatcherAtIndex(size_t index);

protected:
    ~__KXArduinoWatchers() override = default;

private:
    std::vector<plat::Ref<plat::Object>> objects_;
    std::vector<KXArduinoRanges> digital_;
    std::vector<KXArduinoRanges> analog_;
    std::set<size_t> triggered_;
};

class KXArduinoWatcherAction : public KXNBAAction, public KXArduinoWatcherActionAttributes, public KXMergeableAction {
    QUOR_OBJECT(KXArduinoWatcherAction, KXNBAAction)
public:
    static constexpr uint32_t noRange = 0xFFFFFFFFu;
    static constexpr uint32_t largestRangeValue = 4095;
    // Starts and ends past 4095 are held at 4095.
    static uint32_t packRange(int mode, uint32_t start, uint32_t end);

    KXArduinoWatcherAction();

    bool getModeStartEndForObjectWithUIDDigitalPin(
        uint32_t* mode, uint32_t* start, uint32_t* end, const std::string& uid, uint32_t pin) const;
    bool getModeStartEndForObjectWithUIDAnalogPin(
        uint32_t* mode, uint32_t* start, uint32_t* end, const std::string& uid, uint32_t pin) const;
    std::optional<KXArduinoRanges> digitalPinConfigurationRangesForObjectWithUID(const std::string& uid) const;
    std::optional<KXArduinoRanges> analogPinConfigurationRangesForObjectWithUID(const std::string& uid) const;
    KXArduinoRangeMappings digitalPinConfigurationRangeMappings() const;
    KXArduinoRangeMappings analogPinConfigurationRangeMappings() const;

    // Undoable and announced; nothing when unchanged.
    void setModeStartEndForObjectWithUIDDigitalPin(
        int mode, uint32_t start, uint32_t end, const std::string& uid, uint32_t pin);
    void removeConfigurationRangeForObjectWithUIDDigitalPin(const std::string& uid, uint32_t pin);
    void setModeStartEndForObjectWithUIDAnalogPin(
        int mode, uint32_t start, uint32_t end, const std::string& uid, uint32_t pin);
    void removeConfigurationRangeForObjectWithUIDAnalogPin(const std::string& uid, uint32_t pin);
    void setPinConfigurationRangesForObjectWithUID(
        const KXArduinoRanges& digital, const KXArduinoRanges& analog, const std::string& uid);
    void removePinConfigurationRangesForObjectWithUID(const std::string& uid);
    void setPinConfigurationRangeMappings(
        const std::optional<KXArduinoRangeMappings>& digital, const std::optional<KXArduinoRangeMappings>& analog);

    bool isValid() const override;
    bool isAbleToStartInInvalidState() const override { return true; }
    void startInContext(KXActionExecutionContext* context) override;
    KXArduinoDevice* device() const { return device_.get(); }

    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) override;
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;

    // The text forms.
    plat::Value digitalPinConfigurationRangeMappingsAsStringsDictionary() const;
    plat::Value analogPinConfigurationRangeMappingsAsStringsDictionary() const;
    void setRangeMappingsFromText(bool digital, const plat::Value& text);
    void setPinConfigurationRangeMappingsAsStringsDictionary(const plat::Value& text);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXArduinoWatcherAction() override = default;

private:
    void setRangeForObjectWithUIDPin(bool digital, uint32_t range, const std::string& uid, uint32_t pin);
    void setRangeForObjectWithUIDPinWithPrevious(
        bool digital, uint32_t range, const std::string& uid, uint32_t pin, uint32_t previous);
    void setRangesForObjectWithUID(const std::optional<KXArduinoRanges>& digital,
        const std::optional<KXArduinoRanges>& analog, const std::string& uid);
    void replaceMappings(std::optional<KXArduinoRangeMappings> digital, std::optional<KXArduinoRangeMappings> analog);
    void ensureMappings();

    plat::Ref<KXArduinoDevice> device_;
    // Both or neither.
    std::optional<KXArduinoRangeMappings> digital_;
    std::optional<KXArduinoRangeMappings> analog_;
};
