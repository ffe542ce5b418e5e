// The font panel: GTK 3's font chooser as the font manager's panel. It shows the font of the
// selection (`setPanelFont`); when the user picks a font ("Select", or a double click on a face),
// the panel becomes the font converter of that choice (it converts any font to the chosen one) and
// sends `changeFont` to the key window's text view (the main window's while the chooser has the
// focus), else "changeFont:" along the responder chain, with itself as the sender.
//
//   plat::FontPanel& panel = plat::FontPanel::shared();
//   panel.setPanelFont(font.get(), false);
//   panel.orderFront();
//
// GTK 3's chooser has no palette of effects or collections, and a selection of several fonts shows
// the first. Without a display no window is made; `chooseFont` still converts and sends.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/text/FontManager.h"

#include <memory>

namespace plat {

class Font;

class FontPanel : public Object, public FontConverter {
    QUOR_OBJECT(FontPanel, Object)
public:
    static FontPanel& shared();

    // The font the panel shows; `isMultiple` when the selection holds several.
    void setPanelFont(Font* font, bool isMultiple);
    Font* panelFont() const { return panelFont_.get(); }
    bool isMultiple() const { return multiple_; }

    void orderFront();
    void close();
    bool isVisible() const;

    // What picking `font` in the chooser does: it becomes the panel's font and the choice, and
    // "changeFont:" goes to the target. Answers whether something took it.
    bool chooseFont(Font* font);
    // The chosen font for any font (the chooser picks a whole font: family, face and size); the
    // font itself before any choice.
    Ref<Font> convertFont(const Font& font) const override;

    // For tests: the toolkit's dialog (GtkFontChooserDialog*), null while none is made.
    void* toolkitDialogForTesting() const;

    FontPanel();

protected:
    ~FontPanel() override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
    Ref<Font> panelFont_, chosen_;
    bool multiple_ = false;
};

// The font a Pango font description names ("DejaVu Sans Bold 14"), through the font manager:
// the family's face closest to its weight and style at its size; null for a family the machine
// lacks.
Ref<Font> fontOfFontDescription(std::string_view description);

} // namespace plat
