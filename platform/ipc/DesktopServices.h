// Asking the desktop for things on the session bus: showing files in the file manager, calling an
// application's actions, asking an application to quit.
//
// Only the bus that DBUS_SESSION_BUS_ADDRESS names is used, as elsewhere in platform/ipc. Calls
// wait for their answer (five seconds at most). The file manager may be started by the bus for a
// showing; no application is ever started to be asked an action or to quit.
#pragma once

#include "platform/foundation/Applications.h"

#include <string>
#include <vector>

namespace plat {

// Shows `fileURIs` ("file:///...") selected in the file manager
// (org.freedesktop.FileManager1.ShowItems). Without a file manager on the bus, or when it refuses,
// the folder of the first item opens with the folder default instead. False when no URI is a
// valid file URI, or nothing could be shown.
bool showItemsInFileManager(const std::vector<std::string>& fileURIs);

// Calls org.freedesktop.Application.ActivateAction(`action`, [], {}) on `busName`, at the object
// path of the name ("/" and the name with "." as "/" and "-" as "_"). False when the name is no
// valid well-known bus name, nobody owns it, or the call failed.
bool activateApplicationAction(const std::string& busName, const std::string& action);

// Asks `app` to quit: a D-Bus activatable application that owns its bus name gets
// ActivateAction("quit"); otherwise (or when it refuses the call) every process of this user
// running its program gets SIGTERM (never SIGKILL). An entry whose program is a shell, an
// interpreter or another launcher is never signalled: its processes are not the application's
// alone. False when nothing was sent.
bool quitApplication(const ApplicationInfo& app);

} // namespace plat
