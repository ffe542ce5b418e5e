/*
 * Works out the parameter dictionary of a named effect from the tables in the "EffectsSettings"
 * dictionary, which is read on first need. Defaults come from blending the effect's entries in the
 * "Min" and "Max" tables by an intensity, then adding a centre, an angle and per-identifier
 * extras. The two adjusting methods work on a copy of such a dictionary: one shifts values along
 * the Min–Max range, the other converts lengths and the centre from a 100 × 100 frame to a real
 * frame size. A missing table is passed along as null, so an unknown effect gives empty or
 * unchanged settings.
 */
#include "deckcore/effects/KXEffectSettings.h"

#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/runtime/Class.h"

#include <cmath>
#include <limits>
#include <set>

QUOR_DEFINE_CLASS(KXEffectSettings, "KXEffectSettings")

namespace {

// Accepts a null dictionary and answers null for a missing or non-dictionary value, so lookups can
// be nested without checks between them. The result points into the given dictionary and is not a
// copy.
const plat::Dictionary* dictionaryIn(const plat::Dictionary* dictionary, const std::string& key)
{
    const plat::Value* value = dictionary ? dictionary->find(key) : nullptr;
    return value && value->isDictionary() ? &value->asDictionary() : nullptr;
}

bool flagIn(const plat::Dictionary* dictionary, const char* key)
{
    const plat::Value* value = dictionary ? dictionary->find(key) : nullptr;
    return value && value->isNumber() && value->asBool();
}

// Rounds to single precision before storing as a double, so computed values carry float accuracy
// only.
plat::Value floatNumber(double value) { return plat::Value(double(float(value))); }

} // namespace

KXEffectSettings* KXEffectSettings::sharedSettings()
{
    // Made once under the static's own guard; held for the whole process.
    static KXEffectSettings* shared = [] {
        auto* made = new KXEffectSettings();
        made->retain();
        return made;
    }();
    return shared;
}

const plat::Dictionary* KXEffectSettings::settings()
{
    // Only a successful read is kept; while the dictionary is unavailable, each call tries again.
    // The pointers handed out by the other lookups point into this member, so it must not be
    // replaced while they are in use.
    if (!settings_) {
        plat::Value read = DeckcoreID::extraDictionaryNamed("EffectsSettings");
        if (read.isDictionary()) settings_ = read.asDictionary();
    }
    return settings_ ? &*settings_ : nullptr;
}

const plat::Dictionary* KXEffectSettings::part(const char* key) { return dictionaryIn(settings(), key); }

const plat::Dictionary* KXEffectSettings::intencitySettings() { return part("Intencity"); }

const plat::Dictionary* KXEffectSettings::dependants() { return part("Dependants"); }

const plat::Dictionary* KXEffectSettings::extendedSettings() { return part("Extensions"); }

const plat::Dictionary* KXEffectSettings::dependantsOf(const std::string& name)
{
    return dictionaryIn(dependants(), name);
}

bool KXEffectSettings::isIntencitySupportedForName(const std::string& name)
{
    const plat::Dictionary* intencity = intencitySettings();
    const plat::Dictionary* low = dictionaryIn(dictionaryIn(intencity, "Min"), name);
    const plat::Dictionary* high = dictionaryIn(dictionaryIn(intencity, "Max"), name);
    return low && high && !low->empty() && !high->empty();
}

plat::Point KXEffectSettings::centerPointForSettingsCategory(const plat::Dictionary& settings, const std::string&)
{
    const plat::Value* center = settings.find("inputCenter");
    if (!center) {
        // Infinity in both coordinates marks settings without a centre; callers must test for it
        // before doing arithmetic with the point.
        const double far = std::numeric_limits<double>::infinity();
        return { far, far };
    }
    return extraPointValue(*center);
}

plat::Dictionary KXEffectSettings::defaultSettingsForNameCategoryCenterIntencityIdentifier(
    const std::string& name, const std::string&, plat::Point center, float intencity, const std::string* identifier)
{
    plat::Dictionary result;
    const plat::Dictionary* intencityTable = intencitySettings();
    const plat::Dictionary* low = dictionaryIn(dictionaryIn(intencityTable, "Min"), name);
    const plat::Dictionary* high = dictionaryIn(dictionaryIn(intencityTable, "Max"), name);
    // The union of both tables' keys, so a parameter listed on one side only still reaches the
    // result.
    std::set<std::string> keys;
    for (const plat::Dictionary* side : { low, high })
        if (side)
            for (const auto& [key, value] : *side) keys.insert(key);
    for (const std::string& key : keys) {
        const plat::Value* a = low ? low->find(key) : nullptr;
        const plat::Value* b = high ? high->find(key) : nullptr;
        // Equal values of whatever type are copied as they are, and a one-sided value is taken
        // unblended. Differing numbers are interpolated: 10 and 30 at intensity 0.25 give 15.
        // Differing values that are not both numbers are left out.
        if (a && b && *a == *b)
            result.set(key, *a);
        else if (!a || !b)
            result.set(key, a ? *a : *b);
        else if (a->isNumber() && b->isNumber())
            result.set(key, floatNumber((b->asDouble() - a->asDouble()) * intencity + a->asDouble()));
    }
    const plat::Dictionary* depends = dependantsOf(name);
    if (flagIn(depends, "inputCenter")) {
        result.set("inputCenter", plat::Value(extraDictionaryWithPoint(center)));
        if (flagIn(depends, "inputAngle")) {
            // The angle of the centre seen from the middle of the 100 × 100 frame.
            const double dx = center.x - 50, dy = center.y - 50;
            const double length = std::sqrt(dx * dx + dy * dy);
            const double theta = dx == 0 && dy == 0 ? 0 : std::acos(dx / length);
            // The result points from the centre back towards the middle, between −π and π. A
            // centre at (50, 0) has dy = −50 and theta = π/2, giving π/2; one at (100, 50) has
            // theta = 0, giving −π. The zero-length case is handled above to avoid dividing by
            // zero.
            result.set("inputAngle", plat::Value(dy < 0 ? M_PI - theta : theta - M_PI));
        }
    }
    // Applied last, so the identifier's extras override blended values, the centre and the angle.
    if (identifier)
        if (const plat::Dictionary* extra = dictionaryIn(dictionaryIn(extendedSettings(), *identifier), name))
            for (const auto& [key, value] : *extra) result.set(key, value);
    return result;
}

plat::Dictionary KXEffectSettings::adjustedSettingsForNameCategoryAdditionalIntencity(
    const plat::Dictionary& settings, const std::string& name, const std::string&, float additionalIntencity)
{
    plat::Dictionary result = settings;
    const plat::Dictionary* intencityTable = intencitySettings();
    const plat::Dictionary* low = dictionaryIn(dictionaryIn(intencityTable, "Min"), name);
    const plat::Dictionary* high = dictionaryIn(dictionaryIn(intencityTable, "Max"), name);
    if (!low || !high) return result;
    for (const auto& [key, lowValue] : *low) {
        const plat::Value* highValue = high->find(key);
        if (!highValue || !lowValue.isNumber() || !highValue->isNumber()) continue;
        const double minimum = lowValue.asDouble(), range = highValue->asDouble() - minimum;
        // Skips parameters that do not vary with intensity, which would divide by zero below; the
        // negated test also rejects a NaN range.
        if (!(std::fabs(range) > 0)) continue;
        const plat::Value* current = settings.find(key);
        const double value = current && current->isNumber() ? current->asDouble() : 0;
        // The position is capped at 1 before the addition, not after, so the result can pass the
        // maximum: with 10 to 30, a current value of 50 counts as 1, and adding 0.25 gives 35. A
        // range running downwards works too, since both signs cancel.
        const double position = std::fmin((value - minimum) / range, 1.0);
        result.set(key, floatNumber((position + additionalIntencity) * range + minimum));
    }
    return result;
}

std::optional<plat::Dictionary> KXEffectSettings::adjustedSettingsForNameCategoryFrameSize(
    const plat::Dictionary* settings, const std::string& name, const std::string&, plat::Size frameSize)
{
    if (!settings) return std::nullopt;
    plat::Dictionary result = *settings;
    const plat::Dictionary* depends = dependantsOf(name);
    if (!depends) return result;
    // Lengths follow the smaller side so that they fit both directions: a 400 × 300 frame gives 3,
    // and a length of 2.1 becomes 6.3, rounded up to 7.
    const double scale = std::fmin(frameSize.width / 100, frameSize.height / 100);
    if (const plat::Value* frame = depends->find("frame"); frame && frame->isArray())
        for (const plat::Value& entry : frame->asArray()) {
            if (!entry.isString()) continue;
            const plat::Value* value = settings->find(entry.asString());
            // A length missing from the settings ends the walk: the later ones stay as they are.
            if (!value) break;
            if (value->isNumber()) result.set(entry.asString(), floatNumber(std::ceil(value->asDouble() * scale)));
        }
    if (flagIn(depends, "inputCenter"))
        if (const plat::Value* center = settings->find("inputCenter")) {
            // Unlike the lengths, the centre scales separately on each axis, keeping its relative
            // place: (50, 50) in a 400 × 300 frame becomes (200, 150).
            plat::Point point = extraPointValue(*center);
            result.set("inputCenter",
                plat::Value(
                    extraDictionaryWithPoint({ point.x * frameSize.width / 100, point.y * frameSize.height / 100 })));
        }
    return result;
}
