// What the capture units share inside platform/media: GStreamer's side of devices, samples and
// outputs. Not a public header (it includes GStreamer's).
#pragma once

#include "platform/media/Capture.h"

#include <gst/gst.h>
#include <mutex>
#include <string>

namespace plat::capture {

// The GStreamer device behind a capture device (a new reference), or null while it is
// disconnected. Main thread.
GstDevice* gstDevice(const CaptureDevice& device);
// Starts the device monitor (once; main thread). False when GStreamer cannot start.
bool startDeviceMonitor();
// A device's source refused to start because another program holds it: the device answers
// "in use" from now on, until it is plugged in again.
void noteDeviceBusy(CaptureDevice& device);

// GStreamer's format name for one of our pixel formats (null for others), and back (0).
const char* gstFormatName(uint32_t pixelFormat);
uint32_t pixelFormatForGstName(const char* name);

// A sample over a GStreamer sample: its buffer mapped for reading (no copy unless the buffer is
// split over several memories, which counts one pixel copy). Host time: the pipeline's base time
// plus the buffer's running time. Null when the buffer cannot be mapped.
Ref<CaptureSample> wrapSample(GstSample* sample, GstClockTime baseTime, const std::string& mediaType);

// Building and taking apart an output's branch in a session's pipeline. A branch hangs from the
// tee of its media type (video or sound); outputs that take both have two.
struct BranchContext {
    GstPipeline* pipeline = nullptr;
    GstElement* videoTee = nullptr; // null without a camera
    GstElement* soundTee = nullptr; // null without a microphone
    GstCaps* videoCaps = nullptr; // the camera's caps once known (may be null)
};

} // namespace plat::capture

namespace plat {

// The outputs' side of a pipeline: each output makes its branch when the pipeline is built and
// drops it when the pipeline is taken apart.
struct CaptureOutputAccess {
    static bool attach(CaptureOutput& output, const capture::BranchContext& context, Error* error);
    static void detach(CaptureOutput& output);
    // Before the pipeline stops: recordings end properly (bounded wait).
    static void finishBeforeStop(CaptureOutput& output);
    // After the pipeline runs: recordings waiting for it start.
    static void pipelineDidStart(CaptureOutput& output, const capture::BranchContext& context);
    // An error of an element of the output's branch: true when the output took it (a recording
    // that failed), so the session goes on.
    static bool takeError(CaptureOutput& output, GstObject* source, const Error& error);
    static void setSession(CaptureOutput& output, CaptureSession* session);
};

} // namespace plat
