// QTEVideoRecordingPanel: a ready-made panel in which the user records a short movie from a camera
// and, optionally, a microphone. It previews the camera, counts down three seconds, records into
// a temporary movie file ("XXXXXXXX.webm" in the temporary folder), lets the user play the
// recording back, and hands the movie to the caller when the user accepts it.
//
//   auto panel = QTEVideoRecordingPanel::videoRecordingPanel();
//   if (panel->runModal() == QTEVideoRecordingPanel::OKReturnCode)
//       if (plat::Ref<plat::Movie> movie = panel->acquireRecordedMovie()) use(movie);
//
// Cameras and microphones are chosen from two pop-up menus kept current by capture device lists;
// the controls sit on a background view with a nine-part picture, the countdown is a countdown
// view, and the record and playback buttons' pressed pictures follow the control tint through a
// control tinter. The panel is made in code (its layout is described in the source).
//
// The panel owns its movie file until `acquireRecordedMovie` hands it over: it deletes the file
// when the user cancels, records again, or when the panel goes.
//
// The panel runs application-modal (`runModal`), as a sheet, or modeless with a completion
// handler. Main thread only, except for the movie file output's reports, which come on a capture
// thread and are handed to the main thread.
#pragma once

#include "basekit/capture/QTECaptureDeviceList.h"
#include "basekit/views/NSEBackgroundView.h"
#include "basekit/views/NSEControlTinter.h"
#include "basekit/views/NSECountdownView.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Window.h"

#include <functional>
#include <memory>
#include <string>

namespace plat {
class Movie;
class Notification;
}
class QTEVideoRecordingPreviewView;
class QTEVideoRecordingPlaybackView;
class QTEVideoRecordingButton;

class QTEVideoRecordingPanel : public plat::Window,
                               public NSEControlTinterDelegate,
                               public NSECountdownViewDelegate,
                               public plat::WindowDelegate {
    QUOR_OBJECT(QTEVideoRecordingPanel, plat::Window)
public:
    enum : long { CancelReturnCode = 0, OKReturnCode = 1 };

    // The preview area of a new panel.
    static constexpr double DefaultPreviewWidth = 480, DefaultPreviewHeight = 360;
    // What the content area adds to the preview area.
    static constexpr double ExtraContentWidth = 42, ExtraContentHeight = 252;

    // MARK: Making panels
    static plat::Ref<QTEVideoRecordingPanel> videoRecordingPanel();
    // Null when the toolkit is not running or the panel's resources cannot be loaded.
    static plat::Ref<QTEVideoRecordingPanel> videoRecordingPanelWithPreviewSize(plat::Size previewSize);
    static plat::Size previewSizeForContentSize(plat::Size contentSize);
    static plat::Size contentSizeForPreviewSize(plat::Size previewSize);

    // MARK: Running
    // Runs the panel application-modal: 1 after OK, 0 after Cancel.
    long runModal();
    // Starts the panel as a sheet on `window`; the handler (may be empty) hears the return code.
    void beginSheetModalForWindow(plat::Window* window, std::function<void(long)> completionHandler);
    // Brings the panel to the front as key window; the handler hears the return code when the
    // panel is dismissed.
    void beginWithCompletionHandler(std::function<void(long)> completionHandler);
    // The recorded movie (null when there is none), and with it the movie file: from then on the
    // panel no longer deletes the file.
    plat::Ref<plat::Movie> acquireRecordedMovie();

    // MARK: Properties
    std::string cancelButtonTitle() const;
    void setCancelButtonTitle(const std::string& title);
    std::string OKButtonTitle() const;
    void setOKButtonTitle(const std::string& title);
    std::string explanationLabel() const;
    void setExplanationLabel(const std::string& text);
    const std::string& helpBook() const { return helpBook_; }
    void setHelpBook(const std::string& book) { helpBook_ = book; }
    const std::string& helpAnchor() const { return helpAnchor_; }
    // An empty anchor hides the help button; another shows and enables it.
    void setHelpAnchor(const std::string& anchor);
    // Seconds; 0: no limit.
    double maximumRecordedDuration() const { return maximumRecordedDuration_; }
    void setMaximumRecordedDuration(double seconds);
    double audioMasterVolume() const { return audioMasterVolume_; }
    void setAudioMasterVolume(double volume);
    // The compression option names ("QTCompressionOptionsSD480SizeH264Video",
    // "QTCompressionOptionsVoiceQualityAACAudio" at first); the recording is WebM whatever they
    // name (VP8 for the H.264 names, Vorbis for the AAC ones).
    const std::string& videoCompressionOptions() const { return videoCompressionOptions_; }
    void setVideoCompressionOptions(const std::string& identifier);
    const std::string& audioCompressionOptions() const { return audioCompressionOptions_; }
    void setAudioCompressionOptions(const std::string& identifier);
    bool preservesAspectRatio() const { return preservesAspectRatio_; }
    void setPreservesAspectRatio(bool flag);

    // How the panel shows an error to the user; it answers whether the user recovered (then the
    // step that failed is tried again). By default the error's text takes the explanation
    // label's place until the next recording starts, and the step is not tried again.
    using ErrorPresenter = std::function<bool(const plat::Error&)>;
    void setErrorPresenter(ErrorPresenter presenter) { errorPresenter_ = std::move(presenter); }
    bool presentError(const plat::Error& error);

    // MARK: Actions (the controls' targets)
    void startRecord(plat::Object* sender);
    void stopRecord(plat::Object* sender);
    void startPlayback(plat::Object* sender);
    void stopPlayback(plat::Object* sender);
    void help(plat::Object* sender);
    void ok(plat::Object* sender);
    void cancel(plat::Object* sender);
    void videoCaptureDeviceDidChange(plat::Object* sender);
    void audioCaptureDeviceDidChange(plat::Object* sender);

    // MARK: Delegates and window operations
    void viewDidFinishCountdown(NSECountdownView* view) override;
    plat::Value controlTinterWillSetValueForKeyForTintInControl(NSEControlTinter* tinter, const plat::Value& value,
        const std::string& key, plat::ControlTint tint, plat::Control* control) override;
    void becomeKeyWindow() override;
    void orderFrontRegardless() override;
    void orderWindow(plat::WindowOrderingMode place, long otherNumber) override;
    void setFrame(plat::Rect frame, bool display) override;
    plat::Rect constrainFrameRectToScreen(plat::Rect frame, plat::Screen* screen) override;
    bool canBecomeMainWindow() const override { return false; }

    // MARK: What the panel shows (for its callers' tests)
    enum class Shown { Placeholder, Preview, Playback };
    Shown shownView() const;
    plat::Button* recordButton() const;
    plat::Button* playbackButton() const;
    plat::Button* OKButton() const { return okButton_.get(); }
    plat::Button* cancelButton() const { return cancelButton_.get(); }
    plat::Button* helpButton() const { return helpButton_.get(); }
    plat::PopUpButton* videoCaptureDevicesPopUp() const { return videoPopUp_.get(); }
    plat::PopUpButton* audioCaptureDevicesPopUp() const { return audioPopUp_.get(); }
    plat::Label* recordedTimeLabel() const { return recordedTimeLabel_.get(); }
    plat::Label* playedTimeLabel() const { return playedTimeLabel_.get(); }
    plat::Label* explanationTextField() const { return explanationLabel_.get(); }
    NSECountdownView* countdownView() const { return countdownView_.get(); }
    bool isCountingDown() const;
    // The movie file being or having been recorded while the panel owns it (empty otherwise).
    std::string movieFilePath() const;
    // The camera's picture shape, width over height (4/3 until the camera tells).
    double captureAspectRatio() const { return captureAspectRatio_; }

    QTEVideoRecordingPanel();

protected:
    ~QTEVideoRecordingPanel() override;

private:
    struct Capture; // the session, its inputs and outputs, and the capture thread's reports
    struct Layout;

    bool QTEVideoRecordingPanel_load(plat::Size previewSize);
    void layOutContent();
    plat::Ref<plat::PlatformImage> loadImage(const std::string& name, const std::string& type) const;

    bool QTEVideoRecordingPanel_captureSession();
    bool QTEVideoRecordingPanel_installVideoInput();
    bool QTEVideoRecordingPanel_installAudioInput();
    void QTEVideoRecordingPanel_uninstallVideoInput();
    void QTEVideoRecordingPanel_uninstallAudioInput();
    void QTEVideoRecordingPanel_applyAudioSettings();
    void QTEVideoRecordingPanel_applyVideoCompressionOptions();
    void QTEVideoRecordingPanel_startPreview();
    void QTEVideoRecordingPanel_stopPreview();
    bool QTEVideoRecordingPanel_setVideoCaptureDevice(const QTECaptureDeviceListItem& item, bool startPreview);
    bool QTEVideoRecordingPanel_setAudioCaptureDevice(const QTECaptureDeviceListItem& item, bool startPreview);
    void QTEVideoRecordingPanel_selectVideoCaptureDeviceAndStartPreview(bool startPreview);
    void QTEVideoRecordingPanel_selectAudioCaptureDeviceAndStartPreview(bool startPreview);
    void QTEVideoRecordingPanel_videoCaptureDeviceListDidUpdate(const plat::Notification& notification);
    void QTEVideoRecordingPanel_audioCaptureDeviceListDidUpdate(const plat::Notification& notification);
    void QTEVideoRecordingPanel_stopCountdown();
    void QTEVideoRecordingPanel_endRecord();
    void QTEVideoRecordingPanel_stopRecordAndStartPreview(bool startPreview);
    void QTEVideoRecordingPanel_finishRecordAndStartPreview(bool startPreview);
    void QTEVideoRecordingPanel_finishPlaybackAndStartPreview(bool startPreview);
    void QTEVideoRecordingPanel_movieDidEnd();
    void QTEVideoRecordingPanel_removeMovieFile();
    void QTEVideoRecordingPanel_dropMovie();
    void QTEVideoRecordingPanel_dismiss(long returnCode);
    void QTEVideoRecordingPanel_tearDown();
    void QTEVideoRecordingPanel_refitForCaptureAspectRatio(double ratio);
    void QTEVideoRecordingPanel_windowWillShow();
    void QTEVideoRecordingPanel_windowDidHide();
    void QTEVideoRecordingPanel_validateStartRecordButton();
    void QTEVideoRecordingPanel_validateVideoCaptureDevicesPopUp();
    void QTEVideoRecordingPanel_validateAudioCaptureDevicesPopUp();
    bool QTEVideoRecordingPanel_isVideoCaptureDevicesPopUpEnabled() const;
    void QTEVideoRecordingPanel_installTimeUpdateTimer(bool played);
    void QTEVideoRecordingPanel_uninstallTimeUpdateTimer();
    void QTEVideoRecordingPanel_recordedTimeUpdateTimerFired();
    void QTEVideoRecordingPanel_playedTimeUpdateTimerFired();
    void QTEVideoRecordingPanel_setTimeIntervalForTextField(double seconds, plat::Label* label);
    void QTEVideoRecordingPanel_preserveAspectRatioIfNeeded();
    void QTEVideoRecordingPanel_preserveAspectRatioInView(plat::View* view, bool animate);
    plat::Size QTEVideoRecordingPanel_preserveAspectRatioInPreviewSize(plat::Size size) const;
    plat::Size QTEVideoRecordingPanel_previewSizeForFrameSize(plat::Size size) const;
    plat::Size QTEVideoRecordingPanel_frameSizeForPreviewSize(plat::Size size) const;
    plat::Rect fittedFrame(plat::Rect frame) const;

    // The box's content: the placeholder, the preview or the playback view.
    void showInBox(plat::View* view);
    void setRecordButtonAction(bool stop);
    void setPlaybackButtonAction(bool stop);
    bool recordButtonShowsStop() const;
    bool playbackButtonShowsStop() const;
    void replaceControlView(plat::View* from, plat::View* to);

    plat::Ref<plat::Object> proxy_;
    // Views and controls.
    plat::Ref<plat::View> previewBox_;
    plat::Ref<plat::View> boxContent_;
    plat::Ref<plat::View> placeholderView_;
    plat::Ref<plat::Label> placeholderTextField_;
    plat::Ref<QTEVideoRecordingPreviewView> capturePreviewView_;
    plat::Ref<QTEVideoRecordingPlaybackView> playbackView_;
    plat::Ref<NSEBackgroundView> controlView_;
    plat::Ref<QTEVideoRecordingButton> recordButton_, playbackButton_;
    plat::Ref<plat::Label> playedTimeLabel_, recordedTimeLabel_;
    plat::Ref<NSECountdownView> countdownView_;
    plat::Ref<plat::PopUpButton> videoPopUp_, audioPopUp_;
    plat::Ref<plat::Label> explanationLabel_;
    plat::Ref<plat::Button> helpButton_, cancelButton_, okButton_;
    std::string explanation_;
    // Button pictures.
    plat::Ref<plat::PlatformImage> startRecordButtonImage_, alternateStartRecordButtonImage_;
    plat::Ref<plat::PlatformImage> stopRecordButtonImage_, alternateStopRecordButtonImage_;
    plat::Ref<plat::PlatformImage> startPlaybackButtonImage_, alternateStartPlaybackButtonImage_;
    plat::Ref<plat::PlatformImage> stopPlaybackButtonImage_, alternateStopPlaybackButtonImage_;

    plat::Ref<QTECaptureDeviceList> videoCaptureDeviceList_, audioCaptureDeviceList_;
    plat::Ref<NSEControlTinter> controlTinter_;
    double captureAspectRatio_ = 4.0 / 3.0;
    std::string helpAnchor_, helpBook_;
    std::function<void(long)> completionHandler_;
    // The chosen items: a device or none.
    QTECaptureDeviceListItem videoCaptureDevice_, audioCaptureDevice_;
    std::string videoCompressionOptions_, audioCompressionOptions_;
    double audioMasterVolume_ = 1;
    double maximumRecordedDuration_ = 0;
    std::shared_ptr<Capture> capture_;
    double startRecordTime_ = 0;
    plat::Ref<plat::Timer> timeUpdateTimer_;
    plat::Ref<plat::Movie> movie_;
    ErrorPresenter errorPresenter_;
    size_t moveHook_ = 0;
    bool preservesAspectRatio_ = true;
    bool recordsAudio_ = true;
    bool sheet_ = false;
    bool loaded_ = false;
};
