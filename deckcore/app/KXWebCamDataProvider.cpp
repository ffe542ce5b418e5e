/*
 * Keeps each update or termination request as a kind and an identifier in one shared list, in the
 * order made. Neither call contacts anything, and only an update also writes a log line.
 */
#include "deckcore/app/KXWebCamDataProvider.h"

#include "platform/foundation/Thread.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXWebCamDataProvider, "KXWebCamDataProvider")

KXWebCamDataProvider* KXWebCamDataProvider::sharedProvider()
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamDataProvider");
    static KXWebCamDataProvider* shared = plat::make<KXWebCamDataProvider>().leak();
    return shared;
}

void KXWebCamDataProvider::update(const std::string& identifier)
{
    calls_.push_back({ Call::Update, identifier });
    plat::log("Webcam database: there is no database service on this system; no update is made.");
}

void KXWebCamDataProvider::terminateUpdate(const std::string& identifier)
{
    // Not matched against earlier updates; repeats are kept too.
    calls_.push_back({ Call::TerminateUpdate, identifier });
}
