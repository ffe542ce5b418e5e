// One sound device of the audio library: the device's properties as typed operations, hog mode,
// and one I/O procedure and one property listener of the object's own whose calls become the
// virtual operations IOProc and PropertyChanged.
//
// Life: constructed (nothing registered), Initialize (procedure and listener registered), Start
// and Stop any number of times, TearDown (both removed), destroyed. The owner tears down before
// destroying: destruction alone removes nothing, though a late call then reaches nothing either.
//
// A failing sound-layer call raises CAException with its status; the Has... questions answer
// false instead. The callback entries let no exception through: they answer 0, the status a
// CAException carries, or AudioHardwareUnspecifiedError. IOProc runs on the sound I/O thread,
// PropertyChanged on the sound layer's notification thread; the class holds no lock.
#pragma once

#include "deckcore/audio/AUCallbackIdentity.h"
#include "platform/audio/AudioHardware.h"

#include <string>
#include <sys/types.h>
#include <vector>

class SHCDevice {
public:
    explicit SHCDevice(plat::AudioDeviceID device);
    virtual ~SHCDevice();
    SHCDevice(const SHCDevice&) = delete;
    SHCDevice& operator=(const SHCDevice&) = delete;

    virtual void Initialize();
    virtual void TearDown();
    virtual void InstallIOProc();
    virtual void RemoveIOProc();
    virtual void InstallListeners();
    virtual void RemoveListeners();
    virtual void Start();
    virtual void Stop();
    // One side per call: the buffer list of the other side has no buffers.
    virtual void IOProc(const plat::AudioTimeStamp* now, const plat::AudioBufferList* input,
        const plat::AudioTimeStamp* inputTime, plat::AudioBufferList* output, const plat::AudioTimeStamp* outputTime);
    virtual void PropertyChanged(uint32_t channel, bool isInput, plat::AudioPropertyID property);

    plat::AudioDeviceID GetDeviceID() const { return mDeviceID; }
    bool IsIOProcInstalled() const { return mIOProcID != 0; }

    // The callback entries.
    static plat::AudioStatus IOProcEntry(plat::AudioDeviceID device, const plat::AudioTimeStamp* now,
        const plat::AudioBufferList* input, const plat::AudioTimeStamp* inputTime, plat::AudioBufferList* output,
        const plat::AudioTimeStamp* outputTime, void* clientData);
    static plat::AudioStatus PropertyChangedEntry(
        plat::AudioDeviceID device, uint32_t channel, bool isInput, plat::AudioPropertyID property, void* clientData);

    // Facts.
    std::string CopyName() const;
    std::string CopyManufacturer() const;
    std::string CopyUID() const;
    bool IsAlive() const;
    bool IsRunning() const;
    uint32_t GetInputLatency() const;
    uint32_t GetOutputLatency() const;
    uint32_t GetInputSafetyOffset() const;
    uint32_t GetOutputSafetyOffset() const;

    // Hog mode: -1 is no owner. Taking it raises CAException with status 0 when another process
    // holds the device.
    pid_t GetHogModeOwner() const;
    void TakeHogMode();
    void ReleaseHogMode();
    bool GetIsMixable() const;
    void SetIsMixable(bool mixable);

    uint32_t GetIOBufferSize() const;
    void SetIOBufferSize(uint32_t frames);

    // Whether the section has at least one stream.
    bool HasInput() const;
    bool HasOutput() const;
    void GetInputFormat(plat::AudioStreamBasicDescription& format) const;
    void SetInputFormat(const plat::AudioStreamBasicDescription& format);
    void GetOutputFormat(plat::AudioStreamBasicDescription& format) const;
    void SetOutputFormat(const plat::AudioStreamBasicDescription& format);
    void GetPhysicalOutputFormat(plat::AudioStreamBasicDescription& format) const;
    void SetPhysicalOutputFormat(const plat::AudioStreamBasicDescription& format);
    uint32_t GetNumberInputFormatsAvailable() const;
    uint32_t GetNumberOutputFormatsAvailable() const;
    uint32_t GetNumberInputStreams() const;
    uint32_t GetNumberOutputStreams() const;
    // The section's streams as a buffer list (one buffer per stream with its channel count, no
    // data). `byteSize` goes in as the room at `list` and comes out as the bytes the list takes;
    // too little room raises AudioHardwareBadPropertySizeError.
    void GetInputStreamConfiguration(plat::AudioBufferList* list, uint32_t& byteSize) const;
    void GetOutputStreamConfiguration(plat::AudioBufferList* list, uint32_t& byteSize) const;

    // Volume in decibels and mute; channel 0 is the master.
    bool HasInputVolume(uint32_t channel) const;
    bool HasOutputVolume(uint32_t channel) const;
    float GetInputVolume(uint32_t channel) const;
    float GetOutputVolume(uint32_t channel) const;
    void SetInputVolume(uint32_t channel, float decibels);
    void SetOutputVolume(uint32_t channel, float decibels);
    bool HasInputMute(uint32_t channel) const;
    bool HasOutputMute(uint32_t channel) const;
    bool IsInputMuteOn(uint32_t channel) const;
    bool IsOutputMuteOn(uint32_t channel) const;
    void SetInputMute(uint32_t channel, bool on);
    void SetOutputMute(uint32_t channel, bool on);
    bool HasPlayThru(uint32_t channel) const;
    bool GetPlayThru(uint32_t channel) const;
    void SetPlayThru(uint32_t channel, bool on);

    // Which streams of a section this object's I/O procedure uses (installed procedure needed).
    // Set takes one flag per stream (missing ones count as unused); get fills one per stream.
    void SetInputStreamUsage(const std::vector<bool>& usage);
    void SetOutputStreamUsage(const std::vector<bool>& usage);
    void GetInputStreamUsage(std::vector<bool>& usage) const;
    void GetOutputStreamUsage(std::vector<bool>& usage) const;

    // Entry `index` of the section's formats; an index past them leaves `format` untouched.
    void GetAvailableInputFormat(uint32_t index, plat::AudioStreamBasicDescription& format) const;
    void GetAvailableOutputFormat(uint32_t index, plat::AudioStreamBasicDescription& format) const;
    // Copies at most `count` formats in the device's order; `count` becomes the number copied.
    void GetAvailableInputFormats(plat::AudioStreamBasicDescription* formats, uint32_t& count) const;
    void GetAvailableOutputFormats(plat::AudioStreamBasicDescription* formats, uint32_t& count) const;

protected:
    // Only while no I/O procedure or listener is installed.
    void SetDeviceID(plat::AudioDeviceID device) { mDeviceID = device; }

private:
    void GetStreamConfiguration(bool isInput, plat::AudioBufferList* list, uint32_t& byteSize) const;
    void SetStreamUsage(bool isInput, const std::vector<bool>& usage);
    void GetStreamUsage(bool isInput, std::vector<bool>& usage) const;
    void GetAvailableFormat(bool isInput, uint32_t index, plat::AudioStreamBasicDescription& format) const;
    void GetAvailableFormats(bool isInput, plat::AudioStreamBasicDescription* formats, uint32_t& count) const;

    plat::AudioDeviceID mDeviceID;
    AUCallbackIdentity<SHCDevice> mIdentity;
    // The installed I/O procedure (0: none): the installed flag.
    plat::AudioDeviceIOProcID mIOProcID = 0;
};
