// The audio library's output unit that does not play: it renders its input into a sound file.
// Registered in the process as the component 'auou' / 'FILE' / 'VLM ', opened by the recorder and
// driven through the unit calls of AUOutputBase.h. Starting it runs a movie export (QTExporter)
// that pulls the unit's output chunk by chunk; each pull converts (AUFormatConverterBase) what
// the input bus's render callback delivers. The export runs on the caller's thread or on a
// writer thread of the unit's own.
#pragma once

#include "deckcore/audio/AUOutputBase.h"
#include "deckcore/audio/AURawDataProviderBase.h"
#include "deckcore/audio/CAConditionGuard.h"
#include "deckcore/audio/QTExporter.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class AUFormatConverterBase;

// The unit's own properties.
enum : uint32_t {
    kAUFileOutputUnitProperty_FileName = 64000, // const char* (UTF-8 path); set: creates the file
    kAUFileOutputUnitProperty_FileType = 64001, // OSType, 'AIFF' by default
    kAUFileOutputUnitProperty_HostTracks = 64002, // uint32_t, 1 by default
    kAUFileOutputUnitProperty_ExporterSettings = 64003, // plat::AtomContainer*, +1 when got
    kAUFileOutputUnitProperty_UseWriterThread = 64004, // one byte
    kAUFileOutputUnitProperty_Paused = 64005, // one byte, only while running
    kAUFileOutputUnitProperty_ErrorHandler = 64006, // FileOutputUnitErrorHandler
};

// Told of a failed export on the thread that ran it; true when the host handled it (the unit then
// reports success).
struct FileOutputUnitErrorHandler {
    bool (*handler)(void* clientData, plat::OSStatus status) = nullptr;
    void* clientData = nullptr;
};

class FileOutputUnit : public AUOutputBase, public AURawDataProviderBase {
public:
    // 'auou' / 'FILE' / 'VLM ', flags and mask 0.
    static const plat::ComponentDescription kAUFileOutputUnitDescV2;
    // The component's entry.
    static plat::OSStatus FileOutputUnitEntry(plat::ComponentParameters* parameters, void* storage);
    // Registers the component once per process: unregisters whatever is registered under its
    // description, registers it and makes it the default.
    static void RegisterComponent();

    FileOutputUnit();
    ~FileOutputUnit() override;

    plat::OSStatus SetPaused(bool paused);
    // Whether an export may go on; the exporter's tracks ask under the run guard's lock.
    bool IsRunning() const { return mRunning.load(); }
    CAConditionGuard& GetRunGuard() { return mRunGuard; }
    const plat::AudioStreamBasicDescription& GetRenderFormat() const { return mRenderFormat; }
    bool EndedWithoutData() const { return mEndedWithoutData.load(); }
    void SetEndedWithoutData() { mEndedWithoutData = true; }
    plat::OSStatus GetResult() const { return mResult; }
    QTExporter& GetExporter() { return mExporter; }
    // The output scope's format (what host tracks report), safe from the writer thread.
    plat::AudioStreamBasicDescription GetOutputFormat();

    // The export, on the writer thread or the caller's.
    void RunForever();

    // The raw-data source of the unit's own converter: the input bus.
    plat::OSStatus GetRawData(const plat::AudioTimeStamp& time, uint32_t& frames, plat::AudioBufferList& list,
        plat::AudioStreamPacketDescription** packets) override;
    void ApplyMinFrameCount() override { }
    plat::OSStatus Reset() override { return 0; }

protected:
    plat::OSStatus Initialize() override;
    void Cleanup() override;
    plat::OSStatus Reset(uint32_t scope, uint32_t element) override;
    plat::OSStatus GetPropertyInfo(
        uint32_t id, uint32_t scope, uint32_t element, uint32_t& outSize, bool& outWritable) override;
    plat::OSStatus GetProperty(uint32_t id, uint32_t scope, uint32_t element, void* data) override;
    plat::OSStatus SetProperty(uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size) override;
    plat::OSStatus Render(
        AudioUnitRenderActionFlags& flags, const plat::AudioTimeStamp& timeStamp, uint32_t frames) override;
    bool StreamFormatWritable(uint32_t, uint32_t) override { return true; }
    bool ValidFormat(uint32_t, uint32_t, const plat::AudioStreamBasicDescription&) override { return true; }
    plat::OSStatus ChangeStreamFormat(uint32_t scope, uint32_t element,
        const plat::AudioStreamBasicDescription& oldFormat,
        const plat::AudioStreamBasicDescription& newFormat) override;
    plat::OSStatus Start() override;
    plat::OSStatus Stop() override;
    plat::AudioStreamBasicDescription OutputBufferFormat(uint32_t element) override;

private:
    void AllocateConverter();
    void DeallocateConverter();
    void CastInputFormatToRenderFormat();
    void ThreadDidFinish();
    // Takes an input format the host set while an export ran (on the writer thread, between
    // slices): a new converter from it to the unchanged render format.
    void ApplyPendingInputFormat();

    AUFormatConverterBase* mConverter = nullptr;
    std::atomic<bool> mRunning { false };
    uint32_t mRenderQuality = 127;
    CAConditionGuard mRunGuard;
    CAConditionGuard mPauseGuard;
    plat::AudioStreamBasicDescription mRenderFormat {};
    QTExporter mExporter;
    bool mUseWriterThread = false;
    plat::OSStatus mResult = 0;
    std::atomic<bool> mEndedWithoutData { false };
    FileOutputUnitErrorHandler mErrorHandler;
    std::thread mWriterThread;
    // Format changes that arrive from other threads while an export runs wait here for the
    // writer: the converter and the element buffers are the writer's until the export ends.
    std::mutex mFormatLock;
    plat::AudioStreamBasicDescription mPendingInputFormat {};
    std::atomic<bool> mInputFormatPending { false };
};
