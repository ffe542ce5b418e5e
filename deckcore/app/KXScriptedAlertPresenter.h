// A presenter that tests drive: it records every alert shown, answers modal runs from a script
// of button codes (the first button's code when the script is empty), and keeps sheets open
// until the test ends them. Install it with KXAlert::setPresenter; main thread only.
#pragma once

#include "deckcore/util/interface/KXAlert.h"

#include <deque>
#include <string>
#include <vector>

class KXScriptedAlertPresenter : public KXAlertPresenter {
public:
    struct Shown {
        std::string message;
        std::string informative;
        std::vector<std::string> buttons;
        std::vector<int> codes; // what each button answers
        int style = 0;
        std::string iconPath;
        bool sheet = false;
        plat::Object* window = nullptr;
    };

    // The next modal runs answer these codes, in order.
    void scriptModalAnswers(std::vector<int> codes) { answers_.insert(answers_.end(), codes.begin(), codes.end()); }

    int runModal(KXAlert& alert) override;
    void beginSheet(KXAlert& alert, plat::Object* window, std::function<void(int)> didEnd) override;

    size_t openSheetCount() const { return sheets_.size(); }
    // Ends the oldest open sheet with the button code; NO when none is open.
    bool endSheet(int returnCode = KXAlert::FirstButtonReturn);
    // Ends it as a press of its button at `index` would (the button's tag, else its position's code).
    bool pressSheetButton(size_t index);

    const std::vector<Shown>& shown() const { return shown_; }

private:
    void record(const KXAlert& alert, bool sheet, plat::Object* window);

    std::deque<int> answers_;
    std::deque<std::pair<std::vector<int>, std::function<void(int)>>> sheets_;
    std::vector<Shown> shown_;
};
