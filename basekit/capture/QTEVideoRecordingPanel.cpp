// The video recording panel: making and laying out the panel, its pictures and texts, showing
// and hiding, the properties, dismissing, the tinted button pictures, the time labels and the
// picture shape. The capture and recording side is QTEVideoRecordingPanel+Capture.cpp.
//
// The panel as made (content coordinates, y up; P = the preview size, W × H = P + 42 × 252):
//
//   preview box        (21, 231) P, black, showing the placeholder, the camera or the recording
//   control strip      (21, 165) P.width × 56, the recording ground: playback button (12, 12)
//                      32 × 32 with the played time beside it, record button centred, recorded
//                      time at the right; the countdown takes its place while counting
//   camera pop-up      (111, 129) W − 132 × 26, its title at (21, 132)
//   microphone pop-up  (111, 97) W − 132 × 26, its title at (21, 100); "No Microphone" first
//   explanation        (21, 52) P.width × 36, wrapped
//   help button        (20, 15) 25 × 25, hidden without a help anchor
//   Cancel, OK         82 × 32 at the bottom right, OK the default button
#include "basekit/capture/QTEVideoRecordingPanel.h"

#include "basekit/capture/QTECaptureDeviceList.h"
#include "basekit/capture/QTEVideoRecordingPanelCapture.h"
#include "basekit/capture/QTEVideoRecordingViews.h"
#include "basekit/foundation/NSObject+NSEObjectImplementation.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/graphics/PDFPage.h"
#include "platform/media/Movie.h"
#include "platform/runtime/Format.h"
#include "platform/text/FontManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Toolkit.h"

#include <cmath>
#include <cstdio>

using namespace plat;

// Builds a window in code and keeps its controls, pictures and frame in step. The factory makes
// the window and its weak proxy, then runs the load step, which returns false as soon as a needed
// picture is missing. A single layout routine derives the changing frames from the content size,
// and runs again after each resize. The ways of showing the panel prepare it while the camera list
// is null, and dismissing hands the return code to whichever of modal run, sheet or completion
// handler is in force. Two shared facts steer the rest: the view inside the preview box decides
// the picture's shape, and a button's action says whether it starts or stops.
QUOR_DEFINE_CLASS(QTEVideoRecordingPanel, "QTEVideoRecordingPanel", [](Class& cls) {
    cls.method("startRecord:", &QTEVideoRecordingPanel::startRecord);
    cls.method("stopRecord:", &QTEVideoRecordingPanel::stopRecord);
    cls.method("startPlayback:", &QTEVideoRecordingPanel::startPlayback);
    cls.method("stopPlayback:", &QTEVideoRecordingPanel::stopPlayback);
    cls.method("help:", &QTEVideoRecordingPanel::help);
    cls.method("ok:", &QTEVideoRecordingPanel::ok);
    cls.method("cancel:", &QTEVideoRecordingPanel::cancel);
    cls.method("videoCaptureDeviceDidChange:", &QTEVideoRecordingPanel::videoCaptureDeviceDidChange);
    cls.method("audioCaptureDeviceDidChange:", &QTEVideoRecordingPanel::audioCaptureDeviceDidChange);
})

namespace {

constexpr double Margin = 21;
constexpr double BoxY = 231;
// The strip covers y 165 to 221, which leaves 10 free below the preview box at 231. A change to
// one of these heights has to be carried into its neighbours by hand.
constexpr double ControlY = 165;
constexpr double ControlHeight = 56;
constexpr double PopUpX = 111;
constexpr double VideoPopUpY = 129;
constexpr double AudioPopUpY = 97;
constexpr double PopUpHeight = 26;
constexpr double ExplanationY = 52;
constexpr double ExplanationHeight = 36;
constexpr double ButtonWidth = 82;
constexpr double ButtonHeight = 32;
constexpr double ButtonY = 12;
constexpr double PictureButtonSide = 32;
constexpr double TimeLabelWidth = 64;
constexpr double TimeLabelHeight = 18;
// With 42 × 252 of content around the preview, this minimum leaves a preview of 320 × 240.
constexpr double MinimumContentWidth = 362, MinimumContentHeight = 492;
constexpr uint64_t PanelStyle = WindowStyle::Titled | WindowStyle::Resizable;
// The labels show whole seconds, so about three updates a second keep them at most a third of a
// second or so behind.
constexpr double TimeUpdateInterval = 0.33;

// These names must match the ones registered with the class above. They also serve as state, since
// the button's current action is compared with them to tell start from stop.
const char* const RecordAction = "startRecord:";
const char* const StopRecordAction = "stopRecord:";
const char* const PlaybackAction = "startPlayback:";
const char* const StopPlaybackAction = "stopPlayback:";

// Anchors the library's own bundle.
const int bundleAnchor = 0;

// Finds the bundle through the address of a constant compiled into this library, so pictures and
// texts come from the library and not from the application that uses it.
Bundle* libraryBundle() { return Bundle::bundleContainingAddress(&bundleAnchor); }

// Without a bundle the key itself is returned. The keys are the English texts, so the panel stays
// readable.
std::string localized(const std::string& key)
{
    Bundle* bundle = libraryBundle();
    return bundle ? bundle->localizedStringForKey(key, "", "VideoRecordingPanel") : key;
}

// A PDF picture: its first page, drawn as outlines at any size.
class QTEPDFPageImageRep : public ImageRep {
    QUOR_OBJECT(QTEPDFPageImageRep, ImageRep)
public:
    Ref<PDFPage> page;
    bool isVector() const override { return true; }
    bool draw(GraphicsContext& context) const override
    {
        // Returning false reports that nothing was drawn. The state is saved only after this test,
        // so each save has its restore.
        if (!page) return false;
        // The page transform is added to the context's own, so it must be undone before anything
        // else draws there.
        context.saveGState();
        context.concatCTM(page->drawingTransform(PDFBox::Crop, Rect(Point(), size()), 0, false));
        page->drawInContext(context);
        context.restoreGState();
        return true;
    }
};

Ref<PlatformImage> loadPDFImage(const std::string& path)
{
    Ref<PDFDocument> document = PDFDocument::createWithFile(path);
    Ref<PDFPage> page = document ? document->page(1) : nullptr;
    if (!page) return nullptr;
    // The crop box gives both the picture's natural size and the area drawn. Written as a negated
    // comparison, the test turns away zero and negative sides and also NaN.
    const Rect box = page->boxRect(PDFBox::Crop);
    if (!(box.size.width > 0) || !(box.size.height > 0)) return nullptr;
    auto rep = make<QTEPDFPageImageRep>();
    rep->page = page;
    rep->setSize(box.size);
    auto image = PlatformImage::create(box.size);
    image->addRepresentation(rep);
    return image;
}

Ref<Label> makeLabel(Rect frame, const std::string& text, double fontSize)
{
    auto label = make<Label>(text);
    label->setFrame(frame);
    label->setFont(FontManager::shared().systemFontOfSize(fontSize).get());
    return label;
}

// The action is looked up by name on the target, so the name has to be among those registered for
// the target's class.
Ref<Button> makePushButton(Rect frame, const std::string& title, const char* action, Object* target)
{
    auto button = make<Button>();
    button->setFrame(frame);
    button->setTitle(title);
    button->setAction(Sel(action));
    button->setTarget(target);
    return button;
}

} // namespace

QUOR_DEFINE_CLASS(QTEPDFPageImageRep, "QTEPDFPageImageRep")

// MARK: - Making

QTEVideoRecordingPanel::QTEVideoRecordingPanel()
    : videoCompressionOptions_("QTCompressionOptionsSD480SizeH264Video")
    , audioCompressionOptions_("QTCompressionOptionsVoiceQualityAACAudio")
    , capture_(std::make_shared<Capture>())
{
}

Ref<QTEVideoRecordingPanel> QTEVideoRecordingPanel::videoRecordingPanel()
{
    return videoRecordingPanelWithPreviewSize(Size(DefaultPreviewWidth, DefaultPreviewHeight));
}

// The inverse of contentSizeForPreviewSize, rounded to whole units: content 362 × 492 gives
// preview 320 × 240. Nothing is clamped, so content smaller than the surrounding space gives a
// negative size.
Size QTEVideoRecordingPanel::previewSizeForContentSize(Size size)
{
    return Size(std::round(size.width - ExtraContentWidth), std::round(size.height - ExtraContentHeight));
}

Size QTEVideoRecordingPanel::contentSizeForPreviewSize(Size size)
{
    return Size(std::round(size.width + ExtraContentWidth), std::round(size.height + ExtraContentHeight));
}

Ref<QTEVideoRecordingPanel> QTEVideoRecordingPanel::videoRecordingPanelWithPreviewSize(Size previewSize)
{
    // Null comes back when the toolkit is not running, and equally when the window, its proxy or
    // its content cannot be made, so callers have to test the result.
    if (!toolkitIsRunning()) return nullptr;
    auto panel = make<QTEVideoRecordingPanel>();
    if (!panel->initWithContentRect(Rect(Point(), contentSizeForPreviewSize(previewSize)), PanelStyle)) return nullptr;
    panel->proxy_ = NSENewWeakProxy(panel.get());
    // When the load step fails, loaded_ stays false, and the destructor then skips the capture
    // tear-down.
    if (!panel->proxy_ || !panel->QTEVideoRecordingPanel_load(previewSize)) return nullptr;
    return panel;
}

// Gives null for a missing bundle or resource. The callers decide what that means: the load step
// gives up, while the tint callback keeps the value it was given.
Ref<PlatformImage> QTEVideoRecordingPanel::loadImage(const std::string& name, const std::string& type) const
{
    Bundle* bundle = libraryBundle();
    const std::string path = bundle ? bundle->pathForResource(name, type) : std::string();
    if (path.empty()) return nullptr;
    if (type == "pdf") return loadPDFImage(path);
    return PlatformImage::createWithContentsOfFile(path);
}

// Makes the views first, then the pictures and the first layout, and the tinter last. A false
// result leaves a partly built panel that the factory drops, so the destructor has to cope with
// members that are still null.
bool QTEVideoRecordingPanel::QTEVideoRecordingPanel_load(Size previewSize)
{
    // The content view and its controls, as the layout at the top of this file gives them.
    auto content = View::create(Rect(Point(), contentSizeForPreviewSize(previewSize)));
    setContentView(content.get());

    previewBox_ = QTEVideoRecordingBox::create(Rect(Point(Margin, BoxY), previewSize));
    content->addSubview(previewBox_.get());
    // The panel keeps its own reference to the placeholder, because the box swaps its content for
    // the camera or the recording and gets this view back on dismissal.
    placeholderView_ = View::create(Rect(Point(), previewSize));
    placeholderTextField_ = makeLabel(Rect(0, 0, previewSize.width, 24), localized("No Camera"), 15);
    placeholderTextField_->setAlignment(Label::Alignment::Center);
    placeholderTextField_->setTextColor(Color::createDeviceGray(0.75).get());
    placeholderView_->addSubview(placeholderTextField_.get());
    static_cast<QTEVideoRecordingBox*>(previewBox_.get())->setContentView(placeholderView_.get());

    controlView_ = NSEBackgroundView::create(Rect(Margin, ControlY, previewSize.width, ControlHeight));
    content->addSubview(controlView_.get());
    startRecordButtonImage_ = loadImage("StartRecord", "png");
    startPlaybackButtonImage_ = loadImage("StartPlayback", "png");
    if (!startRecordButtonImage_ || !startPlaybackButtonImage_) return false;
    recordButton_ = QTEVideoRecordingButton::create(Rect(0, 0, PictureButtonSide, PictureButtonSide));
    recordButton_->setImage(startRecordButtonImage_.get());
    recordButton_->setEnabled(false);
    playbackButton_ = QTEVideoRecordingButton::create(Rect(0, 0, PictureButtonSide, PictureButtonSide));
    playbackButton_->setImage(startPlaybackButtonImage_.get());
    playbackButton_->setEnabled(false);
    for (QTEVideoRecordingButton* button : { recordButton_.get(), playbackButton_.get() }) {
        button->setTarget(this);
        controlView_->addSubview(button);
    }
    // Sets the starting faces. The pressed pictures are still null here, and so are the stop
    // pictures, which is harmless because only the start side is chosen; the tinter fills in the
    // pressed ones at the end.
    setRecordButtonAction(false);
    setPlaybackButtonAction(false);
    playedTimeLabel_ = makeLabel(Rect(0, 0, TimeLabelWidth, TimeLabelHeight), "", 12);
    playedTimeLabel_->setHidden(true);
    recordedTimeLabel_ = makeLabel(Rect(0, 0, TimeLabelWidth, TimeLabelHeight), "", 12);
    recordedTimeLabel_->setAlignment(Label::Alignment::Right);
    for (Label* label : { playedTimeLabel_.get(), recordedTimeLabel_.get() }) {
        label->setTextColor(Color::createDeviceGray(0.9).get());
        controlView_->addSubview(label);
    }

    videoPopUp_ = make<PopUpButton>();
    audioPopUp_ = make<PopUpButton>();
    videoPopUp_->setAction(Sel("videoCaptureDeviceDidChange:"));
    audioPopUp_->setAction(Sel("audioCaptureDeviceDidChange:"));
    for (PopUpButton* popUp : { videoPopUp_.get(), audioPopUp_.get() }) {
        popUp->setTarget(this);
        // The device lists decide which items can be chosen.
        popUp->setAutoenablesItems(false);
        content->addSubview(popUp);
    }
    // The fixed first item of the microphones: none.
    audioPopUp_->addItemWithTitle(localized("No Microphone"));
    // The two captions are not kept in members, as their place is the same at every panel size.
    // Each is 111 − 21 − 4 = 86 wide and so ends 4 before its pop-up.
    content->addSubview(
        makeLabel(Rect(Margin, VideoPopUpY + 3, PopUpX - Margin - 4, 20), localized("Camera:"), 13).get());
    content->addSubview(
        makeLabel(Rect(Margin, AudioPopUpY + 3, PopUpX - Margin - 4, 20), localized("Microphone:"), 13).get());

    explanation_ = localized("Choose a camera and a microphone, then press the record button.");
    // The empty frames here and on the Cancel and OK buttons are placeholders until layOutContent
    // runs below.
    explanationLabel_ = makeLabel(Rect(), explanation_, 12);
    explanationLabel_->setWraps(true);
    content->addSubview(explanationLabel_.get());

    helpButton_ = makePushButton(Rect(20, 15, 25, 25), "?", "help:", this);
    helpButton_->setHidden(true);
    cancelButton_ = makePushButton(Rect(), localized("Cancel"), "cancel:", this);
    // The Escape character, so that key cancels; the carriage return below gives the Return key to
    // OK.
    cancelButton_->setKeyEquivalent("\x1b");
    okButton_ = makePushButton(Rect(), localized("OK"), "ok:", this);
    okButton_->setKeyEquivalent("\r");
    okButton_->setEnabled(false);
    for (Button* button : { helpButton_.get(), cancelButton_.get(), okButton_.get() }) content->addSubview(button);
    setDefaultButton(okButton_.get());

    setContentMinSize(Size(MinimumContentWidth, MinimumContentHeight));
    setTitle(localized("Record Video"));
    setDelegate(this);
    // Closing the window must not release it, since its lifetime belongs to the references held on
    // it.
    setReleasedWhenClosed(false);

    Ref<PlatformImage> ground = loadImage("VideoControlBackground", "pdf");
    if (!ground) return false;
    controlView_->setBackgroundImage(ground.get());
    controlView_->setBackgroundImageScaling(NSEBackgroundView::ImageScaleAxesIndependently);
    // The edges keep their size while the middle stretches with the strip, so the border of the
    // ground is not distorted when the panel is widened.
    controlView_->setLeftUnscaledBackgroundImageMargin(7);
    controlView_->setRightUnscaledBackgroundImageMargin(7);
    controlView_->setTopUnscaledBackgroundImageMargin(1);
    controlView_->setBottomUnscaledBackgroundImageMargin(7);
    // These must be in place before the tinter is made, because its callback may hand out the
    // pressed stop picture.
    stopRecordButtonImage_ = loadImage("StopRecord", "png");
    alternateStopRecordButtonImage_ = loadImage("StopRecord.A", "png");
    stopPlaybackButtonImage_ = loadImage("StopPlayback", "png");
    if (!stopRecordButtonImage_ || !alternateStopRecordButtonImage_ || !stopPlaybackButtonImage_) return false;
    // The layout uses the controls without testing them for null, so its first run has to wait
    // until all of them exist.
    layOutContent();
    // Laid out again after every change of size, asked for or the user's.
    WeakRef<QTEVideoRecordingPanel> weak(this);
    moveHook_ = addMoveHook([weak](Window*) {
        if (Ref<QTEVideoRecordingPanel> panel = weak.lock()) panel->layOutContent();
    });
    // Asks this panel for the pressed pictures of the current tint at once.
    controlTinter_ = NSEControlTinter::setTinterWithDelegateForKeysAndControls(
        this, { "alternateImage" }, { recordButton_.get(), playbackButton_.get() });
    // Set only once everything has been made. The destructor reads it to decide whether there is a
    // capture side to tear down.
    loaded_ = controlTinter_ != nullptr;
    return loaded_;
}

// Works every frame out afresh from the content size and keeps no earlier values, so running it
// twice in a row does no harm. It is reached from setFrame, the move hook and the aspect fitting.
void QTEVideoRecordingPanel::layOutContent()
{
    View* content = contentView();
    if (!content || !previewBox_) return;
    const Size size = content->frame().size;
    // For content 362 × 492 the preview is 320 × 240, the record button stands at x 144, the
    // recorded time at x 244, the pop-ups are 230 wide, and Cancel and OK start at 183 and 265,
    // edge to edge.
    const Size preview = previewSizeForContentSize(size);
    previewBox_->setFrame(Rect(Point(Margin, BoxY), preview));
    static_cast<QTEVideoRecordingBox*>(previewBox_.get())->tile();
    const Rect strip(Margin, ControlY, preview.width, ControlHeight);
    // Strip and countdown stand in for each other, so one of them may be outside the view tree.
    // Both get the frame, and either can come back at the right size.
    controlView_->setFrame(strip);
    if (countdownView_) countdownView_->setFrame(strip);
    // floor keeps the origin on whole units when the space left over is odd. Here (56 − 32) / 2
    // gives 12, and the labels below get (56 − 18) / 2 = 19.
    const double buttonY = std::floor((ControlHeight - PictureButtonSide) / 2);
    playbackButton_->setFrame(Rect(12, buttonY, PictureButtonSide, PictureButtonSide));
    recordButton_->setFrame(
        Rect(std::floor((preview.width - PictureButtonSide) / 2), buttonY, PictureButtonSide, PictureButtonSide));
    const double labelY = std::floor((ControlHeight - TimeLabelHeight) / 2);
    playedTimeLabel_->setFrame(Rect(52, labelY, TimeLabelWidth, TimeLabelHeight));
    recordedTimeLabel_->setFrame(Rect(preview.width - 12 - TimeLabelWidth, labelY, TimeLabelWidth, TimeLabelHeight));
    // Content narrower than 132 would give a negative width, so it stops at zero.
    const double popUpWidth = std::max(0.0, size.width - PopUpX - Margin);
    videoPopUp_->setFrame(Rect(PopUpX, VideoPopUpY, popUpWidth, PopUpHeight));
    audioPopUp_->setFrame(Rect(PopUpX, AudioPopUpY, popUpWidth, PopUpHeight));
    explanationLabel_->setFrame(Rect(Margin, ExplanationY, preview.width, ExplanationHeight));
    okButton_->setFrame(Rect(size.width - Margin - ButtonWidth + 6, ButtonY, ButtonWidth, ButtonHeight));
    cancelButton_->setFrame(Rect(size.width - Margin - 2 * ButtonWidth + 6, ButtonY, ButtonWidth, ButtonHeight));
    placeholderTextField_->setFrame(Rect(0, std::floor((preview.height - 24) / 2), preview.width, 24));
    content->setNeedsDisplay(true);
}

QTEVideoRecordingPanel::~QTEVideoRecordingPanel()
{
    // The hook, the observers, the tinter and the timer can all call back into the panel, so each
    // is cut off while the members are still there. Most are tested first, as a failed load leaves
    // them null.
    if (moveHook_) removeMoveHook(moveHook_);
    NotificationCenter::defaultCenter().removeObserver(this);
    if (loaded_) QTEVideoRecordingPanel_tearDown();
    if (controlTinter_) {
        // The delegate goes first, so that removing the tinters cannot ask a panel in destruction
        // for pictures.
        controlTinter_->setDelegate(nullptr);
        NSEControlTinter::removeTinterForControl(recordButton_.get());
        NSEControlTinter::removeTinterForControl(playbackButton_.get());
    }
    if (countdownView_) {
        countdownView_->stopCountdown();
        countdownView_->setDelegate(nullptr);
    }
    if (timeUpdateTimer_) timeUpdateTimer_->invalidate();
    // Other holders may keep the proxy longer than the panel lives; once invalidated it no longer
    // leads here.
    if (proxy_) NSEInvalidateWeakProxy(proxy_.get());
}

// MARK: - Running

long QTEVideoRecordingPanel::runModal() { return Application::shared()->runModalForWindow(this); }

void QTEVideoRecordingPanel::beginSheetModalForWindow(Window* window, std::function<void(long)> completionHandler)
{
    // Without a parent window nothing is shown and the handler is not called.
    if (!window) return;
    // Set before the sheet begins, because fittedFrame reads it to choose between keeping the top
    // edge and keeping the centre.
    sheet_ = true;
    // The handler holds this reference, which keeps the panel alive while the sheet is up even if
    // the caller lets go of it.
    Ref<QTEVideoRecordingPanel> self(this);
    window->beginSheet(this, [self, handler = std::move(completionHandler)](long code) {
        self->sheet_ = false;
        if (handler) handler(code);
    });
    // Covers a sheet that came up without passing through one of the ordering methods below. If
    // one of them has already made the list, this does nothing.
    if (!videoCaptureDeviceList_) QTEVideoRecordingPanel_windowWillShow();
}

void QTEVideoRecordingPanel::beginWithCompletionHandler(std::function<void(long)> completionHandler)
{
    // Stored before the window is shown, so that a dismissal straight afterwards finds it. A
    // second call replaces the earlier handler without calling it.
    completionHandler_ = std::move(completionHandler);
    makeKeyAndOrderFront();
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_dismiss(long returnCode)
{
    Application* application = Application::shared();
    // Only the first matching way of running gets the code. A modal run of another window does not
    // count, and a stored completion handler is left alone when a modal run or a sheet ends.
    if (application->modalWindow() == this) {
        application->stopModalWithCode(int(returnCode));
    } else if (Window* parent = sheetParent()) {
        parent->endSheet(this, returnCode);
    } else if (completionHandler_) {
        // Moved out and cleared before the call, so a dismissal from inside the handler cannot run
        // it twice, and a new handler stored during the call is not wiped out.
        auto handler = std::move(completionHandler_);
        completionHandler_ = nullptr;
        handler(returnCode);
    }
    orderOut();
    showInBox(placeholderView_.get());
    QTEVideoRecordingPanel_preserveAspectRatioIfNeeded();
}

// MARK: - Showing and hiding

void QTEVideoRecordingPanel::becomeKeyWindow()
{
    // A null camera list means the panel is not yet prepared. Each way of showing makes this test
    // before calling the window's own method, so the devices are ready before the panel appears or
    // takes the keyboard.
    if (!videoCaptureDeviceList_) QTEVideoRecordingPanel_windowWillShow();
    Window::becomeKeyWindow();
}

void QTEVideoRecordingPanel::orderFrontRegardless()
{
    if (!videoCaptureDeviceList_) QTEVideoRecordingPanel_windowWillShow();
    Window::orderFrontRegardless();
}

void QTEVideoRecordingPanel::orderWindow(WindowOrderingMode place, long otherNumber)
{
    // Ordering out needs no preparation, and preparing here would start up a panel that is about
    // to vanish. The hiding step runs after the window has gone.
    if (place != WindowOrderingMode::Out && !videoCaptureDeviceList_) QTEVideoRecordingPanel_windowWillShow();
    Window::orderWindow(place, otherNumber);
    if (place == WindowOrderingMode::Out) QTEVideoRecordingPanel_windowDidHide();
}

// MARK: - Properties

std::string QTEVideoRecordingPanel::cancelButtonTitle() const { return cancelButton_->title(); }
void QTEVideoRecordingPanel::setCancelButtonTitle(const std::string& title) { cancelButton_->setTitle(title); }
std::string QTEVideoRecordingPanel::OKButtonTitle() const { return okButton_->title(); }
void QTEVideoRecordingPanel::setOKButtonTitle(const std::string& title) { okButton_->setTitle(title); }
// Answers from the stored text and not from the label, because presentError writes the error into
// the label.
std::string QTEVideoRecordingPanel::explanationLabel() const { return explanation_; }

void QTEVideoRecordingPanel::setExplanationLabel(const std::string& text)
{
    explanation_ = text;
    explanationLabel_->setText(text);
}

void QTEVideoRecordingPanel::setHelpAnchor(const std::string& anchor)
{
    helpAnchor_ = anchor;
    // An empty anchor means no help: the button is both hidden and disabled. The help action tests
    // both as well, since it can also be sent without a click.
    helpButton_->setHidden(anchor.empty());
    helpButton_->setEnabled(!anchor.empty());
}

void QTEVideoRecordingPanel::setPreservesAspectRatio(bool flag)
{
    if (flag == preservesAspectRatio_) return;
    preservesAspectRatio_ = flag;
    // Turning the rule off leaves the frame as it is. Turning it on fits the panel at once if the
    // camera or a recording is in the box, and the placeholder has no shape to fit.
    if (!flag) return;
    View* shown = static_cast<QTEVideoRecordingBox*>(previewBox_.get())->contentView();
    if (shown && shown != placeholderView_.get())
        QTEVideoRecordingPanel_preserveAspectRatioInView(shown, !shown->window() || !inLiveResize());
}

bool QTEVideoRecordingPanel::presentError(const Error& error)
{
    // A presenter that has been set takes over completely: neither the label nor the document
    // controller is touched, and its answer is returned.
    if (errorPresenter_) return errorPresenter_(error);
    // Shown where the explanation stands, until the next recording starts.
    explanationLabel_->setText(error.description());
    explanationLabel_->setTextColor(Color::createDeviceRGB(0.75, 0.1, 0.1).get());
    DocumentController::sharedDocumentController()->presentError(error);
    return false;
}

void QTEVideoRecordingPanel::help(Object*)
{
    if (!helpButton_->isEnabled() || helpButton_->isHidden()) return;
    // No help viewer reads help books here: the request is told to the log.
    log("Help requested: anchor \"" + helpAnchor_ + "\" in the help book \"" + helpBook_ + "\"");
}

// MARK: - The box and the buttons' faces

QTEVideoRecordingPanel::Shown QTEVideoRecordingPanel::shownView() const
{
    // Read from the box each time and not stored, so it cannot disagree with what is on screen.
    // Testing shown first keeps an empty box from matching a preview or playback view that is
    // itself null.
    View* shown = static_cast<QTEVideoRecordingBox*>(previewBox_.get())->contentView();
    if (shown && shown == capturePreviewView_.get()) return Shown::Preview;
    if (shown && shown == playbackView_.get()) return Shown::Playback;
    return Shown::Placeholder;
}

Button* QTEVideoRecordingPanel::recordButton() const { return recordButton_.get(); }
Button* QTEVideoRecordingPanel::playbackButton() const { return playbackButton_.get(); }

void QTEVideoRecordingPanel::showInBox(View* view)
{
    static_cast<QTEVideoRecordingBox*>(previewBox_.get())->setContentView(view);
}

// Action, picture and pressed picture change together, so the face cannot promise one thing while
// a click does another. recordButtonShowsStop reads the state back from the action.
void QTEVideoRecordingPanel::setRecordButtonAction(bool stop)
{
    recordButton_->setAction(Sel(stop ? StopRecordAction : RecordAction));
    recordButton_->setImage(stop ? stopRecordButtonImage_.get() : startRecordButtonImage_.get());
    recordButton_->setAlternateImage(
        stop ? alternateStopRecordButtonImage_.get() : alternateStartRecordButtonImage_.get());
}

void QTEVideoRecordingPanel::setPlaybackButtonAction(bool stop)
{
    playbackButton_->setAction(Sel(stop ? StopPlaybackAction : PlaybackAction));
    playbackButton_->setImage(stop ? stopPlaybackButtonImage_.get() : startPlaybackButtonImage_.get());
    playbackButton_->setAlternateImage(
        stop ? alternateStopPlaybackButtonImage_.get() : alternateStartPlaybackButtonImage_.get());
}

bool QTEVideoRecordingPanel::recordButtonShowsStop() const { return recordButton_->action() == Sel(StopRecordAction); }

bool QTEVideoRecordingPanel::playbackButtonShowsStop() const
{
    return playbackButton_->action() == Sel(StopPlaybackAction);
}

void QTEVideoRecordingPanel::replaceControlView(View* from, View* to)
{
    // Nothing happens unless the outgoing view is in a tree, so asking for the same swap twice
    // does no harm.
    if (!from || !to || !from->superview()) return;
    // The parent has to be fetched before the removal, which clears it.
    View* parent = from->superview();
    to->setFrame(from->frame());
    from->removeFromSuperview();
    parent->addSubview(to);
}

bool QTEVideoRecordingPanel::isCountingDown() const { return countdownView_ && countdownView_->isCountingDown(); }

// MARK: - Tinted button pictures

Value QTEVideoRecordingPanel::controlTinterWillSetValueForKeyForTintInControl(
    NSEControlTinter*, const Value& value, const std::string& key, ControlTint tint, Control* control)
{
    if (key != "alternateImage") return value;
    // Every tint other than graphite gets the blue set, so graphite on the record button loads
    // "StartRecord.A.Graphite".
    const std::string suffix = tint == ControlTintGraphite ? "Graphite" : "Blue";
    if (control == recordButton_.get()) {
        Ref<PlatformImage> image = loadImage("StartRecord.A." + suffix, "png");
        if (!image) return value;
        // Kept as well as returned, because setRecordButtonAction needs it when the button goes
        // back from stop to start. The pressed stop picture has no tinted versions and is the one
        // loaded at the start.
        alternateStartRecordButtonImage_ = image;
        return Value(
            recordButtonShowsStop() ? alternateStopRecordButtonImage_.get() : alternateStartRecordButtonImage_.get());
    }
    if (control == playbackButton_.get()) {
        Ref<PlatformImage> start = loadImage("StartPlayback.A." + suffix, "png");
        Ref<PlatformImage> stop = loadImage("StopPlayback.A." + suffix, "png");
        // Both must load before either is stored, so the pair cannot end up with two different
        // tints.
        if (!start || !stop) return value;
        alternateStartPlaybackButtonImage_ = start;
        alternateStopPlaybackButtonImage_ = stop;
        return Value(shownView() == Shown::Playback ? alternateStopPlaybackButtonImage_.get()
                                                    : alternateStartPlaybackButtonImage_.get());
    }
    return value;
}

// MARK: - Time labels

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_installTimeUpdateTimer(bool played)
{
    // Both labels share one timer, so starting it for one ends the updates of the other.
    QTEVideoRecordingPanel_uninstallTimeUpdateTimer();
    WeakRef<QTEVideoRecordingPanel> weak(this);
    // The first firing comes one interval from now, and until then the label keeps its text. The
    // weak reference keeps the timer from holding the panel alive.
    timeUpdateTimer_ = Timer::make(
        Date { Clock::now().sinceReferenceDate + TimeUpdateInterval }, TimeUpdateInterval, [weak, played](Timer*) {
            Ref<QTEVideoRecordingPanel> panel = weak.lock();
            if (!panel) return;
            if (played)
                panel->QTEVideoRecordingPanel_playedTimeUpdateTimerFired();
            else
                panel->QTEVideoRecordingPanel_recordedTimeUpdateTimerFired();
        });
    // A timer fires only in the modes it was added to. Without the modal and tracking modes the
    // time would stand still during runModal or while the user drags.
    RunLoop* loop = RunLoop::current();
    for (const char* mode : { DefaultRunLoopMode, ModalPanelRunLoopMode, EventTrackingRunLoopMode })
        loop->addTimer(timeUpdateTimer_.get(), mode);
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_uninstallTimeUpdateTimer()
{
    if (!timeUpdateTimer_) return;
    // The run loop holds the timer too, so dropping the reference alone would leave it firing.
    timeUpdateTimer_->invalidate();
    timeUpdateTimer_ = nullptr;
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_recordedTimeUpdateTimerFired()
{
    // Measured from the clock each time and not by counting firings, so late or skipped ones cause
    // no drift.
    QTEVideoRecordingPanel_setTimeIntervalForTextField(
        Clock::now().sinceReferenceDate - startRecordTime_, recordedTimeLabel_.get());
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_playedTimeUpdateTimerFired()
{
    Movie* movie = playbackView_ ? playbackView_->movie() : nullptr;
    // Without a movie the label reads 0:00.
    QTEVideoRecordingPanel_setTimeIntervalForTextField(movie ? movie->currentTime() : 0, playedTimeLabel_.get());
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_setTimeIntervalForTextField(double seconds, Label* label)
{
    // Whole seconds, rounded down, as minutes and seconds (hours in front from the first hour).
    const long long whole = std::isfinite(seconds) && seconds > 0 ? (long long)std::floor(seconds) : 0;
    // 59.9 gives "0:59" and 3725 gives "1:02:05". Negative, infinite and NaN times have already
    // become 0.
    char text[48];
    if (whole >= 3600)
        snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    label->setText(text);
}

// MARK: - The picture's shape

Size QTEVideoRecordingPanel::QTEVideoRecordingPanel_preserveAspectRatioInPreviewSize(Size size) const
{
    const Shown shown = shownView();
    // The placeholder has no shape of its own, so the size passes through unchanged.
    if (shown == Shown::Placeholder) return size;
    double ratio = 1;
    if (shown == Shown::Preview) {
        ratio = captureAspectRatio_;
    } else {
        Movie* movie = playbackView_->movie();
        const Size natural = movie ? movie->naturalSize() : Size();
        if (!(natural.width > 0) || !(natural.height > 0)) return size;
        ratio = natural.width / natural.height;
    }
    // A ratio or height that is zero, negative or NaN would spoil the divisions below, so the size
    // is left alone.
    if (!(ratio > 0) || !std::isfinite(ratio) || !(size.height > 0)) return size;
    // Only one side is shortened and neither grows, so the result fits inside the given size. In
    // 320 × 240 a 16:9 picture gives 320 × 180 and a square one 240 × 240.
    if (ratio < size.width / size.height)
        size.width = ratio * size.height;
    else if (ratio > size.width / size.height)
        size.height = size.width / ratio;
    return size;
}

Size QTEVideoRecordingPanel::QTEVideoRecordingPanel_previewSizeForFrameSize(Size size) const
{
    // Takes off the window's frame first and then the space around the preview; the method below
    // adds the same two back in reverse order.
    return previewSizeForContentSize(contentRectForFrame(Rect(Point(), size)).size);
}

Size QTEVideoRecordingPanel::QTEVideoRecordingPanel_frameSizeForPreviewSize(Size size) const
{
    return frameRectForContent(Rect(Point(), contentSizeForPreviewSize(size))).size;
}

// The frame whose preview area has the picture's shape: the horizontal centre kept, and the top
// edge (a sheet) or the vertical centre.
Rect QTEVideoRecordingPanel::fittedFrame(Rect frame) const
{
    const Size preview = QTEVideoRecordingPanel_preserveAspectRatioInPreviewSize(
        QTEVideoRecordingPanel_previewSizeForFrameSize(frame.size));
    const Size size = QTEVideoRecordingPanel_frameSizeForPreviewSize(preview);
    // If the preview drops from 240 to 180 high, the frame loses 60. A free window's origin then
    // rises by 30 to keep the centre, a sheet's by the full 60 to keep its top edge, as y runs
    // upwards.
    Rect fitted(frame.origin.x + (frame.size.width - size.width) / 2, 0, size.width, size.height);
    fitted.origin.y = sheet_ ? frame.maxY() - size.height : frame.origin.y + (frame.size.height - size.height) / 2;
    return fitted;
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_preserveAspectRatioIfNeeded()
{
    if (!preservesAspectRatio_) return;
    View* shown = static_cast<QTEVideoRecordingBox*>(previewBox_.get())->contentView();
    // Fitting during a live resize would pull the frame away from the user's drag.
    if (!shown || shown == placeholderView_.get() || inLiveResize()) return;
    QTEVideoRecordingPanel_preserveAspectRatioInView(shown, true);
}

void QTEVideoRecordingPanel::QTEVideoRecordingPanel_preserveAspectRatioInView(View*, bool)
{
    const Rect fitted = fittedFrame(frame());
    // A frame that already fits ends the work here, with no needless resize and layout.
    if (fitted == frame()) return;
    // Set at once: the toolkit animates nothing, and the user sees the panel take its shape.
    Window::setFrame(fitted, true);
    layOutContent();
}

void QTEVideoRecordingPanel::setFrame(Rect frame, bool display)
{
    Window::setFrame(frame, display);
    layOutContent();
}

Rect QTEVideoRecordingPanel::constrainFrameRectToScreen(Rect frame, Screen* screen)
{
    // The box is null until the load step makes it, and fittedFrame looks inside it. The base
    // method comes last, so the limits of the screen win over the picture's shape.
    if (preservesAspectRatio_ && previewBox_) frame = fittedFrame(frame);
    return Window::constrainFrameRectToScreen(frame, screen);
}
