// The alert panel: its window and views, made in code, the placing of its buttons, its modal and
// sheet runs, its icons, and the presenter that runs it (or, without a display, logs the alert and
// answers its first button).
//
// The panel as made (content coordinates, y up):
//
//   420 x 132, titled, not closable, never the main window
//   icon         64 x 64 at (24, 53), fixed to the top edge
//   alert view   x 100, 300 wide, from y 53 up to 15 below the top edge
//   buttons      32 high at y 12: the first (Return) at the right, the second 82 wide to its left,
//                the third at x 100; the help button 25 x 25 at (20, 15), hidden
#include "deckcore/app/KXAlertView.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr double PanelWidth = 420;
constexpr double PanelHeight = 132;
constexpr double IconSide = 64;
constexpr double IconX = 24;
constexpr double TopMargin = 15;
constexpr double AlertViewX = 100;
constexpr double AlertViewWidth = 300;
constexpr double AlertViewY = 53;
constexpr double ButtonY = 12;
constexpr double ButtonHeight = 32;
constexpr double NibButtonWidth = 82;
constexpr double ThirdButtonX = 100;
constexpr double HelpSide = 25;

// The panel's window: a titled panel that never becomes the main window (so it shows no menu
// bar) and has no close button.
class KXAlertPanelWindow : public plat::Window {
    QUOR_OBJECT(KXAlertPanelWindow, plat::Window)
public:
    bool canBecomeMainWindow() const override { return false; }
    bool isExcludedFromWindowsMenu() const override { return true; }
};

// The icon: drawn centred, scaled down (never up) to fit.
class KXAlertIconView : public plat::View {
    QUOR_OBJECT(KXAlertIconView, plat::View)
public:
    plat::PlatformImage* image() const { return image_.get(); }
    void setImage(plat::PlatformImage* image)
    {
        image_ = image;
        setNeedsDisplay(true);
    }
    void drawRect(plat::Rect) override
    {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        if (!context || !image_) return;
        const plat::Rect b = bounds();
        const plat::Size size = image_->size();
        // Written as negations so that a NaN size is turned away as well as zero, before it is
        // divided by.
        if (!(size.width > 0) || !(size.height > 0)) return;
        // The smallest ratio fits both sides and keeps the proportions: a 128 x 64 image in the 64
        // x 64 view gets 0.5 and is drawn 64 x 32 with 16 points free above and below, while a 32
        // x 32 one keeps its size.
        const double scale = std::min({ 1.0, b.size.width / size.width, b.size.height / size.height });
        const plat::Size drawn { size.width * scale, size.height * scale };
        image_->drawInRect(*context,
            { b.origin.x + (b.size.width - drawn.width) / 2, b.origin.y + (b.size.height - drawn.height) / 2,
                drawn.width, drawn.height });
    }

private:
    plat::Ref<plat::PlatformImage> image_;
};

// The note at the end of the line tells the two cases apart in the log: an alert answered without
// a panel, and one about to be shown.
void report(const KXAlert& alert, bool answeredAtOnce)
{
    std::string buttons;
    for (const std::string& title : alert.buttonTitles()) buttons += (buttons.empty() ? "" : ", ") + title;
    plat::log("Alert: " + alert.messageText()
        + (alert.informativeText().empty() ? std::string() : " (" + alert.informativeText() + ")") + " [" + buttons
        + "]" + (answeredAtOnce ? " answered with the first button" : ""));
}

} // namespace

QUOR_DEFINE_CLASS(KXAlertPanelWindow, "KXAlertPanelWindow")
QUOR_DEFINE_CLASS(KXAlertIconView, "KXAlertIconView")
QUOR_DEFINE_CLASS(KXAlert, "KXAlert", [](plat::Class& c) {
    // These names must match the selectors loadPanel gives its buttons, since a press finds its
    // method by name.
    c.method("firstButtonPressed:", &KXAlert::firstButtonPressed);
    c.method("secondButtonPressed:", &KXAlert::secondButtonPressed);
    c.method("thirdButtonPressed:", &KXAlert::thirdButtonPressed);
    c.method("help:", &KXAlert::help);
})

struct KXAlert::Panel {
    plat::Ref<KXAlertPanelWindow> window;
    plat::Ref<KXAlertView> alertView;
    plat::Ref<KXAlertIconView> imageView;
    plat::Ref<plat::Button> first, second, third, help;
    // The window the panel is a sheet on.
    plat::WeakRef<plat::Window> sheetParent;

    // The index follows the order of buttons_. Past the third it answers null, which setupButton
    // takes as nothing to do.
    plat::Button* button(size_t index) const
    {
        switch (index) {
        case 0:
            return first.get();
        case 1:
            return second.get();
        case 2:
            return third.get();
        default:
            return nullptr;
        }
    }
};

// Both are defined below Panel because a std::unique_ptr can destroy only a complete type.
KXAlert::KXAlert() = default;
KXAlert::~KXAlert() = default;

// MARK: - The presenter alerts use unless a test installs one

class KXAlertPanelPresenter final : public KXAlertPresenter {
public:
    int runModal(KXAlert& alert) override
    {
        // Without a running toolkit nobody could press a button, so waiting for an answer would
        // never end.
        if (!plat::toolkitIsRunning()) {
            report(alert, true);
            return alert.returnCodeForButtonAtIndex(0);
        }
        return alert.runPanelModal();
    }
    void beginSheet(KXAlert& alert, plat::Object* window, std::function<void(int)> didEnd) override
    {
        if (!plat::toolkitIsRunning()) {
            report(alert, true);
            didEnd(alert.returnCodeForButtonAtIndex(0));
            return;
        }
        // A null parent is allowed: beginPanelSheet then runs the alert as a panel of its own and
        // still calls didEnd.
        alert.beginPanelSheet(plat::objectCast<plat::Window>(window), std::move(didEnd));
    }
};

namespace {

KXAlertPanelPresenter& panelPresenter()
{
    static KXAlertPanelPresenter* presenter = new KXAlertPanelPresenter();
    return *presenter;
}

std::atomic<KXAlertPresenter*> installed { nullptr };

} // namespace

KXAlertPresenter* KXAlert::presenter()
{
    KXAlertPresenter* p = installed.load(std::memory_order_acquire);
    return p ? p : &panelPresenter();
}

KXAlertPresenter* KXAlert::setPresenter(KXAlertPresenter* presenter)
{
    // Answers the default presenter rather than null when none was installed, so a caller can hand
    // the result back later and have the same presenter in use again.
    KXAlertPresenter* previous = installed.exchange(presenter, std::memory_order_acq_rel);
    return previous ? previous : &panelPresenter();
}

// MARK: - Making the panel

bool KXAlert::loadPanel()
{
    // The panel is made once, on first need. Until then the setters only store their values, and
    // the end of this function applies them; on failure panel_ stays null and a later call tries
    // again.
    if (panel_) return true;
    if (!plat::toolkitIsRunning()) return false;
    auto window = plat::make<KXAlertPanelWindow>();
    if (!window->initWithContentRect({ 0, 0, PanelWidth, PanelHeight }, plat::WindowStyle::Titled)) return false;
    auto panel = std::make_unique<Panel>();
    panel->window = window;
    plat::View* content = window->contentView();

    panel->imageView = plat::make<KXAlertIconView>();
    // With y going up, the origin is 132 - 15 - 64 = 53, level with the bottom of the alert view.
    panel->imageView->setFrame({ IconX, PanelHeight - TopMargin - IconSide, IconSide, IconSide });
    content->addSubview(panel->imageView.get());

    panel->alertView
        = KXAlertView::create({ AlertViewX, AlertViewY, AlertViewWidth, PanelHeight - TopMargin - AlertViewY });
    // Set before any text goes in, because each text makes the view resize the window, and without
    // this floor a short message would shrink the panel.
    panel->alertView->setMinimumWindowHeight(PanelHeight);
    content->addSubview(panel->alertView.get());

    const char* actions[] = { "firstButtonPressed:", "secondButtonPressed:", "thirdButtonPressed:" };
    // The x positions are 322, 244 and 100, the same that layout() works out for a 420 wide panel
    // with buttons 82 wide.
    const double xs[] = { PanelWidth - 16 - NibButtonWidth, PanelWidth - 12 - 2 * NibButtonWidth, ThirdButtonX };
    plat::Ref<plat::Button>* slots[] = { &panel->first, &panel->second, &panel->third };
    for (size_t i = 0; i < 3; ++i) {
        plat::Ref<plat::Button> button = plat::make<plat::Button>(plat::Button::Type::Push);
        button->setFrame({ xs[i], ButtonY, NibButtonWidth, ButtonHeight });
        button->setTarget(this);
        button->setAction(plat::Sel(actions[i]));
        // Hidden until setupButton gives it a title, so an alert with one button shows only that
        // one.
        button->setHidden(true);
        content->addSubview(button.get());
        *slots[i] = button;
    }
    panel->first->setKeyEquivalent("\r");
    window->setDefaultButton(panel->first.get());
    panel->help = plat::make<plat::Button>(plat::Button::Type::Push);
    panel->help->setTitle("?");
    panel->help->setFrame({ 20, 15, HelpSide, HelpSide });
    panel->help->setTarget(this);
    panel->help->setAction(plat::Sel("help:"));
    panel->help->setHidden(!showsHelp_);
    content->addSubview(panel->help.get());

    // Stored before the kept values are applied, because setupButton and layout reach the views
    // through panel_ and do nothing while it is null.
    panel_ = std::move(panel);
    // Read while the second button still has its made width of 82, which becomes the least width
    // for all three; setupButton changes the frames afterwards.
    minButtonWidth_ = panel_->second->frame().size.width;

    // The icon stays below the top edge as the panel grows or shrinks.
    panel_->alertView->setWindowResizeHandler([imageView = plat::WeakRef<KXAlertIconView>(panel_->imageView.get()),
                                                  window = plat::WeakRef<plat::Window>(window.get())] {
        // The references are weak because the alert view keeps this handler: owning ones to the
        // window that holds the view would form a cycle and neither would be freed.
        plat::Ref<KXAlertIconView> icon = imageView.lock();
        plat::Ref<plat::Window> w = window.lock();
        if (!icon || !w) return;
        // Measured anew on each call, after the window has changed: a content height of 200 puts
        // the icon at 200 - 15 - 64 = 121.
        const double height = w->contentRectForFrame(w->frame()).size.height;
        icon->setFrameOrigin({ IconX, height - TopMargin - IconSide });
    });

    // What was set before the panel existed.
    if (iconSet_)
        panel_->imageView->setImage(icon_.get());
    else if (!iconPath_.empty())
        panel_->imageView->setImage(plat::PlatformImage::createWithContentsOfFile(iconPath_).get());
    else
        panel_->imageView->setImage(iconForAlertStyle(style_).get());
    // The texts come before the buttons; a button that widens the panel later makes the view wrap
    // them again.
    KXAlertView* view = panel_->alertView.get();
    view->setMessageText(message_);
    view->setInformativeText(informative_);
    if (!bottomInformative_.empty()) view->setBottomInformativeText(bottomInformative_);
    if (customView_) view->setCustomView(customView_.get());
    if (!doNotShowAgainKey_.empty()) view->setDoNotShowAgainPreferenceKey(doNotShowAgainKey_);
    for (size_t i = 0; i < buttons_.size(); ++i) setupButton(i);
    return true;
}

// Asking for the window makes the panel, unlike alertView(), which answers null until something
// else has made it.
plat::Window* KXAlert::window() { return loadPanel() ? panel_->window.get() : nullptr; }

KXAlertView* KXAlert::alertView() const { return panel_ ? panel_->alertView.get() : nullptr; }

std::vector<plat::Button*> KXAlert::buttons()
{
    if (!loadPanel()) return {};
    // Hidden buttons are included, so the places are fixed: index 3 is the help button however
    // many titles were added.
    return { panel_->first.get(), panel_->second.get(), panel_->third.get(), panel_->help.get() };
}

void KXAlert::setupButton(size_t index)
{
    plat::Button* button = panel_ ? panel_->button(index) : nullptr;
    // Without a panel there is nothing to set up yet; loadPanel calls this for each stored title
    // once the views exist.
    if (!button || index >= buttons_.size()) return;
    button->setTitle(buttons_[index]);
    button->setTag(returnCodeForButtonAtIndex(index));
    button->sizeToFit();
    const double fitted = button->frame().size.width;
    // Fitting may change the height too, so it is put back to 32. The width gets 12 points to
    // spare but never falls below the minimum: a fitted 60 gives 82, a fitted 100 gives 112.
    button->setFrameSize({ std::max(minButtonWidth_, fitted + 12), ButtonHeight });
    button->setHidden(false);
    layout();
}

void KXAlert::layout()
{
    // Widens the panel when the buttons need it, then sets the first and second from the right
    // edge. The third stays at its fixed x, and nothing here makes the panel narrower again.
    if (!panel_) return;
    plat::Window* window = panel_->window.get();
    plat::Rect content = window->contentRectForFrame(window->frame());
    const double w1 = panel_->first->frame().size.width;
    const double w2 = panel_->second->frame().size.width;
    const double w3 = panel_->third->frame().size.width;
    // The room is what the icon's column and the margins leave; the second and third buttons
    // may reach into the margins by the amounts below.
    const double room = content.size.width - 128;
    // Three buttons 120 wide need 348 where a 420 wide panel has room for 292, so it grows by 56
    // to 476. The first then stands at 340, the second at 224, and the third ends at 220, 4 points
    // short of it.
    const double need = buttons_.size() >= 3 ? w1 + w2 + w3 - 12 : w1 + w2 - 20;
    if (need > room) {
        content.size.width += need - room;
        window->setContentSize(content.size);
        KXAlertView* view = panel_->alertView.get();
        // The view keeps its 20 points of space at the right, 420 - 100 - 300, so a 476 wide panel
        // gives it 356.
        view->setFrameSize({ content.size.width - AlertViewX - (PanelWidth - AlertViewX - AlertViewWidth),
            view->frame().size.height });
        // At the new width the texts wrap differently, so their heights and the window's have to
        // be worked out again.
        view->layoutAll();
        window->display();
    }
    // The button frames carry the bezel's margin, so frames 4 points into each other leave a
    // gap between the bezels.
    const double firstX = content.size.width - 16 - w1;
    const double y = panel_->first->frame().origin.y;
    panel_->first->setFrameOrigin({ firstX, y });
    panel_->second->setFrameOrigin({ firstX + 4 - w2, y });
}

// MARK: - Texts and extras

void KXAlert::setMessageText(std::string text)
{
    // The text is kept as well as passed on, so that a panel made later starts from it; the
    // setters below do the same.
    message_ = std::move(text);
    if (panel_) panel_->alertView->setMessageText(message_);
}

void KXAlert::setInformativeText(std::string text)
{
    informative_ = std::move(text);
    if (panel_) panel_->alertView->setInformativeText(informative_);
}

void KXAlert::setBottomInformativeText(std::string text)
{
    bottomInformative_ = std::move(text);
    if (panel_) panel_->alertView->setBottomInformativeText(bottomInformative_);
}

void KXAlert::setCustomView(plat::View* view)
{
    customView_ = view;
    if (panel_) panel_->alertView->setCustomView(view);
}

plat::View* KXAlert::customView() const { return customView_.get(); }

void KXAlert::setDoNotShowAgainPreferenceKey(const std::string& key)
{
    doNotShowAgainKey_ = key;
    if (panel_) panel_->alertView->setDoNotShowAgainPreferenceKey(key);
}

std::string KXAlert::doNotShowAgainPreferenceKey() const { return doNotShowAgainKey_; }

void KXAlert::setAlertStyle(int style)
{
    // Setting the same style again changes nothing, so an icon given through setIcon survives it;
    // a different style takes the icon's place.
    if (style == style_) return;
    style_ = style;
    iconSet_ = false;
    if (panel_) panel_->imageView->setImage(iconForAlertStyle(style).get());
}

void KXAlert::setIconPath(std::string path)
{
    iconPath_ = std::move(path);
    iconSet_ = false;
    if (panel_ && !iconPath_.empty())
        panel_->imageView->setImage(plat::PlatformImage::createWithContentsOfFile(iconPath_).get());
}

void KXAlert::setIcon(plat::PlatformImage* icon)
{
    icon_ = icon;
    // A flag rather than a test for null, so that setting a null icon means no icon at all and
    // loadPanel does not fall back to the style's.
    iconSet_ = true;
    if (panel_) panel_->imageView->setImage(icon);
}

plat::PlatformImage* KXAlert::icon() const
{
    // With a panel this is the image on show, wherever it came from. Before that only one given
    // through setIcon is known, since loadPanel is what loads a path's or a style's image.
    if (panel_) return panel_->imageView->image();
    return iconSet_ ? icon_.get() : nullptr;
}

void KXAlert::setShowsHelp(bool flag)
{
    showsHelp_ = flag;
    if (panel_) panel_->help->setHidden(!flag);
}

bool KXAlert::showsHelp() const { return panel_ ? !panel_->help->isHidden() : false; }

// MARK: - Running and closing

int KXAlert::runPanelModal()
{
    // The last outside reference may go while the modal loop runs, and members are still used
    // after it.
    plat::Ref<KXAlert> keep(this);
    report(*this, false);
    if (!loadPanel()) return returnCodeForButtonAtIndex(0);
    plat::Window* window = panel_->window.get();
    // Centred across the main screen, a little above the middle, as alerts stand.
    if (plat::Ref<plat::Screen> screen = plat::Screen::mainScreen()) {
        const plat::Rect visible = screen->visibleFrame();
        const plat::Rect frame = window->frame();
        // A third of the free height goes above and two thirds below: a 160 high window in a
        // visible area 1000 high from y 0 gets y 560, with 280 free above it. Rounding keeps it on
        // whole points.
        window->setFrameOrigin({ std::round(visible.origin.x + (visible.size.width - frame.size.width) / 2),
            std::round(visible.origin.y + (visible.size.height - frame.size.height) * 2 / 3) });
    }
    // Set before the loop starts, as closeWithCode reads it to know that a press must stop the
    // loop. That clears it too, so a second press does not stop the loop twice.
    modal_ = true;
    const int code = plat::Application::shared()->runModalForWindow(window);
    modal_ = false;
    // The window closes here, after the loop has ended, and not in closeWithCode, which only stops
    // the loop in a modal run.
    closeWindow();
    return code;
}

void KXAlert::beginPanelSheet(plat::Window* parent, std::function<void(int)> didEnd)
{
    plat::Ref<KXAlert> keep(this);
    // Without a window to hang from, or on one that already shows a sheet (which would hide this
    // one for good), the alert runs as a panel of its own.
    if (!parent || parent->attachedSheet() || !loadPanel()) {
        // This path blocks until the alert is answered, so didEnd runs before this function
        // returns. When no panel can be made, runPanelModal answers the first button's code.
        const int code = runPanelModal();
        if (didEnd) didEnd(code);
        return;
    }
    report(*this, false);
    sheet_ = true;
    // The alert holds itself because beginSheet does not wait for the answer and the caller may
    // let go. closeWithCode clears this, and without that the alert would never be freed.
    sheetKeepAlive_ = this;
    sheetDidEnd_ = std::move(didEnd);
    panel_->sheetParent = parent;
    // The sheet's own completion is left empty, since closeWithCode calls the stored didEnd; doing
    // both would answer twice.
    parent->beginSheet(panel_->window.get(), [](long) {});
}

void KXAlert::closeWithCode(int code)
{
    // While canClose_ is false a press has no effect and the panel stays up.
    if (!panel_ || !canClose_) return;
    // Clearing sheetKeepAlive_ below may drop the last other reference while this function is
    // still running.
    plat::Ref<KXAlert> keep(this);
    if (modal_) {
        modal_ = false;
        plat::Application::shared()->stopModalWithCode(code);
        return;
    }
    // Neither modal nor a sheet means the alert was already answered, so a late press does not
    // call didEnd again.
    if (!sheet_) return;
    sheet_ = false;
    if (plat::Ref<plat::Window> parent = panel_->sheetParent.lock()) parent->endSheet(panel_->window.get(), code);
    panel_->sheetParent = nullptr;
    closeWindow();
    // Taken out of the member, and all sheet state cleared, before the call, so that didEnd can
    // show this alert again without its new state being wiped. The explicit null is needed because
    // a moved-from std::function may still hold something.
    std::function<void(int)> didEnd = std::move(sheetDidEnd_);
    sheetDidEnd_ = nullptr;
    sheetKeepAlive_ = nullptr;
    if (didEnd) didEnd(code);
}

void KXAlert::closeWindow()
{
    if (!panel_) return;
    // The panel's views stay with the alert: a button's action may be what closed it.
    panel_->window->close();
}

// The sender is ignored: the code depends on the button's position alone, so these may be called
// with null.
void KXAlert::firstButtonPressed(plat::Object*) { closeWithCode(returnCodeForButtonAtIndex(0)); }

void KXAlert::secondButtonPressed(plat::Object*) { closeWithCode(returnCodeForButtonAtIndex(1)); }

void KXAlert::thirdButtonPressed(plat::Object*) { closeWithCode(returnCodeForButtonAtIndex(2)); }

void KXAlert::help(plat::Object*)
{
    // Asking for help does not close the panel, and without a delegate the press does nothing.
    if (delegate_) delegate_->quorAlertShowHelp(this);
}

// MARK: - Icons

plat::Ref<plat::PlatformImage> KXAlert::iconForKey(const std::string& key)
{
    // The list maps a key to a resource name, which is looked up in the bundle DeckcoreID answers
    // and then in the main one. A missing list, name or file gives null, and so an empty icon
    // view.
    const plat::Value list = DeckcoreID::extraDictionaryNamed("KXAlertIcons.plist");
    if (!list.isDictionary()) return nullptr;
    const plat::Value* name = list.asDictionary().find(key);
    if (!name || !name->isString() || name->asString().empty()) return nullptr;
    std::string path;
    if (plat::Bundle* own = DeckcoreID::bundle()) path = own->pathForResource(name->asString(), {});
    if (path.empty())
        if (plat::Bundle* main = plat::Bundle::mainBundle()) path = main->pathForResource(name->asString(), {});
    if (path.empty()) return nullptr;
    return plat::PlatformImage::createWithContentsOfFile(path);
}

plat::PlatformImage* KXAlert::warningIcon()
{
    // Loaded once and owned by the static, so the plain pointer stays good. A failed load is
    // remembered too and not tried again.
    static plat::Ref<plat::PlatformImage> icon = iconForKey("KXWarningAlertStyle");
    return icon.get();
}

plat::PlatformImage* KXAlert::informationalIcon()
{
    static plat::Ref<plat::PlatformImage> icon = iconForKey("KXInformationalAlertStyle");
    return icon.get();
}

plat::PlatformImage* KXAlert::criticalIcon()
{
    static plat::Ref<plat::PlatformImage> icon = iconForKey("KXCriticalAlertStyle");
    return icon.get();
}

plat::Ref<plat::PlatformImage> KXAlert::mascotIcon()
{
    static plat::Ref<plat::PlatformImage> current;
    plat::Ref<plat::PlatformImage> made;
    // Unlike the three icons above, this is looked up on each call, so a changed preference shows
    // in the next alert. Data that is missing or makes no image falls back to the bundled icon.
    const plat::Data data = plat::UserDefaults::standardUserDefaults()->dataForKey("KXAlertMascotImage");
    if (!data.empty()) made = plat::PlatformImage::createWithData(data);
    if (!made) made = iconForKey("KXMascotAlertStyle");
    current = made;
    return made;
}

plat::Ref<plat::PlatformImage> KXAlert::applicationIcon()
{
    return plat::PlatformImage::imageNamed("NSApplicationIcon");
}

plat::Ref<plat::PlatformImage> KXAlert::iconForAlertStyle(int style)
{
    switch (style) {
    case WarningStyle:
        return warningIcon();
    case InformationalStyle:
        return informationalIcon();
    case CriticalStyle:
        return criticalIcon();
    case MascotStyle:
        return mascotIcon();
    case ApplicationIconStyle:
        return applicationIcon();
    // A number without a case, such as 4, gives null, and the icon view then draws nothing.
    default:
        return nullptr;
    }
}
