#include "platform/ui/NativeControlView.h"

namespace plat {

QUOR_DEFINE_CLASS(NativeControlView, "NativeControlView")

// The widget side: made on first need when the toolkit runs. Until it exists every property lives
// in the view alone.
struct NativeControlView::Widget { };

NativeControlView::NativeControlView(NativeControlKind kind)
    : kind_(kind)
{
}

NativeControlView::~NativeControlView() = default;

Ref<NativeControlView> NativeControlView::create(NativeControlKind kind) { return make<NativeControlView>(kind); }

Ref<NativeControlView> NativeControlView::copy() const
{
    Ref<NativeControlView> view = create(kind_);
    view->setTitle(title_);
    view->setFont(font_.get());
    view->setTextColor(textColor_.get());
    view->setBackgroundColor(backgroundColor_.get());
    view->setControlSize(controlSize_);
    view->setEnabled(isEnabled());
    view->setTag(tag());
    view->setBordered(bordered_);
    view->setTransparent(transparent_);
    view->setState(state_);
    view->setHighlighted(highlighted_);
    view->setContinuous(continuous_);
    view->setImage(image_.get());
    view->setAlternateImage(alternateImage_.get());
    view->setImagePosition(imagePosition_);
    view->setBezelStyle(bezelStyle_);
    view->setStringValue(stringValue_);
    view->setPlaceholderString(placeholderString_);
    view->setEditable(editable_);
    view->setSelectable(selectable_);
    view->setBezeled(bezeled_);
    view->setTextAlignment(textAlignment_);
    view->setBoxTitle(boxTitle_);
    view->setTitlePosition(titlePosition_);
    view->setBoxType(boxType_);
    view->setBorderType(borderType_);
    view->setImageAlignment(imageAlignment_);
    view->setImageFrameStyle(imageFrameStyle_);
    view->setImageScaling(imageScaling_);
    return view;
}

void NativeControlView::setTitle(const std::string& title) { title_ = title; }
void NativeControlView::setFont(Font* font) { font_ = font; }
void NativeControlView::setTextColor(Color* color) { textColor_ = color; }
void NativeControlView::setBackgroundColor(Color* color) { backgroundColor_ = color; }
void NativeControlView::setControlSize(unsigned size) { controlSize_ = size; }
void NativeControlView::setEnabled(bool enabled) { Control::setEnabled(enabled); }
void NativeControlView::setBordered(bool bordered) { bordered_ = bordered; }
void NativeControlView::setTransparent(bool transparent) { transparent_ = transparent; }
void NativeControlView::setState(int state) { state_ = state; }
void NativeControlView::setHighlighted(bool highlighted) { highlighted_ = highlighted; }
void NativeControlView::setContinuous(bool continuous) { continuous_ = continuous; }
void NativeControlView::setImage(PlatformImage* image) { image_ = image; }
void NativeControlView::setAlternateImage(PlatformImage* image) { alternateImage_ = image; }
void NativeControlView::setImagePosition(unsigned position) { imagePosition_ = position; }
void NativeControlView::setBezelStyle(unsigned style) { bezelStyle_ = style; }
void NativeControlView::setStringValue(const std::string& value) { stringValue_ = value; }
void NativeControlView::setPlaceholderString(const std::string& placeholder) { placeholderString_ = placeholder; }
void NativeControlView::setEditable(bool editable) { editable_ = editable; }
void NativeControlView::setSelectable(bool selectable) { selectable_ = selectable; }
void NativeControlView::setBezeled(bool bezeled) { bezeled_ = bezeled; }
void NativeControlView::setTextAlignment(unsigned alignment) { textAlignment_ = alignment; }
void NativeControlView::setBoxTitle(const std::string& title) { boxTitle_ = title; }
void NativeControlView::setTitlePosition(unsigned position) { titlePosition_ = position; }
void NativeControlView::setBoxType(unsigned type) { boxType_ = type; }
void NativeControlView::setBorderType(unsigned type) { borderType_ = type; }
void NativeControlView::setImageAlignment(unsigned alignment) { imageAlignment_ = alignment; }
void NativeControlView::setImageFrameStyle(unsigned style) { imageFrameStyle_ = style; }
void NativeControlView::setImageScaling(unsigned scaling) { imageScaling_ = scaling; }

Size NativeControlView::cellSize() { return {}; }
Rect NativeControlView::titleRectForBounds(Rect) { return {}; }
Rect NativeControlView::imageRectForBounds(Rect) { return {}; }
void NativeControlView::drawIntoContext(GraphicsContext*, double, double) { }
bool NativeControlView::hasWidget() const { return widget_ != nullptr; }
bool NativeControlView::isEmbedded() const { return false; }

} // namespace plat
