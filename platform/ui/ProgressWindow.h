// A small window that shows the progress of a long task run on the main thread: a line of text
// naming the task, a progress bar and a Cancel button. The task keeps the main thread; the window
// stays alive because each progress report turns the main loop once (a modal session), which
// draws the window and delivers the events that arrived meanwhile, a click on Cancel among them.
//
//   auto progress = plat::make<plat::ProgressWindow>("Converting", "Cancel");
//   progress->setCancelHandler([&] { stop = true; });
//   progress->beginModalSession();
//   progress->startOperation("Items", 0, 1);
//   for (...) progress->setValue(done / total);   // a click on Cancel is handled in here
//   progress->endModalSession();
//
// Between operations the bar is indeterminate and pulses on its timer (every 50 ms, in the modal
// mode too). Without a display there is no window: the reports only keep the values. Main thread.
#pragma once

#include "platform/ui/WindowController.h"

#include <functional>
#include <string>

namespace plat {

class Button;
class Label;
class ProgressIndicator;

class ProgressWindow : public WindowController {
    QUOR_OBJECT(ProgressWindow, WindowController)
public:
    // `title` is the window's title and, unless setIdleText says otherwise, the text shown between
    // operations; `cancelTitle` the button's (the caller's localized texts).
    ProgressWindow(std::string title, std::string cancelTitle);

    // The text shown between operations (the title unless set).
    void setIdleText(std::string text);

    // Runs when Cancel is clicked (or cancel is sent).
    void setCancelHandler(std::function<void()> handler) { cancelHandler_ = std::move(handler); }
    void cancel(Object* sender);

    // Orders the window front and begins its modal session, turned once at once; false without a
    // window.
    bool beginModalSession();
    // One turn of the session: the due timers, the queued work and events; nothing outside one.
    void runSessionOnce();
    // Ends the session and takes the window off the screen.
    void endModalSession();
    bool isInModalSession() const { return session_ != nullptr; }

    // The text becomes `name`; the bar stops pulsing and shows `minValue` of that range.
    void startOperation(const std::string& name, double minValue, double maxValue);
    // Taken only when greater than the value shown; then the window is drawn and the session
    // turned once.
    void setValue(double value);
    double value() const;
    // The text goes back to the idle text; the bar becomes indeterminate and pulses.
    void finishCurrentOperation();

    const std::string& taskText() const { return taskText_; }
    ProgressIndicator* progressIndicator() const { return indicator_.get(); }
    Button* cancelButton() const { return cancelButton_.get(); }

protected:
    ~ProgressWindow() override;
    void loadWindow() override;

private:
    void setTaskText(const std::string& text);

    std::string title_, cancelTitle_, idleText_, taskText_;
    std::function<void()> cancelHandler_;
    Ref<ProgressIndicator> indicator_;
    Ref<Label> label_;
    Ref<Button> cancelButton_;
    void* session_ = nullptr; // Application::ModalSession
};

} // namespace plat
