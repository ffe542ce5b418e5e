/*
 * Builds a three-pane panel in code and fills it from the main bundle. loadWindow makes the views
 * without bundle text; windowDidLoad then asks the virtual source methods and writes what they
 * give, a missing value leaving its part as built. The pane buttons are laid out after the texts
 * are in, because a button's visibility depends on its pane's text length. From then on clicks
 * drive the code: a pane button's tag selects the pane to show, and the link button's title is
 * checked as a host name before it is opened.
 */
#include "deckcore/app/KXAboutBoxController.h"

#include "deckcore/app/KXAboutBoxLayout.h"
#include "deckcore/app/KXApplicationController.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/Format.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/RTF.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/Window.h"

#include <cctype>
#include <fstream>
#include <iterator>

// Buttons reach these methods by selector name, so the strings must stay the same as those passed
// to setAction in loadWindow.
QUOR_DEFINE_CLASS(KXAboutBoxController, "KXAboutBoxController", [](plat::Class& c) {
    c.method("linkButtonPressed:", &KXAboutBoxController::linkButtonPressed);
    c.method("paneButtonPressed:", &KXAboutBoxController::paneButtonPressed);
})

namespace {

using namespace aboutbox;
// Resource files are small texts; anything larger is not read.
constexpr std::streamoff MaxResourceBytes = 4 << 20;

// No bundle, a missing key and a value that is not a string all give nullopt. An empty string in
// Info.plist comes back as an empty string, so callers that mind must test for it themselves.
std::optional<std::string> infoString(const std::string& key)
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    if (!bundle) return std::nullopt;
    const plat::Value value = bundle->objectForInfoDictionaryKey(key);
    if (!value.isString()) return std::nullopt;
    return value.asString();
}

std::optional<plat::Data> resourceData(const std::string& name, const std::string& type)
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    const std::string path = bundle ? bundle->pathForResource(name, type) : std::string();
    if (path.empty()) return std::nullopt;
    // Opening at the end lets tellg report the size, so the limit is applied before any buffer is
    // allocated.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    // tellg answers -1 on failure, which the cast below would turn into a huge size. The limit is
    // 4 << 20 = 4194304 bytes, and a file of exactly that size is still read.
    if (size < 0 || size > MaxResourceBytes) return std::nullopt;
    file.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read and gives empty data, not nullopt. A read that falls short
    // gives nothing rather than half a text.
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return plat::Data(std::move(bytes));
}

// The whole text of the view becomes the RTF's; data that does not read leaves the view as it is.
void replaceWithRTF(plat::TextView* view, const std::optional<plat::Data>& rtf)
{
    if (!view || !rtf) return;
    plat::Ref<plat::AttributedString> text = plat::attributedStringFromRTF(*rtf);
    if (!text) return;
    view->textStorage()->setAttributedString(*text);
}

void setNameText(plat::TextView* view, const plat::AttributedString& name)
{
    if (view) view->textStorage()->setAttributedString(name);
}

// Tests one dot-separated part of a host name: 1 to 63 letters, digits or hyphens, with no hyphen
// at either end. "my-site" passes; "-site" and the empty label fail.
bool isHostLabel(std::string_view label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    // The cast matters where char is signed: a byte above 127 would otherwise reach isalnum as a
    // negative number, which is undefined.
    for (char c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

plat::Ref<plat::TextView> makeTextView(plat::Rect frame)
{
    auto view = plat::TextView::create(frame);
    view->setEditable(false);
    view->setDrawsBackground(false);
    return view;
}

// The about window is a panel beside the player's window, not a document window: it never
// becomes main, so it shows no menu bar of its own and the main window stays the one the menus'
// commands act on. Escape closes it, as does the close command (Command-W) that the menus send
// to the key window. When it leaves while it has the keyboard, the main window gets it back:
// where no window manager runs, nobody else would hand it over.
class KXAboutBoxWindow : public plat::Window {
    QUOR_OBJECT(KXAboutBoxWindow, plat::Window)
public:
    KXAboutBoxWindow() = default;

    bool canBecomeMainWindow() const override { return false; }

    // Goes through performClose, so Escape takes the same way out as the close command.
    void cancelOperation(plat::Object*) { performClose(this); }

    void keyDown(plat::Event* event) override
    {
        // A key that maps to cancelOperation: is used up here and does not reach the base class.
        if (standardCommandForKeyEvent(event) == plat::Sel("cancelOperation:")) {
            cancelOperation(this);
            return;
        }
        super::keyDown(event);
    }

    // The keyboard goes over before the window leaves the screen, so that the display server
    // hears both together: no key typed in between falls to nobody.
    void orderWindow(plat::WindowOrderingMode place, long otherNumber) override
    {
        // Changing the key window and ordering out can both run other code; this reference keeps
        // the object alive until the base call has returned.
        plat::Ref<KXAboutBoxWindow> keep(this);
        // Asked before the base call, while the window still is visible and key. If another window
        // has the keyboard, closing this one must not move it.
        if (place == plat::WindowOrderingMode::Out && isVisible() && isKeyWindow()) {
            plat::Window* main = plat::Window::mainWindow();
            if (main && main != this && main->isVisible()) main->makeKeyWindow();
        }
        super::orderWindow(place, otherNumber);
    }

protected:
    ~KXAboutBoxWindow() override = default;
};

QUOR_DEFINE_CLASS(KXAboutBoxWindow, "KXAboutBoxWindow", [](plat::Class& c) {
    c.method("performClose:", &KXAboutBoxWindow::performClose);
    c.method("cancelOperation:", &KXAboutBoxWindow::cancelOperation);
})

} // namespace

// The Ref itself lives on the heap and is not deleted, so its destructor does not run at process
// exit, when other statics may already be gone.
KXAboutBoxController* KXAboutBoxController::sharedInstance()
{
    // Kept for the process.
    static plat::Ref<KXAboutBoxController>* shared
        = new plat::Ref<KXAboutBoxController>(plat::make<KXAboutBoxController>());
    return shared->get();
}

// Without a usable name this returns an empty string, not nullopt, so windowDidLoad still sets the
// title, to nothing.
std::optional<std::string> KXAboutBoxController::windowTitle() const
{
    std::optional<std::string> name = appName();
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    if (!name || name->empty() || !bundle) return std::string();
    return plat::format(bundle->localizedStringForKey("About %@", "About %@", "Localizable"), { plat::Value(*name) });
}

std::optional<std::string> KXAboutBoxController::appName() const { return infoString("CFBundleName"); }

// Name "Deck" with release "Pro" is first joined to "Deck Pro" and then becomes "Deck® Pro";
// "Deck" alone has no blank and becomes "Deck® ".
plat::Ref<plat::AttributedString> KXAboutBoxController::applicationNameRegistered() const
{
    std::optional<std::string> name = appName();
    if (!name) return nullptr;
    std::optional<std::string> release = infoString("KXReleaseSpecificVersionName");
    if (release && !release->empty()) *name += " " + *release;
    plat::FontManager& fonts = plat::FontManager::shared();
    auto text = plat::MutableAttributedString::createWithUTF8(
        *name, plat::Dictionary { { plat::FontAttributeName, plat::Value(fonts.boldSystemFontOfSize(14)) } });
    // The sign brings its own trailing blank, which keeps the words apart once it has replaced the
    // blank between them.
    auto sign = plat::AttributedString::createWithUTF8(plat::format("%@ ", { std::string("\u00AE") }),
        plat::Dictionary { { plat::FontAttributeName, plat::Value(fonts.boldSystemFontOfSize(11)) },
            { plat::BaselineOffsetAttributeName, plat::Value(5.0) } });
    // The first blank (U+0020 only), counted in the text's own units.
    const size_t blank = text->characters().find(u' ');
    // The position comes from the UTF-16 text, not from the UTF-8 name, whose offsets can differ:
    // in "Dé Pro" the blank is at byte 3 but at unit 2.
    if (blank != std::u16string::npos)
        text->replaceCharactersInRange(plat::Range { blank, 1 }, *sign);
    else
        text->appendAttributedString(*sign);
    auto centred = plat::MutableParagraphStyle::createWithStyle(*plat::ParagraphStyle::defaultParagraphStyle());
    centred->setAlignment(plat::TextAlignmentCenter);
    // Applied after the sign is in, so that the range covers the final length and the whole line
    // is one centred paragraph.
    text->addAttribute(plat::ParagraphStyleAttributeName, plat::Value(centred), plat::Range { 0, text->length() });
    return text;
}

// A missing short version becomes an empty argument, so the format still receives two values; only
// a missing bundle gives nullopt.
std::optional<std::string> KXAboutBoxController::versionString() const
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    if (!bundle) return std::nullopt;
    const std::string format = bundle->localizedStringForKey("Version%@%@", {}, "Localizable");
    return plat::format(format,
        { plat::Value(infoString("CFBundleShortVersionString").value_or(std::string())),
            plat::Value(KXApplicationController::buildVersionString()) });
}

std::optional<std::string> KXAboutBoxController::copyright() const { return infoString("NSHumanReadableCopyright"); }

std::optional<plat::Data> KXAboutBoxController::authorsRTF() const { return resourceData("Authors", "rtf"); }

std::optional<plat::Data> KXAboutBoxController::creditsRTF() const { return resourceData("Credits", "rtf"); }

void KXAboutBoxController::loadWindow()
{
    auto window = plat::make<KXAboutBoxWindow>();
    // Failing here returns before setWindow and leaves the part pointers null, so code that can
    // run without a window has to test them.
    if (!window->initWithContentRect(
            plat::Rect(0, 0, kWindowWidth, kWindowHeight), plat::WindowStyle::Titled | plat::WindowStyle::Closable))
        return;
    plat::View* content = window->contentView();
    // Pane buttons across the top (laid out once the panes are filled); content y points up.
    const char* paneTitles[3] = { "About", "Authors", "Credits" };
    for (int i = 0; i < 3; ++i) {
        paneButtons_[i] = plat::make<plat::Button>();
        paneButtons_[i]->setTitle(paneTitles[i]);
        // The tag is the pane index that paneButtonPressed hands to showPane, so it must follow
        // the order of panes_, not the button's place on screen.
        paneButtons_[i]->setTag(i);
        paneButtons_[i]->setFrame(
            plat::Rect(kButtonLeft + i * kButtonStep, kButtonBottom, kButtonWidth, kButtonHeight));
        paneButtons_[i]->setTarget(this);
        paneButtons_[i]->setAction(plat::Sel("paneButtonPressed:"));
        content->addSubview(paneButtons_[i].get());
    }
    for (int i = 0; i < 3; ++i) {
        panes_[i] = plat::make<plat::View>();
        panes_[i]->setFrame(plat::Rect(0, 0, kWindowWidth, kPaneHeight));
        // Each pane has its own name and version fields, so switching panes only hides and shows
        // whole panes and moves no view.
        names_[i] = makeTextView(plat::Rect(20, kPaneHeight - 40, kWindowWidth - 40, 30));
        versions_[i] = plat::make<plat::Label>();
        versions_[i]->setFrame(plat::Rect(20, kPaneHeight - 62, kWindowWidth - 40, 18));
        versions_[i]->setAlignment(plat::Label::Alignment::Center);
        panes_[i]->addSubview(names_[i].get());
        panes_[i]->addSubview(versions_[i].get());
        // Pane 0 starts visible, in step with the initial 0 of shownPane_.
        panes_[i]->setHidden(i != 0);
        content->addSubview(panes_[i].get());
    }
    copyright_ = plat::make<plat::Label>();
    copyright_->setFrame(plat::Rect(20, 70, kWindowWidth - 40, 40));
    copyright_->setAlignment(plat::Label::Alignment::Center);
    copyright_->setWraps(true);
    panes_[0]->addSubview(copyright_.get());
    linkButton_ = plat::make<KXLinkButton>();
    linkButton_->setTitle(LinkTitle);
    linkButton_->setFrame(plat::Rect(90, 30, kWindowWidth - 180, 24));
    linkButton_->setTarget(this);
    linkButton_->setAction(plat::Sel("linkButtonPressed:"));
    panes_[0]->addSubview(linkButton_.get());
    authors_ = makeTextView(plat::Rect(kTextLeft, kTextBottom, kTextWidth, kTextHeight));
    panes_[1]->addSubview(authors_.get());
    credits_ = makeTextView(plat::Rect(kTextLeft, kTextBottom, kTextWidth, kTextHeight));
    panes_[2]->addSubview(credits_.get());
    setWindow(window.get());
}

void KXAboutBoxController::windowDidLoad()
{
    plat::Window* window = this->window();
    if (!window) return;
    if (std::optional<std::string> title = windowTitle()) window->setTitle(*title);
    replaceWithRTF(authors_.get(), authorsRTF());
    replaceWithRTF(credits_.get(), creditsRTF());
    if (plat::Ref<plat::AttributedString> name = applicationNameRegistered())
        for (auto& field : names_) setNameText(field.get(), *name);
    if (std::optional<std::string> version = versionString())
        for (auto& field : versions_) field->setText(*version);
    if (std::optional<std::string> line = copyright()) copyright_->setText(*line);
    linkButton_->setLinkColors(plat::Color::createSRGB(0, 0, 1).get(), plat::Color::createSRGB(0.6, 0.4, 0.2).get());
    linkButton_->setShowsFocusRing(false);
    layOutPaneButtons();
    // Centred on the screen.
    if (plat::Ref<plat::Screen> screen = window->screen() ? window->screen() : plat::Screen::mainScreen()) {
        const plat::Rect area = screen->visibleFrame();
        plat::Rect frame = window->frame();
        // The area's origin is added because a screen need not start at 0. Rounding down keeps the
        // window on whole points: an area 1441 wide and a frame 400 wide give 520.5, so 520.
        frame.origin.x = area.origin.x + std::floor((area.size.width - frame.size.width) / 2);
        frame.origin.y = area.origin.y + std::floor((area.size.height - frame.size.height) / 2);
        window->setFrame(frame, false);
    }
}

void KXAboutBoxController::showPane(long index)
{
    // An index out of range changes nothing, which keeps shownPane_ within 0 to 2.
    if (index < 0 || index > 2) return;
    shownPane_ = index;
    for (long i = 0; i < 3; ++i)
        if (panes_[i]) panes_[i]->setHidden(i != index);
}

bool KXAboutBoxController::paneHasText(long index) const
{
    if (index == 0) return true;
    const plat::TextView* text = index == 1 ? authors_.get() : index == 2 ? credits_.get() : nullptr;
    // A view that has not been made counts as having no text.
    return text && text->textStorage()->length() > 0;
}

void KXAboutBoxController::layOutPaneButtons()
{
    // A pane whose text the bundle did not give has no button: an empty pane tells the user
    // nothing. When the first pane is all there is, no button at all.
    long shown = 0;
    // Counted in a pass of its own, because whether the first button shows depends on the panes
    // after it.
    for (long i = 0; i < 3; ++i) shown += paneHasText(i) ? 1 : 0;
    long place = 0;
    for (long i = 0; i < 3; ++i) {
        plat::Button* button = paneButtons_[i].get();
        if (!button) continue;
        // With credits but no authors, shown is 2: About takes place 0, Authors is hidden, and
        // Credits moves up to place 1 instead of leaving a gap.
        const bool visible = shown > 1 && paneHasText(i);
        button->setHidden(!visible);
        if (!visible) continue;
        button->setFrame(
            plat::Rect(kButtonLeft + double(place) * kButtonStep, kButtonBottom, kButtonWidth, kButtonHeight));
        ++place;
    }
}

void KXAboutBoxController::paneButtonPressed(plat::Object* sender)
{
    // A sender that is not a button is ignored.
    if (auto* button = plat::objectCast<plat::Button>(sender)) showPane(button->tag());
}

std::optional<std::string> KXAboutBoxController::linkAddressForTitle(const std::string& title)
{
    // The longest title is a host of 253 characters plus a colon and five port digits, hence the
    // 6.
    if (title.empty() || title.size() > 253 + 6) return std::nullopt;
    std::string_view host(title);
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        // The port starts after the first colon and must be one to five digits, so "a.b:80"
        // passes, while "a.b:" and a title with a second colon fail.
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        host = host.substr(0, colon);
    }
    if (host.empty() || host.size() > 253) return std::nullopt;
    size_t start = 0;
    // The condition is <= so that a trailing dot is caught: in "a.b." start reaches 4, the size,
    // and the empty last label is rejected. With < the loop would end there and accept it.
    while (start <= host.size()) {
        const size_t dot = host.find('.', start);
        const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (!isHostLabel(label)) return std::nullopt;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // The title goes in with its port. Slashes, "@" and blanks have failed the label or port tests
    // by now, so nothing but host and port follows the scheme.
    return "http://" + title;
}

void KXAboutBoxController::linkButtonPressed(plat::Object*)
{
    if (!linkButton_) return;
    // The title is read at the click, so what opens is what the button shows at that moment. One
    // that fails the check is logged and not opened.
    std::optional<std::string> address = linkAddressForTitle(linkButton_->title());
    if (!address) {
        plat::log("About box: the link \"" + linkButton_->title() + "\" is not a host name; not opened");
        return;
    }
    plat::openURL(*address);
}
