// The movie exporter of a file output unit: it writes what the unit renders into a file through a
// movie export component exporting from procedures. Each output bus of the unit is one sound
// track, whose source renders the unit 512 frames at a time and describes the samples to the
// exporter. The unit makes one exporter (file type 'AIFF', host tracks 1); the export runs on the
// thread that calls `DoExport` (the unit's writer thread when it has one).
#pragma once

#include "platform/audio/AudioFormats.h"
#include "platform/audio/Components.h"
#include "platform/audio/SoundFileWriter.h"
#include "platform/media/effects/AtomContainer.h"

#include <cstdint>
#include <set>
#include <string>

class FileOutputUnit;
class TrackSource;

class QTExporter {
public:
    QTExporter(FileOutputUnit* unit, plat::OSType fileType, uint32_t hostTracks);
    virtual ~QTExporter();
    QTExporter(const QTExporter&) = delete;
    QTExporter& operator=(const QTExporter&) = delete;

    // Keeps the path and leaves an empty file there (a file with data is replaced by an empty
    // one). 0, or the failure's status (-108 for memory, the carried status, -1).
    plat::OSStatus SetFileName(const std::string& path);
    const std::string& GetFileName() const { return mFileName; }
    plat::OSType GetFileType() const { return mFileType; }
    void SetFileType(plat::OSType type) { mFileType = type; }
    uint32_t GetHostTracks() const { return mHostTracks; }
    void SetHostTracks(uint32_t hostTracks) { mHostTracks = hostTracks; }

    // The first exporter of the file type that exports from procedures, opened (none when there
    // is none). Raises CAException -10863 while exporting.
    plat::ComponentInstance OpenExportComponent();
    bool OpenExporter();
    // -10863 while exporting; a close failure is answered and leaves the component set.
    plat::OSStatus CloseExporter();

    // Runs one export; answers its status.
    virtual plat::OSStatus DoExport();
    virtual bool BeginAudioExporting();
    virtual void EndAudioExporting() { }
    void AddAudioTrackSource(uint32_t bus);
    void ClearTrackSources();
    // The most frames any track handed on; 0 without tracks.
    uint32_t FramesWritten() const;

    // A new container of the exporter's settings (the caller owns it), or null.
    plat::Ref<plat::AtomContainer> GetExporterSettings();
    // Settings given while no export component is open are kept for the exports to come.
    plat::OSStatus SetExporterSettings(const plat::AtomContainer* settings);

    bool IsExporting() const { return mExporting; }

private:
    FileOutputUnit* mUnit;
    std::string mFileName;
    plat::OSType mFileType;
    uint32_t mHostTracks;
    plat::ComponentInstance mExportComponent = nullptr;
    // Settings given while no exporter was open: handed to every exporter opened later.
    plat::Ref<plat::AtomContainer> mSettings;
    std::set<TrackSource*> mTrackSources;
    bool mExporting = false;
};
