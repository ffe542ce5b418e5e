// The font panel over GtkFontChooserDialog.
#include "platform/ui/FontPanel.h"

#include "platform/foundation/Thread.h"
#include "platform/text/Font.h"
#include "platform/text/GraphicsFont.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <gtk/gtk.h>

namespace plat {

QUOR_DEFINE_CLASS(FontPanel, "plat::FontPanel")

struct FontPanel::Private {
    GtkWidget* dialog = nullptr; // a reference held
    bool updating = false;
};

FontPanel& FontPanel::shared()
{
    // The static is set up once, on the first call. The extra retain outlasts `made`, which gives
    // its own reference back when the lambda returns, so the stored pointer stays valid.
    static FontPanel* panel = [] {
        Ref<FontPanel> made = make<FontPanel>();
        made->retain();
        return made.get();
    }();
    return *panel;
}

FontPanel::FontPanel()
    : d_(std::make_unique<Private>())
{
}

FontPanel::~FontPanel()
{
    // Destroying makes GTK let go of the window; the unref then gives back the reference taken in
    // orderFront.
    if (d_->dialog) {
        gtk_widget_destroy(d_->dialog);
        g_object_unref(d_->dialog);
    }
}

Ref<Font> fontOfFontDescription(std::string_view text)
{
    // A string_view need not end in a zero byte, so Pango gets a copy that does.
    PangoFontDescription* description = pango_font_description_from_string(std::string(text).c_str());
    if (!description) return {};
    const char* family = pango_font_description_get_family(description);
    // Pango counts sizes in units of 1/PANGO_SCALE: 14336 / 1024 is 14. A text without a size
    // gives 0, which becomes 12 in the lookup.
    const double size = pango_font_description_get_size(description) / double(PANGO_SCALE);
    const int weight = int(pango_font_description_get_weight(description));
    const PangoStyle style = pango_font_description_get_style(description);
    uint32_t traits = 0;
    if (weight >= PANGO_WEIGHT_SEMIBOLD) traits |= FontManager::BoldTrait;
    if (style != PANGO_STYLE_NORMAL) traits |= FontManager::ItalicTrait;
    // Our weights are 0–15 with 400 at 5 and 700 at 9.
    const int ourWeight = int(std::lround(5 + (weight - 400) * 4.0 / 300));
    // Weights between the two fixed points are scaled linearly: 600 gives 5 + 200 * 4 / 300 =
    // 7.67, rounded to 8. `family` points into the description, so the lookup must come before the
    // free.
    Ref<Font> font
        = family ? FontManager::shared().fontWithFamily(family, traits, ourWeight, size > 0 ? size : 12) : Ref<Font>();
    pango_font_description_free(description);
    return font;
}

namespace {

std::string descriptionOf(const Font& font)
{
    // Of the traits only bold and italic are written, and the size is rounded to a whole number: a
    // bold face at 12.5 ends in "Bold 13".
    std::string text = font.familyName();
    const uint32_t traits = font.symbolicTraits();
    if (traits & FontTraitBold) text += " Bold";
    if (traits & FontTraitItalic) text += " Italic";
    return text + " " + std::to_string(int(std::lround(font.size())));
}

void chosen(GtkDialog* dialog, gint response, gpointer)
{
    if (response == GTK_RESPONSE_OK || response == GTK_RESPONSE_APPLY) {
        // The string is the caller's to free. A name for which no font is found leaves the earlier
        // choice as it was.
        gchar* name = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(dialog));
        if (name) {
            if (Ref<Font> font = fontOfFontDescription(name)) FontPanel::shared().chooseFont(font.get());
            g_free(name);
        }
    }
    // The panel stays up for the next choice only when asked to apply; OK and Cancel close it.
    if (response != GTK_RESPONSE_APPLY) gtk_widget_hide(GTK_WIDGET(dialog));
}

} // namespace

void FontPanel::setPanelFont(Font* font, bool isMultiple)
{
    // Kept even while there is no dialog; orderFront hands it over once one is made. A null font
    // leaves an existing dialog showing what it showed before.
    panelFont_ = font;
    multiple_ = isMultiple;
    if (d_->dialog && font) gtk_font_chooser_set_font(GTK_FONT_CHOOSER(d_->dialog), descriptionOf(*font).c_str());
}

void FontPanel::orderFront()
{
    QUOR_ASSERT_MAIN_THREAD("FontPanel");
    if (!toolkitIsRunning()) return;
    if (!d_->dialog) {
        GtkWidget* dialog = gtk_font_chooser_dialog_new("Fonts", nullptr);
        // This is the panel's own reference: it keeps the pointer usable until the destructor
        // drops it.
        g_object_ref_sink(dialog);
        gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
        gtk_dialog_add_button(GTK_DIALOG(dialog), "Apply", GTK_RESPONSE_APPLY);
        g_signal_connect(dialog, "response", G_CALLBACK(chosen), nullptr);
        // The handler returns TRUE, which stops GTK from destroying the closed window, so the same
        // dialog can be shown again.
        g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
        d_->dialog = dialog;
    }
    if (panelFont_) gtk_font_chooser_set_font(GTK_FONT_CHOOSER(d_->dialog), descriptionOf(*panelFont_).c_str());
    gtk_widget_show(d_->dialog);
    gtk_window_present(GTK_WINDOW(d_->dialog));
}

void FontPanel::close()
{
    if (d_->dialog) gtk_widget_hide(d_->dialog);
}

bool FontPanel::isVisible() const { return d_->dialog && gtk_widget_get_visible(d_->dialog); }

bool FontPanel::chooseFont(Font* font)
{
    if (!font) return false;
    // Set before anything is sent: the receiver gets this panel as the sender, and convertFont
    // answers from `chosen_`.
    chosen_ = font;
    panelFont_ = font;
    multiple_ = false;
    Ref<FontPanel> keepAlive = this;
    // The chooser takes the focus from our windows while it is up: the main window then stands
    // for the key window.
    Window* key = Window::keyWindow();
    if (!key) key = Window::mainWindow();
    if (key)
        if (auto* view = dynamic_cast<TextView*>(key->firstResponder())) {
            // A focused text view is asked directly and counts as having taken the change.
            // Otherwise the action goes out without a fixed target, and its result is the answer.
            view->changeFont(this);
            return true;
        }
    return Application::shared()->sendAction(Sel("changeFont:"), nullptr, this);
}

Ref<Font> FontPanel::convertFont(const Font& font) const
{
    // Before a choice the caller gets back the very object it passed, not a copy; the cast is
    // there because Ref holds a non-const Font.
    return chosen_ ? chosen_ : Ref<Font>(const_cast<Font*>(&font));
}

void* FontPanel::toolkitDialogForTesting() const { return d_->dialog; }

} // namespace plat
