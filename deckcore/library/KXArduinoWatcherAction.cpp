/*
 * Keeps, edits, merges and stores per-object pin ranges, and turns them into a live collection
 * when the action runs. Edits end in one of three private routines, for a single pin, a whole
 * object or both mappings, which register an undo, announce the coming change, alter digital_ and
 * analog_, then announce the change made. Undo closures call back into these routines, so an undo
 * registers its own inverse. The pin and object routines add and drop a UID in both mappings
 * together, and startInContext builds no collection when the two sizes differ. Loading from text
 * writes the mappings directly, without undo or announcement.
 */
#include "deckcore/library/KXArduinoWatcherAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/library/KXArduinoBoardActionSupport.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXNodeEnumerator.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Format.h"

#include <algorithm>

QUOR_DEFINE_PROTOCOL(KXArduinoPinConfigurationRangeMappingsAttribute, "KXArduinoPinConfigurationRangeMappingsAttribute",
    &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXArduinoWatcherActionAttributes, "KXArduinoWatcherActionAttributes",
    &KXArduinoPinConfigurationRangeMappingsAttribute::protocol())

QUOR_DEFINE_CLASS(__KXArduinoWatchers, "__KXArduinoWatchers")

namespace {
constexpr const char* kWatcherUndoName = "Change Arduino Pin Configuration Ranges";
constexpr const char* kWatcherDigitalKey = "digitalPinConfigurationRangeMappingsAsStringsDictionary";
constexpr const char* kWatcherAnalogKey = "analogPinConfigurationRangeMappingsAsStringsDictionary";
// The key of the combined form has a setter that fills both mappings, but it is absent from
// keysForExtraStoringWithCodingContext, and its getter yields an empty dictionary.
constexpr const char* kWatcherCombinedKey = "pinConfigurationRangeMappingsAsStringsDictionary";

// The unpacked form of a range. Both bounds are inclusive, as rangesHold compares them, so a range
// whose start lies above its end matches no value.
struct Range {
    uint32_t mode, start, end;
};
// Reverses packRange. For example 2097177601 gives mode 1, start 100 and end 2000, since 2000 <<
// 20 is 2097152000, 100 << 8 is 25600 and the mode adds 1.
Range unpack(uint32_t packed) { return { packed & 0xFF, (packed >> 8) & 0xFFF, (packed >> 20) & 0xFFF }; }

// Writes pins and packed ranges as signed 32-bit decimals, so mode 1 with 0 to 4095, packed as
// 4293918721, becomes "-1048575". Absent mappings give the same empty dictionary as empty ones.
plat::Value textOf(const std::optional<KXArduinoRangeMappings>& mappings)
{
    plat::Dictionary text;
    if (mappings)
        for (const auto& [uid, ranges] : *mappings) {
            plat::Dictionary pins;
            for (const auto& [pin, range] : ranges)
                pins.set(std::to_string(int32_t(pin)), std::to_string(int32_t(range)));
            text.set(uid, plat::Value(std::move(pins)));
        }
    return plat::Value(std::move(text));
}

// A stored range: a 64-bit decimal kept as its low 32 bits when below 2^32 (negatives included).
std::optional<uint32_t> storedRange(const plat::Value& value)
{
    // The number is read in 64 bits so that both spellings of a range with a high end are
    // accepted: -1048575 and 4293918721 reduce to the same low 32 bits. 4294967296 is refused
    // instead of wrapping to 0.
    int64_t number = 0;
    if (value.isNumber())
        number = value.asInt();
    else if (value.isString()) {
        const std::string& text = value.asString();
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so a value left by an
        // earlier call would make a good number look out of range.
        errno = 0;
        number = std::strtoll(text.c_str(), &end, 10);
        // An end pointer still at the start means that no digits were found. Text after the digits
        // is not checked, so "12x" reads as 12.
        if (end == text.c_str() || errno == ERANGE) return std::nullopt;
    } else
        return std::nullopt;
    if (number >= (int64_t(1) << 32)) return std::nullopt;
    return uint32_t(number);
}

// Adds the pins of one object to the given ranges. With a null analog pointer no split by number
// takes place and every pin goes to the first target, which is the analog mapping when
// setRangeMappingsFromText loads that side.
void readRanges(const plat::Value& pins, KXArduinoRanges* digital, KXArduinoRanges* analog)
{
    if (!pins.isDictionary()) return;
    for (const auto& [key, value] : pins.asDictionary()) {
        std::optional<uint32_t> range = storedRange(value);
        // One unreadable range costs just its own pin; the loop goes on with the rest of the
        // object.
        if (!range) {
            plat::log("KXArduinoWatcherAction: a stored range that is no number is left out");
            continue;
        }
        // In the combined form pin "15" stays digital pin 15, while pin "18" becomes analog pin 2.
        const int64_t pin = KXArduinoStoredInteger(plat::Value(key));
        if (!analog || pin <= 15)
            (*digital)[uint32_t(pin)] = *range;
        else
            (*analog)[uint32_t(pin - 16)] = *range;
    }
}
} // namespace

// MARK: The collection

void __KXArduinoWatchers::addWatcher(
    plat::Object* object, const KXArduinoRanges& digital, const KXArduinoRanges& analog)
{
    // objects_, digital_ and analog_ are parallel: one index means the same watcher in all three.
    // A null object is therefore refused before the first push, so that none of them grows alone.
    if (!object) return;
    objects_.emplace_back(object);
    digital_.push_back(digital);
    analog_.push_back(analog);
}

namespace {
// Tells whether the device meets every range given. An empty set holds at once, so an object with
// digital ranges alone is not held back by its empty analog side.
bool rangesHold(KXArduinoDevice* device, bool digital, const KXArduinoRanges& ranges)
{
    for (const auto& [pin, packed] : ranges) {
        // The device takes the pin as 8 bits. Without this check pin 256 would be cast to 0 and
        // judged by the state of another pin.
        if (pin > 255) return false;
        int mode = KXArduinoPinModeUnknown;
        uint16_t value = 0;
        const bool known = digital ? device->getModeValueForDigitalPin(&mode, &value, uint8_t(pin))
                                   : device->getModeValueForAnalogPin(&mode, &value, uint8_t(pin));
        const Range range = unpack(packed);
        // The mode is cut to 8 bits before comparing because packRange keeps just those bits. A
        // pin the device cannot report on counts as not meeting its range.
        if (!known || uint32_t(uint8_t(mode)) != range.mode || value < range.start || value > range.end) return false;
    }
    return true;
}
}

// Changes state as well as answering: it arms or disarms the watcher in triggered_. If four calls
// in a row find the condition true, true, false and true, they return true, false, false and true.
// An extra call made just to look would use up the firing.
bool __KXArduinoWatchers::__KXArduinoWatchers_isTriggeringWatcherAtIndex(size_t index)
{
    if (index >= objects_.size()) return false;
    plat::Ref<KXArduinoDevice> device = KXArduinoDevice::defaultDevice();
    const bool holds
        = device && rangesHold(device.get(), true, digital_[index]) && rangesHold(device.get(), false, analog_[index]);
    // A missing device also counts as a failed condition, so a watcher that has fired is armed
    // again while no device is there.
    if (!holds) {
        triggered_.erase(index);
        return false;
    }
    // Fired already, and its condition has not failed since.
    return triggered_.insert(index).second;
}

std::vector<plat::Ref<plat::Object>> __KXArduinoWatchers::triggeringWatchers()
{
    std::vector<plat::Ref<plat::Object>> found;
    for (size_t i = 0; i < objects_.size(); ++i)
        if (__KXArduinoWatchers_isTriggeringWatcherAtIndex(i)) found.push_back(objects_[i]);
    return found;
}

std::vector<plat::Ref<plat::Object>> __KXArduinoWatchers::triggeringWatchersForDigitalPin(uint8_t pin)
{
    // Asks about the watchers that have a range for this pin. The count test comes first, so the
    // others are not evaluated and keep their fired mark. Those asked must still meet their ranges
    // on all their pins, digital and analog, not on this pin alone.
    std::vector<plat::Ref<plat::Object>> found;
    for (size_t i = 0; i < objects_.size(); ++i)
        if (digital_[i].count(pin) && __KXArduinoWatchers_isTriggeringWatcherAtIndex(i)) found.push_back(objects_[i]);
    return found;
}

std::vector<plat::Ref<plat::Object>> __KXArduinoWatchers::triggeringWatchersForAnalogPin(uint8_t pin)
{
    // The same filter over the analog ranges; a digital pin of the same number does not select a
    // watcher here.
    std::vector<plat::Ref<plat::Object>> found;
    for (size_t i = 0; i < objects_.size(); ++i)
        if (analog_[i].count(pin) && __KXArduinoWatchers_isTriggeringWatcherAtIndex(i)) found.push_back(objects_[i]);
    return found;
}

// MARK: The action

struct KXArduinoWatcherActionStoring {
    // The setters go to the text loaders and not to the editing methods, so restoring stored
    // values leaves nothing to undo and sends no notifications.
    static void configure(plat::Class& c)
    {
        using A = KXArduinoWatcherAction;
        c.adopt(KXArduinoWatcherActionAttributes::protocol());
        c.adopt(KXMergeableAction::protocol());
        c.key<A>(
            kWatcherDigitalKey, [](const A& a) { return a.digitalPinConfigurationRangeMappingsAsStringsDictionary(); },
            [](A& a, const plat::Value& value) { a.setRangeMappingsFromText(true, value); });
        c.key<A>(
            kWatcherAnalogKey, [](const A& a) { return a.analogPinConfigurationRangeMappingsAsStringsDictionary(); },
            [](A& a, const plat::Value& value) { a.setRangeMappingsFromText(false, value); });
        c.key<A>(
            kWatcherCombinedKey, [](const A&) { return plat::Value(plat::Dictionary()); },
            [](A& a, const plat::Value& value) { a.setPinConfigurationRangeMappingsAsStringsDictionary(value); });
    }
};

QUOR_DEFINE_CLASS(KXArduinoWatcherAction, "KXArduinoWatcherAction", &KXArduinoWatcherActionStoring::configure)

KXArduinoWatcherAction::KXArduinoWatcherAction()
    : device_(KXArduinoDevice::defaultDevice())
{
}

uint32_t KXArduinoWatcherAction::packRange(int mode, uint32_t start, uint32_t end)
{
    // Past 4095 a value would run into the next field.
    start = std::min(start, largestRangeValue);
    // Clamping before shifting keeps the end within the top 12 bits. An end of 5000 is stored as
    // 4095; unclamped, its high bit would be shifted out and the end would read back as 904.
    end = std::min(end, largestRangeValue);
    return (uint32_t(mode) & 0xFF) | (start << 8) | (end << 20);
}

bool KXArduinoWatcherAction::isValid() const
{
    // One range mapping with an object in it is enough. The test counts objects, not pins, so an
    // object listed without ranges makes the action valid too.
    return (digital_ && !digital_->empty()) || (analog_ && !analog_->empty());
}

// Brings the mappings from absent to empty, both at once, since the code that follows dereferences
// the two optionals without testing them. Call it before taking a reference into either one,
// because emplace replaces the contents.
void KXArduinoWatcherAction::ensureMappings()
{
    if (!digital_ || !analog_) {
        digital_.emplace();
        analog_.emplace();
    }
}

// MARK: Reading

namespace {
// Looks up one packed range and splits it. On false the outputs are left untouched, and a null
// output pointer is skipped, so a caller can ask for a single part or just for existence.
bool readRange(const std::optional<KXArduinoRangeMappings>& mappings, uint32_t* mode, uint32_t* start, uint32_t* end,
    const std::string& uid, uint32_t pin)
{
    if (!mappings) return false;
    auto object = mappings->find(uid);
    if (object == mappings->end()) return false;
    auto range = object->second.find(pin);
    if (range == object->second.end()) return false;
    const Range r = unpack(range->second);
    if (mode) *mode = r.mode;
    if (start) *start = r.start;
    if (end) *end = r.end;
    return true;
}

// Returns a copy, so the result stays valid while the mappings are edited. No value means that the
// object is not listed, while an empty set means that it is listed without ranges on this side;
// undo depends on the difference.
std::optional<KXArduinoRanges> rangesOf(const std::optional<KXArduinoRangeMappings>& mappings, const std::string& uid)
{
    if (!mappings) return std::nullopt;
    auto it = mappings->find(uid);
    if (it == mappings->end()) return std::nullopt;
    return it->second;
}
}

bool KXArduinoWatcherAction::getModeStartEndForObjectWithUIDDigitalPin(
    uint32_t* mode, uint32_t* start, uint32_t* end, const std::string& uid, uint32_t pin) const
{
    return readRange(digital_, mode, start, end, uid, pin);
}

bool KXArduinoWatcherAction::getModeStartEndForObjectWithUIDAnalogPin(
    uint32_t* mode, uint32_t* start, uint32_t* end, const std::string& uid, uint32_t pin) const
{
    return readRange(analog_, mode, start, end, uid, pin);
}

std::optional<KXArduinoRanges> KXArduinoWatcherAction::digitalPinConfigurationRangesForObjectWithUID(
    const std::string& uid) const
{
    return rangesOf(digital_, uid);
}

std::optional<KXArduinoRanges> KXArduinoWatcherAction::analogPinConfigurationRangesForObjectWithUID(
    const std::string& uid) const
{
    return rangesOf(analog_, uid);
}

KXArduinoRangeMappings KXArduinoWatcherAction::digitalPinConfigurationRangeMappings() const
{
    return digital_.value_or(KXArduinoRangeMappings());
}

KXArduinoRangeMappings KXArduinoWatcherAction::analogPinConfigurationRangeMappings() const
{
    return analog_.value_or(KXArduinoRangeMappings());
}

// MARK: Editing one range

void KXArduinoWatcherAction::setModeStartEndForObjectWithUIDDigitalPin(
    int mode, uint32_t start, uint32_t end, const std::string& uid, uint32_t pin)
{
    ensureMappings();
    const uint32_t range = packRange(mode, start, end);
    // noRange stands for "nothing there yet" and is passed on as the previous value, so that
    // undoing a first assignment removes the pin again.
    uint32_t present = noRange;
    if (auto ranges = rangesOf(digital_, uid); ranges && ranges->count(pin)) present = ranges->at(pin);
    // The comparison uses packed values, after clamping: asking for an end of 5000 where 4095 is
    // stored counts as unchanged and leaves no undo step.
    if (range == present) return;
    setRangeForObjectWithUIDPinWithPrevious(true, range, uid, pin, present);
}

void KXArduinoWatcherAction::setModeStartEndForObjectWithUIDAnalogPin(
    int mode, uint32_t start, uint32_t end, const std::string& uid, uint32_t pin)
{
    ensureMappings();
    const uint32_t range = packRange(mode, start, end);
    uint32_t present = noRange;
    if (auto ranges = rangesOf(analog_, uid); ranges && ranges->count(pin)) present = ranges->at(pin);
    if (range == present) return;
    setRangeForObjectWithUIDPinWithPrevious(false, range, uid, pin, present);
}

void KXArduinoWatcherAction::removeConfigurationRangeForObjectWithUIDDigitalPin(const std::string& uid, uint32_t pin)
{
    auto ranges = rangesOf(digital_, uid);
    // Removing a pin that has no range returns before an undo step is registered or a change
    // announced.
    if (!ranges || !ranges->count(pin)) return;
    setRangeForObjectWithUIDPinWithPrevious(true, noRange, uid, pin, ranges->at(pin));
}

void KXArduinoWatcherAction::removeConfigurationRangeForObjectWithUIDAnalogPin(const std::string& uid, uint32_t pin)
{
    auto ranges = rangesOf(analog_, uid);
    if (!ranges || !ranges->count(pin)) return;
    setRangeForObjectWithUIDPinWithPrevious(false, noRange, uid, pin, ranges->at(pin));
}

// The entry point for undo and redo. It looks up the present range at the time of the call instead
// of trusting an earlier one, so the inverse registered next restores what was really there.
void KXArduinoWatcherAction::setRangeForObjectWithUIDPin(
    bool digital, uint32_t range, const std::string& uid, uint32_t pin)
{
    uint32_t present = noRange;
    if (auto ranges = rangesOf(digital ? digital_ : analog_, uid); ranges && ranges->count(pin))
        present = ranges->at(pin);
    if (range == noRange && present == noRange) return;
    setRangeForObjectWithUIDPinWithPrevious(digital, range, uid, pin, present);
}

// Does the work of a single-pin edit. The caller supplies the previous range, which goes into the
// undo closure; noRange as the new range means removal, and as the previous one it makes the undo
// a removal.
void KXArduinoWatcherAction::setRangeForObjectWithUIDPinWithPrevious(
    bool digital, uint32_t range, const std::string& uid, uint32_t pin, uint32_t previous)
{
    // Held for the closure as well as for this call: a pending undo keeps the action alive until
    // the undo manager drops it.
    plat::Ref<KXArduinoWatcherAction> keep(this);
    ensureMappings();
    KXArduinoRangeMappings& mine = digital ? *digital_ : *analog_;
    KXArduinoRangeMappings& other = digital ? *analog_ : *digital_;
    plat::Dictionary info;
    info.set("objectUID", uid);
    info.set(digital ? "digitalPin" : "analogPin", int64_t(pin));
    const plat::Value userInfo(std::move(info));
    KXArduinoRegisterUndo(this, kWatcherUndoName, KXArduinoPinConfigurationRangeMappingsAttribute::protocol(), userInfo,
        [keep, digital, previous, uid, pin] { keep->setRangeForObjectWithUIDPin(digital, previous, uid, pin); });
    auto object = mine.find(uid);
    // True for the first range on an empty side and for the removal of the sole range of the sole
    // object on this side. It is worked out before the edit because the announcements before and
    // after must carry the same answer.
    const bool validation = (range != noRange && mine.empty())
        || (range == noRange && mine.size() == 1 && object != mine.end() && object->second.size() == 1);
    const plat::Protocol& attribute = KXArduinoPinConfigurationRangeMappingsAttribute::protocol();
    KXArduinoAnnounce(this, KXAttributeWillChange, attribute, validation, userInfo);
    if (range == noRange) {
        if (object != mine.end()) {
            auto otherRanges = other.find(uid);
            const bool otherEmpty = otherRanges == other.end() || otherRanges->second.empty();
            // The UID leaves both mappings when its last pin on either side goes. With digital pin
            // 3 and analog pin 1, removing the digital one leaves an empty digital set; removing
            // the analog one then drops the object from both.
            if (object->second.size() > 1 || !otherEmpty)
                object->second.erase(pin);
            else {
                mine.erase(uid);
                other.erase(uid);
            }
        }
    } else {
        // A new object gets an entry on both sides even though one stays empty. startInContext
        // compares the sizes and needs the UID in both mappings, so a one-sided entry would stop
        // the object from being watched.
        if (object == mine.end()) {
            mine[uid] = KXArduinoRanges();
            other[uid] = KXArduinoRanges();
        }
        mine[uid][pin] = range;
    }
    KXArduinoAnnounce(this, KXAttributeDidChange, attribute, validation, userInfo);
}

// MARK: Editing whole objects and mappings

void KXArduinoWatcherAction::setPinConfigurationRangesForObjectWithUID(
    const KXArduinoRanges& digital, const KXArduinoRanges& analog, const std::string& uid)
{
    ensureMappings();
    auto presentDigital = rangesOf(digital_, uid);
    auto presentAnalog = rangesOf(analog_, uid);
    // An unlisted object given no ranges stays unlisted. A listed one given two empty sets keeps
    // its entry with no pins; removal is the job of removePinConfigurationRangesForObjectWithUID.
    if (!presentDigital && digital.empty() && analog.empty()) return;
    if (presentDigital && *presentDigital == digital && presentAnalog && *presentAnalog == analog) return;
    setRangesForObjectWithUID(digital, analog, uid);
}

void KXArduinoWatcherAction::removePinConfigurationRangesForObjectWithUID(const std::string& uid)
{
    if (!rangesOf(digital_, uid)) return;
    setRangesForObjectWithUID(std::nullopt, std::nullopt, uid);
}

void KXArduinoWatcherAction::setRangesForObjectWithUID(
    const std::optional<KXArduinoRanges>& digital, const std::optional<KXArduinoRanges>& analog, const std::string& uid)
{
    plat::Ref<KXArduinoWatcherAction> keep(this);
    ensureMappings();
    plat::Dictionary info;
    info.set("objectUID", uid);
    const plat::Value userInfo(std::move(info));
    KXArduinoRegisterUndo(this, kWatcherUndoName, KXArduinoPinConfigurationRangeMappingsAttribute::protocol(), userInfo,
        [keep, previousDigital = rangesOf(digital_, uid), previousAnalog = rangesOf(analog_, uid), uid] {
            keep->setRangesForObjectWithUID(previousDigital, previousAnalog, uid);
        });
    const bool validation = (digital && digital_->empty()) || (!digital && digital_->size() == 1);
    const plat::Protocol& attribute = KXArduinoPinConfigurationRangeMappingsAttribute::protocol();
    KXArduinoAnnounce(this, KXAttributeWillChange, attribute, validation, userInfo);
    // The digital argument alone decides between storing and erasing; a missing analog set beside
    // a present digital one is stored as empty.
    if (digital) {
        (*digital_)[uid] = *digital;
        (*analog_)[uid] = analog.value_or(KXArduinoRanges());
    } else {
        digital_->erase(uid);
        analog_->erase(uid);
    }
    KXArduinoAnnounce(this, KXAttributeDidChange, attribute, validation, userInfo);
}

void KXArduinoWatcherAction::setPinConfigurationRangeMappings(
    const std::optional<KXArduinoRangeMappings>& digital, const std::optional<KXArduinoRangeMappings>& analog)
{
    // Absent and empty mappings count as equal, so clearing an action that has no ranges registers
    // no undo step.
    auto same
        = [](const std::optional<KXArduinoRangeMappings>& present, const std::optional<KXArduinoRangeMappings>& given) {
              const bool presentEmpty = !present || present->empty();
              return given ? (present ? *present == *given : given->empty()) : presentEmpty;
          };
    if (same(digital_, digital) && same(analog_, analog)) return;
    replaceMappings(digital, analog);
}

void KXArduinoWatcherAction::replaceMappings(
    std::optional<KXArduinoRangeMappings> digital, std::optional<KXArduinoRangeMappings> analog)
{
    plat::Ref<KXArduinoWatcherAction> keep(this);
    // The optionals are captured as they are, so an undo can bring back the absent state and not
    // just an empty one.
    KXArduinoRegisterUndo(this, kWatcherUndoName, KXArduinoPinConfigurationRangeMappingsAttribute::protocol(),
        plat::Value(), [keep, d = digital_, a = analog_] { keep->replaceMappings(d, a); });
    // False when at least one side has objects both before and after the replacement; in the other
    // cases the action may pass between having ranges and having none.
    const bool validation = !((digital_ && !digital_->empty() && digital && !digital->empty())
        || (analog_ && !analog_->empty() && analog && !analog->empty()));
    const plat::Protocol& attribute = KXArduinoPinConfigurationRangeMappingsAttribute::protocol();
    KXArduinoAnnounce(this, KXAttributeWillChange, attribute, validation, plat::Value());
    // Both or neither.
    if (digital || analog) {
        digital_ = digital.value_or(KXArduinoRangeMappings());
        analog_ = analog.value_or(KXArduinoRangeMappings());
    } else {
        digital_.reset();
        analog_.reset();
    }
    KXArduinoAnnounce(this, KXAttributeDidChange, attribute, validation, plat::Value());
}

// MARK: Running

void KXArduinoWatcherAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXArduinoWatcherAction> keep(this);
    // Stays null until a first object matches, so a run without matches hands the context a null
    // collection and not an empty one.
    plat::Ref<__KXArduinoWatchers> watchers;
    KXStack* stack = this->stack();
    if (stack && digital_ && analog_ && !digital_->empty() && !analog_->empty()
        && digital_->size() == analog_->size()) {
        KXNodeEnumerator nodes = stack->quorDeepEnumerator();
        while (KXNode* node = nodes.nextObject()) {
            auto* object = plat::query<KXObjectAttributes>(node);
            if (!object) continue;
            KXUID* uid = object->quorUID();
            if (!uid) break;
            const std::string text = uid->stringValue();
            auto digital = digital_->find(text);
            auto analog = analog_->find(text);
            // An object must be listed on both sides, though either set may be empty. Nodes of the
            // stack that have no entry are passed over, as are entries whose object is not in the
            // stack.
            if (digital == digital_->end() || analog == analog_->end()) continue;
            if (!watchers) watchers = plat::make<__KXArduinoWatchers>();
            // The collection takes copies of the ranges, so editing the action afterwards does not
            // alter watchers that are already running.
            watchers->addWatcher(node, digital->second, analog->second);
        }
    }
    if (context) context->setArduinoWatchers(watchers.get());
    notifyDidFinish();
}

// MARK: Merging and copying

namespace {
// Combines two mappings into a copy of the first. UIDs in replaced are skipped in the second
// mapping alone; entries the first already has under those UIDs stay.
KXArduinoRangeMappings mergedMappings(
    const KXArduinoRangeMappings& mine, const KXArduinoRangeMappings& theirs, const std::vector<std::string>* replaced)
{
    KXArduinoRangeMappings result = mine;
    for (const auto& [uid, ranges] : theirs) {
        if (replaced && std::find(replaced->begin(), replaced->end(), uid) != replaced->end()) continue;
        auto own = result.find(uid);
        if (own == result.end()) {
            result[uid] = ranges;
            continue;
        }
        for (const auto& [pin, packed] : ranges) {
            auto present = own->second.find(pin);
            if (present == own->second.end()) {
                own->second[pin] = packed;
                continue;
            }
            const Range a = unpack(present->second), b = unpack(packed);
            // Ranges of different modes cannot be joined, so the pin keeps its present range. With
            // equal modes the result spans both: 10 to 20 and 50 to 60 become 10 to 60, which also
            // accepts the values between them.
            if (a.mode != b.mode) continue;
            present->second
                = KXArduinoWatcherAction::packRange(int(a.mode), std::min(a.start, b.start), std::max(a.end, b.end));
        }
    }
    return result;
}
}

void KXArduinoWatcherAction::mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXAction* other, const std::vector<std::string>* replaced, const std::vector<std::string>&, KXUID*)
{
    auto* watcher = plat::objectCast<KXArduinoWatcherAction>(other);
    if (!watcher || watcher == this) return;
    // The other action must have objects on both sides, or nothing is taken over from it.
    if (!watcher->digital_ || watcher->digital_->empty() || !watcher->analog_ || watcher->analog_->empty()) return;
    // Both sides go through one call, so a merge is a single undo step, and none at all when it
    // changes nothing. The getters return empty mappings if this action has none yet.
    setPinConfigurationRangeMappings(
        mergedMappings(digitalPinConfigurationRangeMappings(), *watcher->digital_, replaced),
        mergedMappings(analogPinConfigurationRangeMappings(), *watcher->analog_, replaced));
}

plat::Ref<KXAction> KXArduinoWatcherAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    plat::Ref<KXAction> copy
        = KXNBAAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
    auto* watcher = plat::objectCast<KXArduinoWatcherAction>(copy.get());
    if (!watcher) return copy;
    // Drops the ranges of the listed objects from the copy; this action is left as it is. UIDs
    // without ranges are passed over by the removal itself.
    for (const std::string& uid : byPriority) watcher->removePinConfigurationRangesForObjectWithUID(uid);
    const bool empty
        = (!watcher->digital_ || watcher->digital_->empty()) && (!watcher->analog_ || watcher->analog_->empty());
    // A null result tells the caller that no watched object is left and there is nothing worth
    // copying.
    return empty ? nullptr : copy;
}

// MARK: Storing

plat::Value KXArduinoWatcherAction::digitalPinConfigurationRangeMappingsAsStringsDictionary() const
{
    return textOf(digital_);
}

plat::Value KXArduinoWatcherAction::analogPinConfigurationRangeMappingsAsStringsDictionary() const
{
    return textOf(analog_);
}

void KXArduinoWatcherAction::setRangeMappingsFromText(bool digital, const plat::Value& text)
{
    // Creates both sides first, because the two text keys arrive in separate calls and each fills
    // one side. The other side keeps what an earlier call gave it.
    ensureMappings();
    KXArduinoRangeMappings& mappings = digital ? *digital_ : *analog_;
    mappings.clear();
    if (!text.isDictionary()) return;
    for (const auto& [uid, pins] : text.asDictionary()) readRanges(pins, &mappings[uid], nullptr);
}

void KXArduinoWatcherAction::setPinConfigurationRangeMappingsAsStringsDictionary(const plat::Value& text)
{
    // A null value returns before anything is cleared, so it cannot wipe ranges already loaded. A
    // value of another wrong kind does empty both sides.
    if (text.isNull()) return;
    ensureMappings();
    digital_->clear();
    analog_->clear();
    if (!text.isDictionary()) return;
    // Indexing both mappings creates the UID on both sides, even when its pins all fall on one of
    // them.
    for (const auto& [uid, pins] : text.asDictionary()) readRanges(pins, &(*digital_)[uid], &(*analog_)[uid]);
}

std::vector<std::string> KXArduinoWatcherAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { kWatcherDigitalKey, kWatcherAnalogKey });
    return keys;
}
