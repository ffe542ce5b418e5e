// The client of the webcam database service, as a stand-in: Linux has no webcam database service,
// so `update` and `terminateUpdate` only record that they were asked (and log it). The service's
// replies ("WCDP..." notifications on the distributed centre, with the caller's identifier as
// object) never come on their own; tests post them.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <string>
#include <vector>

class KXWebCamDataProvider : public plat::Object {
    QUOR_OBJECT(KXWebCamDataProvider, plat::Object)
public:
    // The process-wide provider, made on first use and never freed.
    static KXWebCamDataProvider* sharedProvider();

    // Asks the service to download and install a new database for `identifier`.
    void update(const std::string& identifier);
    // Asks the service to stop the update of `identifier`.
    void terminateUpdate(const std::string& identifier);

    struct Call {
        enum Kind { Update, TerminateUpdate } kind;
        std::string identifier;
        friend bool operator==(const Call&, const Call&) = default;
    };
    // What was asked, in order.
    const std::vector<Call>& calls() const { return calls_; }
    void clearCallsForTesting() { calls_.clear(); }

private:
    std::vector<Call> calls_;
};
