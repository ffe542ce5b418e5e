// The printing view of cards, one card a page: each card's image (the card drawn at its own
// size), scaled down, never up, to fit the page's content area and centred in it unless told to
// print at the area's top left. The content area is the page less any header and footer; cards
// are placed from its origin. A card without an image, or of a size that is not finite and
// positive, leaves its page blank.
#pragma once

#include "deckcore/app/KXPrintingView.h"

#include <vector>

class KXCard;
class KXStack;

class KXStackPrintingView : public KXPrintingView {
    QUOR_OBJECT(KXStackPrintingView, KXPrintingView)
public:
    // Every card of the stack, in its order.
    static plat::Ref<KXStackPrintingView> initWithStack(KXStack* stack);
    static plat::Ref<KXStackPrintingView> initWithCards(const std::vector<plat::Ref<KXCard>>& cards);
    KXStackPrintingView() = default;

    const std::vector<plat::Ref<KXCard>>& cards() const { return cards_; }
    void setDontCenterPrintout(bool flag) { dontCenter_ = flag; }
    bool dontCenterPrintout() const { return dontCenter_; }
    // Kept for the document; the drawing does not use it.
    void setInPlayerMode(bool flag) { inPlayerMode_ = flag; }
    bool isInPlayerMode() const { return inPlayerMode_; }

    // The rectangle an image of `size` takes in the content rectangle `content` (the view's
    // flipped space).
    plat::Rect cardRectInContentRect(plat::Size size, plat::Rect content) const;

    size_t countOfPages() override { return cards_.size(); }
    void drawContent(plat::Rect rect) override;

protected:
    ~KXStackPrintingView() override = default;

private:
    std::vector<plat::Ref<KXCard>> cards_;
    bool dontCenter_ = false;
    bool inPlayerMode_ = false;
};
