// The slideshow settings dialog ("SlideshowOptions"): how the show ends (stop after the last
// slide, tag 0, or loop, tag 1) and how slides advance (after a delay, tag 0, or on a
// keystroke, tag 1), with the delay in seconds in a field and a stepper kept equal (0 to 3600 in
// steps of 0.5; the delay is editable only for advancing after a delay).
//
//   auto dialog = plat::make<KXSlideshowDialogController>();
//   dialog->setDefaultSlideshowAttributesToBeCustomized(KXSlideshowAttributes::defaultSlideshowAttributes().get());
//   if (dialog->runModal() == KXGenericModalController::OKCode) use(dialog->slideshowAttributes());
//
// The dialog edits a copy made through the settings' stored form; the settings given are never
// changed. Main thread only.
#pragma once

#include "deckcore/app/KXGenericModalController.h"
#include "platform/ui/TextView.h"

class KXSlideshowAttributes;
namespace plat {
class Matrix;
class Stepper;
} // namespace plat

class KXSlideshowDialogController : public KXGenericModalController, private plat::TextViewDelegate {
    QUOR_OBJECT(KXSlideshowDialogController, KXGenericModalController)
public:
    KXSlideshowDialogController();

    std::string nibName() const override { return "SlideshowOptions"; }

    // The dialog edits a copy of `attributes` (null: new settings).
    void setDefaultSlideshowAttributesToBeCustomized(KXSlideshowAttributes* attributes);
    // The edited copy: the result after OK.
    KXSlideshowAttributes* slideshowAttributes() const { return slideshowAttributes_.get(); }

    // The controls from the settings.
    void willShowWindow() override;
    // The delay controls are enabled only for advancing after a delay.
    void advanceRuleDidChange(plat::Object* sender);
    // Keeps the field and the stepper equal: from the field the stepper takes its value, from
    // the stepper the field; other senders are ignored.
    void delayDidChange(plat::Object* sender);
    // The controls into the settings.
    void applyChanges() override;

    // The window's controls (built with the window).
    plat::Matrix* loopModeMatrix() const { return loopModeMatrix_.get(); }
    plat::Matrix* advanceRuleMatrix() const { return advanceRuleMatrix_.get(); }
    plat::TextView* delayTextField() const { return delayTextField_.get(); }
    plat::Stepper* delayStepper() const { return delayStepper_.get(); }
    plat::Button* okButton() const { return okButton_.get(); }
    plat::Button* cancelButton() const { return cancelButton_.get(); }

protected:
    ~KXSlideshowDialogController() override;
    plat::Ref<plat::Window> buildWindow() override;

private:
    void setDelayControlsEnabled(bool enabled);
    // The field's number (its leading number, 0 without one), kept within the stepper's range.
    double delayFieldValue() const;

    void textDidChange(plat::TextView*) override;
    bool textViewDoCommandBySelector(plat::TextView*, const plat::Sel& command) override;

    plat::Ref<KXSlideshowAttributes> slideshowAttributes_;
    plat::Ref<plat::Matrix> loopModeMatrix_, advanceRuleMatrix_;
    plat::Ref<plat::TextView> delayTextField_;
    plat::Ref<plat::Stepper> delayStepper_;
    plat::Ref<plat::Button> okButton_, cancelButton_;
};
// The window as made (content coordinates, y up), 360 x 200, titled:
//   "When the last slide ends:"  label at (20, 170); loop matrix 2 rows at (36, 124), 300 x 40
//   "Advance slides:"            label at (20, 100); advance matrix 2 rows at (36, 54), 200 x 40
//   delay field at (240, 76), 60 x 22; stepper to its right, 15 x 22; "sec." after it
//   buttons 82 x 32 at y 12: OK (Return) at the right, Cancel to its left
