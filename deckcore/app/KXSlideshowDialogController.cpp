/*
 * Runs the modal dialog for slideshow settings and installs it as the player's dialog at static
 * initialization. The settings are first copied, buildWindow() creates the controls,
 * willShowWindow() fills them from the copy, and applyChanges() writes them back to it. In
 * between, the delay field and the stepper update each other through delayDidChange(), and the
 * advance rule switches both on or off. All controls are created together in buildWindow(), so
 * they are null until the window exists, and the methods test for that before using them.
 */
#include "deckcore/app/KXSlideshowDialogController.h"

#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Button.h"
#include "platform/ui/ButtonCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/Matrix.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr double WindowWidth = 360;
constexpr double WindowHeight = 200;
constexpr double ButtonWidth = 82;
constexpr double ButtonHeight = 32;
constexpr double MaxDelay = 3600;
constexpr double DelayIncrement = 0.5;

plat::Ref<plat::Matrix> radioMatrix(plat::Rect frame, const char* first, const char* second)
{
    auto prototype = plat::ButtonCell::create();
    prototype->setButtonType(4); // radio
    auto matrix = plat::make<plat::Matrix>(frame, plat::Matrix::Mode::Radio, 2, 1);
    matrix->setPrototype(prototype.get());
    // The matrix was constructed before it had its prototype, so it is emptied and filled again to
    // have its two cells made from the radio button prototype.
    matrix->renewRowsColumns(0, 0);
    matrix->renewRowsColumns(2, 1);
    matrix->setCellSize({ frame.size.width, 18 });
    matrix->setIntercellSpacing({ 0, 4 });
    const char* titles[] = { first, second };
    // The row number doubles as the tag: the first title is tag 0, the second tag 1.
    // willShowWindow() and applyChanges() depend on this, so swapping the titles in a call would
    // invert the stored setting.
    for (int tag = 0; tag < 2; ++tag) {
        auto* cell = plat::objectCast<plat::ButtonCell>(matrix->cellAtRowColumn(tag, 0));
        if (cell) cell->setTitle(KXAlertsText(titles[tag]));
        matrix->cellAtRowColumn(tag, 0)->setTag(tag);
    }
    matrix->sizeToCells();
    matrix->selectCellWithTag(0);
    return matrix;
}

plat::Ref<plat::Label> label(plat::Rect frame, const char* text)
{
    auto made = plat::make<plat::Label>(KXAlertsText(text));
    made->setWraps(false);
    made->setFrame(frame);
    return made;
}

// A delay as the field shows it: "2.5", "3".
std::string delayText(double seconds) { return plat::format("%g", { seconds }); }

// The player's "Slideshow..." command runs this dialog.
[[maybe_unused]] const bool dialogInstalled = [] {
    KXPlayerWindowController::setSlideshowDialog([](KXSlideshowAttributes* defaults) {
        auto dialog = plat::make<KXSlideshowDialogController>();
        dialog->setDefaultSlideshowAttributesToBeCustomized(defaults);
        // Any result but OK gives the player a null reference, which is how it can tell a
        // cancelled dialog from edited settings.
        if (dialog->runModal() != KXGenericModalController::OKCode) return plat::Ref<KXSlideshowAttributes>();
        // The reference returned keeps the edited copy alive after the dialog, a local object, is
        // gone.
        return plat::Ref<KXSlideshowAttributes>(dialog->slideshowAttributes());
    });
    return true;
}();

} // namespace

// These names must match the selector strings that buildWindow() gives to the advance matrix and
// the stepper; change both together.
QUOR_DEFINE_CLASS(KXSlideshowDialogController, "KXSlideshowDialogController", [](plat::Class& c) {
    c.method("advanceRuleDidChange:", &KXSlideshowDialogController::advanceRuleDidChange);
    c.method("delayDidChange:", &KXSlideshowDialogController::delayDidChange);
})

KXSlideshowDialogController::KXSlideshowDialogController() = default;

KXSlideshowDialogController::~KXSlideshowDialogController()
{
    // The controls may be retained elsewhere, for instance by the window's view tree, and outlive
    // this controller. Clearing the delegate and the targets keeps them from calling back into a
    // destroyed object. If no window was built, the references are null and are skipped.
    if (delayTextField_) delayTextField_->setDelegate(nullptr);
    for (plat::Control* control : { static_cast<plat::Control*>(loopModeMatrix_.get()),
             static_cast<plat::Control*>(advanceRuleMatrix_.get()), static_cast<plat::Control*>(delayStepper_.get()),
             static_cast<plat::Control*>(okButton_.get()), static_cast<plat::Control*>(cancelButton_.get()) })
        if (control) control->setTarget(nullptr);
}

void KXSlideshowDialogController::setDefaultSlideshowAttributesToBeCustomized(KXSlideshowAttributes* attributes)
{
    // Through the stored form, so that the copy shares nothing (the transition included) with
    // the settings given.
    plat::Ref<KXSlideshowAttributes> copy;
    if (attributes) copy = objectWithExtraDictionary<KXSlideshowAttributes>(extraDictionaryRepresentation(attributes));
    // Covers both a null argument and a stored form that yields no object, so
    // slideshowAttributes() is never null after this call.
    if (!copy) copy = plat::make<KXSlideshowAttributes>();
    slideshowAttributes_ = copy;
}

plat::Ref<plat::Window> KXSlideshowDialogController::buildWindow()
{
    // Without a display there is no window and every control stays null; willShowWindow() and
    // applyChanges() then return without doing anything.
    if (!plat::toolkitIsRunning()) return nullptr;
    auto window = plat::make<plat::Window>();
    if (!window->initWithContentRect({ 0, 0, WindowWidth, WindowHeight }, plat::WindowStyle::Titled)) return nullptr;
    window->setTitle(KXAlertsText("Slideshow Options"));
    plat::View* content = window->contentView();

    content->addSubview(label({ 20, 170, 320, 18 }, "When the last slide ends:").get());
    loopModeMatrix_ = radioMatrix({ 36, 124, 300, 40 }, "Stop the slideshow", "Start again from the first slide");
    content->addSubview(loopModeMatrix_.get());

    content->addSubview(label({ 20, 100, 320, 18 }, "Advance slides:").get());
    advanceRuleMatrix_ = radioMatrix({ 36, 54, 200, 40 }, "Automatically after", "On a keystroke");
    advanceRuleMatrix_->setTarget(this);
    advanceRuleMatrix_->setAction(plat::Sel("advanceRuleDidChange:"));
    content->addSubview(advanceRuleMatrix_.get());

    delayTextField_ = plat::TextView::create({ 240, 76, 60, 22 });
    // A text view serves as the one-line field: plain text, no undo, no growth in height. Return,
    // Escape and Tab are handled in textViewDoCommandBySelector().
    delayTextField_->setRichText(false);
    delayTextField_->setAllowsUndo(false);
    delayTextField_->setVerticallyResizable(false);
    delayTextField_->setTextContainerInset({ 2, 3 });
    delayTextField_->setDelegate(this);
    content->addSubview(delayTextField_.get());

    delayStepper_ = plat::make<plat::Stepper>();
    delayStepper_->setFrame({ 302, 76, 15, 22 });
    delayStepper_->setMinValue(0);
    delayStepper_->setMaxValue(MaxDelay);
    delayStepper_->setIncrement(DelayIncrement);
    delayStepper_->setAutorepeat(true);
    delayStepper_->setTarget(this);
    delayStepper_->setAction(plat::Sel("delayDidChange:"));
    content->addSubview(delayStepper_.get());
    content->addSubview(label({ 320, 78, 36, 18 }, "sec.").get());

    // Each row names the member that receives the button, so one loop creates both. With a window
    // 360 wide and buttons 82 wide, OK lands at x = 262 and Cancel at x = 184.
    const struct {
        plat::Ref<plat::Button>* slot;
        const char* title;
        const char* action;
        double x;
    } buttons[] = {
        { &okButton_, "OK", "ok:", WindowWidth - 16 - ButtonWidth },
        { &cancelButton_, "Cancel", "cancel:", WindowWidth - 12 - 2 * ButtonWidth },
    };
    for (const auto& b : buttons) {
        auto button = plat::make<plat::Button>(plat::Button::Type::Push);
        button->setTitle(KXAlertsText(b.title));
        button->setFrame({ b.x, 12, ButtonWidth, ButtonHeight });
        button->setTarget(this);
        button->setAction(plat::Sel(b.action));
        content->addSubview(button.get());
        *b.slot = button;
    }
    okButton_->setKeyEquivalent("\r");
    cancelButton_->setKeyEquivalent("\x1b");
    setDefaultButton(okButton_.get());
    return window;
}

void KXSlideshowDialogController::willShowWindow()
{
    if (!loopModeMatrix_) return;
    // If no settings were given beforehand, the dialog edits new ones, so that applyChanges() has
    // an object to write to.
    if (!slideshowAttributes_) slideshowAttributes_ = plat::make<KXSlideshowAttributes>();
    KXSlideshowAttributes* settings = slideshowAttributes_.get();
    loopModeMatrix_->selectCellWithTag(settings->stopsAfterEnd() ? 0 : 1);
    advanceRuleMatrix_->selectCellWithTag(settings->useKeystrokeOnExitCard(nullptr) ? 1 : 0);
    delayStepper_->setDoubleValue(settings->durationBetweenSlides());
    // The "%g" text holds up to six significant digits, enough for the half-second steps up to
    // 3600, such as 3599.5.
    delayTextField_->setString(delayText(settings->durationBetweenSlides()));
    // Selecting a cell in code is not relied on to send the matrix's action, so the enabled state
    // is set here from the tag just chosen.
    setDelayControlsEnabled(advanceRuleMatrix_->selectedTag() == 0);
}

void KXSlideshowDialogController::setDelayControlsEnabled(bool enabled)
{
    // No null tests here: callers have already checked a matrix, and the delay controls are
    // created in the same buildWindow() call.
    delayStepper_->setEnabled(enabled);
    delayTextField_->setEditable(enabled);
    delayTextField_->setSelectable(enabled);
}

void KXSlideshowDialogController::advanceRuleDidChange(plat::Object*)
{
    if (advanceRuleMatrix_) setDelayControlsEnabled(advanceRuleMatrix_->selectedTag() == 0);
}

// Reads the number at the start of the text and ignores what follows it: "2.5 sec" gives 2.5,
// "abc" gives 0, "-4" is raised to 0 and "9999" is cut to 3600.
double KXSlideshowDialogController::delayFieldValue() const
{
    const std::string text = delayTextField_ ? delayTextField_->string() : std::string();
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return 0;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over
    // first. A lone "+" leaves an empty range, which fails to parse and gives 0.
    if (text[start] == '+') ++start;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    (void)end;
    // An overflowing number such as "1e999" reports an error, and "inf" or "nan" parse without
    // one, so both tests are needed to turn them into 0.
    if (error != std::errc() || !std::isfinite(value)) return 0;
    return std::clamp(value, 0.0, MaxDelay);
}

void KXSlideshowDialogController::delayDidChange(plat::Object* sender)
{
    if (!sender || !delayStepper_) return;
    // While the user types, only the stepper is updated. Rewriting the field as well would disturb
    // unfinished input, turning "2." into "2".
    if (sender == delayTextField_.get())
        delayStepper_->setDoubleValue(delayFieldValue());
    else if (sender == delayStepper_.get())
        delayTextField_->setString(delayText(delayStepper_->doubleValue()));
}

void KXSlideshowDialogController::applyChanges()
{
    if (!slideshowAttributes_ || !advanceRuleMatrix_) return;
    KXSlideshowAttributes* settings = slideshowAttributes_.get();
    // The two flags are written as opposites, so one way of advancing is in force. For a keystroke
    // the stored duration is left alone, and a delay typed before switching the rule is not saved.
    if (advanceRuleMatrix_->selectedTag() == 1) {
        settings->setStartsNextSlideAutomatically(false);
        settings->setUseKeystrokeOnExitCard(true);
    } else {
        settings->setStartsNextSlideAutomatically(true);
        settings->setUseKeystrokeOnExitCard(false);
        // Taken from the field rather than the stepper, so a typed delay that is no multiple of
        // 0.5 is kept, such as 2.3.
        settings->setDurationBetweenSlides(delayFieldValue());
    }
    settings->setStopsAfterEnd(loopModeMatrix_->selectedTag() == 0);
}

// Typing takes the same path as a stepper click; passing the view as sender is what tells
// delayDidChange() which side changed.
void KXSlideshowDialogController::textDidChange(plat::TextView* view) { delayDidChange(view); }

bool KXSlideshowDialogController::textViewDoCommandBySelector(plat::TextView*, const plat::Sel& command)
{
    // One line: Return presses OK, Escape Cancel; Tab types nothing.
    const std::string& name = command.name();
    // Returning true reports the command as handled, so no line break enters the field.
    if (name == "insertNewline:" || name == "insertNewlineIgnoringFieldEditor:" || name == "insertLineBreak:") {
        if (okButton_) okButton_->performClick();
        return true;
    }
    if (name == "cancelOperation:") {
        if (cancelButton_) cancelButton_->performClick();
        return true;
    }
    // Tabs are reported as handled though nothing is done. Other commands return false and are
    // left to the text view, so cursor movement and deletion keep working.
    return name == "insertTab:" || name == "insertBacktab:";
}
