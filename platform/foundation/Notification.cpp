/*
 * Defines the notification's class and its text form, with null object and user info passed on as
 * they are.
 */
#include "platform/foundation/Notification.h"

#include "platform/runtime/Class.h"
#include "platform/runtime/Format.h"

namespace plat {

QUOR_DEFINE_CLASS(Notification, "NSNotification")

std::string Notification::description() const
{
    return format("<%@: %p> name = %@; object = %@; userInfo = %@", { className(), this, name_, object_, userInfo_ });
}

} // namespace plat
