// The recording engine of AUInputDeviceFile: the default input device (following the server's
// default source), a queue of copies of its input buffers, and a file output unit whose writer
// thread pulls those frames through a converter into the file.
//
// Three threads meet here. The controlling thread starts, pauses, resumes and stops; the device's
// I/O thread measures levels and, while recording and not paused, queues a copy of every input
// buffer; the unit's writer thread takes frames out in the chunks its exporter asks for. The
// data guard is the one lock: the queue and the frames requested change only under it, and its
// condition is the hand-off (1: the writer may look at the queue, 0: it waits).
#pragma once

#include "deckcore/audio/AIBufferListStorage.h"
#include "deckcore/audio/AUDefaultInputDevice.h"
#include "deckcore/audio/AUOutputBase.h"
#include "deckcore/audio/CAConditionGuard.h"
#include "deckcore/audio/CAException.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

class AIFileDevice : public AUDefaultInputDevice {
public:
    // Told of errors of recording on the thread where they happen; true when it handled the
    // error and recording may go on.
    class RecordingObserver {
    public:
        virtual ~RecordingObserver() = default;
        virtual bool CatchRecordingException(AIFileDevice& device, const CAException& exception) = 0;
    };

    static constexpr uint32_t kQueueCapacity = 0x280000;

    // Opens the file output unit for `fileName` (raising CAException -114 without a name or
    // unit, or the failing call's status) and starts the device: levels are measured from here.
    // An output format (0: none) asks the file to store the device's rate and channels in it.
    AIFileDevice(const std::string& fileName, RecordingObserver* observer, plat::OSType outputFormat);
    ~AIFileDevice() override;

    void StartRecording();
    void StopRecording();
    void PauseRecording() { mPaused = true; }
    void ResumeRecording();
    bool IsPaused() const { return mPaused; }
    bool IsRecording() const { return mRecording; }
    uint32_t GetChannelCount();
    float GetSignalVolumeForChannel(uint32_t channel);
    std::string GetFilename();
    bool FileOutputIsRunning();
    void StartDevice() { AUDefaultInputDevice::Start(); }
    void StopDevice() { AUDefaultInputDevice::Stop(); }
    void UpdateStreamFormat();

    // For tests: the frames queued.
    uint32_t QueuedFrames();

    void Initialize() override;
    void TearDown() override;
    void InstallListeners() override;
    void RemoveListeners() override;
    void Start() override { }
    void Stop() override { }
    void IOProc(const plat::AudioTimeStamp* now, const plat::AudioBufferList* input,
        const plat::AudioTimeStamp* inputTime, plat::AudioBufferList* output,
        const plat::AudioTimeStamp* outputTime) override;
    void PropertyChanged(uint32_t channel, bool isInput, plat::AudioPropertyID property) override;
    // Follows the default input as the base does; a recording whose device went with nothing to
    // take its place tells the observer ('!dev'), on the notification thread.
    void DeviceNeedsUpdate(const CANotification& notification) override;

    static plat::OSStatus InputForFileEntry(void* refCon, AudioUnitRenderActionFlags* flags,
        const plat::AudioTimeStamp* timeStamp, uint32_t bus, uint32_t frames, plat::AudioBufferList* data);
    static bool FileOutputUnitErrorHandlerEntry(void* clientData, plat::OSStatus status);

private:
    void InputForFile(uint32_t frames, plat::AudioBufferList& data);
    void GatherLevels(const plat::AudioBufferList* input);
    // Hands an exception to the observer; false when it is to travel on.
    bool Catch(const CAException& exception);
    static plat::AudioStatus StreamFormatListener(
        plat::AudioDeviceID device, uint32_t channel, bool isInput, plat::AudioPropertyID property, void* clientData);

    AudioUnit mUnit = nullptr;
    CAConditionGuard mDataGuard;
    uint32_t mFramesRequested = 0;
    AIBufferListStorage mQueue;
    std::atomic<bool> mRecording { false };
    std::atomic<bool> mPaused { false };
    // One level per channel of the queue's format (at most kMaxLevels): written by the I/O
    // thread, read by the controlling thread, so fixed in place rather than resized under them.
    static constexpr uint32_t kMaxLevels = 64;
    std::array<std::atomic<float>, kMaxLevels> mLevels {};
    std::atomic<uint32_t> mLevelCount { 0 };
    RecordingObserver* mObserver;
    plat::OSType mOutputFormat;
    plat::AudioDeviceID mListenedDevice = 0;
};
