// The display check: the main screen against a minimum width, height and colour depth. While the
// screen falls short the program stays in a modal alert offering to change the display; the alert
// ends when the user goes on anyway (second button, 1001: later short screens raise nothing until
// an adequate one came) or when a screen change makes the screen adequate (1000). Every display
// checker re-checks on each screen change for as long as it lives.
//
// A screen the program cannot see (none, or one of zero size) is unknown: the check logs it and
// raises nothing, since an alert that only a better screen can close would never end there.
//
// Main thread only.
#pragma once

#include "deckcore/app/KXSystemChecker.h"
#include "deckcore/util/interface/KXAlert.h"

#include <functional>

// What the display check reads of the main screen.
struct KXScreenFacts {
    bool present = false;
    double width = 0;
    double height = 0;
    int bitsPerPixel = 0;
};

class KXDisplayCheckerAlert : public KXAlert {
    QUOR_OBJECT(KXDisplayCheckerAlert, KXAlert)
public:
    // The texts of the "Alerts" table for the program's name; buttons do not close it by
    // themselves.
    KXDisplayCheckerAlert();

    // Ends the alert as an adequate screen does (1000).
    void stopModal();
    // There are no display preferences to open here: the alert stays up.
    void firstButtonPressed(plat::Object* sender) override;
    // Goes on with the short screen (1001).
    void secondButtonPressed(plat::Object* sender) override;

protected:
    ~KXDisplayCheckerAlert() override = default;
};

class KXDisplayChecker : public KXAbstractChecker {
    QUOR_OBJECT(KXDisplayChecker, KXAbstractChecker)
public:
    KXDisplayChecker();

    using ScreenFactsProvider = std::function<KXScreenFacts()>;
    // Replaces how the main screen is read (tests); null goes back to the main screen. Answers the
    // provider that was set (null for the main screen).
    static ScreenFactsProvider setScreenFactsProvider(ScreenFactsProvider provider);
    static KXScreenFacts currentScreenFacts();

    // The screen check, then the chain's.
    void checkMinSpec() override;
    // Reads the main screen.
    void synhronise();
    // Compares and raises, keeps or ends the alert.
    void screenParametersDidChange();

    int minWidth() const { return int(minWidth_); }
    void setMinWidth(int width);
    int minHeight() const { return int(minHeight_); }
    void setMinHeight(int height);
    int minBitsPerPixel() const { return minBitsPerPixel_; }
    void setMinBitsPerPixel(int bits) { minBitsPerPixel_ = bits; }

    bool isBlocked() const { return blocked_; }
    // The alert while it is up.
    KXDisplayCheckerAlert* alert() const { return alert_.get(); }
    float currentWidth() const { return currentWidth_; }
    float currentHeight() const { return currentHeight_; }
    int currentBitsPerPixel() const { return currentBitsPerPixel_; }

protected:
    ~KXDisplayChecker() override;

private:
    bool known_ = false;
    bool blocked_ = false;
    plat::Ref<KXDisplayCheckerAlert> alert_;
    float currentHeight_ = 0;
    float currentWidth_ = 0;
    int currentBitsPerPixel_ = 0;
    float minHeight_ = 0;
    float minWidth_ = 0;
    int minBitsPerPixel_ = 0;
};
