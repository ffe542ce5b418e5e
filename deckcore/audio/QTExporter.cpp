/*
 * Runs one export of a file output unit's sound through a movie export component. DoExport opens
 * the component, builds one track source per output bus, registers the sources with the component,
 * runs the export to its end on the calling thread and closes the component again. The component
 * handle is shared by the export and the settings calls, while mExporting marks the run and keeps
 * the handle from being closed or its settings changed meanwhile. Settings outlive a closed
 * component as a copy in mSettings, which goes to the next one opened. A file name must be set
 * before DoExport.
 */
#include "deckcore/audio/QTExporter.h"

#include "deckcore/audio/AUFormatUtilities.h"
#include "deckcore/audio/AudioTrackSource.h"
#include "deckcore/audio/CAException.h"
#include "deckcore/audio/CAFileManager.h"
#include "deckcore/audio/FileOutputUnit.h"
#include "deckcore/audio/QTMovieExport.h"

#include <new>

using plat::OSStatus;

namespace {

// Call this only from inside a catch block: it rethrows the exception being handled to sort it by
// type, and a bare throw with nothing in flight ends the process.
OSStatus exporterStatusOfCurrentException()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return plat::kMemFullErr;
    } catch (const CAException& e) {
        return e.GetError();
    } catch (...) {
        return plat::kAudioGeneralErr;
    }
}

// Holds the process's QuickTime lock for a scope, when this scope took it.
class GlobalQTLock {
public:
    GlobalQTLock()
        : mTook(AULockGlobalQTGuard() != 0)
    {
    }
    ~GlobalQTLock()
    {
        if (mTook) AUUnlockGlobalQTGuard();
    }

private:
    bool mTook;
};

} // namespace

QTExporter::QTExporter(FileOutputUnit* unit, plat::OSType fileType, uint32_t hostTracks)
    : mUnit(unit)
    , mFileType(fileType)
    , mHostTracks(hostTracks)
{
    // Must come before a lookup in OpenExportComponent, which finds only what is registered.
    QTRegisterMovieExportComponents();
}

QTExporter::~QTExporter()
{
    ClearTrackSources();
    if (mExportComponent && !mExporting) {
        GlobalQTLock lock;
        (void)plat::closeComponent(mExportComponent);
    }
}

OSStatus QTExporter::SetFileName(const std::string& path)
{
    try {
        // The path is stored first, so it stays set even when creating the file fails and a
        // failure status is answered.
        mFileName = path;
        CAFileManager::GetDefaultManager().CreateFileAtPath(path);
        return 0;
    } catch (...) {
        return exporterStatusOfCurrentException();
    }
}

plat::ComponentInstance QTExporter::OpenExportComponent()
{
    if (mExporting) throw CAException(plat::kAudioUnitErr_CannotDoInCurrentContext);
    // Manufacturer 0 leaves the maker open; type, file type and the procedures flag decide the
    // match.
    const plat::ComponentDescription looking { MovieExportType, mFileType, 0, canMovieExportFromProcedures,
        canMovieExportFromProcedures };
    const plat::Component component = plat::findNextComponent(plat::Component::none, looking);
    if (component == plat::Component::none) return nullptr;
    GlobalQTLock lock;
    plat::ComponentInstance instance = nullptr;
    // A failed open gives null just as a missing component does, so DoExport reports both as
    // kAudioUnitErr_UnknownFileType.
    if (plat::openComponent(component, instance) != 0) return nullptr;
    // Each instance starts with default settings, so the kept ones are applied again here; a
    // refusal does not stop the open.
    if (mSettings) (void)MovieExportSetSettingsFromAtomContainer(instance, mSettings.get());
    return instance;
}

bool QTExporter::OpenExporter()
{
    if (!mExportComponent) mExportComponent = OpenExportComponent();
    return mExportComponent != nullptr;
}

OSStatus QTExporter::CloseExporter()
{
    if (!mExportComponent) return 0;
    if (mExporting) return plat::kAudioUnitErr_CannotDoInCurrentContext;
    GlobalQTLock lock;
    // The handle is cleared only after a successful close, so a failed close can be tried again.
    const OSStatus status = plat::closeComponent(mExportComponent);
    if (status != 0) return status;
    mExportComponent = nullptr;
    return 0;
}

void QTExporter::ClearTrackSources()
{
    for (TrackSource* source : mTrackSources) delete source;
    mTrackSources.clear();
}

void QTExporter::AddAudioTrackSource(uint32_t bus)
{
    // The host track count is tested before the file type: with 1, even a 'MooV' export gets a
    // HostAudioTrackSource; with 2, 'MooV' gets an AudioTrackSource and 'AIFF' a
    // CustomAudioTrackSource.
    TrackSource* source;
    if (mHostTracks == 1)
        source = new HostAudioTrackSource(mUnit, bus);
    else if (mFileType == plat::kSoundFileTypeMovie)
        source = new AudioTrackSource(mUnit, bus);
    else
        source = new CustomAudioTrackSource(mUnit, bus);
    mTrackSources.insert(source);
}

bool QTExporter::BeginAudioExporting()
{
    // Sources of the last export live until here, which is why FramesWritten still answers after
    // DoExport has returned.
    ClearTrackSources();
    for (uint32_t bus = 0; bus < mUnit->NumberOfOutputElements(); ++bus) AddAudioTrackSource(bus);
    return !mTrackSources.empty();
}

uint32_t QTExporter::FramesWritten() const
{
    uint32_t frames = 0;
    for (TrackSource* source : mTrackSources) frames = std::max(frames, source->FramesAccepted());
    return frames;
}

OSStatus QTExporter::DoExport()
{
    OSStatus status = 0;
    try {
        if (mFileName.empty()) return plat::kAudioUnitErr_FileNotSpecified;
        if (!OpenExporter()) return plat::kAudioUnitErr_UnknownFileType;
        // The inner try turns a throw from a track source or the export into a status, so the
        // cleanup below still runs.
        try {
            if (!BeginAudioExporting()) {
                status = plat::kAudioUnitErr_InvalidElement;
            } else {
                for (TrackSource* source : mTrackSources) source->AddSelfToExporter(mExportComponent);
                // Where the original made an alias of the file, the path itself names it.
                if (mExporting) {
                    status = plat::kAudioUnitErr_CannotDoInCurrentContext;
                } else {
                    mExporting = true;
                    status = MovieExportFromProceduresToDataRef(mExportComponent, mFileName);
                }
            }
        } catch (...) {
            status = exporterStatusOfCurrentException();
        }
        // Has to be reset before CloseExporter, which refuses to close while it is set.
        mExporting = false;
        EndAudioExporting();
        (void)CloseExporter();
        // A unit that ended without data counts as a success, whatever status the export gave.
        if (mUnit->EndedWithoutData()) status = 0;
    } catch (...) {
        mExporting = false;
        status = exporterStatusOfCurrentException();
    }
    return status;
}

plat::Ref<plat::AtomContainer> QTExporter::GetExporterSettings()
{
    // Noted before OpenExporter changes it, so that the call closes only a component it opened
    // itself and leaves one in use alone.
    const bool openedForCall = !mExportComponent;
    try {
        if (!OpenExporter()) return nullptr;
    } catch (...) {
        return nullptr;
    }
    plat::Ref<plat::AtomContainer> settings;
    if (MovieExportGetSettingsAsAtomContainer(mExportComponent, settings) != 0) settings = nullptr;
    if (openedForCall) (void)CloseExporter();
    return settings;
}

OSStatus QTExporter::SetExporterSettings(const plat::AtomContainer* settings)
{
    const bool openedForCall = !mExportComponent;
    try {
        if (!OpenExporter()) return plat::kAudioUnitErr_UnknownFileType;
    } catch (...) {
        return exporterStatusOfCurrentException();
    }
    OSStatus status;
    if (mExporting) {
        status = plat::kAudioUnitErr_CannotDoInCurrentContext;
    } else {
        GlobalQTLock lock;
        status = MovieExportSetSettingsFromAtomContainer(mExportComponent, settings);
        // Copied only once the component has taken the settings, so a refused container never
        // reaches later exports.
        if (status == 0 && settings) mSettings = settings->copy();
    }
    if (openedForCall) (void)CloseExporter();
    return status;
}
