/*
 * Compares the main screen with a minimum width, height and depth, and puts up a modal alert when
 * it falls short. The minimums can be set by key, through setters that filter out unusable values.
 * Both checkMinSpec and the notice of a screen change lead to screenParametersDidChange, which
 * refreshes the current values through synhronise and then opens or ends the alert. blocked_ and
 * alert_ carry the state between calls, because the call that ends an alert can arrive while the
 * one that opened it is still inside runModal.
 */
#include "deckcore/app/KXDisplayChecker.h"

#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

KXDisplayChecker::ScreenFactsProvider& provider()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // initialized. While it is empty, the real main screen is asked.
    static KXDisplayChecker::ScreenFactsProvider installed;
    return installed;
}

KXScreenFacts mainScreenFacts()
{
    KXScreenFacts facts;
    plat::Ref<plat::Screen> screen = plat::Screen::mainScreen();
    if (!screen) return facts;
    facts.present = true;
    facts.width = screen->frame().size.width;
    facts.height = screen->frame().size.height;
    facts.bitsPerPixel = screen->bitsPerPixel();
    return facts;
}

// A minimum from the file: a number, cut to what a screen can have; anything else is ignored.
bool minimumFrom(const plat::Value& value, const char* key, int& out)
{
    // NaN and infinity must be refused before the conversion to int, which is undefined for them.
    // On refusal `out` stays untouched.
    if (!value.isNumber() || value.isBool() || !std::isfinite(value.asDouble())) {
        plat::log(plat::format("Minimum requirements: \"%s\" is no number; ignored.", { key }));
        return false;
    }
    // The clamp keeps the value within an int: 5e9 becomes 1000000000, while 1024.7 is simply cut
    // to 1024.
    out = int(std::clamp(value.asDouble(), -1e9, 1e9));
    return true;
}

std::string programName()
{
    plat::Bundle* main = plat::Bundle::mainBundle();
    if (!main) return {};
    // The name is the bundle's file name without its extension, so a path ending in "Sample.app"
    // gives "Sample".
    return std::filesystem::path(main->bundlePath()).stem().string();
}

} // namespace

QUOR_DEFINE_CLASS(KXDisplayCheckerAlert, "KXDisplayCheckerAlert")
QUOR_DEFINE_CLASS(KXDisplayChecker, "KXDisplayChecker", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    // The keys share one pattern: a value that minimumFrom refuses leaves the earlier minimum in
    // force.
    c.key<KXDisplayChecker>(
        "minWidth", [](const KXDisplayChecker& self) { return plat::Value(self.minWidth()); },
        [](KXDisplayChecker& self, const plat::Value& value) {
            int v = 0;
            if (minimumFrom(value, "minWidth", v)) self.setMinWidth(v);
        });
    c.key<KXDisplayChecker>(
        "minHeight", [](const KXDisplayChecker& self) { return plat::Value(self.minHeight()); },
        [](KXDisplayChecker& self, const plat::Value& value) {
            int v = 0;
            if (minimumFrom(value, "minHeight", v)) self.setMinHeight(v);
        });
    c.key<KXDisplayChecker>(
        "minBitsPerPixel", [](const KXDisplayChecker& self) { return plat::Value(self.minBitsPerPixel()); },
        [](KXDisplayChecker& self, const plat::Value& value) {
            int v = 0;
            if (minimumFrom(value, "minBitsPerPixel", v)) self.setMinBitsPerPixel(v);
        });
})

// MARK: - The alert

KXDisplayCheckerAlert::KXDisplayCheckerAlert()
{
    const std::string name = programName();
    setMessageText(plat::format(KXAlertsText("KXMinSpecAlertMessageText"), { name }));
    setInformativeText(plat::format(KXAlertsText("KXMinSpecAlertInformativeText"), { name, name }));
    addButtonWithTitle(KXAlertsText("KXMinSpecAlertFirstButtonTitle"));
    addButtonWithTitle(KXAlertsText("KXMinSpecAlertSecondButtonTitle"));
    // The alert starts out not closable. stopModal and secondButtonPressed lift this before they
    // close it; firstButtonPressed does not, which is why that button leaves it up.
    setCanClose(false);
}

void KXDisplayCheckerAlert::stopModal()
{
    setCanClose(true);
    close();
}

void KXDisplayCheckerAlert::firstButtonPressed(plat::Object* sender)
{
    plat::log("Display check: there are no display preferences to open; the alert stays up.");
    KXAlert::firstButtonPressed(sender);
}

void KXDisplayCheckerAlert::secondButtonPressed(plat::Object* sender)
{
    setCanClose(true);
    KXAlert::secondButtonPressed(sender);
}

// MARK: - The checker

KXDisplayChecker::KXDisplayChecker()
{
    // Observing starts with construction, so a screen change can run the check before checkMinSpec
    // is called. The callback holds a bare `this`, which the destructor's removal keeps from
    // outliving the object.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { screenParametersDidChange(); },
        plat::ApplicationDidChangeScreenParametersNotification);
}

KXDisplayChecker::~KXDisplayChecker() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

KXDisplayChecker::ScreenFactsProvider KXDisplayChecker::setScreenFactsProvider(ScreenFactsProvider replacement)
{
    // The earlier provider is handed back so that a caller can restore it. Installing an empty one
    // returns to the real screen.
    ScreenFactsProvider previous = std::move(provider());
    provider() = std::move(replacement);
    return previous;
}

KXScreenFacts KXDisplayChecker::currentScreenFacts() { return provider() ? provider()() : mainScreenFacts(); }

void KXDisplayChecker::setMinWidth(int width)
{
    if (float(width) != minWidth_) minWidth_ = float(width);
}

void KXDisplayChecker::setMinHeight(int height)
{
    if (float(height) != minHeight_) minHeight_ = float(height);
}

void KXDisplayChecker::synhronise()
{
    const KXScreenFacts facts = currentScreenFacts();
    // One missing or non-positive fact makes the whole screen unknown, and the current values then
    // become 0 instead of keeping those of an earlier screen.
    known_ = facts.present && facts.width > 0 && facts.height > 0 && facts.bitsPerPixel > 0;
    currentWidth_ = known_ ? float(facts.width) : 0;
    currentHeight_ = known_ ? float(facts.height) : 0;
    currentBitsPerPixel_ = known_ ? facts.bitsPerPixel : 0;
}

void KXDisplayChecker::screenParametersDidChange()
{
    // runModal below can last long and run other code, so the checker holds itself until the
    // method is done.
    plat::Ref<KXDisplayChecker> keep(this);
    synhronise();
    // Nothing to compare with: an alert now could only be closed by a screen that may never come.
    if (!known_) {
        plat::log("Display check: the main screen is unknown (none, or of no size); nothing checked.");
        return;
    }
    // One shortfall is enough, and an exact match passes: with a minimum of 1024 by 768, a screen
    // of 1024 by 768 is accepted, but 1280 by 720 fails on its height.
    const bool fallsShort
        = minWidth_ > currentWidth_ || minHeight_ > currentHeight_ || minBitsPerPixel_ > currentBitsPerPixel_;
    if (fallsShort && !blocked_) {
        // Set before runModal, because a screen change during the alert enters this method again
        // and must not open a second one. It stays set after the user dismisses the alert, so no
        // new alert comes until the screen has met the minimums once.
        blocked_ = true;
        plat::Ref<KXDisplayCheckerAlert> alert = plat::make<KXDisplayCheckerAlert>();
        alert_ = alert;
        alert->runModal();
        if (alert_ == alert) alert_ = nullptr;
    } else if (!fallsShort && blocked_) {
        blocked_ = false;
        // alert_ is null when the user has already dismissed the alert; then only the flag needs
        // resetting. The local reference keeps the alert alive through stopModal.
        if (plat::Ref<KXDisplayCheckerAlert> alert = alert_) alert->stopModal();
    }
}

void KXDisplayChecker::checkMinSpec()
{
    plat::Ref<KXDisplayChecker> keep(this);
    // The screen is checked before the base class's part, which waits until any alert opened here
    // has ended.
    screenParametersDidChange();
    KXAbstractChecker::checkMinSpec();
}
