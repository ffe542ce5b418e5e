// The machinery of an output audio unit of the audio library: scopes and elements with their
// stream formats, the property calls a host makes, the host's render callback on the input bus,
// pulling input through it, and rendering the output bus into a buffer list the caller gives.
//
// A host drives a unit only through the free functions at the end (AudioUnitGetProperty,
// AudioUnitInitialize, AudioOutputUnitStart...), on an `AudioUnit` handle that the component
// registry's open answers. A unit keeps the property numbers, sizes and the start, stop and
// render sequences of the platform's output units; only what the library's units use is here:
// one input and one output element, no parameters, no connections between units.
#pragma once

#include "platform/audio/AudioFormats.h"
#include "platform/audio/Components.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// Scopes.
enum : uint32_t {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

// Properties the base answers (a unit adds its own).
enum : uint32_t {
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_RenderQuality = 26,
    kAudioOutputUnitProperty_IsRunning = 2001,
};

// Statuses of the unit calls beside those of the sound layer's values.
enum : plat::OSStatus {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_InvalidPropertyValue = -10851,
};

using AudioUnitRenderActionFlags = uint32_t;

// The host's source of input for a unit's input bus.
using AURenderCallback = plat::OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
    const plat::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
    plat::AudioBufferList* ioData);

struct AURenderCallbackStruct {
    AURenderCallback inputProc = nullptr;
    void* inputProcRefCon = nullptr;
};

// An open unit: an instance of the component registry whose storage is the unit object.
using AudioUnit = plat::ComponentInstance;

// The calls a unit's component answers (beside opening and closing).
enum : int16_t {
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitResetSelect = 9,
    kAudioUnitRenderSelect = 14,
    kAudioOutputUnitStartSelect = 0x0201,
    kAudioOutputUnitStopSelect = 0x0202,
};

// A buffer list with room for the frames of one slice in its own memory. `prepare` points the
// buffers at that memory (sizes for the frames); `prepareNull` leaves them without data, for a
// producer that points them at memory of its own.
class AUElementBuffer {
public:
    void allocate(const plat::AudioStreamBasicDescription& format, uint32_t maxFrames);
    plat::AudioBufferList& prepare(uint32_t frames);
    plat::AudioBufferList& prepareNull(uint32_t frames);
    plat::AudioBufferList& list() { return *reinterpret_cast<plat::AudioBufferList*>(header_.data()); }
    uint32_t maxFrames() const { return maxFrames_; }

private:
    plat::AudioStreamBasicDescription format_ {};
    uint32_t maxFrames_ = 0;
    uint32_t bytesPerBufferFrame_ = 0;
    std::vector<uint64_t> header_; // the AudioBufferList, aligned for its pointers
    std::vector<uint8_t> memory_;
};

class AUOutputBase {
public:
    // Units are made by the registry's open and destroyed by its close.
    AUOutputBase(uint32_t inputElements, uint32_t outputElements);
    virtual ~AUOutputBase();
    AUOutputBase(const AUOutputBase&) = delete;
    AUOutputBase& operator=(const AUOutputBase&) = delete;

    // The calls of the host (through the free functions below).
    plat::OSStatus DispatchGetPropertyInfo(
        uint32_t id, uint32_t scope, uint32_t element, uint32_t* outSize, bool* outWritable);
    plat::OSStatus DispatchGetProperty(uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* ioSize);
    plat::OSStatus DispatchSetProperty(uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size);
    plat::OSStatus DoInitialize();
    void DoCleanup();
    plat::OSStatus DoReset() { return Reset(kAudioUnitScope_Global, 0); }
    // Renders `frames` frames of output bus `bus` into `ioData`: buffers without data are pointed
    // at the unit's own memory, buffers with data receive a copy.
    plat::OSStatus DoRender(AudioUnitRenderActionFlags& flags, const plat::AudioTimeStamp& timeStamp, uint32_t bus,
        uint32_t frames, plat::AudioBufferList& ioData);
    plat::OSStatus DoStart() { return Start(); }
    plat::OSStatus DoStop() { return Stop(); }

    // The component entry's work for every call but opening: the arguments are those of the
    // free function of the selector, packed by it. Exceptions become statuses (-108 for memory,
    // -1 for anything else).
    plat::OSStatus Dispatch(int16_t selector, void* arguments);
    // The entry of a unit class's component: opening makes a `Unit` as the instance's storage,
    // closing deletes it; every other call goes to `Dispatch`.
    template <class Unit> static plat::OSStatus ComponentEntry(plat::ComponentParameters* parameters, void* storage);

    bool IsInitialized() const { return initialized_; }
    const plat::AudioStreamBasicDescription& GetStreamFormat(uint32_t scope, uint32_t element) const;
    uint32_t GetMaxFramesPerSlice() const { return maxFramesPerSlice_; }
    uint32_t NumberOfOutputElements() const { return uint32_t(outputs_.size()); }

protected:
    // The unit's pieces, in the order of the platform's units.
    virtual plat::OSStatus Initialize() { return 0; }
    virtual void Cleanup() { }
    virtual plat::OSStatus Reset(uint32_t scope, uint32_t element);
    virtual plat::OSStatus GetPropertyInfo(
        uint32_t id, uint32_t scope, uint32_t element, uint32_t& outSize, bool& outWritable);
    virtual plat::OSStatus GetProperty(uint32_t id, uint32_t scope, uint32_t element, void* data);
    virtual plat::OSStatus SetProperty(uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size);
    // Fills the output element's buffer (`GetOutputBufferList`) for the slice.
    virtual plat::OSStatus Render(
        AudioUnitRenderActionFlags& flags, const plat::AudioTimeStamp& timeStamp, uint32_t frames)
        = 0;
    virtual bool StreamFormatWritable(uint32_t scope, uint32_t element);
    virtual bool ValidFormat(uint32_t scope, uint32_t element, const plat::AudioStreamBasicDescription& format);
    virtual plat::OSStatus ChangeStreamFormat(uint32_t scope, uint32_t element,
        const plat::AudioStreamBasicDescription& oldFormat, const plat::AudioStreamBasicDescription& newFormat);
    virtual plat::OSStatus Start() { return 0; }
    virtual plat::OSStatus Stop() { return 0; }
    // The format of the samples an output element's buffer holds: its stream format unless the
    // unit renders in another one.
    virtual plat::AudioStreamBasicDescription OutputBufferFormat(uint32_t element);
    // Sizes the output buffers again, after `OutputBufferFormat` changed.
    void ReallocateOutputBuffers();
    // Sets an element's format alone: its buffer stays as it is.
    void SetElementFormat(uint32_t scope, uint32_t element, const plat::AudioStreamBasicDescription& format);

    // Pulls `frames` frames into input element `element`'s buffer through the host's render
    // callback; without one: kAudioUnitErr_NoConnection.
    plat::OSStatus PullInput(
        uint32_t element, AudioUnitRenderActionFlags& flags, const plat::AudioTimeStamp& timeStamp, uint32_t frames);
    plat::AudioBufferList& GetInputBufferList(uint32_t element) { return inputs_.at(element).buffer.list(); }
    plat::AudioBufferList& GetOutputBufferList(uint32_t element) { return outputs_.at(element).buffer.list(); }

private:
    struct Element {
        plat::AudioStreamBasicDescription format {};
        AUElementBuffer buffer;
        AURenderCallbackStruct callback; // input elements only
    };
    // The status of the exception being handled while a unit is made: the carried status of a
    // CAException, else -1.
    static plat::OSStatus OpenFailureStatus();
    std::vector<Element>* elementsOf(uint32_t scope);
    Element* elementAt(uint32_t scope, uint32_t element);
    void allocateBuffers();

    std::vector<Element> inputs_;
    std::vector<Element> outputs_;
    uint32_t maxFramesPerSlice_ = 1156;
    bool initialized_ = false;
};

// The platform's unit calls. A null unit answers -50 (paramErr).
plat::OSStatus AudioUnitGetPropertyInfo(
    AudioUnit unit, uint32_t id, uint32_t scope, uint32_t element, uint32_t* outSize, bool* outWritable);
plat::OSStatus AudioUnitGetProperty(
    AudioUnit unit, uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* ioSize);
plat::OSStatus AudioUnitSetProperty(
    AudioUnit unit, uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size);
plat::OSStatus AudioUnitInitialize(AudioUnit unit);
plat::OSStatus AudioUnitUninitialize(AudioUnit unit);
plat::OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags, const plat::AudioTimeStamp* timeStamp,
    uint32_t bus, uint32_t frames, plat::AudioBufferList* ioData);
plat::OSStatus AudioOutputUnitStart(AudioUnit unit);
plat::OSStatus AudioOutputUnitStop(AudioUnit unit);

template <class Unit> plat::OSStatus AUOutputBase::ComponentEntry(plat::ComponentParameters* parameters, void* storage)
{
    if (!parameters) return plat::kParamErr;
    switch (parameters->what) {
    case plat::kComponentOpenSelect:
        try {
            AUOutputBase* unit = new Unit();
            plat::setComponentInstanceStorage(parameters->instance, unit);
            return 0;
        } catch (const std::bad_alloc&) {
            return plat::kMemFullErr;
        } catch (...) {
            return OpenFailureStatus();
        }
    case plat::kComponentCloseSelect:
        delete static_cast<AUOutputBase*>(storage);
        return 0;
    case plat::kComponentCanDoSelect:
    case plat::kComponentVersionSelect:
        return 0;
    default:
        if (!storage) return plat::kParamErr;
        return static_cast<AUOutputBase*>(storage)->Dispatch(parameters->what, parameters->arguments);
    }
}
