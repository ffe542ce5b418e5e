// One cell of the transitions grid: an effect's thumbnail and display name on a white card with
// a soft shadow, ringed in red while selected. The represented object is the effect.
//
// A cell with no image and no title is empty: it draws nothing and cannot stay selected. A
// thumbnail without area (a zero width or height) draws nothing either, and its cell starts no
// preview, as there is no rectangle to play it in. Main thread only.
#pragma once

#include "deckcore/text/KXStringRenderer.h"
#include "platform/ui/ImageCell.h"

#include <string>

class KXTransitionGridCell : public plat::ImageCell {
    QUOR_OBJECT(KXTransitionGridCell, plat::ImageCell)
public:
    static plat::Ref<KXTransitionGridCell> create();
    plat::Ref<plat::Cell> copyBaseCell() const override;

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(const std::string& toolTip) { toolTip_ = toolTip; }

    bool isEmpty() const;

    // The card's shadow: black at 75 % opacity, blurred 5 points, offset (1, −1).
    struct Shadow {
        plat::Size offset { 1, -1 };
        double blurRadius = 5;
        plat::Ref<plat::Color> color;
    };
    const Shadow& shadow();
    // Centred, black, the system font at the label size; its width follows the title rectangle.
    KXStringRenderer* stringRenderer();

    // The card: the cell frame inset by 6 horizontally and 4 vertically.
    static plat::Rect cardRectForBounds(plat::Rect cellFrame);
    // The thumbnail's place (in the flipped grid): cell width − 24 wide, centred, as high as the
    // image's aspect ratio gives, its bottom 24 points above the cell's bottom. The null rectangle
    // without an image that has area.
    plat::Rect imageRectForBounds(plat::Rect cellFrame) const;
    // The title's place: cell width − 12 wide, as high as the rendered title, its bottom 6 points
    // above the cell's bottom. Sets the renderer's width to the title's.
    plat::Rect titleRectForBounds(plat::Rect cellFrame);

    void drawWithFrameInView(plat::Rect cellFrame, plat::View* controlView) override;
    // The image from `source` (the null rectangle: the whole image) onto `destination`; with
    // `flip` mirrored vertically so that it stands upright in a flipped view. The graphics state
    // is kept.
    static void drawImage(
        plat::PlatformImage* image, plat::Rect destination, plat::Rect source, double fraction, bool flip);

    // What assistive technologies read: no role of its own, an empty role description, and the
    // title as description.
    static constexpr const char* AccessibilityRole = "AXUnknown";
    std::string accessibilityRoleDescription() const { return {}; }
    const std::string& accessibilityDescription() const { return title_; }

    static constexpr double LabelFontSize = 10;

    KXTransitionGridCell() = default;

protected:
    ~KXTransitionGridCell() override = default;

private:
    std::string title_;
    std::string toolTip_;
    Shadow shadow_;
    plat::Ref<KXStringRenderer> stringRenderer_;
};
