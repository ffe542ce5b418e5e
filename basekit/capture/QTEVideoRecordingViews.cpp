/*
 * Draws the recording panel's picture buttons, its black preview frame, the live camera picture
 * and the recorded movie. Camera frames are pushed: setFrameImage stores the newest one under a
 * mutex and drawRect takes its own reference to it. Movie frames are pulled: the movie only
 * announces them, and drawRect asks for the current one. The announcements reach the playback view
 * through a shared mailbox, whose pointer to the view is cleared under a lock when the view goes.
 */
#include "basekit/capture/QTEVideoRecordingViews.h"

#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/media/Movie.h"

#include <cmath>

using namespace plat;

QUOR_DEFINE_CLASS(QTEVideoRecordingButton, "QTEVideoRecordingButton", [](Class& cls) {
    // Both keys lead to the ordinary setters, so a picture set by name gets the same identity
    // check and redraw as one set directly.
    cls.key<QTEVideoRecordingButton>(
        "image", [](const QTEVideoRecordingButton& b) { return Value(b.image()); },
        [](QTEVideoRecordingButton& b, const Value& v) { b.setImage(v.asObject<PlatformImage>()); });
    cls.key<QTEVideoRecordingButton>(
        "alternateImage", [](const QTEVideoRecordingButton& b) { return Value(b.alternateImage()); },
        [](QTEVideoRecordingButton& b, const Value& v) { b.setAlternateImage(v.asObject<PlatformImage>()); });
})
QUOR_DEFINE_CLASS(QTEVideoRecordingBox, "QTEVideoRecordingBox")
QUOR_DEFINE_CLASS(QTEVideoRecordingPreviewView, "QTEVideoRecordingPreviewView")
QUOR_DEFINE_CLASS(QTEVideoRecordingPlaybackView, "QTEVideoRecordingPlaybackView")

namespace {

void fillBlack(GraphicsContext& context, Rect rect)
{
    const double black[] = { 0, 0, 0, 1 };
    // Set before the components, which are read in this space: red, green, blue, then alpha.
    context.setFillColorSpace(ColorSpace::sRGB());
    context.setFillColor(black);
    context.fillRect(rect);
}

} // namespace

// MARK: - Picture buttons

Ref<QTEVideoRecordingButton> QTEVideoRecordingButton::create(Rect frame)
{
    auto button = make<QTEVideoRecordingButton>();
    button->setFrame(frame);
    return button;
}

void QTEVideoRecordingButton::setImage(PlatformImage* image)
{
    // Compares objects, not pixels: a picture altered in place and set again causes no redraw.
    if (image_.get() == image) return;
    image_ = image;
    setNeedsDisplay(true);
}

void QTEVideoRecordingButton::setAlternateImage(PlatformImage* image)
{
    if (alternateImage_.get() == image) return;
    alternateImage_ = image;
    // The pressed picture shows only while the button is held, so at other times the change waits
    // for the next drawing.
    if (isHighlighted()) setNeedsDisplay(true);
}

void QTEVideoRecordingButton::drawRect(Rect)
{
    GraphicsContext* context = currentGraphicsContext();
    PlatformImage* picture = isHighlighted() && alternateImage_ ? alternateImage_.get() : image_.get();
    if (!context || !picture) return;
    const Rect b = bounds();
    const Size size = picture->size();
    // Written as a negation so that a NaN size is refused along with zero and negative ones.
    if (!(size.width > 0) || !(size.height > 0)) return;
    // Rounded down to whole coordinates: a 21-wide picture in a 30-wide button starts at 4, not
    // 4.5. A larger picture gets a negative offset and overhangs the button on both sides.
    const Rect at(std::floor(b.origin.x + (b.size.width - size.width) / 2),
        std::floor(b.origin.y + (b.size.height - size.height) / 2), size.width, size.height);
    context->saveGState();
    // The button is flipped; the picture is drawn upright.
    context->translateCTM(0, at.origin.y * 2 + at.size.height);
    // Together with the translation this maps y to 2 * origin.y + height - y, mirroring the
    // picture within its own rectangle. With origin 4 and height 20, y 4 goes to 24 and 24 to 4.
    context->scaleCTM(1, -1);
    if (!isEnabled()) context->setAlpha(0.4);
    picture->drawInRect(*context, at);
    context->restoreGState();
}

// MARK: - The preview area's frame

Ref<QTEVideoRecordingBox> QTEVideoRecordingBox::create(Rect frame)
{
    auto box = make<QTEVideoRecordingBox>();
    box->setFrame(frame);
    return box;
}

void QTEVideoRecordingBox::setContentView(View* view)
{
    if (content_.get() == view) return;
    // Must come before the assignment, after which the box no longer knows the old view. A null
    // view leaves the box plain black.
    if (content_) content_->removeFromSuperview();
    content_ = view;
    if (view) {
        addSubview(view);
        tile();
    }
    setNeedsDisplay(true);
}

void QTEVideoRecordingBox::tile()
{
    if (content_) content_->setFrame(bounds());
}

void QTEVideoRecordingBox::drawRect(Rect dirtyRect)
{
    if (GraphicsContext* context = currentGraphicsContext()) fillBlack(*context, dirtyRect);
}

// MARK: - Redrawing from other threads

void QTEVideoRecordingRedrawMailbox::redraw()
{
    // Held through the call, so a view's destructor waits here until a redraw under way is done.
    std::lock_guard lock(mutex);
    if (view) view->setNeedsDisplay(true);
}

namespace {

// Draws `image` stretched over `rect` of a view that is flipped or not, upright.
void drawUpright(GraphicsContext& context, const Image& image, Rect rect)
{
    context.saveGState();
    context.drawImage(rect, image);
    context.restoreGState();
}

} // namespace

// MARK: - The camera's picture

Ref<QTEVideoRecordingPreviewView> QTEVideoRecordingPreviewView::create(Rect frame)
{
    auto view = make<QTEVideoRecordingPreviewView>();
    view->setFrame(frame);
    return view;
}

QTEVideoRecordingPreviewView::QTEVideoRecordingPreviewView()
    : mailbox_(std::make_shared<QTEVideoRecordingRedrawMailbox>())
{
    mailbox_->view = this;
}

QTEVideoRecordingPreviewView::~QTEVideoRecordingPreviewView()
{
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->view = nullptr;
}

void QTEVideoRecordingPreviewView::setFrameImage(Image* frame)
{
    {
        std::lock_guard lock(frameMutex_);
        frame_ = frame;
        if (frame) ++frames_;
    }
    // Asked for outside the lock, which drawRect takes again through frameImage; one thread cannot
    // lock a std::mutex twice.
    setNeedsDisplay(true);
}

Ref<Image> QTEVideoRecordingPreviewView::frameImage() const
{
    std::lock_guard lock(frameMutex_);
    return frame_;
}

uint64_t QTEVideoRecordingPreviewView::frameCount() const
{
    std::lock_guard lock(frameMutex_);
    return frames_;
}

void QTEVideoRecordingPreviewView::drawRect(Rect dirtyRect)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context) return;
    fillBlack(*context, dirtyRect);
    if (Ref<Image> frame = frameImage()) drawUpright(*context, *frame, bounds());
}

// MARK: - The recorded movie

Ref<QTEVideoRecordingPlaybackView> QTEVideoRecordingPlaybackView::create(Rect frame)
{
    auto view = make<QTEVideoRecordingPlaybackView>();
    view->setFrame(frame);
    return view;
}

QTEVideoRecordingPlaybackView::QTEVideoRecordingPlaybackView()
    : mailbox_(std::make_shared<QTEVideoRecordingRedrawMailbox>())
{
    mailbox_->view = this;
}

QTEVideoRecordingPlaybackView::~QTEVideoRecordingPlaybackView()
{
    // The movie may outlive the view, so its handler is taken off first. A handler already running
    // then finds either the live view or null in the mailbox.
    setMovie(nullptr);
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->view = nullptr;
}

void QTEVideoRecordingPlaybackView::setMovie(Movie* movie)
{
    if (movie_.get() == movie) return;
    if (movie_) movie_->setFrameAvailableHandler({});
    movie_ = movie;
    if (movie_) {
        // Held weakly, so a handler kept by the movie does not keep the mailbox alive.
        std::weak_ptr<QTEVideoRecordingRedrawMailbox> mailbox = mailbox_;
        movie_->setFrameAvailableHandler([mailbox] {
            if (auto box = mailbox.lock()) box->redraw();
        });
    }
    setNeedsDisplay(true);
}

void QTEVideoRecordingPlaybackView::drawRect(Rect dirtyRect)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context) return;
    fillBlack(*context, dirtyRect);
    if (!movie_) return;
    Ref<MovieFrame> frame = movie_->currentFrame();
    if (!frame || frame->width() <= 0 || frame->height() <= 0) return;
    // The frame's bytes stay mapped while the image's provider keeps the frame.
    const size_t length = frame->bytesPerRow() * size_t(frame->height());
    // The bytes are not copied. The release callback is empty because its captured reference is
    // what holds the frame.
    auto provider = DataProvider::createWithBytes(frame->bytes(), length, [kept = frame](const void*, size_t) {});
    // The row length is passed on, not derived from the width, so padded rows stay aligned: 638
    // pixels need 2552 bytes, but a row may take 2560.
    auto image = Image::create(size_t(frame->width()), size_t(frame->height()), 8, 32, frame->bytesPerRow(),
        ColorSpace::sRGB(), BitmapInfo::NativeOpaque, provider);
    if (image) drawUpright(*context, *image, bounds());
}
