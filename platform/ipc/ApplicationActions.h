// An application's actions on the session bus: the interface "org.freedesktop.Application" that
// desktop launchers and other programs call, exported under the application's identifier.
//
//   bus name     the identifier ("org.quorvane.Stackrunner")
//   object path  "/" and the identifier with "." as "/" and "-" as "_" ("/org/quorvane/Stackrunner")
//   methods      Activate(a{sv} platform-data)
//                Open(as uris, s hint, a{sv} platform-data): refused (NotSupported)
//                ActivateAction(s name, av parameter, a{sv} platform-data)
//
// An action takes no parameter or one int32; a call with an unknown name, a parameter of another
// kind, a parameter for an action that takes none, or more than one parameter is answered with the
// error "org.freedesktop.DBus.Error.InvalidArgs" and runs nothing. An action that takes an int32
// and receives none is given its default. Handlers run on the main thread, after the call was
// answered, as work of the main run loop in its default mode (so not inside a modal run: the
// work waits for its end). Platform data is not read.
//
// Only the bus that DBUS_SESSION_BUS_ADDRESS names is used, as elsewhere in platform/ipc.
//
// Main thread only.
#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

inline constexpr const char* ApplicationActionsErrorDomain = "QuorApplicationActionsErrorDomain";

class ApplicationActionsService {
public:
    struct Action {
        std::string name;
        // Whether the action takes an int32 (else it takes no parameter).
        bool takesInt32 = false;
        int32_t defaultValue = 0;
        std::function<void(int32_t)> handler;
    };

    // Exports the interface for `identifier` and asks for its bus name. Null when there is no
    // bus, the identifier is no valid bus name, or the object cannot be exported (the error says
    // which: 1 no bus, 2 not a valid name, 3 refused).
    static std::unique_ptr<ApplicationActionsService> start(const std::string& identifier, std::vector<Action> actions,
        std::function<void()> activate, Error* error = nullptr);
    // Unexports the interface and gives the name back.
    ~ApplicationActionsService();
    ApplicationActionsService(const ApplicationActionsService&) = delete;
    ApplicationActionsService& operator=(const ApplicationActionsService&) = delete;

    // Whether the bus name is ours yet (it is asked for at start and arrives on the main loop; a
    // name another process holds never arrives).
    bool ownsName() const;
    const std::string& identifier() const;
    // The object path of `identifier` by the rule above.
    static std::string objectPathForIdentifier(const std::string& identifier);

    struct Private;

private:
    explicit ApplicationActionsService(std::unique_ptr<Private> p);
    std::unique_ptr<Private> p_;
};

} // namespace plat
