/*
 * Passes webcam database queries and commands to a separate service process. Each message looks
 * the service up by name, starts it from the main bundle if it does not answer, and then goes out
 * one way or as a request that waits for a reply. No connection is kept between calls, so a
 * service that has quit is started again by the next message. The only state kept here is the
 * application identifier, which some messages carry. Sending is confined to the main thread, and a
 * call can take seconds while the service starts.
 */
#include "deckcore/util/system/KXWebCamDataProvider.h"

#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Task.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Format.h"

#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXWebCamDataProvider, "KXWebCamDataProvider")

namespace {

// How long a freshly started service is given to register, and how often it is looked for.
constexpr double kStartWaitSeconds = 10;
// Ten seconds in half-second slices gives about twenty looks at most, and fewer when the looks
// themselves take time.
constexpr double kStartSliceSeconds = 0.5;

constexpr double kReplyTimeout = 30;
// Serves both for finding the registered name and for each connection made.
constexpr double kRequestTimeout = 1;

// The program to start for the service's path: the executable of a bundle folder, or the file.
std::string serviceExecutable(const std::string& path)
{
    // An empty result means there is nothing to start: the path is missing, the folder yields no
    // bundle, or the file is not executable by this process.
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) return {};
    if (S_ISDIR(status.st_mode)) {
        plat::Bundle* bundle = plat::Bundle::bundleWithPath(path);
        return bundle ? bundle->executablePath() : std::string();
    }
    return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

plat::Error providerError(int64_t code, plat::Dictionary userInfo = {})
{
    plat::Error error(KXWebCamDataProviderErrorDomain, code);
    error.userInfo = std::move(userInfo);
    return error;
}

} // namespace

KXWebCamDataProvider* KXWebCamDataProvider::sharedWebCamDataProvider()
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamDataProvider");
    // leak() gives up the owning reference, so the instance is never destroyed and the raw pointer
    // stays valid.
    static KXWebCamDataProvider* shared = plat::make<KXWebCamDataProvider>().leak();
    return shared;
}

void KXWebCamDataProvider::setApplicationIdentifier(const std::string& identifier)
{
    // An identifier that was never set differs from every string, so even an empty one is stored
    // on the first call and sent from then on.
    if (appIDStr_ != identifier) appIDStr_ = identifier;
}

std::string KXWebCamDataProvider::serviceApplicationBundlePath()
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    return plat::filepath::appending(bundle ? bundle->bundlePath() : std::string(), KXWebCamDataProviderServiceSubpath);
}

plat::Ref<plat::ServiceConnection> KXWebCamDataProvider::connectionToService()
{
    plat::Ref<plat::ServiceConnection> connection
        = plat::ServiceConnection::connectionWithRegisteredName(KXWebCamDataProviderServiceName, kRequestTimeout);
    if (!connection) return {};
    // Set before the ping, so the connection is fully configured by the time it is first used.
    connection->setReplyTimeout(kReplyTimeout);
    connection->setRequestTimeout(kRequestTimeout);
    // A service that owns the name but does not serve counts as none.
    if (!connection->ping()) {
        // Closed here because the caller only learns that there is no service and gets no
        // connection to close.
        connection->invalidate();
        return {};
    }
    return connection;
}

// Returns a connection that has answered a ping, or null. The wait runs the current run loop in
// its default mode, so timers and other callbacks can fire before this returns; callers must not
// assume that their state is unchanged afterwards.
plat::Ref<plat::ServiceConnection> KXWebCamDataProvider::proxyToService()
{
    plat::Ref<plat::ServiceConnection> proxy = connectionToService();
    if (proxy) return proxy;

    const std::string executable = serviceExecutable(serviceApplicationBundlePath());
    if (executable.empty()) return {};
    plat::Ref<plat::Task> task = plat::make<plat::Task>();
    task->setExecutablePath(executable);
    if (!task->launch()) return {};

    const double deadline = plat::Clock::now().sinceReferenceDate + kStartWaitSeconds;
    plat::RunLoop* loop = plat::RunLoop::current();
    // Ends early if the process exits by itself, since it can then no longer register.
    while (!proxy && task->isRunning()) {
        const double sliceEnd = plat::Clock::now().sinceReferenceDate + kStartSliceSeconds;
        // The slice lasts its half second even when the default mode has nothing else to run.
        auto slice = plat::Timer::make(plat::Date { sliceEnd }, 0, [](plat::Timer*) {});
        loop->addTimer(slice.get(), plat::DefaultRunLoopMode);
        loop->runUntilDate(plat::Date { sliceEnd });
        // Removes the slice's timer in case the loop returned before it fired; otherwise it would
        // linger in the run loop.
        slice->invalidate();
        proxy = connectionToService();
        // Tested after the look, so the slice that crosses the deadline still gets its chance to
        // find the service.
        if (sliceEnd > deadline) break;
    }
    // Only a process that is still running without having registered is stopped; left alone, it
    // could pile up with the ones started by later calls.
    if (!proxy && task->isRunning()) {
        plat::log(plat::format("Webcam database: the service started from %@ did not register in %@ s; stopped.",
            { executable, kStartWaitSeconds }));
        task->terminate();
    }
    return proxy;
}

plat::Dictionary KXWebCamDataProvider::withApplication(plat::Dictionary arguments) const
{
    // Without an identifier the key is left out altogether rather than sent as null.
    if (appIDStr_) arguments.set("application", plat::Value(*appIDStr_));
    return arguments;
}

void KXWebCamDataProvider::sendOneWay(const std::string& member, plat::Dictionary arguments)
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamDataProvider");
    // A missing service or a failed send drops the message.
    if (plat::Ref<plat::ServiceConnection> proxy = proxyToService()) proxy->sendOneWay(member, arguments);
}

// Gives the reply's answer, or nullopt with the error filled in. Three failures are told apart: no
// service could be reached, the call itself failed, or the service replied with an error. On
// success the caller's error is left untouched.
std::optional<plat::Value> KXWebCamDataProvider::sendRequest(
    const std::string& member, plat::Dictionary arguments, plat::Error* error)
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamDataProvider");
    plat::Ref<plat::ServiceConnection> proxy = proxyToService();
    if (!proxy) {
        plat::setError(error, providerError(KXWebCamDataProviderNoServiceErrorCode));
        return std::nullopt;
    }
    // Kept apart from the caller's error because it is wrapped first: the caller sees the
    // exception code, with this failure as a KXError in the user info.
    plat::Error failure;
    std::optional<plat::ServiceReply> reply = proxy->sendRequest(member, arguments, &failure);
    if (!reply) {
        plat::setError(error,
            providerError(KXWebCamDataProviderExceptionErrorCode,
                { { KXWebCamDataProviderExceptionKey, plat::Value(plat::make<KXError>(failure)) } }));
        return std::nullopt;
    }
    // The service's own error is passed on as it came, without the provider's domain or a wrapper.
    if (reply->error) {
        plat::setError(error, *reply->error);
        return std::nullopt;
    }
    return reply->answer;
}

void KXWebCamDataProvider::checkForUpdates(const std::string& identifier)
{
    // The update messages name their sender under "caller" and do not carry the application
    // identifier.
    sendOneWay("CheckForUpdates", { { "caller", plat::Value(identifier) } });
}

void KXWebCamDataProvider::terminateUpdatesChecking(const std::string& identifier)
{
    sendOneWay("TerminateUpdatesChecking", { { "caller", plat::Value(identifier) } });
}

void KXWebCamDataProvider::update(const std::string& identifier)
{
    sendOneWay("Update", { { "caller", plat::Value(identifier) } });
}

void KXWebCamDataProvider::terminateUpdate(const std::string& identifier)
{
    sendOneWay("TerminateUpdate", { { "caller", plat::Value(identifier) } });
}

void KXWebCamDataProvider::validateClipForWebCam(const std::string& webCamIdentifier)
{
    sendOneWay(
        "ValidateClipRectForWebCamApplication", withApplication({ { "webCam", plat::Value(webCamIdentifier) } }));
}

// Sent one way, so the call returns without results and never writes the error. Null arguments are
// left out, so the service sees only the criteria that were given.
void KXWebCamDataProvider::webCamsForFilterPredicateSortDescriptorsCategoryError(
    const plat::Value& predicate, const plat::Value& sortDescriptors, const plat::Value& category, plat::Error*)
{
    plat::Dictionary arguments;
    if (!predicate.isNull()) arguments.set("predicate", predicate);
    if (!sortDescriptors.isNull()) arguments.set("sortDescriptors", sortDescriptors);
    if (!category.isNull()) arguments.set("category", category);
    sendOneWay("WebCamsForFilterPredicateSortDescriptorsCategoryApplication", withApplication(std::move(arguments)));
}

plat::Value KXWebCamDataProvider::attributesForWebCamError(
    const plat::Array& attributes, const std::string& webCamIdentifier, plat::Error* error)
{
    // With nothing to ask for, the answer is null at once, without looking for the service or
    // starting it. A failed request also gives null, so the error is what tells the two apart.
    if (attributes.empty()) return {};
    return sendRequest("WebCamAttributesApplication",
        withApplication({ { "webCam", plat::Value(webCamIdentifier) }, { "attributes", plat::Value(attributes) } }),
        error)
        .value_or(plat::Value());
}

plat::Value KXWebCamDataProvider::attributesForCategoryError(
    const plat::Array& attributes, const plat::Value& category, plat::Error* error)
{
    if (attributes.empty()) return {};
    plat::Dictionary arguments { { "attributes", plat::Value(attributes) } };
    // A null category is expressed by leaving the key out.
    if (!category.isNull()) arguments.set("category", category);
    return sendRequest("CategoryAttributesApplication", withApplication(std::move(arguments)), error)
        .value_or(plat::Value());
}

plat::Value KXWebCamDataProvider::childrenOfWebCamCategoryError(const plat::Value& category, plat::Error* error)
{
    plat::Dictionary arguments;
    if (!category.isNull()) arguments.set("category", category);
    return sendRequest("ChildrenOfCategoryApplication", withApplication(std::move(arguments)), error)
        .value_or(plat::Value());
}

bool KXWebCamDataProvider::isWebCamCategoryExpandableError(const plat::Value& category, plat::Error* error)
{
    plat::Dictionary arguments;
    if (!category.isNull()) arguments.set("category", category);
    // Any error, the platform's or the service's, answers NO.
    const std::optional<plat::Value> answer
        = sendRequest("IsCategoryExpandableApplication", withApplication(std::move(arguments)), error);
    // The answer must be a number; null, text or a missing answer counts as not expandable.
    return answer && answer->isNumber() && answer->asBool();
}

plat::Value KXWebCamDataProvider::databaseVersionError(plat::Error* error)
{
    // Asks about the database as a whole, so the application identifier is not added; null means
    // the request failed or the service answered null.
    return sendRequest("DatabaseVersion", {}, error).value_or(plat::Value());
}
