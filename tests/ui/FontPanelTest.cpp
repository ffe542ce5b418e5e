// The font panel: GTK's font chooser showing the selection's font, a choice converting the fonts
// of the key window's text view, and the reading of the chooser's font descriptions.
#include "platform/ui/FontPanel.h"

#include "UITestSupport.h"
#include "platform/text/Font.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace plat;

TEST(FontPanel, ChooserDescriptionsNameTheFamilysFace)
{
    struct Case {
        const char* description;
        const char* postScriptName; // null: no font
        double size;
    };
    // In the fourth row the last word, Mono, belongs to the family name and must be taken neither
    // for a style nor for a size.
    const Case cases[] = {
        { "DejaVu Sans 14", "DejaVuSans", 14 },
        { "DejaVu Sans Bold 9", "DejaVuSans-Bold", 9 },
        { "DejaVu Serif Bold Italic 20", "DejaVuSerif-BoldItalic", 20 },
        { "DejaVu Sans Mono", "DejaVuSansMono", 12 }, // no size: 12
        { "No Such Family Anywhere 12", nullptr, 0 },
        { "", nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        Ref<plat::Font> font = fontOfFontDescription(c.description);
        // Rows without a face name stop here, because the checks below dereference the font.
        if (!c.postScriptName) {
            EXPECT_FALSE(font);
            continue;
        }
        ASSERT_TRUE(font);
        EXPECT_EQ(font->graphicsFont()->postScriptName(), c.postScriptName);
        EXPECT_EQ(font->size(), c.size);
    }
}

TEST(FontPanel, AChoiceConvertsTheFontsOfTheKeyWindowsTextView)
{
    ASSERT_TRUE(toolkitIsRunning());
    auto window = plat::Window::create(Rect(100, 100, 300, 200), plat::WindowStyle::Titled);
    auto view = TextView::create(Rect(0, 0, 300, 200));
    window->setContentView(view.get());
    auto sans = plat::Font::createWithName("DejaVuSans", 14);
    view->setTypingAttributes({ { FontAttributeName, Value(sans) } });
    view->textStorage()->replaceCharactersInRange(
        { 0, 0 }, *AttributedString::create(u"Plain and plain", view->typingAttributes()));
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(window->makeFirstResponder(view.get()));
    // Key status arrives through the window system, so the loop has to run before a choice can
    // find this window's text view.
    ASSERT_TRUE(quortest::runMainUntil([&] { return window->isKeyWindow(); }));

    FontPanel& panel = FontPanel::shared();
    panel.setPanelFont(sans.get(), false);
    panel.orderFront();
    ASSERT_TRUE(panel.isVisible());
    auto* dialog = static_cast<GtkWidget*>(panel.toolkitDialogForTesting());
    // GTK returns a newly allocated string, which the caller frees with g_free.
    gchar* shown = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(dialog));
    EXPECT_STREQ(shown, "DejaVu Sans 14");
    g_free(shown);

    // The user picks a bold serif at 20 and presses Select: the selection takes it, the rest keeps
    // its font.
    view->setSelectedRange({ 0, 5 });
    gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dialog), "DejaVu Serif Bold 20");
    // Emitting the response stands in for pressing the button. The signal's handlers run inside
    // this call, so the results are checked at once without running the loop.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_FALSE(panel.isVisible());
    // Reads the font stored in the text at one character. In "Plain and plain" the selection { 0,
    // 5 } covers indexes 0 to 4, so index 0 shows the converted part and index 6, the "a" of
    // "and", the untouched part.
    auto fontAt
        = [&](size_t i) { return view->textStorage()->attributeAtIndex(FontAttributeName, i).asObject<plat::Font>(); };
    ASSERT_TRUE(fontAt(0));
    EXPECT_EQ(fontAt(0)->graphicsFont()->postScriptName(), "DejaVuSerif-Bold");
    EXPECT_EQ(fontAt(0)->size(), 20);
    EXPECT_EQ(fontAt(6)->graphicsFont()->postScriptName(), "DejaVuSans");
    // The panel takes over the chosen font as its own, replacing the sans set before it opened.
    EXPECT_EQ(panel.panelFont()->graphicsFont()->postScriptName(), "DejaVuSerif-Bold");

    // At a caret the typing font changes.
    view->setSelectedRange({ 15, 0 });
    // The text has 15 characters, so { 15, 0 } is a caret at its end. The dialog is already
    // closed, and the font is handed straight to the panel.
    EXPECT_TRUE(panel.chooseFont(plat::Font::createWithName("DejaVuSansMono", 11).get()));
    EXPECT_EQ(view->typingAttributes()[FontAttributeName].asObject<plat::Font>()->graphicsFont()->postScriptName(),
        "DejaVuSansMono");
    // The characters stay as they were: choosing a font at a caret inserts nothing.
    EXPECT_EQ(view->textStorage()->characters(), u"Plain and plain");

    // A view that cannot be edited is not changed.
    view->setEditable(false);
    // This selects "and", which neither earlier choice touched, so it still has the DejaVuSans it
    // began with and a conversion to the serif would show.
    view->setSelectedRange({ 6, 3 });
    panel.chooseFont(plat::Font::createWithName("DejaVuSerif", 30).get());
    EXPECT_EQ(fontAt(6)->graphicsFont()->postScriptName(), "DejaVuSans");
    window->close();
}
