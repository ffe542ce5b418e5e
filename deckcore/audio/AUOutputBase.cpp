/*
 * Answers a host's calls on a unit and keeps the formats, callbacks and slice buffers they work
 * on. A free function packs its arguments into a struct and sends them through the component
 * registry; Dispatch unpacks them and turns exceptions into statuses. Formats and the slice size
 * are set first, then initialising sizes the buffers and by default locks those settings, and only
 * then is rendering accepted. In a render the derived unit's Render fills the output buffer, with
 * PullInput there to fetch host input, and DoRender hands the result to the caller.
 */
#include "deckcore/audio/AUOutputBase.h"

#include "deckcore/audio/CAException.h"

#include <algorithm>
#include <cstring>
#include <new>

using plat::AudioBufferList;
using plat::AudioStreamBasicDescription;
using plat::AudioTimeStamp;
using plat::OSStatus;

void AUElementBuffer::allocate(const AudioStreamBasicDescription& format, uint32_t maxFrames)
{
    format_ = format;
    maxFrames_ = maxFrames;
    const uint32_t buffers = std::max<uint32_t>(plat::bufferCountOf(format), 1);
    // Non-interleaved PCM keeps one channel per buffer: bytes per frame is one sample already.
    bytesPerBufferFrame_ = format.mBytesPerFrame;
    // The list is stored in 8-byte words to keep its pointers aligned, so its size is rounded up:
    // 40 bytes take (40 + 7) / 8 = 5 words.
    header_.assign((plat::audioBufferListSize(buffers) + 7) / 8, 0);
    // One zeroed block holds the buffers back to back. Stereo float, non-interleaved, at 1156
    // frames needs 4 * 1156 * 2 = 9248 bytes. Allocating again can move the block, so data
    // pointers taken earlier must not be kept across it.
    memory_.assign(size_t(bytesPerBufferFrame_) * maxFrames * buffers, 0);
    list().mNumberBuffers = buffers;
    // The new header is all zeros; this gives the buffers their channel counts and leaves them
    // without data until a slice is prepared.
    prepareNull(0);
}

AudioBufferList& AUElementBuffer::prepare(uint32_t frames)
{
    AudioBufferList& abl = list();
    // A larger request is cut to the allocated room, so the list cannot claim bytes beyond the
    // block. Callers that need more must allocate first, as PullInput does.
    frames = std::min(frames, maxFrames_);
    // The step between buffers uses the allocated frames, not the requested ones, so each buffer
    // starts at the same place whatever the slice length: byte 4624 for the second buffer of 1156
    // float frames.
    const size_t stride = size_t(bytesPerBufferFrame_) * maxFrames_;
    for (uint32_t i = 0; i < abl.mNumberBuffers; ++i) {
        abl.mBuffers[i].mNumberChannels = plat::channelsPerBufferOf(format_);
        abl.mBuffers[i].mDataByteSize = frames * bytesPerBufferFrame_;
        abl.mBuffers[i].mData = memory_.empty() ? nullptr : memory_.data() + stride * i;
    }
    return abl;
}

// The frame count is not cut to maxFrames_ here, since the samples will lie in the producer's
// memory and not in this object's.
AudioBufferList& AUElementBuffer::prepareNull(uint32_t frames)
{
    AudioBufferList& abl = list();
    for (uint32_t i = 0; i < abl.mNumberBuffers; ++i) {
        abl.mBuffers[i].mNumberChannels = plat::channelsPerBufferOf(format_);
        abl.mBuffers[i].mDataByteSize = frames * bytesPerBufferFrame_;
        abl.mBuffers[i].mData = nullptr;
    }
    return abl;
}

AUOutputBase::AUOutputBase(uint32_t inputElements, uint32_t outputElements)
    : inputs_(inputElements)
    , outputs_(outputElements)
{
    // Every element starts as 32-bit float stereo at 44,100 Hz, non-interleaved, as the
    // platform's units do; hosts set what they mean.
    const auto canonical = plat::makeLinearPCMFormat(44100, 2, 32, true, false, true);
    for (auto& e : inputs_) e.format = canonical;
    for (auto& e : outputs_) e.format = canonical;
    // During construction the virtual OutputBufferFormat resolves to this class's version. A
    // derived unit's own buffer format takes effect at the next allocation, at the latest in
    // DoInitialize.
    allocateBuffers();
}

AUOutputBase::~AUOutputBase() = default;

// Null for the global scope and for unknown ones; callers turn that into a scope or element error.
std::vector<AUOutputBase::Element>* AUOutputBase::elementsOf(uint32_t scope)
{
    if (scope == kAudioUnitScope_Input) return &inputs_;
    if (scope == kAudioUnitScope_Output) return &outputs_;
    return nullptr;
}

AUOutputBase::Element* AUOutputBase::elementAt(uint32_t scope, uint32_t element)
{
    auto* elements = elementsOf(scope);
    if (!elements || element >= elements->size()) return nullptr;
    return &(*elements)[element];
}

// Every scope other than input reads the output elements, and an element out of range throws
// instead of giving a status.
const AudioStreamBasicDescription& AUOutputBase::GetStreamFormat(uint32_t scope, uint32_t element) const
{
    const auto& elements = scope == kAudioUnitScope_Input ? inputs_ : outputs_;
    return elements.at(element).format;
}

void AUOutputBase::allocateBuffers()
{
    for (auto& e : inputs_) e.buffer.allocate(e.format, maxFramesPerSlice_);
    ReallocateOutputBuffers();
}

AudioStreamBasicDescription AUOutputBase::OutputBufferFormat(uint32_t element) { return outputs_.at(element).format; }

void AUOutputBase::ReallocateOutputBuffers()
{
    for (uint32_t i = 0; i < outputs_.size(); ++i)
        outputs_[i].buffer.allocate(OutputBufferFormat(i), maxFramesPerSlice_);
}

// Skips the format checks and the initialised lock that a host's property call goes through. An
// unknown element is ignored.
void AUOutputBase::SetElementFormat(uint32_t scope, uint32_t element, const AudioStreamBasicDescription& format)
{
    if (Element* e = elementAt(scope, element)) e->format = format;
}

OSStatus AUOutputBase::Reset(uint32_t, uint32_t) { return 0; }

bool AUOutputBase::StreamFormatWritable(uint32_t, uint32_t) { return !initialized_; }

// Buffer sizes are computed from bytes per frame, so a format with zero there would give buffers
// without room.
bool AUOutputBase::ValidFormat(uint32_t, uint32_t, const AudioStreamBasicDescription& format)
{
    return plat::isLinearPCM(format) && format.mBytesPerFrame != 0;
}

OSStatus AUOutputBase::ChangeStreamFormat(
    uint32_t scope, uint32_t element, const AudioStreamBasicDescription&, const AudioStreamBasicDescription& newFormat)
{
    Element* e = elementAt(scope, element);
    if (!e) return plat::kAudioUnitErr_InvalidElement;
    // Stored before the buffer is sized, because the default OutputBufferFormat reads the
    // element's format back. An output buffer may end up in another format than newFormat when the
    // unit overrides that method.
    e->format = newFormat;
    if (scope == kAudioUnitScope_Input)
        e->buffer.allocate(newFormat, maxFramesPerSlice_);
    else
        e->buffer.allocate(OutputBufferFormat(element), maxFramesPerSlice_);
    return 0;
}

// Also the gate for reads: DispatchGetProperty calls this first, takes the size of its scratch
// area from outSize and goes no further on an error.
OSStatus AUOutputBase::GetPropertyInfo(
    uint32_t id, uint32_t scope, uint32_t element, uint32_t& outSize, bool& outWritable)
{
    switch (id) {
    case kAudioUnitProperty_StreamFormat:
        if (!elementsOf(scope)) return kAudioUnitErr_InvalidScope;
        if (!elementAt(scope, element)) return plat::kAudioUnitErr_InvalidElement;
        outSize = sizeof(AudioStreamBasicDescription);
        outWritable = true;
        return 0;
    case kAudioUnitProperty_SetRenderCallback:
        if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
        outSize = sizeof(AURenderCallbackStruct);
        outWritable = true;
        return 0;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        outSize = sizeof(uint32_t);
        outWritable = true;
        return 0;
    case kAudioUnitProperty_ElementCount:
        if (!elementsOf(scope)) return kAudioUnitErr_InvalidScope;
        outSize = sizeof(uint32_t);
        outWritable = false;
        return 0;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUOutputBase::GetProperty(uint32_t id, uint32_t scope, uint32_t element, void* data)
{
    switch (id) {
    case kAudioUnitProperty_StreamFormat: {
        Element* e = elementAt(scope, element);
        if (!e) return plat::kAudioUnitErr_InvalidElement;
        std::memcpy(data, &e->format, sizeof e->format);
        return 0;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        // The info call checked only the scope for this property, so the element index is checked
        // here.
        Element* e = elementAt(scope, element);
        if (!e || scope != kAudioUnitScope_Input) return plat::kAudioUnitErr_InvalidElement;
        std::memcpy(data, &e->callback, sizeof e->callback);
        return 0;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        std::memcpy(data, &maxFramesPerSlice_, sizeof maxFramesPerSlice_);
        return 0;
    case kAudioUnitProperty_ElementCount: {
        // The scope is used unchecked because GetPropertyInfo has already refused those without
        // elements; a direct caller must keep to that.
        const uint32_t count = uint32_t(elementsOf(scope)->size());
        std::memcpy(data, &count, sizeof count);
        return 0;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUOutputBase::SetProperty(uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size)
{
    switch (id) {
    case kAudioUnitProperty_StreamFormat: {
        if (size < sizeof(AudioStreamBasicDescription)) return kAudioUnitErr_InvalidPropertyValue;
        Element* e = elementAt(scope, element);
        if (!e) return plat::kAudioUnitErr_InvalidElement;
        AudioStreamBasicDescription format;
        std::memcpy(&format, data, sizeof format);
        if (!ValidFormat(scope, element, format)) return plat::kAudioUnitErr_FormatNotSupported;
        // Tested before the writable check, so setting the current format again succeeds even on
        // an initialised unit and leaves the buffers alone.
        if (plat::sameFormat(format, e->format)) return 0;
        if (!StreamFormatWritable(scope, element)) return kAudioUnitErr_PropertyNotWritable;
        const AudioStreamBasicDescription old = e->format;
        return ChangeStreamFormat(scope, element, old, format);
    }
    case kAudioUnitProperty_SetRenderCallback: {
        if (size < sizeof(AURenderCallbackStruct)) return kAudioUnitErr_InvalidPropertyValue;
        Element* e = elementAt(scope, element);
        if (!e || scope != kAudioUnitScope_Input) return plat::kAudioUnitErr_InvalidElement;
        std::memcpy(&e->callback, data, sizeof e->callback);
        return 0;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if (size < sizeof(uint32_t)) return kAudioUnitErr_InvalidPropertyValue;
        // The slice size fixes the size of every buffer, so it can change only before initialising
        // or after cleanup.
        if (initialized_) return plat::kAudioUnitErr_CannotDoInCurrentContext;
        uint32_t frames;
        std::memcpy(&frames, data, sizeof frames);
        if (frames == 0) return kAudioUnitErr_InvalidPropertyValue;
        maxFramesPerSlice_ = frames;
        allocateBuffers();
        return 0;
    }
    case kAudioUnitProperty_ElementCount:
        return kAudioUnitErr_PropertyNotWritable;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

// Either out pointer may be null, and on an error neither is written.
OSStatus AUOutputBase::DispatchGetPropertyInfo(
    uint32_t id, uint32_t scope, uint32_t element, uint32_t* outSize, bool* outWritable)
{
    uint32_t size = 0;
    bool writable = false;
    const OSStatus status = GetPropertyInfo(id, scope, element, size, writable);
    if (status == 0) {
        if (outSize) *outSize = size;
        if (outWritable) *outWritable = writable;
    }
    return status;
}

OSStatus AUOutputBase::DispatchGetProperty(uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* ioSize)
{
    uint32_t size = 0;
    bool writable = false;
    OSStatus status = GetPropertyInfo(id, scope, element, size, writable);
    if (status != 0) return status;
    // Without a data pointer this is a size query: only the size is reported. With data but no
    // size pointer nothing is written, and the call still answers 0.
    if (!data || !ioSize) {
        if (ioSize) *ioSize = size;
        return 0;
    }
    // A smaller place than the value is refused; the value is written in a scratch area so a
    // larger place receives exactly the value.
    if (*ioSize < size) return kAudioUnitErr_InvalidPropertyValue;
    std::vector<uint8_t> scratch(size);
    status = GetProperty(id, scope, element, scratch.data());
    if (status == 0) {
        // Copied only after a successful read, so a failure leaves the caller's memory as it was.
        // For a 4-byte value, a caller offering 8 bytes gets 4 written and *ioSize set to 4.
        std::memcpy(data, scratch.data(), size);
        *ioSize = size;
    }
    return status;
}

OSStatus AUOutputBase::DispatchSetProperty(
    uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size)
{
    if (!data) return plat::kParamErr;
    return SetProperty(id, scope, element, data, size);
}

OSStatus AUOutputBase::DoInitialize()
{
    if (initialized_) return 0;
    // Done before Initialize so that the unit's own set-up finds buffers matching the final
    // formats and slice size, including an overridden OutputBufferFormat.
    allocateBuffers();
    const OSStatus status = Initialize();
    // Set only on success: after a failure the settings stay writable, initialising can be tried
    // again, and DoCleanup does not call Cleanup.
    if (status == 0) initialized_ = true;
    return status;
}

void AUOutputBase::DoCleanup()
{
    if (!initialized_) return;
    Cleanup();
    initialized_ = false;
}

OSStatus AUOutputBase::PullInput(
    uint32_t element, AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, uint32_t frames)
{
    Element* e = elementAt(kAudioUnitScope_Input, element);
    if (!e) return plat::kAudioUnitErr_InvalidElement;
    if (!e->callback.inputProc) return kAudioUnitErr_NoConnection;
    // A converter may ask for more input than one output slice: the input buffer grows to it.
    if (frames > e->buffer.maxFrames()) e->buffer.allocate(e->format, frames);
    // Prepared anew for each pull, since the callback receives this very list and may have changed
    // its pointers or sizes last time.
    AudioBufferList& list = e->buffer.prepare(frames);
    return e->callback.inputProc(e->callback.inputProcRefCon, &flags, &timeStamp, element, frames, &list);
}

OSStatus AUOutputBase::DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, uint32_t bus,
    uint32_t frames, AudioBufferList& ioData)
{
    Element* e = elementAt(kAudioUnitScope_Output, bus);
    if (!e) return plat::kAudioUnitErr_InvalidElement;
    if (!initialized_) return plat::kAudioUnitErr_Uninitialized;
    // Unlike the input side, the output buffer does not grow: a slice above the maximum is refused
    // before Render runs.
    if (frames > e->buffer.maxFrames()) return kAudioUnitErr_TooManyFramesToProcess;
    e->buffer.prepare(frames);
    OSStatus status;
    try {
        status = Render(flags, timeStamp, frames);
    } catch (const std::bad_alloc&) {
        // Memory failure is caught here so that the hand-over below still takes place. Other
        // exceptions pass on to Dispatch and skip it.
        status = plat::kMemFullErr;
    }
    // The output reaches the caller even when the render answered end of data (a silent slice).
    AudioBufferList& out = e->buffer.list();
    const uint32_t count = std::min(ioData.mNumberBuffers, out.mNumberBuffers);
    for (uint32_t i = 0; i < count; ++i) {
        plat::AudioBuffer& dst = ioData.mBuffers[i];
        const plat::AudioBuffer& src = out.mBuffers[i];
        if (!dst.mData) {
            // The caller now points into the unit's own memory, which holds these samples only
            // until the next render or allocation.
            dst = src;
        } else {
            // The smaller size wins on both sides: room for 1024 bytes against 2048 rendered
            // copies 1024 and reports 1024.
            const uint32_t bytes = std::min(dst.mDataByteSize, src.mDataByteSize);
            // A caller that passes back a list from an earlier render may already point at the
            // unit's memory, and memcpy must not be given overlapping ranges.
            if (src.mData && dst.mData != src.mData) std::memcpy(dst.mData, src.mData, bytes);
            dst.mDataByteSize = bytes;
        }
    }
    return status;
}

OSStatus AUOutputBase::OpenFailureStatus()
{
    try {
        // Rethrows the exception now being handled to sort it by type. This works only from inside
        // a catch block, as in ComponentEntry; with no exception active, the program would
        // terminate.
        throw;
    } catch (const CAException& e) {
        return e.GetError();
    } catch (...) {
        return plat::kAudioGeneralErr;
    }
}

namespace {

// These structs cross the component call as untyped pointers, so the free function that fills one
// and the Dispatch case that casts it back must use the same type for a selector.
struct PropertyInfoArguments {
    uint32_t id, scope, element;
    uint32_t* outSize;
    bool* outWritable;
};
struct GetPropertyArguments {
    uint32_t id, scope, element;
    void* data;
    uint32_t* ioSize;
};
struct SetPropertyArguments {
    uint32_t id, scope, element;
    const void* data;
    uint32_t size;
};
struct RenderArguments {
    AudioUnitRenderActionFlags* flags;
    const AudioTimeStamp* timeStamp;
    uint32_t bus, frames;
    AudioBufferList* ioData;
};

OSStatus call(AudioUnit unit, int16_t selector, void* arguments)
{
    return unit ? plat::callComponent(unit, selector, arguments) : plat::kParamErr;
}

} // namespace

// No exception may leave through the component call, so the whole switch is guarded. A CAException
// keeps the status it carries, and an unknown selector answers kParamErr.
OSStatus AUOutputBase::Dispatch(int16_t selector, void* arguments)
{
    try {
        switch (selector) {
        case kAudioUnitInitializeSelect:
            return DoInitialize();
        case kAudioUnitUninitializeSelect:
            DoCleanup();
            return 0;
        case kAudioUnitResetSelect:
            return DoReset();
        case kAudioOutputUnitStartSelect:
            return DoStart();
        case kAudioOutputUnitStopSelect:
            return DoStop();
        case kAudioUnitGetPropertyInfoSelect: {
            auto* a = static_cast<PropertyInfoArguments*>(arguments);
            return DispatchGetPropertyInfo(a->id, a->scope, a->element, a->outSize, a->outWritable);
        }
        case kAudioUnitGetPropertySelect: {
            auto* a = static_cast<GetPropertyArguments*>(arguments);
            return DispatchGetProperty(a->id, a->scope, a->element, a->data, a->ioSize);
        }
        case kAudioUnitSetPropertySelect: {
            auto* a = static_cast<SetPropertyArguments*>(arguments);
            return DispatchSetProperty(a->id, a->scope, a->element, a->data, a->size);
        }
        case kAudioUnitRenderSelect: {
            auto* a = static_cast<RenderArguments*>(arguments);
            // Checked here because DoRender takes these as references.
            if (!a->flags || !a->timeStamp || !a->ioData) return plat::kParamErr;
            return DoRender(*a->flags, *a->timeStamp, a->bus, a->frames, *a->ioData);
        }
        default:
            return plat::kParamErr;
        }
    } catch (const std::bad_alloc&) {
        return plat::kMemFullErr;
    } catch (const CAException& e) {
        return e.GetError();
    } catch (...) {
        return plat::kAudioGeneralErr;
    }
}

OSStatus AudioUnitGetPropertyInfo(
    AudioUnit unit, uint32_t id, uint32_t scope, uint32_t element, uint32_t* outSize, bool* outWritable)
{
    // The struct lives on this function's stack, so the unit must not keep its address after the
    // call.
    PropertyInfoArguments a { id, scope, element, outSize, outWritable };
    return call(unit, kAudioUnitGetPropertyInfoSelect, &a);
}

OSStatus AudioUnitGetProperty(
    AudioUnit unit, uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* ioSize)
{
    GetPropertyArguments a { id, scope, element, data, ioSize };
    return call(unit, kAudioUnitGetPropertySelect, &a);
}

OSStatus AudioUnitSetProperty(
    AudioUnit unit, uint32_t id, uint32_t scope, uint32_t element, const void* data, uint32_t size)
{
    SetPropertyArguments a { id, scope, element, data, size };
    return call(unit, kAudioUnitSetPropertySelect, &a);
}

// Dispatch reads no arguments for the initialise, uninitialise, start and stop selectors, so null
// is passed.
OSStatus AudioUnitInitialize(AudioUnit unit) { return call(unit, kAudioUnitInitializeSelect, nullptr); }

OSStatus AudioUnitUninitialize(AudioUnit unit) { return call(unit, kAudioUnitUninitializeSelect, nullptr); }

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
    uint32_t bus, uint32_t frames, AudioBufferList* ioData)
{
    RenderArguments a { flags, timeStamp, bus, frames, ioData };
    return call(unit, kAudioUnitRenderSelect, &a);
}

// Reaches the unit's own Start by way of Dispatch; a unit that does not override it answers 0 and
// does nothing.
OSStatus AudioOutputUnitStart(AudioUnit unit) { return call(unit, kAudioOutputUnitStartSelect, nullptr); }

OSStatus AudioOutputUnitStop(AudioUnit unit) { return call(unit, kAudioOutputUnitStopSelect, nullptr); }
