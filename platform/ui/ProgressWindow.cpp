/*
 * Turns a task's progress calls into changes of a bar, a label and a modal session. The bar is
 * made in the constructor and holds the range and value; label, button and window come later from
 * loadWindow, so code that touches them checks for them first. session_ tells whether a session is
 * open: beginModalSession sets it, setValue turns it through runSessionOnce, endModalSession
 * clears it. Call startOperation before the setValue calls of a task, since setValue can only
 * raise the value.
 */
#include "platform/ui/ProgressWindow.h"

#include "platform/foundation/Timer.h" // the indicator keeps its pulse timer
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/Window.h"

namespace plat {

// The button's action names its method by the selector "cancel:", so the method is registered
// under that name here.
QUOR_DEFINE_CLASS(
    ProgressWindow, "plat::ProgressWindow", [](Class& c) { c.method("cancel:", &ProgressWindow::cancel); })

namespace {

constexpr double kWidth = 400, kHeight = 110;

} // namespace

ProgressWindow::ProgressWindow(std::string title, std::string cancelTitle)
    : title_(std::move(title))
    , cancelTitle_(std::move(cancelTitle))
    , idleText_(title_)
    , taskText_(title_)
{
    // The bar exists without a window too, so that the values are kept headless.
    indicator_ = make<ProgressIndicator>();
    indicator_->setIndeterminate(true);
}

ProgressWindow::~ProgressWindow()
{
    endModalSession();
    // Others may still hold the bar through progressIndicator(); stopping it ends its timer all
    // the same.
    indicator_->stopAnimation();
}

void ProgressWindow::loadWindow()
{
    if (!Application::sharedIfMade()) return;
    Ref<Window> window = Window::create(Rect(0, 0, kWidth, kHeight), WindowStyle::Titled);
    if (!window) return;
    window->setTitle(title_);
    auto content = make<View>();
    content->setFrame(Rect(0, 0, kWidth, kHeight));
    label_ = make<Label>();
    label_->setFrame(Rect(20, 74, kWidth - 40, 18));
    // Picks up a task text that was set before the label existed.
    label_->setText(taskText_);
    indicator_->setFrame(Rect(20, 52, kWidth - 40, 16));
    cancelButton_ = make<Button>();
    cancelButton_->setTitle(cancelTitle_);
    // The left edge is 400 - 20 - 96 = 284, which leaves the same right margin of 20 as the bar.
    cancelButton_->setFrame(Rect(kWidth - 20 - 96, 12, 96, 30));
    cancelButton_->setTarget(this);
    cancelButton_->setAction(Sel("cancel:"));
    content->addSubview(label_.get());
    content->addSubview(indicator_.get());
    content->addSubview(cancelButton_.get());
    window->setContentView(content.get());
    setWindow(window.get());
}

void ProgressWindow::setIdleText(std::string text)
{
    // Shown at once when no operation runs.
    bool idle = taskText_ == idleText_;
    // The idle test above has to come first; once idleText_ changes, the two texts no longer
    // match.
    idleText_ = std::move(text);
    if (idle) setTaskText(idleText_);
}

void ProgressWindow::cancel(Object*)
{
    if (cancelHandler_) cancelHandler_();
}

bool ProgressWindow::beginModalSession()
{
    Application* application = Application::sharedIfMade();
    Window* shown = window();
    if (session_ || !application || !shown) return false;
    if (indicator_->isIndeterminate()) indicator_->startAnimation();
    session_ = application->beginModalSessionForWindow(shown);
    if (!session_) return false;
    runSessionOnce();
    return true;
}

void ProgressWindow::runSessionOnce()
{
    Application* application = Application::sharedIfMade();
    if (!session_ || !application) return;
    application->runModalSession(static_cast<Application::ModalSession>(session_));
}

void ProgressWindow::endModalSession()
{
    if (!session_) return;
    if (Application* application = Application::sharedIfMade())
        application->endModalSession(static_cast<Application::ModalSession>(session_));
    // Cleared even when there is no application, so a second call, such as the destructor's,
    // returns at once.
    session_ = nullptr;
    if (isWindowLoaded() && window()) window()->orderOut();
}

void ProgressWindow::setTaskText(const std::string& text)
{
    taskText_ = text;
    if (label_) label_->setText(text);
}

void ProgressWindow::startOperation(const std::string& name, double minValue, double maxValue)
{
    setTaskText(name);
    indicator_->stopAnimation();
    indicator_->setIndeterminate(false);
    indicator_->setMinValue(minValue);
    indicator_->setMaxValue(maxValue);
    // Setting the range only clamps the old value. Going from 0 to 100 at value 50 to a range of 0
    // to 200 would leave 50, so the start is set explicitly.
    indicator_->setDoubleValue(minValue);
}

void ProgressWindow::setValue(double value)
{
    // Written as a negation so that NaN is turned away too. Equal or lower reports return before
    // the costly redraw and session turn.
    if (!(value > indicator_->doubleValue())) return;
    indicator_->setDoubleValue(value);
    if (!session_) return;
    if (isWindowLoaded() && window()) window()->displayIfNeeded();
    runSessionOnce();
}

double ProgressWindow::value() const { return indicator_->doubleValue(); }

// The bar keeps its range and value, so value() still gives the last operation's result until the
// next startOperation.
void ProgressWindow::finishCurrentOperation()
{
    setTaskText(idleText_);
    indicator_->setIndeterminate(true);
    indicator_->startAnimation();
}

} // namespace plat
