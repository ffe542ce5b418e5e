// The recording panel's capture side, private to the panel's sources: the session with its
// inputs and outputs, the movie file the panel owns, and what the movie file output reported of
// it. The output reports on the main run loop; the preview output's frames come on its
// streaming thread and reach the preview view under `previewMutex`.
#pragma once

#include "basekit/capture/QTEVideoRecordingPanel.h"
#include "platform/media/Capture.h"

#include <atomic>
#include <mutex>

struct QTEVideoRecordingPanel::Capture {
    plat::Ref<plat::CaptureSession> session;
    plat::Ref<plat::CaptureDeviceInput> videoInput, audioInput;
    plat::Ref<plat::CaptureMovieFileOutput> movieFileOutput;
    // The frames the preview shows (BGRA).
    plat::Ref<plat::CaptureVideoDataOutput> previewOutput;

    // The movie file being or having been recorded while the panel owns it (empty: none).
    std::string moviePath;
    // Reported by the movie file output for `moviePath`.
    bool didStartRecording = false;
    bool didFinishRecording = false;
    // A stop waits for the output's finish report, which then finishes the recording.
    bool waitingForFinish = false;

    // The view the preview output's frames go to (set and cleared on the main thread).
    std::mutex previewMutex;
    QTEVideoRecordingPreviewView* previewView = nullptr;
    // The picture shape last reported from the frames; the main thread refits the panel when
    // it changes.
    std::atomic<double> reportedAspectRatio { 0 };
};

// Makes the movie file in `folder`: "XXXXXXXX.webm" with eight random letters and digits, new
// (never an existing file or link), readable and writable by the owner only. Answers the path,
// or an empty string with `error` set.
std::string QTEVideoRecordingPanelMakeMovieFile(const std::string& folder, plat::Error* error);
// The temporary folder: $TMPDIR when it is an absolute path, else /tmp.
std::string QTEVideoRecordingPanelTemporaryFolder();
