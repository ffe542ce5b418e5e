// First cut of the capture layer: the objects and their plain facts; devices and sessions come
// from GStreamer in the units that replace this one.
#include "platform/media/Capture.h"

#include <cstring>
#include <sstream>

namespace plat {

// Keeps the bookkeeping of a capture graph without moving any media. Device queries come back
// empty and opening a device fails, while samples own their bytes, outputs create their
// connections as they are constructed, and a session lists its inputs and outputs. The state
// shared between these objects is session_ on each input and output: the add methods set it
// together with the list entry and the remove methods clear it, so the two have to change
// together. Starting and stopping a session only switches its running flag.
QUOR_DEFINE_CLASS(CaptureError, "QuorCaptureError")
QUOR_DEFINE_CLASS(CaptureDevice, "QuorCaptureDevice")
QUOR_DEFINE_CLASS(CaptureDeviceInput, "QuorCaptureDeviceInput")
QUOR_DEFINE_CLASS(CaptureConnection, "QuorCaptureConnection")
QUOR_DEFINE_CLASS(CaptureSample, "QuorCaptureSample")
QUOR_DEFINE_CLASS(CaptureOutput, "QuorCaptureOutput")
QUOR_DEFINE_CLASS(CaptureVideoDataOutput, "QuorCaptureVideoDataOutput")
QUOR_DEFINE_CLASS(CaptureAudioDataOutput, "QuorCaptureAudioDataOutput")
QUOR_DEFINE_CLASS(CaptureMovieFileOutput, "QuorCaptureMovieFileOutput")
QUOR_DEFINE_CLASS(CaptureSession, "QuorCaptureSession")

bool captureSupportsPixelFormat(uint32_t pixelFormat) { return captureBitsPerPixel(pixelFormat) != 0; }

// Zero doubles as the answer for an unknown format, and captureSupportsPixelFormat relies on that,
// so a format added here counts as supported at once. A row of 640 pixels in a 32-bit format takes
// 640 * 32 / 8 = 2560 bytes before padding.
int captureBitsPerPixel(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case CapturePixelFormat32ARGB:
    case CapturePixelFormat32BGRA:
    case CapturePixelFormat32ABGR:
    case CapturePixelFormat32RGBA:
        return 32;
    case CapturePixelFormat24RGB:
        return 24;
    // In 4:2:2 two neighbouring pixels share one pair of chroma samples: 4 bytes for 2 pixels, so
    // 16 bits each on average.
    case CapturePixelFormat422YpCbCr8:
    case CapturePixelFormat422YpCbCr8Yuvs:
        return 16;
    default:
        return 0;
    }
}

Ref<CaptureError> CaptureError::make(Error error) { return adopt(new CaptureError(std::move(error))); }

// Empty, but it has to be defined ahead of the constructor and destructor, since creating and
// destroying the state needs the complete type.
struct CaptureDevice::State { };
CaptureDevice::CaptureDevice(std::string uniqueID)
    : uniqueID_(std::move(uniqueID))
    , state_(std::make_unique<State>())
{
}
CaptureDevice::~CaptureDevice() = default;
std::vector<Ref<CaptureDevice>> CaptureDevice::inputDevices() { return {}; }
std::vector<Ref<CaptureDevice>> CaptureDevice::inputDevices(const std::string&) { return {}; }
// No device is an empty Ref, not an error, so callers test the answer before using it.
Ref<CaptureDevice> CaptureDevice::defaultInputDevice(const std::string&) { return {}; }
Ref<CaptureDevice> CaptureDevice::deviceWithUniqueID(const std::string&) { return {}; }
std::string CaptureDevice::localizedDisplayName() const { return {}; }
std::string CaptureDevice::modelUniqueID() const { return {}; }
std::vector<std::string> CaptureDevice::mediaTypes() const { return {}; }
bool CaptureDevice::hasMediaType(const std::string&) const { return false; }
std::vector<CaptureDeviceFormat> CaptureDevice::formats() const { return {}; }
bool CaptureDevice::isConnected() const { return false; }
bool CaptureDevice::isInUseByAnotherApplication() const { return false; }
bool CaptureDevice::isSuspended() const { return false; }
Value CaptureDevice::attribute(const std::string&) const { return {}; }
// Fails in the same terms as the queries around it: isConnected and isOpen are false too, and
// close has nothing to undo.
bool CaptureDevice::open(Error* error)
{
    setError(error, Error(CaptureErrorDomain, CaptureErrorDeviceNotConnected, "The device is not connected."));
    return false;
}
void CaptureDevice::close() { }
bool CaptureDevice::isOpen() const { return false; }
std::string CaptureDevice::description() const { return "<CaptureDevice " + uniqueID_ + ">"; }

// The constructor does not check its device; this is where null is turned into an empty Ref.
Ref<CaptureDeviceInput> CaptureDeviceInput::make(CaptureDevice* device)
{
    return device ? adopt(new CaptureDeviceInput(device)) : Ref<CaptureDeviceInput>();
}
CaptureDeviceInput::CaptureDeviceInput(CaptureDevice* device)
    : device_(device)
{
}

Ref<CaptureConnection> CaptureConnection::make(CaptureOutput* output, std::string mediaType)
{
    return adopt(new CaptureConnection(output, std::move(mediaType)));
}
CaptureConnection::CaptureConnection(CaptureOutput* output, std::string mediaType)
    : output_(output)
    , mediaType_(std::move(mediaType))
{
}
// The flag is atomic, so one thread can switch the connection while another reads it.
bool CaptureConnection::isEnabled() const { return enabled_.load(); }
void CaptureConnection::setEnabled(bool enabled) { enabled_ = enabled; }

// Owns the memory that a sample's bytes_ points into, so the bytes live as long as the sample's
// storage does.
struct CaptureSample::Storage {
    std::vector<uint8_t> bytes;
};
CaptureSample::CaptureSample(std::string mediaType, std::unique_ptr<Storage> storage)
    : mediaType_(std::move(mediaType))
    , storage_(std::move(storage))
{
}
CaptureSample::~CaptureSample() = default;
// One frame is one float for each channel: 4096 bytes in 2 channels are 4096 / (4 * 2) = 512
// frames. Bytes short of a whole frame are not counted, and the check on the channel count keeps
// the division from being by zero.
size_t CaptureSample::frameCount() const
{
    return channelCount_ > 0 ? length_ / (sizeof(float) * size_t(channelCount_)) : 0;
}
// Lowers the count but stops at zero, which a plain atomic subtraction would not. With the count
// at 1 and two threads here, one exchange stores 0; the other fails, reloads 0 into count and ends
// the loop.
void CaptureSample::decrementSampleUseCount() const
{
    int count = useCount_.load();
    while (count > 0 && !useCount_.compare_exchange_weak(count, count - 1)) { }
}
// Builds the part that video and sound samples have in common: the media type, the storage, and
// the pointer and length describing it. makeVideo and makeSound then fill in their own fields.
struct CaptureSampleAccess {
    static Ref<CaptureSample> make(std::string type, std::vector<uint8_t> bytes)
    {
        auto storage = std::make_unique<CaptureSample::Storage>();
        storage->bytes = std::move(bytes);
        auto sample = adopt(new CaptureSample(std::move(type), std::move(storage)));
        // Taken only after the vector has reached its final place in the storage. Resizing or
        // replacing that vector later would leave bytes_ and length_ stale.
        sample->bytes_ = sample->storage_->bytes.data();
        sample->length_ = sample->storage_->bytes.size();
        return sample;
    }
    static CaptureSample& edit(CaptureSample& s) { return s; }
};
// Takes the geometry as given, so the caller has to make it agree with the bytes: 480 rows of 2560
// bytes need 1,228,800.
Ref<CaptureSample> CaptureSample::makeVideo(uint32_t pixelFormat, int width, int height, size_t bytesPerRow,
    std::vector<uint8_t> bytes, uint64_t hostTime, uint64_t presentationTime)
{
    auto sample = CaptureSampleAccess::make(CaptureMediaTypeVideo, std::move(bytes));
    sample->pixelFormat_ = pixelFormat;
    sample->width_ = width;
    sample->height_ = height;
    sample->bytesPerRow_ = bytesPerRow;
    sample->hostTime_ = hostTime;
    sample->presentationTime_ = presentationTime;
    return sample;
}
Ref<CaptureSample> CaptureSample::makeSound(
    int sampleRate, int channelCount, std::vector<float> samples, uint64_t hostTime, uint64_t presentationTime)
{
    // Storage holds plain bytes, so the floats are copied in their memory form: 1024 samples
    // become 4096 bytes, which frameCount reads as 512 frames in 2 channels.
    std::vector<uint8_t> bytes(samples.size() * sizeof(float));
    // An empty vector may give a null data pointer, which memcpy must not get even for a size of
    // zero.
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    auto sample = CaptureSampleAccess::make(CaptureMediaTypeSound, std::move(bytes));
    sample->sampleRate_ = sampleRate;
    sample->channelCount_ = channelCount;
    sample->hostTime_ = hostTime;
    sample->presentationTime_ = presentationTime;
    return sample;
}
std::string CaptureSample::description() const
{
    std::ostringstream text;
    text << "<CaptureSample " << mediaType_ << " host time " << hostTime_ << ", " << length_ << " bytes>";
    return text.str();
}

namespace {
// One count for the whole process, atomic so that additions from several threads are not lost.
std::atomic<uint64_t> gPixelCopies { 0 };
}
uint64_t CaptureStatistics::pixelCopies() { return gPixelCopies.load(); }
void CaptureStatistics::notePixelCopy(uint64_t count) { gPixelCopies += count; }
void CaptureStatistics::resetPixelCopies() { gPixelCopies = 0; }

// The pointer is borrowed from connections_, which keeps the connection alive. The type must match
// exactly; null means this output has no such connection.
CaptureConnection* CaptureOutput::connection(const std::string& mediaType) const
{
    for (auto& c : connections_)
        if (c->mediaType() == mediaType) return c.get();
    return nullptr;
}
CaptureOutput::~CaptureOutput() = default;
// Passes a change in the output on to its session; an output that belongs to none has nothing to
// rebuild.
void CaptureOutput::sessionNeedsRebuild()
{
    if (session_) session_->rebuild();
}

struct CaptureVideoDataOutput::Delivery { };
Ref<CaptureVideoDataOutput> CaptureVideoDataOutput::make() { return adopt(new CaptureVideoDataOutput()); }
CaptureVideoDataOutput::CaptureVideoDataOutput()
    : delivery_(std::make_shared<Delivery>())
{
    // The output is still being constructed here, so the connection may only store the pointer, as
    // its constructor does, and not call back through it.
    connections_.push_back(CaptureConnection::make(this, CaptureMediaTypeVideo));
}
CaptureVideoDataOutput::~CaptureVideoDataOutput() = default;
void CaptureVideoDataOutput::setPixelFormatTypes(std::vector<uint32_t> types) { pixelFormatTypes_ = std::move(types); }
uint32_t CaptureVideoDataOutput::deliveredPixelFormat() const { return 0; }
void CaptureVideoDataOutput::setPixelSize(int width, int height)
{
    width_ = width;
    height_ = height;
}
void CaptureVideoDataOutput::setDeliversSynchronised(bool synchronised) { synchronised_ = synchronised; }
void CaptureVideoDataOutput::setAutomaticallyDropsLateFrames(bool drops) { dropsLateFrames_ = drops; }
void CaptureVideoDataOutput::setFrameHandler(FrameHandler) { }

struct CaptureAudioDataOutput::Delivery { };
Ref<CaptureAudioDataOutput> CaptureAudioDataOutput::make() { return adopt(new CaptureAudioDataOutput()); }
CaptureAudioDataOutput::CaptureAudioDataOutput()
    : delivery_(std::make_shared<Delivery>())
{
    connections_.push_back(CaptureConnection::make(this, CaptureMediaTypeSound));
}
CaptureAudioDataOutput::~CaptureAudioDataOutput() = default;
void CaptureAudioDataOutput::setSampleHandler(SampleHandler) { }

struct CaptureMovieFileOutput::Recording { };
struct CaptureMovieFileOutput::Delivery { };
Ref<CaptureMovieFileOutput> CaptureMovieFileOutput::make() { return adopt(new CaptureMovieFileOutput()); }
CaptureMovieFileOutput::CaptureMovieFileOutput()
    : delivery_(std::make_shared<Delivery>())
{
    // One connection for each media type, so that connection() finds either and each can be
    // switched off separately.
    connections_.push_back(CaptureConnection::make(this, CaptureMediaTypeVideo));
    connections_.push_back(CaptureConnection::make(this, CaptureMediaTypeSound));
}
CaptureMovieFileOutput::~CaptureMovieFileOutput() = default;
void CaptureMovieFileOutput::recordToPath(const std::string& path) { path_ = path; }
// Goes through recordToPath, so path_ is written in one place.
void CaptureMovieFileOutput::stopRecording() { recordToPath({}); }
bool CaptureMovieFileOutput::isRecording() const { return false; }
double CaptureMovieFileOutput::recordedDuration() const { return lastDuration_; }
uint64_t CaptureMovieFileOutput::recordedFileSize() const { return lastFileSize_; }
void CaptureMovieFileOutput::setMaximumRecordedDuration(double seconds) { maximumDuration_ = seconds; }
// Refuses every choice and leaves the stored options as they were, so compressionOptions goes on
// answering the same values.
bool CaptureMovieFileOutput::setCompressionOptions(const std::string&, const std::string&) { return false; }
std::string CaptureMovieFileOutput::compressionOptions(const std::string& mediaType) const
{
    // Any type other than sound, even an unknown one, gets the video options.
    return mediaType == CaptureMediaTypeSound ? audioOptions_ : videoOptions_;
}
void CaptureMovieFileOutput::videoSizeForCompressionOptions(const std::string&, int* width, int* height)
{
    // Each pointer is checked separately, so a caller can ask for just one of the two sizes.
    if (width) *width = 0;
    if (height) *height = 0;
}
void CaptureMovieFileOutput::setAudioMasterVolume(double volume) { volume_ = volume; }
void CaptureMovieFileOutput::setFrameHandler(FrameHandler) { }

struct CaptureSession::Pipeline { };
Ref<CaptureSession> CaptureSession::make() { return adopt(new CaptureSession()); }
CaptureSession::CaptureSession() = default;
CaptureSession::~CaptureSession() = default;
bool CaptureSession::addInput(CaptureDeviceInput* input, Error* error)
{
    // An input belongs to one session at most. Adding it again to the same session is refused too,
    // unlike in addOutput.
    if (!input || input->session_) {
        setError(error, Error(CaptureErrorDomain, CaptureErrorInvalidArgument, "The input cannot be added."));
        return false;
    }
    input->session_ = this;
    inputs_.push_back(input);
    return true;
}
void CaptureSession::removeInput(CaptureDeviceInput* input)
{
    for (auto it = inputs_.begin(); it != inputs_.end(); ++it)
        if (it->get() == input) {
            // Cleared before the erase, which drops the list's reference; if that was the last
            // one, input would no longer point at a live object.
            input->session_ = nullptr;
            inputs_.erase(it);
            // The erase invalidated the iterator, so the loop must not advance it.
            return;
        }
}
bool CaptureSession::addOutput(CaptureOutput* output, Error* error)
{
    // Only an output held by another session is refused; null is tested first because the other
    // tests read through the pointer.
    if (!output || (output->session_ && output->session_ != this)) {
        setError(error, Error(CaptureErrorDomain, CaptureErrorInvalidArgument, "The output cannot be added."));
        return false;
    }
    // Adding an output twice succeeds without a second list entry, so a single removeOutput is
    // enough to take it out.
    if (output->session_ == this) return true;
    output->session_ = this;
    outputs_.push_back(output);
    return true;
}
void CaptureSession::removeOutput(CaptureOutput* output)
{
    for (auto it = outputs_.begin(); it != outputs_.end(); ++it)
        if (it->get() == output) {
            // As in removeInput, the output is touched before the erase, which may release it.
            output->session_ = nullptr;
            outputs_.erase(it);
            return;
        }
}
void CaptureSession::startRunning() { running_ = true; }
void CaptureSession::stopRunning() { running_ = false; }
void CaptureSession::rebuild() { }

bool captureElementsAvailable() { return false; }

} // namespace plat
