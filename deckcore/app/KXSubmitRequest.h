// The process-wide channel for problem reports to the maker. A report text is wrapped with facts
// about the program and the user and handed to the report library, which queues, encodes and
// delivers it. The library is not ours: a framework "VLMSubmitInfo.framework" in the main
// bundle's private frameworks folder, loaded on first need through the bundle code checks
// (plat::Bundle::loadExecutable) and bound function by function, so the program runs unchanged
// without it: every call then does nothing and answers NO.
//
// The channel exists only while the main bundle has the resource "SubmitInfo" (a property-list
// dictionary: "encode", data handed to the library with every report; "ReportVersion"). None
// ships, so a program without one has no channel and every caller does nothing.
//
// The library's functions, a C interface; property lists cross it as XML texts (NUL-terminated),
// and a text the library hands back is the caller's, freed with free():
//   char* SICreateUserInformation(void);                       facts about the user, or NULL
//   int SIIsSubmitInformationSizeAcceptable(const char* report, const void* encoding, size_t length);
//   int SISubmitInformationLast(const char* report, const void* encoding, size_t length,
//       const char* applicationVersion, const char* applicationIdentifier, uint32_t overflowFlags);
//                                                              0 on success; NULL report: send the queue
//   void SISetRequestsQueueLimit(uint32_t limit);
//   int SIStoreUnsentRequests(const char* folder);             folder NULL: the library's own
//   int SISetClientCallback(void* request, void (*callback)(void* request, int32_t status));
//   void SIScheduleWithRunLoop(void* runLoop, const char* mode);
//   void SIUnscheduleFromRunLoop(void* runLoop, const char* mode);
// (ints answering a yes or no are non-zero for yes.)
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plat {
class Bundle;
class RunLoop;
}

// The user default holding the user's report prefix (a UUID), kept across runs.
inline constexpr const char* KXSubmitRequestPrefixKey = "KXSubmitRequestPrefix";

class KXSubmitRequest : public plat::Object {
    QUOR_OBJECT(KXSubmitRequest, plat::Object)
public:
    using ClientCallback = void (*)(void* request, int32_t status);

    // The channel, made from the main bundle's "SubmitInfo" on first use. Null while there is no
    // such resource (or it gives no dictionary); each later call looks again.
    static KXSubmitRequest* sharedInstance();
    // Forgets the shared channel, so that the next `sharedInstance` reads the settings again.
    static void resetSharedInstance();

    // A channel from the settings file at `path`; null when the file is missing or gives no
    // dictionary or an empty one.
    static plat::Ref<KXSubmitRequest> initWithSubmitInfoSettings(const std::string& path);

    // Makes the storage folder when there is a report, then submits to the maker's mailbox.
    // Without a report the library sends what earlier runs queued. Whether the library
    // accepted it.
    bool submitInformation(const std::optional<std::string>& report);
    // The same with `baseEmail` as the base of the report address (empty: the user
    // information's "email").
    bool submitInformation(const std::optional<std::string>& report, const std::string& baseEmail);
    // Makes the storage folder, then asks the library to store what is unsent. YES when the
    // library was never loaded (nothing can be waiting).
    bool storeUnsentRequests();
    // "<prefix>.<base>": the prefix is the user's report UUID (see KXSubmitRequestPrefixKey),
    // made and stored on first use when the default holds none that parses.
    std::string uniqueEmailAddressFromBase(const std::string& base);
    // The report library, loaded when `load` says so; null when it is not loaded.
    plat::Bundle* loadSubmitInfoBundle(bool load);

    // The library's functions (see above). Each is looked up by name once the library is loaded;
    // a missing one makes its wrapper do nothing and answer NO.
    std::optional<plat::Dictionary> createUserInformation();
    bool isSubmitInformationSizeAcceptable(const plat::Dictionary& report, const plat::Data& encodingData);
    bool submitInformation(const std::optional<plat::Dictionary>& report, const plat::Data& encodingData,
        const std::optional<std::string>& applicationVersion, const std::string& applicationIdentifier,
        uint32_t overflowFlags);
    void setRequestsQueueLimit(uint32_t limit);
    // Never loads the library.
    bool storeUnsentRequests(const std::optional<std::string>& folder);
    bool setClientCallback(ClientCallback callback);
    void scheduleWithRunLoop(plat::RunLoop* runLoop, const std::string& mode);
    // Never loads the library.
    void unscheduleWithRunLoop(plat::RunLoop* runLoop, const std::string& mode);

    const plat::Data& reportEncodingData() const { return reportEncodingData_; }
    const std::optional<std::string>& reportVersion() const { return reportVersion_; }
    // "Software Velmora/Quorvane" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    const std::string& storageFolderPath() const { return storageFolderPath_; }

    // The maker's report mailbox, the base of the address of every report.
    static constexpr const char* ReportMailbox = "reports@velmora.example";
    // What the channel asks the library to do when its queue is full.
    static constexpr uint32_t OverflowFlags = 2;

    KXSubmitRequest() = default;

protected:
    ~KXSubmitRequest() override = default;

private:
    // A function of the library: looked up once, the answer (maybe none) kept.
    struct Binding {
        bool looked = false;
        void* address = nullptr;
    };
    void* function(Binding& binding, const char* name, bool load);
    void makeStorageFolder() const;

    plat::Data reportEncodingData_;
    std::optional<std::string> reportVersion_;
    std::string emailPrefix_;
    plat::Bundle* frameworkBundle_ = nullptr;
    std::string storageFolderPath_;

    Binding createUserInformation_, isSizeAcceptable_, submit_, setQueueLimit_, storeUnsent_, setCallback_, schedule_,
        unschedule_;
};
