/*
 * Checks a settings store that derives a second dictionary, the tool inputs, from its settings and
 * tells a delegate before and after a change. BrushSettings supplies the derivation: one override
 * picks the input's name, or none, and the other converts the value. Recorder is the delegate and
 * reads an input back inside did-change, which makes the order between updating the inputs and
 * telling the delegate visible. The tests change settings one at a time, as a whole and from a
 * stored dictionary, and finally collect the media identifiers nested in them.
 */
#include "deckcore/util/coding/KXSettingsSerialization.h"
#include "deckcore/util/graphics/KXShadow.h"

#include <algorithm>
#include <gtest/gtest.h>

using plat::Dictionary;
using plat::Ref;
using plat::Value;

namespace {

// Records what the delegate hears, and the input "brushSize" at each did-change.
class Recorder : public KXSettingsSerializationDelegate {
public:
    void settingWillChangeInSerialization(const std::optional<std::string>& name, KXSettingsSerialization*) override
    {
        // A call without a name stands for a change of all settings at once and is recorded as
        // "*".
        events.push_back("will " + name.value_or("*"));
    }
    void settingDidChangeInSerialization(const std::optional<std::string>& name, KXSettingsSerialization* s) override
    {
        events.push_back("did " + name.value_or("*"));
        inputAtDidChange.push_back(s->toolInputForKey("brushSize"));
    }
    std::vector<std::string> events;
    std::vector<Value> inputAtDidChange;
};

// A tool's settings: "size" becomes the input "brushSize" doubled; "label" is no input.
class BrushSettings : public KXSettingsSerialization {
    QUOR_OBJECT(BrushSettings, KXSettingsSerialization)
public:
    std::optional<std::string> inputKeyForKey(const std::string& name) const override
    {
        if (name == "label") return std::nullopt;
        if (name == "size") return std::string("brushSize");
        return KXSettingsSerialization::inputKeyForKey(name);
    }
    Value convertValueForKey(const Value& value, const std::string& name) const override
    {
        // The result is a double even for a whole number, which is why the tests expect 8.0 or
        // 10.0 for a size of 4 or 5.
        return name == "size" ? Value(value.asDouble() * 2) : value;
    }
};
QUOR_DEFINE_CLASS(BrushSettings, "SettingsTestBrushSettings")

TEST(SettingsSerialization, SettingsChangeWithTheDelegateToldAndInputsFollowing)
{
    Recorder recorder;
    auto s = plat::make<BrushSettings>();
    s->setDelegate(&recorder);
    // Before the first setting there is no input dictionary at all, rather than an empty one.
    EXPECT_FALSE(s->toolInputs());

    s->setSettingForKey(4, "size");
    s->setSettingForKey("Big", "label");
    // "info" leaves no input either, although BrushSettings passes its name on to the base class:
    // the inputs below hold "brushSize" alone.
    s->setSettingForKey(Value::dict({ { "a", 1 } }), "info");
    std::optional<Dictionary> inputs = s->toolInputs();
    ASSERT_TRUE(inputs);
    EXPECT_EQ(Value(*inputs), Value::dict({ { "brushSize", 8.0 } }));

    // Set directly, the input is updated before the delegate hears did-change; by key-value
    // coding (as loading does), after.
    recorder.events.clear();
    s->setSettingForKey(5, "size");
    s->setValueForKey(6, "size");
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "will size", "did size", "will size", "did size" }));
    // This list is not cleared along with the events, so entries 0 to 2 belong to the first three
    // settings and 3 and 4 to the two changes just made. Entry 4 still reads 10 although the size
    // is being set to 6; the input reaches 12 only after the delegate has been told.
    ASSERT_EQ(recorder.inputAtDidChange.size(), 5u);
    EXPECT_EQ(recorder.inputAtDidChange[3], Value(10.0));
    EXPECT_EQ(recorder.inputAtDidChange[4], Value(10.0));
    EXPECT_EQ(s->toolInputForKey("brushSize"), Value(12.0));
    // The setting keeps the value as it was given; only the input is doubled.
    EXPECT_EQ(s->valueForKey("size"), Value(6));

    // A setting without value keeps its name; its input is null and it is not stored.
    s->setSettingForKey(Value(), "size");
    EXPECT_TRUE(s->settings()->contains("size"));
    EXPECT_TRUE(s->toolInputForKey("brushSize").isNull());
    Value stored = extraDictionaryRepresentation(s.get());
    EXPECT_FALSE(stored.asDictionary().contains("size"));
    EXPECT_EQ(stored["label"].asString(), "Big");
    EXPECT_EQ(stored["EXClassName"].asString(), "SettingsTestBrushSettings");

    // Replacing all settings drops the inputs; they are rebuilt from the new settings.
    recorder.events.clear();
    s->setSettings(Dictionary { { "size", 1 }, { "color", "red" } });
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "will *", "did *" }));
    EXPECT_EQ(Value(*s->toolInputs()), Value::dict({ { "brushSize", 2.0 }, { "color", "red" } }));
    recorder.events.clear();
    // Settings equal to the present ones are no change, so the delegate hears neither will nor
    // did.
    s->setSettings(Dictionary { { "size", 1 }, { "color", "red" } });
    EXPECT_TRUE(recorder.events.empty());
}

TEST(SettingsSerialization, LoadingMakesEveryKeyASettingAndRefreshesTheInputs)
{
    Value stored = Value::dict({ { "EXClassName", "SettingsTestBrushSettings" }, { "size", 3 }, { "color", "blue" },
        { "shadow", extraDictionaryRepresentation(KXShadow::quorShadowWithDefaultSettingsForTextObject().get()) } });

    // Made from the stored dictionary: every key, stored objects made again.
    auto made = objectWithExtraDictionary<BrushSettings>(stored);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->settingForKey("color").asString(), "blue");
    EXPECT_TRUE(made->settingForKey("shadow").asObject<KXShadow>());
    EXPECT_EQ(made->toolInputForKey("brushSize"), Value(6.0));

    // Loaded into a serialization whose inputs exist: both inputs are refreshed and the stored
    // class name becomes a null input.
    auto existing = plat::make<BrushSettings>();
    existing->setSettings(Dictionary { { "size", 1 } });
    ASSERT_TRUE(existing->toolInputs());
    existing->loadExtraDictionaryRepresentationWithCodingContext(
        Value::dict({ { "EXClassName", "SettingsTestBrushSettings" }, { "size", 7 }, { "color", "green" } }),
        EXCodingContext::defaultCodingContext());
    std::optional<Dictionary> inputs = existing->toolInputs();
    ASSERT_TRUE(inputs);
    EXPECT_EQ((*inputs)["brushSize"], Value(14.0));
    EXPECT_EQ((*inputs)["color"], Value("green"));
    ASSERT_TRUE(inputs->contains("EXClassName"));
    EXPECT_TRUE((*inputs)["EXClassName"].isNull());

    // The class operations over temporary serializations of the subclass.
    EXPECT_EQ(Value(*KXSettingsSerialization::settingsWithDictionaryRepresentation(
                  stored, BrushSettings::classObject()))["size"],
        Value(3));
    // The class passed in decides the conversion: as BrushSettings, size 2 becomes the input 4.0
    // and the label drops out.
    EXPECT_EQ(Value(*KXSettingsSerialization::toolInputsWithSettingsDelegate(
                  Dictionary { { "size", 2 }, { "label", "x" } }, nullptr, BrushSettings::classObject())),
        Value::dict({ { "brushSize", 4.0 } }));
    // A value that is no dictionary gives no inputs at all instead of empty ones.
    EXPECT_FALSE(KXSettingsSerialization::toolInputsWithDictionaryRepresentationDelegate(Value("not stored"), nullptr));
}

TEST(SettingsSerialization, MediaIdentifiersAreFoundAtAnyDepth)
{
    std::string image = quorUIDString(), first = quorUIDString(), second = quorUIDString();
    auto s = plat::make<KXSettingsSerialization>();
    // "first" occurs twice, at different places, and is expected once. Left out are a real
    // identifier under the key "plainText", a string that is no identifier under "otherUID", and
    // the null under "emptyUID".
    s->setSettings(Dictionary {
        { "imageUID", image },
        { "brushes",
            Value::array({ Value::dict({ { "mediaUID", first } }), Value::dict({ { "mediaUID", second } }),
                Value::dict({ { "mediaUID", first }, { "otherUID", "not an identifier" } }) }) },
        { "plainText", quorUIDString() },
        { "emptyUID", Value() },
    });
    std::vector<std::string> found;
    for (const auto& uid : s->mediaUIDs()) found.push_back(uid->stringValue());
    // Both lists are sorted, so the order in which mediaUIDs() hands the identifiers out does not
    // matter, while a duplicate would still make the lists differ.
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected { image, first, second };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

} // namespace
