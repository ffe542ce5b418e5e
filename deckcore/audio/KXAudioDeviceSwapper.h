// The casting mode's sound: while a presentation is cast, the casting device (the sink whose
// description is the "KXDeviceName" text of the core's "Deckcore" table) becomes the default
// output, so that every program plays into it, and what it plays (its monitor, the input side)
// is played again, slightly delayed, on the device that was the default output before (the
// "actual" device): a record stream on the casting device feeds a playback stream on the actual
// device through a ring of two seconds that neither side locks.
//
// Volume and mute go from the actual device to the casting device at the start; later changes
// made on the casting device are mirrored back onto the actual device. The previous default
// output and input devices are remembered in user defaults, and the launch-time check
// (`selectAnotherDeviceIfKXDeviceIsDefault`) moves the defaults off the casting device when a
// program ended while casting.
//
// `run`, `stop` and `recoverFromError` run on the caller's thread; the two I/O procedures run on
// the sound connection's I/O thread and the volume and mute listener on its notification thread.
// The swapper neither logs nor raises: failures are its status (-1) and error code.
#pragma once

#include "deckcore/audio/CARingBuffer.h"
#include "platform/audio/AudioHardware.h"
#include "platform/runtime/Class.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// User-defaults keys, written at each start (all three or none): the devices' UIDs.
inline constexpr const char* kKXLastDefaultDeviceUIDKey = "kKXLastDefaultDeviceUIDKey";
inline constexpr const char* kKXLastDefaultInputDeviceUIDKey = "kKXLastDefaultInputDeviceUIDKey";
inline constexpr const char* kKXQuorCastingDeviceUIDKey = "kKXQuorCastingDeviceUIDKey";

// The texts of the error codes (each text is its name).
inline constexpr const char* KXCantFindKXDeviceErrorString = "KXCantFindKXDeviceErrorString";
inline constexpr const char* KXDefaultDeviceIsKXDeviceErrorString = "KXDefaultDeviceIsKXDeviceErrorString";
inline constexpr const char* KXQuorCastingDeviceDoesNotSupportStreamFormatErrorString
    = "KXQuorCastingDeviceDoesNotSupportStreamFormatErrorString";
inline constexpr const char* KXFailedToSetKXDeviceAsDefaultErrorString = "KXFailedToSetKXDeviceAsDefaultErrorString";
inline constexpr const char* KXFailedToCreateAppropriateRingBufferErrorString
    = "KXFailedToCreateAppropriateRingBufferErrorString";
inline constexpr const char* KXFailedToGetSyncDataErrorString = "KXFailedToGetSyncDataErrorString";
inline constexpr const char* KXFailedToStartDataExchangeErrorString = "KXFailedToStartDataExchangeErrorString";
inline constexpr const char* KXFailedToStopDataExchangeErrorString = "KXFailedToStopDataExchangeErrorString";
inline constexpr const char* KXFailedToRestoreActualDeviceErrorString = "KXFailedToRestoreActualDeviceErrorString";
inline constexpr const char* KXUnknownErrorString = "UnknownError";

class KXAudioDeviceSwapper : public plat::Object {
    QUOR_OBJECT(KXAudioDeviceSwapper, plat::Object)
public:
    enum Status : int32_t { Idle = 0, Running = 1, Stopping = 2, Starting = 3, Failed = -1 };
    enum ErrorCode : int32_t {
        NoError = 0,
        CantFindKXDevice = 1,
        DefaultDeviceIsKXDevice = 2,
        StreamFormatNotSupported = 3,
        FailedToSetKXDeviceAsDefault = 4,
        FailedToCreateRingBuffer = 5,
        FailedToGetSyncData = 6,
        FailedToStartDataExchange = 7,
        FailedToStopDataExchange = 8,
        FailedToRestoreActualDevice = 9,
    };

    KXAudioDeviceSwapper() = default;

    // MARK: Launch-time check
    // Moves the default output, then the default input, off the casting device.
    static void selectAnotherDeviceIfKXDeviceIsDefault();
    // The check for one side (true: output).
    static void selectAnotherDeviceIfKXDeviceIsDefaultByType(bool output);
    // The present device whose UID is stored under `key`, or 0.
    static plat::AudioDeviceID findPreviousDefaultDeviceFromKXPreferencesByUIDKey(const std::string& key);
    // Every device of the sound server; answers their count (0 when the list cannot be read).
    static uint32_t createDeviceList(std::vector<plat::AudioDeviceID>& devices);
    // The first of `devices` whose name is the casting device's, or 0.
    static plat::AudioDeviceID findQuorCastingDeviceByName(const std::vector<plat::AudioDeviceID>& devices);
    // The casting device's name: the "KXDeviceName" text of the core's "Deckcore" table.
    static std::string quorCastingDeviceName();

    // MARK: Swapping
    plat::AudioDeviceID findQuorCastingDevice() const;
    // Starts swapping: the casting device when running, 0 otherwise.
    plat::AudioDeviceID run();
    // Ends swapping and sets the actual device back as the default output (only while running).
    void stop();

    int32_t status() const { return status_.load(std::memory_order_acquire); }
    int32_t errorCode() const { return errorCode_; }
    // The error's text while failed, else empty.
    std::string errorDescription() const;
    // Brings the swapper back to idle where it can; answers whether it is usable again.
    bool recoverFromError();

    // MARK: Steps (each answers whether it succeeded unless it answers nothing)
    bool translateStreamFormatFromActualDeviceToKXDevice();
    void translatePropertiesFromDefaultDeviceToKXDevice();
    bool translateVolumeFromDefaultDeviceToKXDevice();
    bool translateVolumeFromKXDeviceToDefaultDevice();
    bool translateMuteFromTo(plat::AudioDeviceID from, plat::AudioDeviceID to);
    bool setMaximumGainToKXDeviceInput();
    void storeAudioDevicesUIDsInUserDefaults();
    void startListenToKXDevicePropertiesChanges();
    void finishListenToKXDevicePropertiesChanges();
    plat::AudioStatus processPropertyChange(plat::AudioPropertyID property);
    bool createLoopingStorage();
    void releaseLoopingStorage();
    bool getSyncData();
    bool beginDataExchange();
    bool endDataExchange();
    bool setActualDeviceBackAsDefault();

    // The data path, called by the two I/O procedures.
    plat::AudioStatus processProviderCallWithTimeStampInputBuffersList(
        const plat::AudioTimeStamp* inputTime, const plat::AudioBufferList* input);
    plat::AudioStatus processClientCallWithOutputTimeOutputData(
        const plat::AudioTimeStamp* outputTime, plat::AudioBufferList* output);

    // For tests and the casting application: the devices in use.
    plat::AudioDeviceID actualDevice() const { return actualDevice_; }
    plat::AudioDeviceID quorCastingDevice() const { return quorCastingDevice_; }
    int32_t dataExchangeSetupStage() const { return dataExchangeSetupStage_; }

protected:
    ~KXAudioDeviceSwapper() override;

private:
    plat::AudioDeviceID fail(ErrorCode code);

    plat::AudioDeviceID actualDevice_ = 0;
    plat::AudioDeviceID actualInputDevice_ = 0;
    plat::AudioDeviceID quorCastingDevice_ = 0;
    uint32_t quorCastingDeviceBufferFrameSize_ = 0;
    uint32_t actualDeviceBufferFrameSize_ = 0;
    plat::AudioStreamBasicDescription actualDeviceStreamFormat_ {};
    float actualDeviceFirstChannelVolume_ = 0;
    float actualDeviceSecondChannelVolume_ = 0;
    std::unique_ptr<CARingBuffer> loopingStorage_;
    std::atomic<bool> providerCallbackIsRunning_ { false };
    std::atomic<bool> clientCallbackIsRunning_ { false };
    std::atomic<double> lastInputSampleTime_ { 0 };
    std::atomic<double> inputToOutputSampleDelta_ { 0 };
    std::atomic<int32_t> status_ { Idle };
    int32_t errorCode_ = NoError;
    int32_t dataExchangeSetupStage_ = 0;
    // The installed I/O procedures (the sound connection names each by an identifier).
    plat::AudioDeviceIOProcID clientIOProc_ = 0;
    plat::AudioDeviceIOProcID providerIOProc_ = 0;
    bool listening_ = false;
};
