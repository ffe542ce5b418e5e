/*
 * Checks how a tinter writes tint-dependent values into the controls linked to it, using a button
 * that logs pictures set by key and a delegate that logs the values offered to it. A typical test
 * links a button, stores values per key and tint, applies them with tintControl, then changes the
 * system tint through a scoped ControlTintOverride and reads the button back. The system tint is
 * shared state, so scope matters: leaving the braces restores the earlier tint and can write to
 * the button again. The last test covers the captured-function calls, apart from tinting.
 */
#include "basekit/views/NSEControlTinter.h"
#include "platform/ui/Button.h"
#include "tests/support/ControlTintOverride.h"

#include <gtest/gtest.h>
#include <optional>

using namespace plat;

namespace {

// A button with the pressed and unpressed pictures of the recording panel's buttons, as values
// set by key; every set is recorded.
class PicturedButton : public Button {
    QUOR_OBJECT(PicturedButton, Button)
public:
    Value image, alternateImage;
    // Kept in order of arrival with repeats, so a redundant set of an equal value still shows.
    // Titles are not recorded, which is why the counts below leave them out.
    std::vector<std::pair<std::string, Value>> sets;

    void record(const std::string& key, const Value& value) { sets.emplace_back(key, value); }
};

// Hears every value before it is set; answers it unchanged, or `replacement` for a missing one.
class RecordingDelegate : public NSEControlTinterDelegate {
public:
    // The arguments of one call. The control pointer serves for comparison and does not own the
    // control.
    struct Offer {
        std::string key;
        Value value;
        ControlTint tint;
        Control* control;
    };
    Value controlTinterWillSetValueForKeyForTintInControl(
        NSEControlTinter*, const Value& value, const std::string& key, ControlTint tint, Control* control) override
    {
        // Logged before any replacement, so an offer shows null even when the delegate answers
        // with a value of its own.
        offers.push_back({ key, value, tint, control });
        return value.isNull() && replacement ? *replacement : value;
    }
    std::vector<Offer> offers;
    std::optional<Value> replacement;
};

Ref<PicturedButton> makeButton()
{
    auto button = make<PicturedButton>();
    // Matches neither "Record blue" nor "Record graphite", so a title check cannot pass before the
    // tinter has written one.
    button->setTitle("Record");
    return button;
}

// Blue and graphite values for the three keys.
void setValues(NSEControlTinter& tinter)
{
    for (ControlTint tint : { ControlTintBlue, ControlTintGraphite }) {
        const std::string suffix = tint == ControlTintBlue ? " blue" : " graphite";
        // Also adds keys the link did not name: a tinter linked with "image" alone ends up with
        // three.
        tinter.setValueForKeyForTint(Value("record" + suffix), "image", tint);
        tinter.setValueForKeyForTint(Value("record pressed" + suffix), "alternateImage", tint);
        tinter.setValueForKeyForTint(Value("Record" + suffix), "title", tint);
    }
}

} // namespace

// Makes both pictures reachable by key, which is how the tinter writes them. Assigning a field
// directly bypasses these setters and leaves no entry in sets.
QUOR_DEFINE_CLASS(PicturedButton, "QuorTestPicturedButton", [](Class& cls) {
    cls.key<PicturedButton>(
        "image", [](const PicturedButton& b) { return b.image; },
        [](PicturedButton& b, const Value& v) {
            b.image = v;
            b.record("image", v);
        });
    cls.key<PicturedButton>(
        "alternateImage", [](const PicturedButton& b) { return b.alternateImage; },
        [](PicturedButton& b, const Value& v) {
            b.alternateImage = v;
            b.record("alternateImage", v);
        });
});

TEST(NSEControlTinter, ADefaultTintButtonTakesTheGraphiteValuesThroughTheDelegate)
{
    auto button = makeButton();
    RecordingDelegate delegate;
    Ref<NSEControlTinter> tinter = NSEControlTinter::setTinterWithDelegateForKeysAndControls(
        &delegate, { "image", "alternateImage", "title" }, { button.get() });
    // The keys had no values yet when the link applied the tint: each was offered as null.
    ASSERT_EQ(delegate.offers.size(), 3u);
    // Blue is the effective tint because the button has no tint of its own and the system is blue;
    // the later tests start from the same state.
    for (const auto& offer : delegate.offers) {
        EXPECT_TRUE(offer.value.isNull());
        EXPECT_EQ(offer.tint, ControlTintBlue);
    }
    EXPECT_EQ(NSEControlTinter::tinterForControl(button.get()), tinter.get());
    setValues(*tinter);
    NSEControlTinter::tintControl(button.get());
    EXPECT_EQ(button->image.asString(), "record blue");

    // Drops the offers made by the link and by tintControl, so the three counted next come from
    // the tint change alone.
    delegate.offers.clear();
    {
        // Constructing the override is enough to retint the linked button; tintControl is not
        // called again.
        ControlTintOverride graphite(ControlTintGraphite);
        ASSERT_EQ(delegate.offers.size(), 3u);
        for (const auto& offer : delegate.offers) {
            EXPECT_EQ(offer.tint, ControlTintGraphite);
            EXPECT_EQ(offer.control, button.get());
            // Looks the expected value up by the offer's own key, which leaves the order of the
            // keys open.
            EXPECT_EQ(offer.value, tinter->valueForKeyForTint(offer.key, ControlTintGraphite));
        }
        EXPECT_EQ(button->image.asString(), "record graphite");
        EXPECT_EQ(button->alternateImage.asString(), "record pressed graphite");
        EXPECT_EQ(button->title(), "Record graphite");
    }
    // Back to blue with the system.
    EXPECT_EQ(button->image.asString(), "record blue");
    EXPECT_EQ(button->title(), "Record blue");
}

// A control's own tint wins over the system's; values are set only when the effective tint
// changes.
TEST(NSEControlTinter, OwnTintStopsAndResumesFollowingTheSystem)
{
    auto button = makeButton();
    Ref<NSEControlTinter> tinter
        = NSEControlTinter::setTinterWithDelegateForKeysAndControls(nullptr, { "image" }, { button.get() });
    setValues(*tinter);
    NSEControlTinter::tintControl(button.get());
    // Drops the sets made while linking and tinting, so the counts below measure changes of tint.
    button->sets.clear();

    button->setControlTint(ControlTintBlue);
    EXPECT_TRUE(button->sets.empty()) << "blue already";
    {
        ControlTintOverride graphite(ControlTintGraphite);
        EXPECT_TRUE(button->sets.empty()) << "the button's own blue holds";
        // Giving up its own blue under a graphite system changes the button's effective tint.
        // Three keys are written, since setValues added two to the linked one, but the title is
        // not recorded.
        button->setControlTint(ControlTintDefault);
        EXPECT_EQ(button->sets.size(), 2u) << "image and alternate image, once each";
        EXPECT_EQ(button->image.asString(), "record graphite");
        button->sets.clear();
        button->setControlTint(ControlTintGraphite);
        EXPECT_TRUE(button->sets.empty()) << "graphite already";
    }
    EXPECT_TRUE(button->sets.empty()) << "the button's own graphite holds";
    // The system is blue again while the button still shows graphite, so returning to the default
    // is a real change and writes both pictures once more.
    button->setControlTint(ControlTintDefault);
    EXPECT_EQ(button->sets.size(), 2u);
    EXPECT_EQ(button->image.asString(), "record blue");
    button->sets.clear();
    {
        ControlTintOverride graphite(ControlTintGraphite);
        EXPECT_EQ(button->image.asString(), "record graphite") << "following the system again";
    }
}

TEST(NSEControlTinter, AKeyWithoutAValueSetsNullUnlessTheDelegateGivesOne)
{
    auto button = makeButton();
    RecordingDelegate delegate;
    Ref<NSEControlTinter> tinter
        = NSEControlTinter::setTinterWithDelegateForKeysAndControls(&delegate, { "image" }, { button.get() });
    // Image gets a blue value and no graphite one, so the override below makes the tinter write
    // null.
    tinter->setValueForKeyForTint(Value("record blue"), "image", ControlTintBlue);
    // A null value for a key never added adds it, without values.
    tinter->setValueForKeyForTint(Value(), "alternateImage", ControlTintBlue);
    EXPECT_TRUE(tinter->valueForKeyForTint("alternateImage", ControlTintBlue).isNull());
    // Gives the null something to overwrite: a tinter that skipped missing values would leave
    // "stale" in place.
    button->alternateImage = Value("stale");
    {
        ControlTintOverride graphite(ControlTintGraphite);
        EXPECT_TRUE(button->image.isNull());
        EXPECT_TRUE(button->alternateImage.isNull());
    }
    EXPECT_EQ(button->image.asString(), "record blue");
    // A null value takes the tint's value away; the delegate may answer one of its own.
    tinter->setValueForKeyForTint(Value(), "image", ControlTintBlue);
    EXPECT_TRUE(tinter->valueForKeyForTint("image", ControlTintBlue).isNull());
    // By now neither key has a blue value, so both are offered as null and both take the
    // replacement.
    delegate.replacement = Value("from the delegate");
    NSEControlTinter::tintControl(button.get());
    EXPECT_EQ(button->image.asString(), "from the delegate");
    EXPECT_EQ(button->alternateImage.asString(), "from the delegate");
}

TEST(NSEControlTinter, LinksComeAndGoWithoutTouchingTheValues)
{
    auto button = makeButton();
    Ref<NSEControlTinter> first
        = NSEControlTinter::setTinterWithDelegateForKeysAndControls(nullptr, { "image" }, { button.get() });
    first->setValueForKeyForTint(Value("first graphite"), "image", ControlTintGraphite);
    auto second = make<NSEControlTinter>();
    second->setValueForKeyForTint(Value("second graphite"), "image", ControlTintGraphite);
    // A control has one link at a time, so this replaces the first. Both tinters hold a graphite
    // image, and the string read below tells which one the button follows.
    NSEControlTinter::setTinterForControl(second.get(), button.get());
    EXPECT_EQ(NSEControlTinter::tinterForControl(button.get()), second.get());
    {
        ControlTintOverride graphite(ControlTintGraphite);
        EXPECT_EQ(button->image.asString(), "second graphite") << "the replaced link no longer follows";
        NSEControlTinter::removeTinterForControl(button.get());
        EXPECT_EQ(NSEControlTinter::tinterForControl(button.get()), nullptr);
        // Cleared before the scope ends, so the return to blue is the one event that could fill it
        // again.
        button->sets.clear();
    }
    EXPECT_TRUE(button->sets.empty()) << "removed: the values stay as last set";
    EXPECT_EQ(button->image.asString(), "second graphite");
    NSEControlTinter::tintControl(button.get()); // nothing without a link

    // A control that goes takes its link with it: later changes reach nobody.
    auto other = makeButton();
    NSEControlTinter::setTinterForControl(second.get(), other.get());
    // Gives up the test's reference while the button is still linked; the override that follows
    // would reach the button if its link survived.
    other = nullptr;
    ControlTintOverride graphite(ControlTintGraphite);
    // The one reference left is the local variable: neither the removed link nor the one that went
    // with its button still retains the tinter.
    EXPECT_EQ(second->retainCount(), 1u);
}

TEST(NSEControlTinter, NothingIsCaptured)
{
    // With nothing captured the result is an empty dictionary, not null.
    Ref<const CallbackDictionary> captured = NSECopyCapturedApplicationFunctions();
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->count(), 0u);
    // Passing a real function's address still adds no entry. The count comes from a new call,
    // since the dictionary taken earlier need not show later changes.
    NSERecaptureApplicationFunction(reinterpret_cast<const void*>(&NSECopyCapturedApplicationFunctions), nullptr);
    EXPECT_EQ(NSECopyCapturedApplicationFunctions()->count(), 0u);
}
