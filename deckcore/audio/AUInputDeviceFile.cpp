/*
 * Records audio input into a file of its own and hands the recording over on request.
 * AUInputDeviceFile owns an AIPrivateAudioData, which wraps the file device and passes its
 * recording errors to the owner's delegate. initWithFilename has to succeed first; without an
 * engine the recording calls do nothing. writeToFile moves the recording away and leaves an empty
 * file in its place, and the destructor deletes whatever is still at the file's own path.
 */
#include "deckcore/audio/AUInputDeviceFile.h"

#include "deckcore/audio/AIFileDevice.h"
#include "deckcore/audio/AUFormatUtilities.h"
#include "deckcore/audio/CAFileManager.h"
#include "deckcore/audio/FileOutputUnit.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_CLASS(AUInputDeviceFile, "AUInputDeviceFile")
QUOR_DEFINE_CLASS(KXInputDeviceFile, "KXInputDeviceFile")

// The engine: the file device, observed by itself for the owner's delegate.
class AIPrivateAudioData : public AIFileDevice::RecordingObserver {
public:
    AIPrivateAudioData(const std::string& fileName, AUInputDeviceFile* owner, plat::OSType outputFormat)
        : owner_(owner)
        , device_(fileName, this, outputFormat)
    {
    }
    AIFileDevice& device() { return device_; }

    // Without a delegate the answer is false; otherwise the delegate's own answer goes back to the
    // device.
    bool CatchRecordingException(AIFileDevice&, const CAException& exception) override
    {
        AUInputDeviceFileDelegate* delegate = owner_->delegate();
        return delegate && delegate->handleDeviceFileRecordingError(owner_, exception.GetError());
    }

private:
    // Declared before device_, so it is set before the device is built with this object as its
    // observer, and is still there while the device is destroyed.
    AUInputDeviceFile* owner_;
    AIFileDevice device_;
};

namespace {

// Moves a file to a path where none is; across file systems by copying.
bool moveFile(const std::string& from, const std::string& to)
{
    // lstat does not follow links, so even a dangling symbolic link counts as a taken path.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return false;
    // link fails if the target exists, where rename would replace it.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    // Only a different file system, or one that refuses hard links, leads to a copy.
    if (errno != EXDEV && errno != EPERM) return false;
    plat::ScopedFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    std::vector<uint8_t> bytes;
    if (!plat::readToEnd(in.fd, bytes)) return false;
    // O_EXCL keeps the no-overwrite rule if the target has appeared since the check. The source is
    // deleted only once the whole copy is written.
    plat::ScopedFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) return false;
    if (!plat::writeAll(out.fd, bytes.data(), bytes.size())) {
        ::unlink(to.c_str());
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

} // namespace

void AUInputDeviceFile::initialize() { FileOutputUnit::RegisterComponent(); }

AUInputDeviceFile::AUInputDeviceFile() { initialize(); }

AUInputDeviceFile::~AUInputDeviceFile()
{
    try {
        // The engine goes first, so the device is gone before its file is deleted. An exception
        // leaving a destructor would end the program.
        privateAudioData_.reset();
    } catch (...) {
    }
    if (!filename_.empty()) ::unlink(filename_.c_str());
}

bool AUInputDeviceFile::initWithFilename(const std::string& path, plat::OSType outputFormatID)
{
    // The name used may differ from path, so an existing file there is left alone.
    filename_ = AUCreateUniqueFileName(plat::filepath::deletingExtension(path), plat::filepath::extension(path));
    try {
        privateAudioData_ = std::make_unique<AIPrivateAudioData>(filename_, this, outputFormatID);
        return true;
    } catch (...) {
        // The engine left its file behind (the unit creates it when given the name).
        ::unlink(filename_.c_str());
        // Cleared so that the destructor does not unlink this path again, when another file may
        // have taken it.
        filename_.clear();
        return false;
    }
}

plat::Ref<AUInputDeviceFile> AUInputDeviceFile::make(const std::string& path, plat::OSType outputFormatID)
{
    auto file = plat::make<AUInputDeviceFile>();
    if (!file->initWithFilename(path, outputFormatID)) return nullptr;
    return file;
}

plat::Ref<AUInputDeviceFile> AUInputDeviceFile::make()
{
    return make(plat::filepath::appending(quorSystemTemporaryFolder(), "AUInputDeviceFile.aiff"), 0);
}

void AUInputDeviceFile::start()
{
    if (!privateAudioData_ || privateAudioData_->device().IsRecording()) return;
    try {
        // Comes after the IsRecording test, so a running recording does not have its file
        // replaced.
        invalidate();
        privateAudioData_->device().StartRecording();
    } catch (...) {
    }
}

void AUInputDeviceFile::stop()
{
    if (!privateAudioData_) return;
    try {
        privateAudioData_->device().StopRecording();
    } catch (...) {
    }
}

void AUInputDeviceFile::pause()
{
    if (privateAudioData_) privateAudioData_->device().PauseRecording();
}

void AUInputDeviceFile::resume()
{
    if (!privateAudioData_) return;
    try {
        privateAudioData_->device().ResumeRecording();
    } catch (...) {
    }
}

bool AUInputDeviceFile::isPaused() const { return privateAudioData_ && privateAudioData_->device().IsPaused(); }

bool AUInputDeviceFile::isRunning() const { return privateAudioData_ && privateAudioData_->device().IsRecording(); }

uint32_t AUInputDeviceFile::channelCount() const
{
    try {
        return privateAudioData_ ? privateAudioData_->device().GetChannelCount() : 0;
    } catch (...) {
        return 0;
    }
}

float AUInputDeviceFile::signalVolumeForChannel(uint32_t channel) const
{
    // channelCount answers 0 without an engine, so this test also guards the dereference below.
    // With 2 channels, index 2 gives 0.
    if (channel >= channelCount()) return 0;
    try {
        return privateAudioData_->device().GetSignalVolumeForChannel(channel);
    } catch (...) {
        return 0;
    }
}

bool AUInputDeviceFile::hasData() const
{
    struct stat st;
    // Judged by size alone, so the empty file left by createEmptyFile counts as no data.
    return !filename_.empty() && ::stat(filename_.c_str(), &st) == 0 && st.st_size > 0;
}

bool AUInputDeviceFile::createEmptyFile()
{
    try {
        CAFileManager::GetDefaultManager().CreateFileAtPath(filename_);
        return true;
    } catch (...) {
        return false;
    }
}

bool AUInputDeviceFile::writeToFile(const std::string& path, bool)
{
    // An existing target is refused. False can also mean that the move worked but the new empty
    // file could not be made.
    if (filename_.empty() || path.empty() || !moveFile(filename_, path)) return false;
    return createEmptyFile();
}

void AUInputDeviceFile::invalidate() { (void)createEmptyFile(); }

uint32_t AUInputDeviceFile::queuedFramesForTesting() const
{
    return privateAudioData_ ? privateAudioData_->device().QueuedFrames() : 0;
}
