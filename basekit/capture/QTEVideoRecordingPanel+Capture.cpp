// The recording panel's capture side: the session and its inputs, the preview, the choice of
// devices and the lists' updates, the countdown, recording and finishing, playback, dismissing
// and tearing down.
//
// The movie file output reports its starts and finishes on the main run loop, so the reports,
// the movie file's path and the two recording flags are all the main thread's; a stop that finds
// a recording started and not yet finished waits for the finish report, which then finishes.
#include "basekit/capture/QTEVideoRecordingPanelCapture.h"
#include "basekit/capture/QTEVideoRecordingViews.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/media/Movie.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <unistd.h>

using namespace plat;

namespace {

// Each attempt tries one fresh random name. Only a name already taken uses up another attempt; any
// other failure ends the loop in QTEVideoRecordingPanelMakeMovieFile at once.
constexpr int MovieFileAttempts = 100;

// A null device counts as unusable, so callers may pass a list entry or a lookup result unchecked.
// The test is stricter than the one in startPreview, which does not ask whether another
// application uses the device.
bool deviceIsUsable(const CaptureDevice* device)
{
    return device && device->isConnected() && !device->isSuspended() && !device->isInUseByAnotherApplication();
}

// The frame as an image over the sample's own bytes; null when the sample is no BGRA frame or
// holds fewer bytes than its rows claim.
Ref<Image> imageOfFrame(CaptureSample& frame)
{
    if (frame.pixelFormat() != CapturePixelFormat32BGRA || frame.width() <= 0 || frame.height() <= 0) return nullptr;
    // The width is widened to size_t before the multiplication, so the byte counts here and below
    // are not computed in int.
    const size_t rowBytes = size_t(frame.width()) * 4;
    if (frame.bytesPerRow() < rowBytes) return nullptr;
    // The last row needs only its pixels, not its padding. A 640 by 480 frame with 2624 bytes per
    // row needs 2624 * 479 + 2560 = 1259456 bytes, 64 fewer than 480 full rows, and is accepted at
    // that length.
    const size_t needed = frame.bytesPerRow() * size_t(frame.height() - 1) + rowBytes;
    if (!frame.bytes() || frame.length() < needed) return nullptr;
    // The image reads the sample's bytes in place. The release callback does nothing when called,
    // but the reference it captures keeps the sample alive for as long as the provider holds the
    // callback; without it the image could outlive its pixels.
    Ref<CaptureSample> kept(&frame);
    auto provider = DataProvider::createWithBytes(frame.bytes(), frame.length(), [kept](const void*, size_t) {});
    return Image::create(size_t(frame.width()), size_t(frame.height()), 8, 32, frame.bytesPerRow(), ColorSpace::sRGB(),
        BitmapInfo::NativeOpaque, provider);
}

} // namespace

// MARK: - The movie file

std::string QTEVideoRecordingPanelTemporaryFolder()
{
    const char* folder = getenv("TMPDIR");
    // An unset or relative TMPDIR gives /tmp, so the result is an absolute path. Trailing slashes
    // are then cut: "/var/tmp//" becomes "/var/tmp", while a lone "/" stays, because the loop
    // keeps at least one character.
    std::string path = folder && folder[0] == '/' ? folder : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Creates an empty file with a random name and returns its path, so the name is already claimed
// before the recorder writes to it. The caller owns the file and must unlink it or hand it on. On
// failure the result is an empty string and the error carries the errno of the last attempt and
// the folder.
std::string QTEVideoRecordingPanelMakeMovieFile(const std::string& folder, Error* error)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int lastError = EEXIST;
    for (int attempt = 0; attempt < MovieFileAttempts; ++attempt) {
        unsigned char random[8];
        // A failed or short read is not used in part: all eight bytes are then drawn again from
        // std::random_device.
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            std::random_device device;
            for (unsigned char& byte : random) byte = static_cast<unsigned char>(device());
        }
        std::string name;
        // One byte gives one character, so a name has eight. The array size less one leaves out
        // the terminating zero, which makes the divisor 62: byte 200 gives 200 % 62 = 14, the
        // letter O. A name need not be unique, since the exclusive open below detects a clash.
        for (unsigned char byte : random) name.push_back(letters[byte % (sizeof letters - 1)]);
        const std::string path = folder + "/" + name + ".webm";
        // A new file only: never one that exists, nor through a link.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // errno is copied straight away, since later library calls, such as those building the
        // message, may change it.
        lastError = errno;
        // Only a taken name is worth another try. A missing folder or a refused permission would
        // fail the same way with every name.
        if (lastError != EEXIST) break;
    }
    Error e(POSIXErrorDomain, lastError,
        "The movie could not be recorded: no file could be made in the folder \"" + folder + "\" ("
            + std::strerror(lastError) + ").");
    e.userInfo.set(FilePathErrorKey, Value(folder));
    setError(error, std::move(e));
    return {};
}

std::string QTEVideoRecordingPanel::movieFilePath() const { return capture_->moviePath; }

// Deletes the file the panel owns and forgets it. An empty path means the panel owns none, which
// makes repeated calls harmless. Clearing the path also makes the output's handlers ignore late
// reports about this file, since they compare paths.
void QTEVideoRecordingPanel::QTEVideoRecordingPanel_removeMovieFile()
{
    if (capture_->moviePath.empty()) return;
    ::unlink(capture_->moviePath.c_str());
    capture_->moviePath.clear();
    capture_->didStartRecording = capture_->didFinishRecording = false;
}

// Lets go of the movie but not of its file, so callers that want both gone call removeMovieFile
// afterwards. The view gives up the movie first, and the end handler is cleared before the rate
// changes, so stopping here cannot be taken for playback reaching its end.
void QTEVideoRecordingPanel::QTEVideoRecordingPanel_dropMovie()
{
    if (!movie_) return;
    if (playbackView_ && playbackView_->movie() == movie_.get()) playbackView_->setMovie(nullptr);
    movie_->setExtremeHandler({});
    movie_->setRate(0);
    movie_ = nullptr;
}

Ref<Movie> QTEVideoRecordingPanel::acquireRecordedMovie()
{
    // movie_ stays set, so a second call returns the same movie. With the path empty,
    // removeMovieFile returns early, and neither cancel nor tearDown deletes a file that has been
    // handed over. Without a movie the result is null and the path is kept.
    Ref<Movie> movie = movie_;
    if (movie) {
        // The caller's from now on: the panel forgets the file and no longer hears the movie.
        movie->setExtremeHandler({});
        capture_->moviePath.clear();
    }
    return movie;
}

// MARK: - Session and inputs

bool QTEVideoRecordingPanel::QTEVideoRecordingPanel_captureSession()
{
    // Builds whatever is still missing and keeps what exists, so it can be called before each
    // preview and again after a failure. It returns false without a camera or when the user gives
    // up on an error. Having no audio device chosen is no failure, but one that cannot be
    // installed is.
    Capture& c = *capture_;
    if (!c.session) {
        if (!c.movieFileOutput) {
            c.movieFileOutput = CaptureMovieFileOutput::make();
            c.movieFileOutput->setMaximumRecordedDuration(maximumRecordedDuration_);
            // The panel holds the output through capture_, and the output holds these handlers. A
            // strong reference in them would close a cycle and keep the panel alive for good.
            WeakRef<QTEVideoRecordingPanel> weak(this);
            c.movieFileOutput->setDidStartRecordingHandler([weak](CaptureMovieFileOutput&, const std::string& path) {
                Ref<QTEVideoRecordingPanel> panel = weak.lock();
                // A report counts only for the file in use now. After a cancel or a removal
                // moviePath is empty, so a late report for the old file does not match. The
                // separate test for an empty path keeps two empty strings from matching.
                if (!panel || path.empty() || path != panel->capture_->moviePath) return;
                panel->capture_->didStartRecording = true;
            });
            c.movieFileOutput->setDidFinishRecordingHandler(
                [weak](CaptureMovieFileOutput&, const std::string& path, const Error*) {
                    Ref<QTEVideoRecordingPanel> panel = weak.lock();
                    if (!panel || path.empty() || path != panel->capture_->moviePath) return;
                    panel->capture_->didFinishRecording = true;
                    // Without a waiting stop only the flag is set, and the next stop reads it.
                    // With one, the recording is finished from here and the preview is started,
                    // whatever the stop itself asked for; this is why setVideoCaptureDevice starts
                    // no preview while a finish is awaited.
                    if (panel->capture_->waitingForFinish)
                        panel->QTEVideoRecordingPanel_finishRecordAndStartPreview(true);
                });
        }
        if (!c.previewOutput) {
            c.previewOutput = CaptureVideoDataOutput::make();
            // imageOfFrame accepts this format and no other, so the two must change together.
            c.previewOutput->setPixelFormatTypes({ CapturePixelFormat32BGRA });
            c.previewOutput->setAutomaticallyDropsLateFrames(true);
            // The frame handler works on the shared Capture and leaves the panel to a call on the
            // main thread. Locking the panel here could make the frame thread drop its last
            // reference and so destroy it off the main thread.
            std::weak_ptr<Capture> weakCapture = capture_;
            WeakRef<QTEVideoRecordingPanel> weak(this);
            c.previewOutput->setFrameHandler(
                [weakCapture, weak](CaptureVideoDataOutput&, CaptureSample& frame, CaptureConnection&) {
                    std::shared_ptr<Capture> capture = weakCapture.lock();
                    if (!capture) return;
                    Ref<Image> image = imageOfFrame(frame);
                    {
                        // previewView is a plain pointer that startPreview sets and tearDown
                        // clears under the same mutex. The lock is held through setFrameImage, so
                        // once tearDown has cleared the pointer no frame is still being handed to
                        // the view.
                        std::lock_guard lock(capture->previewMutex);
                        if (capture->previewView && image) capture->previewView->setFrameImage(image.get());
                    }
                    if (frame.width() <= 0 || frame.height() <= 0) return;
                    const double ratio = double(frame.width()) / double(frame.height());
                    // The exchange stores the new ratio and returns the former one in a single
                    // step, so a refit is posted when the shape changes and not for each frame.
                    // Going from 640 by 480 to 1280 by 720 turns 1.3333 into 1.7778 and posts one
                    // call; the next frame of that size differs by 0 and posts none.
                    const double known = capture->reportedAspectRatio.exchange(ratio);
                    if (std::fabs(known - ratio) > 5e-5) {
                        Thread::performOnMainThread(
                            [weak, ratio] {
                                if (Ref<QTEVideoRecordingPanel> panel = weak.lock())
                                    panel->QTEVideoRecordingPanel_refitForCaptureAspectRatio(ratio);
                            },
                            false);
                    }
                });
        }
        // The session stays local until both outputs are in it. If the user gives up on an error,
        // c.session is still null and the next call starts with a new session, reusing the outputs
        // already made.
        auto session = CaptureSession::make();
        for (CaptureOutput* output : { static_cast<CaptureOutput*>(c.movieFileOutput.get()),
                 static_cast<CaptureOutput*>(c.previewOutput.get()) }) {
            Error error;
            // presentError returning true means that the user wants another try, so the same
            // output is added again until it succeeds or the user declines.
            while (!session->addOutput(output, &error)) {
                if (!presentError(error)) return false;
            }
        }
        c.session = session;
    }
    if (!c.videoInput) {
        if (!videoCaptureDevice_.QTE_captureDevice() || !QTEVideoRecordingPanel_installVideoInput()) return false;
        // The first video format the camera states gives the picture's shape until frames come.
        for (const CaptureDeviceFormat& format : c.videoInput->device()->formats()) {
            if (format.mediaType == CaptureMediaTypeVideo && format.width > 0 && format.height > 0) {
                captureAspectRatio_ = double(format.width) / double(format.height);
                break;
            }
        }
        // While there is no session the setters only store their values. This call, and the one
        // for audio below, hands over what was chosen before.
        QTEVideoRecordingPanel_applyVideoCompressionOptions();
    }
    if (!c.audioInput && audioCaptureDevice_.QTE_captureDevice()) {
        if (!QTEVideoRecordingPanel_installAudioInput()) return false;
        QTEVideoRecordingPanel_applyAudioSettings();
    }
    return true;
}

namespace {

// Opens the device and adds it to the session as an input, each failure shown to the user and
// tried again while the user recovers.
Ref<CaptureDeviceInput> installInput(
    CaptureSession& session, CaptureDevice* device, const std::function<bool(const Error&)>& present)
{
    Error error;
    // Opening comes before the input is made and added. A true result from present repeats the
    // open; a false one ends with null and nothing to undo, as the device never opened.
    while (!device->open(&error)) {
        if (!present(error)) return nullptr;
    }
    Ref<CaptureDeviceInput> input = CaptureDeviceInput::make(device);
    bool added = input != nullptr;
    // The assignment inside the condition is intended: the loop ends when the session takes the
    // input, and a refusal by the user leaves added false. A null input skips the loop, with added
    // already false.
    while (input && !(added = session.addInput(input.get(), &error))) {
        if (!present(error)) break;
    }
    if (!added) {
        // The device was opened above, so each failure after that point closes it again. Otherwise
        // a failed installation would leave it open with no input that uninstallInput could find.
        device->close();
        return nullptr;
    }
    return input;
}

// The input leaves the session before its device is closed, so the session is not left with an
// input whose device is shut. The reference parameter clears the caller's own field, which is what
// tells captureSession to open a device again. A null input or session is allowed.
void uninstallInput(CaptureSession* session, Ref<CaptureDeviceInput>& input)
{
    if (!input) return;
    if (session) session->removeInput(input.get());
    CaptureDevice* device = input->device();
    if (device && device->isOpen()) device->close();
    input = nullptr;
}

} // namespace

// Needs a session, which is dereferenced unchecked; captureSession calls this after making one. On
// failure videoInput stays null, so the next captureSession tries again.
bool QTEVideoRecordingPanel::QTEVideoRecordingPanel_installVideoInput()
{
    capture_->videoInput = installInput(*capture_->session, videoCaptureDevice_.QTE_captureDevice(),
        [this](const Error& e) { return presentError(e); });
    return capture_->videoInput != nullptr;
}

// The session must exist here too. captureSession has made it by then, and setAudioCaptureDevice
// tests for it before calling.
bool QTEVideoRecordingPanel::QTEVideoRecordingPanel_installAudioInput()
{
    capture_->audioInput = installInput(*capture_->session, audioCaptureDevice_.QTE_captureDevice(),
        [this](const Error& e) { return presentError(e); });
    return capture_->audioInput != nullptr;
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_uninstallVideoInput()
{
    uninstallInput(capture_->session.get(), capture_->videoInput);
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_uninstallAudioInput()
{
    uninstallInput(capture_->session.get(), capture_->audioInput);
}

// Sends both stored audio settings to the output. It runs once an audio input is installed and
// again when the compression options change; before the output exists it does nothing.
void QTEVideoRecordingPanel::QTEVideoRecordingPanel_applyAudioSettings()
{
    if (!capture_->movieFileOutput) return;
    capture_->movieFileOutput->setCompressionOptions(CaptureMediaTypeSound, audioCompressionOptions_);
    capture_->movieFileOutput->setAudioMasterVolume(audioMasterVolume_);
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_applyVideoCompressionOptions()
{
    if (capture_->movieFileOutput)
        capture_->movieFileOutput->setCompressionOptions(CaptureMediaTypeVideo, videoCompressionOptions_);
}

void QTEVideoRecordingPanel::setMaximumRecordedDuration(double seconds)
{
    // NaN, infinite and negative values become 0 before the comparison. A NaN that got through
    // would differ from everything, itself included, and be stored each time. A value set before
    // the output exists is passed on when captureSession makes it.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (seconds == maximumRecordedDuration_) return;
    maximumRecordedDuration_ = seconds;
    if (capture_->movieFileOutput) capture_->movieFileOutput->setMaximumRecordedDuration(seconds);
}

void QTEVideoRecordingPanel::setAudioMasterVolume(double volume)
{
    // An unusable volume is ignored and the present one kept, whereas an unusable duration becomes
    // 0. Changes of up to 1e-7 count as none, so rounding noise does not reach the output.
    if (!std::isfinite(volume) || std::fabs(volume - audioMasterVolume_) <= 1e-7) return;
    audioMasterVolume_ = volume;
    if (capture_->session && capture_->movieFileOutput) capture_->movieFileOutput->setAudioMasterVolume(volume);
}

void QTEVideoRecordingPanel::setVideoCompressionOptions(const std::string& identifier)
{
    // An empty identifier leaves the present choice standing rather than clearing it. The audio
    // setter below follows the same rule.
    if (identifier.empty() || identifier == videoCompressionOptions_) return;
    videoCompressionOptions_ = identifier;
    if (capture_->session) QTEVideoRecordingPanel_applyVideoCompressionOptions();
}

void QTEVideoRecordingPanel::setAudioCompressionOptions(const std::string& identifier)
{
    if (identifier.empty() || identifier == audioCompressionOptions_) return;
    audioCompressionOptions_ = identifier;
    if (capture_->session) QTEVideoRecordingPanel_applyAudioSettings();
}

// MARK: - Preview

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_startPreview()
{
    Capture& c = *capture_;
    bool running = false;
    // An installed input decides which camera is examined; the chosen item counts only while none
    // is installed. Because the camera is tested before captureSession is called, one that is
    // unplugged or suspended leads to the placeholder and not to an error about opening it.
    CaptureDevice* device = c.videoInput ? c.videoInput->device() : videoCaptureDevice_.QTE_captureDevice();
    if (device && device->isConnected() && !device->isSuspended() && QTEVideoRecordingPanel_captureSession()
        && c.videoInput) {
        if (!capturePreviewView_) {
            View* shown = static_cast<QTEVideoRecordingBox*>(previewBox_.get())->contentView();
            capturePreviewView_ = QTEVideoRecordingPreviewView::create(shown ? shown->frame() : Rect());
        }
        {
            // The view is published before the session runs, so the first frames already have
            // somewhere to go. The lock pairs with the one in the frame handler.
            std::lock_guard lock(c.previewMutex);
            c.previewView = capturePreviewView_.get();
        }
        c.session->startRunning();
        // Whether the start worked is read back from the session; if it did not, the placeholder
        // is shown below.
        running = c.session->isRunning();
        if (running) {
            showInBox(capturePreviewView_.get());
            QTEVideoRecordingPanel_preserveAspectRatioIfNeeded();
        }
    }
    // The preview view may still stand from before (a camera gone while recording): without a
    // running camera the placeholder takes its place.
    if (!running) {
        showInBox(placeholderView_.get());
        QTEVideoRecordingPanel_preserveAspectRatioIfNeeded();
    }
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_stopPreview()
{
    // Only the session stops. Its inputs and outputs and the view in the box stay in place, so
    // startPreview can go on without opening the devices again.
    if (capture_->session) capture_->session->stopRunning();
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_refitForCaptureAspectRatio(double ratio)
{
    // Written as !(ratio > 0) so that NaN is turned away along with zero and negative values. A
    // first frame that matches the shape taken from the camera's stated format changes nothing and
    // causes no new layout.
    if (!preservesAspectRatio_ || !(ratio > 0) || std::fabs(ratio - captureAspectRatio_) <= 5e-5) return;
    captureAspectRatio_ = ratio;
    QTEVideoRecordingPanel_preserveAspectRatioIfNeeded();
}

// MARK: - Validation

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_validateStartRecordButton()
{
    // Recording needs a preview on show. The button is off while a stopped recording awaits its
    // finish report, since a new recording would replace the path that report is matched against.
    recordButton_->setEnabled(shownView() == Shown::Preview && !isCountingDown() && !capture_->waitingForFinish);
}

bool QTEVideoRecordingPanel::QTEVideoRecordingPanel_isVideoCaptureDevicesPopUpEnabled() const
{
    if (isCountingDown() || recordButtonShowsStop() || !videoCaptureDeviceList_) return false;
    const size_t count = videoCaptureDeviceList_->count();
    if (count == 0) return false;
    // With two or more cameras there is a choice to offer, even if none is usable now. A single
    // camera must be usable: one suspended camera turns the menu off, two suspended ones leave it
    // on.
    return count > 1 || deviceIsUsable(videoCaptureDeviceList_->itemAtIndex(0));
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_validateVideoCaptureDevicesPopUp()
{
    videoPopUp_->setEnabled(QTEVideoRecordingPanel_isVideoCaptureDevicesPopUpEnabled());
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_validateAudioCaptureDevicesPopUp()
{
    // The number of devices does not matter here, unlike for video, because entry 0 stands for
    // recording without audio and can be chosen with an empty list.
    audioPopUp_->setEnabled(!isCountingDown() && !recordButtonShowsStop());
}

// MARK: - Choosing devices

bool QTEVideoRecordingPanel::QTEVideoRecordingPanel_setVideoCaptureDevice(
    const QTECaptureDeviceListItem& item, bool startPreview)
{
    // The result tells whether the choice changed. The list handler relies on it: true means that
    // the change has been dealt with here, false that the same device is still chosen and its
    // state must be looked at. Two items without a device count as equal.
    if (item.QTE_captureDevice() == videoCaptureDevice_.QTE_captureDevice()) return false;
    if (shownView() == Shown::Preview) {
        if (recordButton_->isEnabled() && recordButtonShowsStop()) {
            // The stop is told not to start a preview, because the old camera is still installed
            // at this point. The preview for the new one starts further down.
            QTEVideoRecordingPanel_stopRecordAndStartPreview(false);
        } else {
            if (isCountingDown()) QTEVideoRecordingPanel_stopCountdown();
            QTEVideoRecordingPanel_stopPreview();
        }
    }
    // captureSession opens a camera only when videoInput is null, so the old input must go or the
    // new choice would have no effect.
    QTEVideoRecordingPanel_uninstallVideoInput();
    videoCaptureDevice_ = item;
    // While a finish report is awaited the preview is left to that report, which starts it with
    // the camera chosen here.
    if (startPreview && !capture_->waitingForFinish) {
        if (item.QTE_captureDevice()) {
            QTEVideoRecordingPanel_startPreview();
        } else {
            showInBox(placeholderView_.get());
            QTEVideoRecordingPanel_preserveAspectRatioIfNeeded();
        }
        QTEVideoRecordingPanel_validateStartRecordButton();
    }
    return true;
}

bool QTEVideoRecordingPanel::QTEVideoRecordingPanel_setAudioCaptureDevice(
    const QTECaptureDeviceListItem& item, bool startPreview)
{
    // Recorded ahead of the comparison: when neither the old nor the new item has a device the
    // method returns on the next line, and the wish to record without audio would be lost.
    recordsAudio_ = !item.isNone();
    if (item.QTE_captureDevice() == audioCaptureDevice_.QTE_captureDevice()) return false;
    const bool previewShown = shownView() == Shown::Preview;
    if (previewShown) {
        if (recordButton_->isEnabled() && recordButtonShowsStop()) {
            QTEVideoRecordingPanel_stopRecordAndStartPreview(false);
            if (startPreview && !recordButtonShowsStop()) QTEVideoRecordingPanel_validateStartRecordButton();
        } else {
            if (isCountingDown()) QTEVideoRecordingPanel_stopCountdown();
            QTEVideoRecordingPanel_stopPreview();
        }
    }
    QTEVideoRecordingPanel_uninstallAudioInput();
    audioCaptureDevice_ = item;
    if (startPreview && previewShown) {
        // Without a session there is nothing to add the input to yet; captureSession installs the
        // chosen audio device once it has made one.
        if (capture_->session && item.QTE_captureDevice() && QTEVideoRecordingPanel_installAudioInput())
            QTEVideoRecordingPanel_applyAudioSettings();
        // A stop that awaits its finish report leaves the button showing stop until the recording
        // is ended. In that case the preview is not started here but by the report.
        if (!recordButtonShowsStop()) {
            QTEVideoRecordingPanel_startPreview();
            QTEVideoRecordingPanel_validateStartRecordButton();
        }
    }
    return true;
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_selectVideoCaptureDeviceAndStartPreview(bool startPreview)
{
    // A chosen camera that is still in the menu is merely selected again. Otherwise the system's
    // default is taken if the list holds it, then the first in the list, then none. With A and B
    // listed, C gone and B the default, B is chosen; if the default is not listed, A is.
    QTECaptureDeviceList* list = videoCaptureDeviceList_.get();
    if (!list) return;
    Menu* menu = videoPopUp_->menu();
    if (videoCaptureDevice_.QTE_captureDevice()) {
        const int64_t index = list->indexOfItemInAttachedMenu(videoCaptureDevice_, menu);
        if (index >= 0) {
            videoPopUp_->selectItemAtIndex(long(index));
            return;
        }
    }
    Ref<CaptureDevice> device = CaptureDevice::defaultInputDevice(CaptureMediaTypeVideo);
    if (!device || !list->containsItem(QTECaptureDeviceListItem(device.get())))
        device = list->count() > 0 ? Ref<CaptureDevice>(list->itemAtIndex(0)) : nullptr;
    const QTECaptureDeviceListItem item(device.get());
    QTEVideoRecordingPanel_setVideoCaptureDevice(item, startPreview);
    const int64_t index = device ? list->indexOfItemInAttachedMenu(item, menu) : 0;
    // No device, or one the menu does not show, falls back to entry 0, so no negative index
    // reaches the menu.
    videoPopUp_->selectItemAtIndex(long(index >= 0 ? index : 0));
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_selectAudioCaptureDeviceAndStartPreview(bool startPreview)
{
    QTECaptureDeviceList* list = audioCaptureDeviceList_.get();
    if (!list) return;
    Menu* menu = audioPopUp_->menu();
    // Two states have no device: the user chose to record without audio, or no device has been
    // found so far. recordsAudio_ tells them apart. Only the first is kept as it is; in the second
    // the search below goes on.
    if (audioCaptureDevice_.isNone() && !recordsAudio_) {
        audioPopUp_->selectItemAtIndex(0);
        return;
    }
    if (audioCaptureDevice_.QTE_captureDevice()) {
        const int64_t index = list->indexOfItemInAttachedMenu(audioCaptureDevice_, menu);
        if (index >= 0) {
            audioPopUp_->selectItemAtIndex(long(index));
            return;
        }
    }
    Ref<CaptureDevice> device = CaptureDevice::defaultInputDevice(CaptureMediaTypeSound);
    if (!device || !list->containsItem(QTECaptureDeviceListItem(device.get())))
        device = list->count() > 0 ? Ref<CaptureDevice>(list->itemAtIndex(0)) : nullptr;
    const QTECaptureDeviceListItem item(device.get());
    QTEVideoRecordingPanel_setAudioCaptureDevice(item, startPreview);
    // A list without devices leaves the choice open: the next device that comes is taken.
    if (!device) recordsAudio_ = true;
    const int64_t index = device ? list->indexOfItemInAttachedMenu(item, menu) : 0;
    audioPopUp_->selectItemAtIndex(long(index >= 0 ? index : 0));
}

void QTEVideoRecordingPanel::videoCaptureDeviceDidChange(Object*)
{
    // With nothing selected an empty item is passed on, which removes the camera and, unless a
    // finish is awaited, brings up the placeholder.
    MenuItem* chosen = videoPopUp_->selectedItem();
    QTEVideoRecordingPanel_setVideoCaptureDevice(chosen
            ? QTECaptureDeviceListItem::fromRepresentedObject(chosen->representedObject())
            : QTECaptureDeviceListItem(),
        true);
}

void QTEVideoRecordingPanel::audioCaptureDeviceDidChange(Object*)
{
    MenuItem* chosen = audioPopUp_->selectedItem();
    QTEVideoRecordingPanel_setAudioCaptureDevice(chosen
            ? QTECaptureDeviceListItem::fromRepresentedObject(chosen->representedObject())
            : QTECaptureDeviceListItem(),
        true);
}

// MARK: - Lists

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_windowWillShow()
{
    // The lists are attached and the devices chosen with the preview held back, so the session
    // starts once, at the end, with both choices made. Each menu is attached before its selection,
    // because the selection looks up positions in the attached menu.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    WeakRef<QTEVideoRecordingPanel> weak(this);
    videoCaptureDeviceList_ = QTECaptureDeviceList::captureDeviceListForMediaType(CaptureMediaTypeVideo);
    if (videoCaptureDeviceList_) {
        center.addObserver(
            this,
            [weak](const Notification& n) {
                if (Ref<QTEVideoRecordingPanel> panel = weak.lock())
                    panel->QTEVideoRecordingPanel_videoCaptureDeviceListDidUpdate(n);
            },
            QTECaptureDeviceListDidUpdateNotification, videoCaptureDeviceList_.get());
        videoCaptureDeviceList_->attachMenu(videoPopUp_->menu());
        QTEVideoRecordingPanel_selectVideoCaptureDeviceAndStartPreview(false);
    }
    audioCaptureDeviceList_ = QTECaptureDeviceList::captureDeviceListForMediaType(CaptureMediaTypeSound);
    if (audioCaptureDeviceList_) {
        center.addObserver(
            this,
            [weak](const Notification& n) {
                if (Ref<QTEVideoRecordingPanel> panel = weak.lock())
                    panel->QTEVideoRecordingPanel_audioCaptureDeviceListDidUpdate(n);
            },
            QTECaptureDeviceListDidUpdateNotification, audioCaptureDeviceList_.get());
        // The devices follow entry 0, which the selection method uses for recording without audio.
        audioCaptureDeviceList_->attachMenu(audioPopUp_->menu(), 1,
            &QTECaptureDeviceListItem::QTE_localizedDisplayNameAndStatusTitle,
            &QTECaptureDeviceListItem::QTE_isAvailableForUse, nullptr, false);
        QTEVideoRecordingPanel_selectAudioCaptureDeviceAndStartPreview(false);
    }
    QTEVideoRecordingPanel_validateVideoCaptureDevicesPopUp();
    QTEVideoRecordingPanel_validateAudioCaptureDevicesPopUp();
    QTEVideoRecordingPanel_startPreview();
    QTEVideoRecordingPanel_validateStartRecordButton();
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_windowDidHide()
{
    // Observers are removed and menus detached while the lists are still held, since both calls
    // need the list itself. The null pointers then make the update and selection methods return
    // early, and a second call, such as the one from tearDown, does nothing.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (videoCaptureDeviceList_) {
        center.removeObserver(this, QTECaptureDeviceListDidUpdateNotification, videoCaptureDeviceList_.get());
        videoCaptureDeviceList_->detachMenu(videoPopUp_->menu());
        videoCaptureDeviceList_ = nullptr;
    }
    if (audioCaptureDeviceList_) {
        center.removeObserver(this, QTECaptureDeviceListDidUpdateNotification, audioCaptureDeviceList_.get());
        audioCaptureDeviceList_->detachMenu(audioPopUp_->menu());
        audioCaptureDeviceList_ = nullptr;
    }
}

namespace {

// The index a list's notification names, or nothing after a re-read.
std::optional<size_t> updatedIndex(const Notification& notification)
{
    const Value& index = notification.userInfo()[QTECaptureDeviceListUpdatedElementIndexKey];
    // Index 0 is a valid element, so a missing index needs its own result. The callers take it to
    // mean that any entry may have changed, and check their selection afresh.
    if (index.isNull()) return std::nullopt;
    return size_t(index.asUnsigned());
}

} // namespace

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_videoCaptureDeviceListDidUpdate(const Notification& notification)
{
    QTECaptureDeviceList* list = videoCaptureDeviceList_.get();
    if (!list) return;
    const std::optional<size_t> index = updatedIndex(notification);
    if (!index) {
        QTEVideoRecordingPanel_validateVideoCaptureDevicesPopUp();
        QTEVideoRecordingPanel_selectVideoCaptureDeviceAndStartPreview(true);
        return;
    }
    // An index past the end of the list is ignored, as there is no device to look at.
    if (*index >= list->count()) return;
    CaptureDevice* device = list->itemAtIndex(*index);
    MenuItem* selected = videoPopUp_->selectedItem();
    // Only a change to the entry selected in the menu can affect the preview or a recording;
    // updates of other cameras end here.
    if (!selected
        || QTECaptureDeviceListItem::fromRepresentedObject(selected->representedObject()).QTE_captureDevice() != device)
        return;
    if (QTEVideoRecordingPanel_setVideoCaptureDevice(QTECaptureDeviceListItem(device), true)) return;
    const bool available = deviceIsUsable(device);
    // A null videoInput marks a camera that is not open. A usable camera without an input has come
    // back, so the preview starts; an unusable one with an input has been lost and is let go
    // below. In the other two cases the state already fits.
    if (available && !capture_->videoInput) {
        QTEVideoRecordingPanel_startPreview();
        QTEVideoRecordingPanel_validateStartRecordButton();
    } else if (!available && capture_->videoInput) {
        if (recordButton_->isEnabled() && recordButtonShowsStop()) {
            QTEVideoRecordingPanel_stopRecordAndStartPreview(false);
        } else {
            if (isCountingDown()) QTEVideoRecordingPanel_stopCountdown();
            QTEVideoRecordingPanel_stopPreview();
        }
        // With a finish report awaited the box and the input are left alone. The report calls
        // startPreview, which puts up the placeholder itself if the camera is disconnected or
        // suspended.
        if (!capture_->waitingForFinish) {
            // The camera is let go, so that the preview starts again when it can be used again.
            QTEVideoRecordingPanel_uninstallVideoInput();
            showInBox(placeholderView_.get());
            QTEVideoRecordingPanel_preserveAspectRatioIfNeeded();
            recordButton_->setEnabled(false);
        }
    }
    QTEVideoRecordingPanel_validateVideoCaptureDevicesPopUp();
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_audioCaptureDeviceListDidUpdate(const Notification& notification)
{
    QTECaptureDeviceList* list = audioCaptureDeviceList_.get();
    if (!list) return;
    const std::optional<size_t> index = updatedIndex(notification);
    if (!index) {
        QTEVideoRecordingPanel_validateAudioCaptureDevicesPopUp();
        QTEVideoRecordingPanel_selectAudioCaptureDeviceAndStartPreview(true);
        return;
    }
    if (*index >= list->count()) return;
    CaptureDevice* device = list->itemAtIndex(*index);
    if (device != audioCaptureDevice_.QTE_captureDevice()) return;
    const bool available = deviceIsUsable(device);
    // Nothing is to be done when the input already matches the device's state. If a microphone is
    // unplugged during a recording, available is false while audioInput is set, so the recording
    // is stopped and its movie kept. Only a countdown or a recording is interrupted here.
    if (available == (capture_->audioInput != nullptr)) return;
    if (isCountingDown()) {
        QTEVideoRecordingPanel_stopCountdown();
    } else if (recordButton_->isEnabled() && recordButtonShowsStop()) {
        QTEVideoRecordingPanel_stopRecordAndStartPreview(true);
    }
}

// MARK: - Countdown and recording

void QTEVideoRecordingPanel::startRecord(Object*)
{
    if (!recordButton_->isEnabled() || recordButtonShowsStop()) return;
    // Playback gives way to a running preview first. If the camera cannot start, the placeholder
    // is shown instead and the next test ends the attempt.
    if (shownView() == Shown::Playback) QTEVideoRecordingPanel_finishPlaybackAndStartPreview(true);
    // A preview on show also means that captureSession has made the movie file output, which
    // viewDidFinishCountdown uses without a test.
    if (shownView() != Shown::Preview) return;
    if (!countdownView_) {
        auto countdown = NSECountdownView::create(controlView_->frame());
        Ref<PlatformImage> ground = loadImage("CountdownBackground", "pdf");
        // Leaving here has no lasting effect: countdownView_ is stored only once fully set up and
        // no control has been disabled yet, so the next press tries again.
        if (!ground) return;
        countdown->setBackgroundImage(ground.get());
        countdown->setBackgroundImageScaling(NSEBackgroundView::ImageScaleAxesIndependently);
        countdown->setLeftUnscaledBackgroundImageMargin(7);
        countdown->setRightUnscaledBackgroundImageMargin(7);
        countdown->setTopUnscaledBackgroundImageMargin(1);
        countdown->setBottomUnscaledBackgroundImageMargin(7);
        countdown->setInactiveTextColor(Color::createDeviceRGB(0.8902, 0.3529, 0.3529, 1.0).get());
        countdown->setDelegate(this);
        countdownView_ = countdown;
    }
    // The explanation comes back in place of an error shown before.
    explanationLabel_->setText(explanation_);
    explanationLabel_->setTextColor(nullptr);
    // All of these stay off while the countdown runs. stopCountdown turns back on what is allowed;
    // after a completed countdown only the record button comes back, as a stop button, and
    // endRecord sees to the others.
    for (Control* control : std::initializer_list<Control*> {
             recordButton_.get(), playbackButton_.get(), okButton_.get(), videoPopUp_.get(), audioPopUp_.get() })
        control->setEnabled(false);
    replaceControlView(controlView_.get(), countdownView_.get());
    countdownView_->startCountdown();
}

void QTEVideoRecordingPanel::viewDidFinishCountdown(NSECountdownView*)
{
    Error error;
    // The new file is made before the old movie is given up. If that fails, the former recording
    // is still there and the branch at the end turns its buttons on again.
    const std::string path = QTEVideoRecordingPanelMakeMovieFile(QTEVideoRecordingPanelTemporaryFolder(), &error);
    if (!path.empty()) {
        QTEVideoRecordingPanel_dropMovie();
        QTEVideoRecordingPanel_removeMovieFile();
        // The path and the cleared flags must be in place before recordToPath, because the start
        // and finish handlers compare their path with moviePath and would drop a report that came
        // first.
        capture_->moviePath = path;
        capture_->didStartRecording = capture_->didFinishRecording = false;
        setRecordButtonAction(true);
        recordButton_->setEnabled(true);
        QTEVideoRecordingPanel_installTimeUpdateTimer(false);
        capture_->movieFileOutput->recordToPath(path);
        startRecordTime_ = Clock::now().sinceReferenceDate;
        QTEVideoRecordingPanel_setTimeIntervalForTextField(0, recordedTimeLabel_.get());
    }
    replaceControlView(countdownView_.get(), controlView_.get());
    if (path.empty()) {
        presentError(error);
        playbackButton_->setEnabled(movie_ != nullptr);
        okButton_->setEnabled(movie_ != nullptr);
        QTEVideoRecordingPanel_validateVideoCaptureDevicesPopUp();
        QTEVideoRecordingPanel_validateAudioCaptureDevicesPopUp();
        QTEVideoRecordingPanel_validateStartRecordButton();
    }
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_stopCountdown()
{
    if (countdownView_) {
        // The countdown ends before the controls are validated, since all three validators ask
        // isCountingDown() and would otherwise leave everything off. The rest undoes what
        // startRecord disabled.
        countdownView_->stopCountdown();
        replaceControlView(countdownView_.get(), controlView_.get());
    }
    playbackButton_->setEnabled(movie_ != nullptr);
    okButton_->setEnabled(movie_ != nullptr);
    QTEVideoRecordingPanel_validateVideoCaptureDevicesPopUp();
    QTEVideoRecordingPanel_validateAudioCaptureDevicesPopUp();
    QTEVideoRecordingPanel_validateStartRecordButton();
}

void QTEVideoRecordingPanel::stopRecord(Object*)
{
    // One action serves both phases: during the countdown no recording exists and only the
    // countdown is called off, while afterwards the recording is stopped and the preview resumes.
    if (isCountingDown()) {
        QTEVideoRecordingPanel_stopCountdown();
        return;
    }
    if (recordButton_->isEnabled() && recordButtonShowsStop()) QTEVideoRecordingPanel_stopRecordAndStartPreview(true);
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_endRecord()
{
    // The title changes first because both menu validators ask recordButtonShowsStop(). The record
    // button's enabled state is left to the callers, which validate it after the preview has been
    // started.
    setRecordButtonAction(false);
    playbackButton_->setEnabled(movie_ != nullptr);
    okButton_->setEnabled(movie_ != nullptr);
    QTEVideoRecordingPanel_validateVideoCaptureDevicesPopUp();
    QTEVideoRecordingPanel_validateAudioCaptureDevicesPopUp();
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_stopRecordAndStartPreview(bool startPreview)
{
    Capture& c = *capture_;
    QTEVideoRecordingPanel_uninstallTimeUpdateTimer();
    // The recording is finished before the pipeline stops, so that its file is complete.
    if (c.movieFileOutput) c.movieFileOutput->stopRecording();
    QTEVideoRecordingPanel_stopPreview();
    // Three outcomes follow. With both reports in, the movie is opened at once. With only the
    // start reported, the finish handler does it later. With neither, nothing was recorded, and
    // the file made beforehand is deleted.
    if (c.didStartRecording && c.didFinishRecording) {
        QTEVideoRecordingPanel_finishRecordAndStartPreview(startPreview);
    } else if (c.didStartRecording) {
        // The button stays off and keeps its stop title until the report arrives, so no second
        // stop or new recording can come in between.
        c.waitingForFinish = true;
        recordButton_->setEnabled(false);
    } else {
        QTEVideoRecordingPanel_removeMovieFile();
        QTEVideoRecordingPanel_setTimeIntervalForTextField(0, recordedTimeLabel_.get());
        QTEVideoRecordingPanel_endRecord();
        if (startPreview) {
            QTEVideoRecordingPanel_startPreview();
            QTEVideoRecordingPanel_validateStartRecordButton();
        }
    }
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_finishRecordAndStartPreview(bool startPreview)
{
    Capture& c = *capture_;
    c.waitingForFinish = false;
    double duration = 0;
    if (!c.moviePath.empty()) {
        Error error;
        Ref<Movie> movie = Movie::open(c.moviePath, &error);
        duration = c.movieFileOutput ? c.movieFileOutput->recordedDuration() : 0;
        // A movie is accepted only if it opens and the output reports a finite duration above 0.
        // Otherwise the label shows 0 and the file is removed below.
        if (movie && std::isfinite(duration) && duration > 0) {
            movie_ = movie;
            WeakRef<QTEVideoRecordingPanel> weak(this);
            movie_->setExtremeHandler([weak](Movie&, bool atStop) {
                // Reaching the start is ignored, since startPlayback itself sets the time to 0;
                // only the end returns the panel to the preview.
                if (!atStop) return;
                if (Ref<QTEVideoRecordingPanel> panel = weak.lock()) panel->QTEVideoRecordingPanel_movieDidEnd();
            });
        } else {
            duration = 0;
        }
    }
    QTEVideoRecordingPanel_setTimeIntervalForTextField(duration, recordedTimeLabel_.get());
    // viewDidFinishCountdown dropped the former movie before this recording began, so a null
    // movie_ here means that this recording gave none and its file is of no use.
    if (!movie_) QTEVideoRecordingPanel_removeMovieFile();
    QTEVideoRecordingPanel_endRecord();
    if (startPreview) {
        QTEVideoRecordingPanel_startPreview();
        QTEVideoRecordingPanel_validateStartRecordButton();
    }
}

// MARK: - Playback

void QTEVideoRecordingPanel::startPlayback(Object*)
{
    if (!playbackButton_->isEnabled() || playbackButtonShowsStop() || !movie_) return;
    if (!playbackView_) {
        View* shown = static_cast<QTEVideoRecordingBox*>(previewBox_.get())->contentView();
        playbackView_ = QTEVideoRecordingPlaybackView::create(shown ? shown->frame() : Rect());
    }
    // Capture stops before the movie plays, so the camera does not run behind the playback view.
    if (shownView() == Shown::Preview) QTEVideoRecordingPanel_stopPreview();
    playbackView_->setMovie(movie_.get());
    // The movie is rewound before its rate is set, so each playback begins at the start even if
    // the last one was stopped halfway or ran to its end.
    movie_->setCurrentTime(0);
    movie_->setRate(1);
    showInBox(playbackView_.get());
    QTEVideoRecordingPanel_preserveAspectRatioIfNeeded();
    setPlaybackButtonAction(true);
    QTEVideoRecordingPanel_setTimeIntervalForTextField(0, playedTimeLabel_.get());
    playedTimeLabel_->setHidden(false);
    if (!timeUpdateTimer_) QTEVideoRecordingPanel_installTimeUpdateTimer(true);
}

void QTEVideoRecordingPanel::stopPlayback(Object*)
{
    if (!playbackButton_->isEnabled() || !playbackButtonShowsStop()) return;
    QTEVideoRecordingPanel_finishPlaybackAndStartPreview(true);
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_movieDidEnd()
{
    if (shownView() == Shown::Playback) QTEVideoRecordingPanel_finishPlaybackAndStartPreview(true);
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_finishPlaybackAndStartPreview(bool startPreview)
{
    if (!playbackView_) return;
    QTEVideoRecordingPanel_playedTimeUpdateTimerFired();
    QTEVideoRecordingPanel_uninstallTimeUpdateTimer();
    playedTimeLabel_->setHidden(true);
    if (Movie* movie = playbackView_->movie()) movie->setRate(0);
    // The box gets its next view while the playback view still has its movie; the other order
    // would leave a view without a movie on show. Without a new preview, as when dismissing, the
    // box is left as it is.
    if (startPreview) QTEVideoRecordingPanel_startPreview();
    playbackView_->setMovie(nullptr);
    setPlaybackButtonAction(false);
    // Validated last, because the button depends on the view now in the box.
    if (startPreview) QTEVideoRecordingPanel_validateStartRecordButton();
}

// MARK: - Dismissing

void QTEVideoRecordingPanel::ok(Object*)
{
    // In contrast to cancel, this leaves movie_ and its file in place, so that the caller can take
    // them with acquireRecordedMovie. If nobody does, tearDown deletes the file.
    if (!okButton_->isEnabled()) return;
    if (shownView() == Shown::Playback) {
        QTEVideoRecordingPanel_finishPlaybackAndStartPreview(false);
    } else {
        if (isCountingDown()) QTEVideoRecordingPanel_stopCountdown();
        QTEVideoRecordingPanel_stopPreview();
    }
    QTEVideoRecordingPanel_dismiss(OKReturnCode);
}

void QTEVideoRecordingPanel::cancel(Object*)
{
    Capture& c = *capture_;
    if (shownView() == Shown::Playback) QTEVideoRecordingPanel_finishPlaybackAndStartPreview(false);
    // Tested separately rather than as an alternative to playback, so the box is looked at again
    // after playback has ended.
    if (shownView() == Shown::Preview) {
        if (isCountingDown()) {
            QTEVideoRecordingPanel_stopCountdown();
        } else if (recordButton_->isEnabled() && recordButtonShowsStop()) {
            // The recording is abandoned: its file goes below.
            QTEVideoRecordingPanel_uninstallTimeUpdateTimer();
            if (c.movieFileOutput) c.movieFileOutput->stopRecording();
            recordButton_->setEnabled(false);
        } else if (c.waitingForFinish) {
            // With the flag cleared, a finish report that still comes neither opens the movie nor
            // starts a preview for a panel being dismissed.
            c.waitingForFinish = false;
            QTEVideoRecordingPanel_setTimeIntervalForTextField(0, recordedTimeLabel_.get());
        }
        QTEVideoRecordingPanel_stopPreview();
        setRecordButtonAction(false);
    }
    QTEVideoRecordingPanel_dropMovie();
    QTEVideoRecordingPanel_setTimeIntervalForTextField(0, recordedTimeLabel_.get());
    playbackButton_->setEnabled(false);
    okButton_->setEnabled(false);
    // The recording was stopped above, so its file can go now. The emptied path also shuts out
    // later reports about it.
    QTEVideoRecordingPanel_removeMovieFile();
    QTEVideoRecordingPanel_dismiss(CancelReturnCode);
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_tearDown()
{
    Capture& c = *capture_;
    // The handlers go first, so that no report or frame reaches the panel while its parts are
    // taken down. Stopping the recording below could otherwise set off a finish and a new preview.
    if (c.movieFileOutput) {
        c.movieFileOutput->setDidStartRecordingHandler({});
        c.movieFileOutput->setDidFinishRecordingHandler({});
    }
    if (c.previewOutput) c.previewOutput->setFrameHandler({});
    {
        std::lock_guard lock(c.previewMutex);
        c.previewView = nullptr;
    }
    if (playbackView_) {
        if (Movie* movie = playbackView_->movie()) movie->setRate(0);
        playbackView_->setMovie(nullptr);
    }
    // The recording ends while the session still runs, and the session stops next; the file is
    // deleted only after both.
    if (c.movieFileOutput && c.movieFileOutput->isRecording()) c.movieFileOutput->stopRecording();
    if (c.session) c.session->stopRunning();
    QTEVideoRecordingPanel_dropMovie();
    // The file goes unless the caller took the movie.
    QTEVideoRecordingPanel_removeMovieFile();
    // The inputs are removed while the session still exists, because uninstallInput takes them out
    // of it and closes their devices. The outputs follow, and the session is released after them.
    QTEVideoRecordingPanel_uninstallVideoInput();
    QTEVideoRecordingPanel_uninstallAudioInput();
    if (c.session) {
        if (c.movieFileOutput) c.session->removeOutput(c.movieFileOutput.get());
        if (c.previewOutput) c.session->removeOutput(c.previewOutput.get());
    }
    // With all three null, captureSession would build everything anew instead of using a session
    // that has lost its outputs.
    c.session = nullptr;
    c.movieFileOutput = nullptr;
    c.previewOutput = nullptr;
    QTEVideoRecordingPanel_windowDidHide();
}
