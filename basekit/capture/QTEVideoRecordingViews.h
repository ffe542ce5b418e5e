// The views of the video recording panel that the platform has no class for: the picture
// buttons, the frame around the preview area, the camera preview and the playback of the
// recorded movie. Private to the panel. Main thread only; the preview and playback views take
// news of new frames from any thread.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

#include <memory>
#include <mutex>

namespace plat {
class Movie;
class Image;
}

// A push button showing a picture, centred at its own size, and its pressed picture while held
// (the picture when it has none). A disabled button is drawn faded. "image" and "alternateImage"
// are keys (values: the picture objects), so that a control tinter can set them.
class QTEVideoRecordingButton : public plat::Button {
    QUOR_OBJECT(QTEVideoRecordingButton, plat::Button)
public:
    static plat::Ref<QTEVideoRecordingButton> create(plat::Rect frame);

    plat::PlatformImage* image() const { return image_.get(); }
    void setImage(plat::PlatformImage* image);
    plat::PlatformImage* alternateImage() const { return alternateImage_.get(); }
    void setAlternateImage(plat::PlatformImage* image);

    void drawRect(plat::Rect dirtyRect) override;

protected:
    ~QTEVideoRecordingButton() override = default;

private:
    plat::Ref<plat::PlatformImage> image_, alternateImage_;
};

// The preview area's frame: black, with the view it shows filling it.
class QTEVideoRecordingBox : public plat::View {
    QUOR_OBJECT(QTEVideoRecordingBox, plat::View)
public:
    static plat::Ref<QTEVideoRecordingBox> create(plat::Rect frame);
    plat::View* contentView() const { return content_.get(); }
    // Shows `view` in place of the content view, sized to the box.
    void setContentView(plat::View* view);
    // Sizes the content view to the box (after the box's frame changed).
    void tile();
    void drawRect(plat::Rect dirtyRect) override;
    bool isOpaque() const override { return true; }

protected:
    ~QTEVideoRecordingBox() override = default;

private:
    plat::Ref<plat::View> content_;
};

// Where a thread that has a new frame tells the view to redraw: the view may go meanwhile.
struct QTEVideoRecordingRedrawMailbox {
    std::mutex mutex;
    plat::View* view = nullptr;
    void redraw();
};

// The camera's picture: the newest frame the panel's session delivered, stretched over the view
// (the view keeps the picture's shape only when the panel fits it so). Frames come from any
// thread.
class QTEVideoRecordingPreviewView : public plat::View {
    QUOR_OBJECT(QTEVideoRecordingPreviewView, plat::View)
public:
    static plat::Ref<QTEVideoRecordingPreviewView> create(plat::Rect frame);

    // Any thread: the frame drawn from now on (BGRA, premultiplied); null clears the view.
    void setFrameImage(plat::Image* frame);
    plat::Ref<plat::Image> frameImage() const;
    // How many frames the view was given.
    uint64_t frameCount() const;

    void drawRect(plat::Rect dirtyRect) override;
    bool isOpaque() const override { return true; }

    QTEVideoRecordingPreviewView();

protected:
    ~QTEVideoRecordingPreviewView() override;

private:
    std::shared_ptr<QTEVideoRecordingRedrawMailbox> mailbox_;
    mutable std::mutex frameMutex_;
    plat::Ref<plat::Image> frame_;
    uint64_t frames_ = 0;
};

// The recorded movie, played: its current frame stretched over the view, redrawn at each new
// frame the movie announces.
class QTEVideoRecordingPlaybackView : public plat::View {
    QUOR_OBJECT(QTEVideoRecordingPlaybackView, plat::View)
public:
    static plat::Ref<QTEVideoRecordingPlaybackView> create(plat::Rect frame);

    plat::Movie* movie() const { return movie_.get(); }
    // Retained; null lets the movie go (and stops hearing of its frames).
    void setMovie(plat::Movie* movie);

    void drawRect(plat::Rect dirtyRect) override;
    bool isOpaque() const override { return true; }

    QTEVideoRecordingPlaybackView();

protected:
    ~QTEVideoRecordingPlaybackView() override;

private:
    std::shared_ptr<QTEVideoRecordingRedrawMailbox> mailbox_;
    plat::Ref<plat::Movie> movie_;
};
