// The client of the webcam database service: an outside program that holds the cameras web page
// objects may show (their page sizes and picture regions) and the database's updates. The
// service is registered on the session bus as "WebCamDataProviderService" (platform/ipc's
// ServiceConnection gives the bus names and the wire form); when it is not running the provider
// starts it from the main bundle ("Contents/Services/WebCamDataProvider.service") and waits for
// it to register. No such service ships for Linux: docs/webcam.md has the messages a service
// answers.
//
// - The provider keeps no connection: every request looks the service up anew.
// - One-way messages (validation, the camera list, the update messages) go out without waiting;
//   a missing service or a failed send drops them without a trace. The service answers
//   validation later as a distributed notification (the webcam renderer register observes it).
// - Requests that wait (attributes, categories, the database version) answer none and an error
//   of "WebCamDataProviderErrorDomain": 590035 when the service could not be reached, 590036 when
//   the message failed on the way (the platform's error under "ExceptionCatched"), else the error
//   the service reported. The wait is at most 30 s (1 s to find out that the service serves).
//
// Main thread only: while a freshly started service registers, the current run loop runs (in
// half-second slices, for at most 10 s), so the main thread's timers and notifications are served.
#pragma once

#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/Error.h"
#include "platform/ipc/ServiceConnection.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* KXWebCamDataProviderServiceName = "WebCamDataProviderService";
// Where the service is started from, inside the main bundle.
inline constexpr const char* KXWebCamDataProviderServiceSubpath = "Contents/Services/WebCamDataProvider.service";
// The user-info key of error 590036: the platform's error, as a KXError.
inline constexpr const char* KXWebCamDataProviderExceptionKey = "ExceptionCatched";
enum : int64_t {
    // The service could not be reached (the error manager's missing database).
    KXWebCamDataProviderNoServiceErrorCode = KXWebCamMissingDatabaseErrorCode,
    // A request failed on the way to the service or back.
    KXWebCamDataProviderExceptionErrorCode = 590036,
};

class KXWebCamDataProvider : public plat::Object {
    QUOR_OBJECT(KXWebCamDataProvider, plat::Object)
public:
    // The process-wide provider, made on first use and never freed.
    static KXWebCamDataProvider* sharedWebCamDataProvider();

    // Sent with every request that carries one; none until set.
    void setApplicationIdentifier(const std::string& identifier);
    const std::optional<std::string>& applicationIdentifier() const { return appIDStr_; }

    // The main bundle's path with the service's subpath appended.
    static std::string serviceApplicationBundlePath();
    // The version of the Safari web browser, for hosts that ask: 0, as there is none on Linux.
    static float safariApplicationVersion() { return 0; }

    // A connection to the running service that answered `Ping`, or null. Looks up only.
    plat::Ref<plat::ServiceConnection> connectionToService();
    // The same, starting the service when it is not running and waiting up to 10 s for it.
    plat::Ref<plat::ServiceConnection> proxyToService();

    // MARK: One-way messages (the argument is the caller's identifier, or the camera's)
    void checkForUpdates(const std::string& identifier);
    void terminateUpdatesChecking(const std::string& identifier);
    void update(const std::string& identifier);
    void terminateUpdate(const std::string& identifier);
    void validateClipForWebCam(const std::string& webCamIdentifier);
    // The predicate (its text form) and the sort descriptors are passed on as they are; the
    // answer comes as a notification of the service. `error` is never set.
    void webCamsForFilterPredicateSortDescriptorsCategoryError(const plat::Value& predicate,
        const plat::Value& sortDescriptors, const plat::Value& category, plat::Error* error = nullptr);

    // MARK: Requests that wait (none, or NO, with the error when they fail)
    // An empty attribute list asks nothing and answers none, leaving `error` untouched.
    plat::Value attributesForWebCamError(
        const plat::Array& attributes, const std::string& webCamIdentifier, plat::Error* error = nullptr);
    plat::Value attributesForCategoryError(
        const plat::Array& attributes, const plat::Value& category, plat::Error* error = nullptr);
    plat::Value childrenOfWebCamCategoryError(const plat::Value& category, plat::Error* error = nullptr);
    bool isWebCamCategoryExpandableError(const plat::Value& category, plat::Error* error = nullptr);
    plat::Value databaseVersionError(plat::Error* error = nullptr);

    KXWebCamDataProvider() = default;

private:
    void sendOneWay(const std::string& member, plat::Dictionary arguments);
    // The answer, or nothing with the error.
    std::optional<plat::Value> sendRequest(const std::string& member, plat::Dictionary arguments, plat::Error* error);
    plat::Dictionary withApplication(plat::Dictionary arguments) const;

    std::optional<std::string> appIDStr_;
};
