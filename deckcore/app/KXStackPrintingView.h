// The views that print a stack's cards (one card per page) and a text. Until the rendering layer
// draws cards for the player, a card prints as its frame with its objects as the card's preview
// drawing shows them (KXUserObjectInPlayerPreviewView); the player's printing view replaces
// KXStackPrintingView under the same name. A card larger than the imageable area is scaled down
// to fit; it is centred unless told to print at the page's origin (the top left of the area).
#pragma once

#include "platform/runtime/Class.h"
#include "platform/ui/PrintOperation.h"

#include <string>
#include <vector>

class KXCard;
class KXStack;

class KXStackPrintingView : public plat::Object, public plat::PrintableView {
    QUOR_OBJECT(KXStackPrintingView, plat::Object)
public:
    static plat::Ref<KXStackPrintingView> initWithStack(KXStack* stack);
    static plat::Ref<KXStackPrintingView> initWithCards(const std::vector<plat::Ref<KXCard>>& cards);
    KXStackPrintingView() = default;

    const std::vector<plat::Ref<KXCard>>& cards() const { return cards_; }
    void setDontCenterPrintout(bool flag) { dontCenter_ = flag; }
    bool dontCenterPrintout() const { return dontCenter_; }
    void setInPlayerMode(bool flag) { inPlayerMode_ = flag; }
    bool isInPlayerMode() const { return inPlayerMode_; }
    void setPrintJobTitle(std::string title) { jobTitle_ = std::move(title); }
    const std::string& printJobTitle() const { return jobTitle_; }

    // The rectangle a card of `size` takes in `imageable`.
    plat::Rect cardRectInImageableArea(plat::Size size, const plat::Rect& imageable) const;

    // plat::PrintableView
    size_t numberOfPages(const plat::Rect&) override { return cards_.size(); }
    void drawPage(size_t index, plat::GraphicsContext& context, const plat::Rect& imageable) override;

protected:
    ~KXStackPrintingView() override = default;

private:
    std::vector<plat::Ref<KXCard>> cards_;
    std::string jobTitle_;
    bool dontCenter_ = false;
    bool inPlayerMode_ = false;
};

// A text laid out in the imageable width, over as many pages as it takes.
class KXTextPrintingView : public plat::Object, public plat::PrintableView {
    QUOR_OBJECT(KXTextPrintingView, plat::Object)
public:
    static plat::Ref<KXTextPrintingView> initWithContentText(std::string text);
    KXTextPrintingView() = default;

    const std::string& contentText() const { return text_; }
    void setPrintJobTitle(std::string title) { jobTitle_ = std::move(title); }
    const std::string& printJobTitle() const { return jobTitle_; }

    // plat::PrintableView
    size_t numberOfPages(const plat::Rect& imageable) override;
    void drawPage(size_t index, plat::GraphicsContext& context, const plat::Rect& imageable) override;

protected:
    ~KXTextPrintingView() override = default;

private:
    std::string text_;
    std::string jobTitle_;
};
