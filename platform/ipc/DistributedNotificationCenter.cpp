// The distributed notification centre: the observer table, delivery on the main thread, and the
// session-bus signal that carries posts between processes (GDBus).
#include "platform/ipc/DistributedNotificationCenter.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UTF8.h"
#include "platform/runtime/Format.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gio/gio.h>
#include <mutex>

namespace plat {

namespace {

// Path, interface and member are used both to send and to subscribe. Processes only hear each
// other when they agree on all three, so a change here cuts off programs built with the old
// values.
constexpr const char* kSignalPath = "/org/quorvane/Notifications";
constexpr const char* kSignalInterface = "org.quorvane.Notifications";
constexpr const char* kSignalMember = "Posted";
// Name, object, then the user info as the bytes of a binary property list. signalArrived unpacks
// the fields by position, so the order matters on both sides.
constexpr const char* kSignalSignature = "(ssay)";

// Drops are reported at most this often, with the count of those left unreported meanwhile.
constexpr std::chrono::seconds kDropReportInterval { 60 };

// The limit counts bytes, not characters: "é" uses two. NUL is refused because the text is passed
// on as a C string when posting, and UTF-8 is required because D-Bus strings must be valid UTF-8.
bool isAcceptableText(std::string_view text, size_t limit)
{
    return text.size() <= limit && text.find('\0') == std::string_view::npos && isValidUTF8(text);
}

// One observer's interest in notifications. The table and any delivery in progress share
// ownership, so a registration removed in the middle of a delivery stays alive until that delivery
// lets go of it.
struct Registration {
    const void* observer = nullptr;
    DistributedNotificationCenter::Callback callback;
    // No value means any name, and likewise any object below; an empty string is a value and
    // matches only an empty one.
    std::optional<std::string> name;
    std::optional<std::string> object;
    // Set under the table's lock when the registration goes, so that a delivery that took it
    // before does not call it afterwards.
    std::atomic<bool> removed { false };

    bool matches(const DistributedNotification& notification) const
    {
        return (!name || *name == notification.name) && (!object || *object == notification.object);
    }
    // Here a missing name or object is a wildcard of the request, not of the registration.
    // Removing with name "A" takes registrations made for "A" but leaves those made for any name.
    bool isFor(const void* who, const std::optional<std::string>& whichName,
        const std::optional<std::string>& whichObject) const
    {
        return observer == who && (!whichName || name == whichName) && (!whichObject || object == whichObject);
    }
};

} // namespace

// Checks what came from another process before anything is built from it, sizes first so that an
// oversized payload is not parsed. No value means the notification is to be dropped.
std::optional<DistributedNotification> decodeDistributedPayload(
    std::string_view name, std::string_view object, std::span<const uint8_t> payload)
{
    if (!isAcceptableText(name, DistributedNotificationCenter::maximumNameLength)) return std::nullopt;
    if (!isAcceptableText(object, DistributedNotificationCenter::maximumObjectLength)) return std::nullopt;
    if (payload.size() > DistributedNotificationCenter::maximumUserInfoLength) return std::nullopt;
    DistributedNotification notification { std::string(name), std::string(object), Value() };
    // An empty payload stands for null user info, matching what encodeDistributedPayload writes
    // for it.
    if (payload.empty()) return notification;
    Value userInfo = PropertyList::readBinary(payload);
    if (!userInfo.isDictionary()) return std::nullopt;
    notification.userInfo = std::move(userInfo);
    return notification;
}

// The counterpart of decodeDistributedPayload, keeping the same size limit and the same rule that
// user info is null or a dictionary. An empty vector is a valid result; only a missing value means
// it cannot be sent.
std::optional<std::vector<uint8_t>> encodeDistributedPayload(const Value& userInfo)
{
    if (userInfo.isNull()) return std::vector<uint8_t> {};
    if (!userInfo.isDictionary()) return std::nullopt;
    Data data = PropertyList::writeBinary(userInfo);
    if (data.empty() || data.size() > DistributedNotificationCenter::maximumUserInfoLength) return std::nullopt;
    return std::vector<uint8_t>(data.span().begin(), data.span().end());
}

// Holds the observer table, the bus connection and the drop statistics. Each mutex guards only the
// fields that follow it in its group: tableMutex the registrations, dropMutex the two drop fields.
// Neither is held while observers are called or messages are logged.
struct DistributedNotificationCenter::Impl {
    std::mutex tableMutex;
    std::vector<std::shared_ptr<Registration>> registrations;

    // Set once by the constructor and never changed after, so read without a lock.
    GDBusConnection* connection = nullptr;
    // Our address on the bus, by which signalArrived recognises this process's own signals.
    std::string uniqueName;
    // Stays 0 until subscribe() has run, which is a later pass of the main run loop when the
    // centre is first made on another thread.
    guint subscription = 0;

    std::mutex dropMutex;
    // Empty until the first drop, so that one is logged right away.
    std::optional<std::chrono::steady_clock::time_point> lastDropReport;
    size_t unreportedDrops = 0;

    void connect();
    void subscribe();
    // On the main thread: calls every observer registered for the notification.
    void deliver(const DistributedNotification& notification);
    void reportDrop(const std::string& sender, const std::string& reason);
    static void signalArrived(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
        const gchar* member, GVariant* parameters, gpointer data);
};

// Every failure here leaves connection null, and the centre then works within this process only.
// The unique name is read before subscribing, because signalArrived compares senders with it.
void DistributedNotificationCenter::Impl::connect()
{
    // Only a bus the environment names: no bus is started on our behalf.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        log("DistributedNotificationCenter: no session bus (DBUS_SESSION_BUS_ADDRESS is not set); notifications "
            "stay in this process");
        return;
    }
    GError* error = nullptr;
    connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        log(format("DistributedNotificationCenter: no session bus (%@); notifications stay in this process",
            { error ? error->message : "unknown error" }));
        g_clear_error(&error);
        return;
    }
    // A lost bus must not take the process with it.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    if (const char* unique = g_dbus_connection_get_unique_name(connection)) uniqueName = unique;
    // Signal callbacks run on the context that was the thread's default when subscribing: the
    // subscription is made on the main thread so that they run there.
    if (Thread::isMainThread())
        subscribe();
    else
        RunLoop::main()->performBlock([this] { subscribe(); });
}

// Has to run on the main thread: pushing the default context makes GLib deliver the signals there,
// whatever context was the thread's default before.
void DistributedNotificationCenter::Impl::subscribe()
{
    GMainContext* mainContext = g_main_context_default();
    g_main_context_push_thread_default(mainContext);
    // The null sender accepts signals from any process on the bus; the interface, member and path
    // narrow them to posts of this kind.
    subscription = g_dbus_connection_signal_subscribe(connection, nullptr, kSignalInterface, kSignalMember, kSignalPath,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::signalArrived, this, nullptr);
    g_main_context_pop_thread_default(mainContext);
}

// Runs on the main thread for each matching signal: skips our own, checks the types, copies the
// fields out, and queues the delivery. A signal that fails a check is dropped with a report.
void DistributedNotificationCenter::Impl::signalArrived(GDBusConnection*, const gchar* sender, const gchar*,
    const gchar*, const gchar*, GVariant* parameters, gpointer data)
{
    auto* self = static_cast<Impl*>(data);
    const std::string from = sender ? sender : "";
    // Our own posts were delivered here when they were made.
    if (!from.empty() && from == self->uniqueName) return;
    // The type is checked before unpacking, since the string and array getters below require
    // exactly these types.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kSignalSignature))) {
        self->reportDrop(from,
            format("signature %@ instead of %@",
                { parameters ? g_variant_get_type_string(parameters) : "()", kSignalSignature }));
        return;
    }
    // Each child is a new reference, and the text and bytes read below are borrowed from it. They
    // are released only after decoding has copied what it keeps.
    GVariant* nameValue = g_variant_get_child_value(parameters, 0);
    GVariant* objectValue = g_variant_get_child_value(parameters, 1);
    GVariant* payloadValue = g_variant_get_child_value(parameters, 2);
    gsize nameLength = 0, objectLength = 0, payloadLength = 0;
    const gchar* name = g_variant_get_string(nameValue, &nameLength);
    const gchar* object = g_variant_get_string(objectValue, &objectLength);
    // The pointer may be null for an empty array, which is why the length is then taken as 0
    // below.
    const void* payload = g_variant_get_fixed_array(payloadValue, &payloadLength, 1);
    std::optional<DistributedNotification> notification
        = decodeDistributedPayload(std::string_view(name, nameLength), std::string_view(object, objectLength),
            std::span<const uint8_t>(static_cast<const uint8_t*>(payload), payload ? payloadLength : 0));
    g_variant_unref(nameValue);
    g_variant_unref(objectValue);
    g_variant_unref(payloadValue);
    if (!notification) {
        // The report gives only the sender and the payload size, not the contents that failed the
        // checks.
        self->reportDrop(from,
            format("a field over its limit or user info that is not a binary property-list dictionary "
                   "(%u bytes of user info)",
                { uint64_t(payloadLength) }));
        return;
    }
    // Observers are called in a pass of the main run loop, as for posts handed over from other
    // threads, rather than from inside the GLib dispatch.
    RunLoop::main()->performBlock([self, notification = std::move(*notification)] { self->deliver(notification); });
}

// Keeps a sender of bad signals from flooding the log. With drops at 0, 10, 30 and 61 seconds, the
// first is logged, the next two are counted, and the last is logged with "2 more". No timer is
// involved, so counted drops are mentioned only when a later drop is reported.
void DistributedNotificationCenter::Impl::reportDrop(const std::string& sender, const std::string& reason)
{
    const auto now = std::chrono::steady_clock::now();
    size_t before = 0;
    {
        std::lock_guard lock(dropMutex);
        if (lastDropReport && now - *lastDropReport < kDropReportInterval) {
            ++unreportedDrops;
            return;
        }
        lastDropReport = now;
        // Read and reset in one step under the lock, so drops from here on count towards the next
        // report.
        before = std::exchange(unreportedDrops, 0);
    }
    log(format("DistributedNotificationCenter: dropped a notification from %@: %@ (%u more dropped since the "
               "last report)",
        { sender.empty() ? "an unknown sender" : sender, reason, uint64_t(before) }));
}

// Collects the matching registrations under the lock and calls them after releasing it, because a
// callback that adds or removes an observer takes the same lock. Callbacks run in order of
// registration, and one added during the delivery does not get this notification.
void DistributedNotificationCenter::Impl::deliver(const DistributedNotification& notification)
{
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(tableMutex);
        for (const auto& registration : registrations)
            if (registration->matches(notification)) matching.push_back(registration);
    }
    // Observers may add and remove registrations while they are called.
    for (const auto& registration : matching)
        if (!registration->removed.load(std::memory_order_acquire)) registration->callback(notification);
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    // Created on first use and not deleted, so it can still be used while other static objects are
    // being destroyed at exit.
    static DistributedNotificationCenter* center = new DistributedNotificationCenter();
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter()
    : impl_(std::make_unique<Impl>())
{
    impl_->connect();
}

DistributedNotificationCenter::~DistributedNotificationCenter()
{
    if (impl_->connection) {
        if (impl_->subscription) g_dbus_connection_signal_unsubscribe(impl_->connection, impl_->subscription);
        g_object_unref(impl_->connection);
    }
}

void DistributedNotificationCenter::addObserver(const void* observer, Callback callback,
    std::optional<std::string> name, std::optional<std::string> object, NotificationSuspensionBehavior)
{
    // An empty callback is ignored, since calling it during a delivery would throw.
    if (!callback) return;
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->callback = std::move(callback);
    registration->name = std::move(name);
    registration->object = std::move(object);
    std::lock_guard lock(impl_->tableMutex);
    // Nothing looks for duplicates: an observer registered twice for the same name is called
    // twice.
    impl_->registrations.push_back(std::move(registration));
}

// With neither name nor object given, every registration of the observer goes.
void DistributedNotificationCenter::removeObserver(const void* observer)
{
    removeObserver(observer, std::nullopt, std::nullopt);
}

// Marks each registration as removed besides erasing it, because a running delivery works on its
// own list and sees only the mark. Deliveries run on the main thread, so after a removal made
// there the observer is not called again.
void DistributedNotificationCenter::removeObserver(
    const void* observer, const std::optional<std::string>& name, const std::optional<std::string>& object)
{
    std::lock_guard lock(impl_->tableMutex);
    std::erase_if(impl_->registrations, [&](const std::shared_ptr<Registration>& registration) {
        if (!registration->isFor(observer, name, object)) return false;
        registration->removed.store(true, std::memory_order_release);
        return true;
    });
}

// Local observers get the notification whatever its size and whether or not there is a bus; the
// limits apply only to sending. On the main thread they have all been called before the signal
// goes out.
void DistributedNotificationCenter::postNotificationName(
    const std::string& name, const std::string& object, const Value& userInfo, bool)
{
    // Our own observers first, on the main thread.
    postNotificationNameLocally(name, object, userInfo);

    if (!impl_->connection) return;
    std::optional<std::vector<uint8_t>> payload = encodeDistributedPayload(userInfo);
    if (!payload || !isAcceptableText(name, maximumNameLength) || !isAcceptableText(object, maximumObjectLength)) {
        // The name is put in the log only if it passed the check itself.
        log(format("DistributedNotificationCenter: %@ not sent to other processes: its name, object or user info "
                   "is over a limit or not of its kind",
            { isAcceptableText(name, maximumNameLength) ? name : std::string("a notification") }));
        return;
    }
    // The bytes are copied into the variant. Both variants start out floating: the tuple takes
    // over bytes, and the emit call takes over parameters, so neither is released here.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, payload->data(), payload->size(), 1);
    GVariant* parameters = g_variant_new("(ss@ay)", name.c_str(), object.c_str(), bytes);
    GError* error = nullptr;
    // The null destination makes it a broadcast. Success means the signal was queued for sending,
    // not that another process received it.
    if (!g_dbus_connection_emit_signal(
            impl_->connection, nullptr, kSignalPath, kSignalInterface, kSignalMember, parameters, &error)) {
        log(format("DistributedNotificationCenter: %@ not sent to other processes: %@",
            { name, error ? error->message : "unknown error" }));
        g_clear_error(&error);
    }
}

// On the main thread the observers have run by the time this returns. From another thread the
// notification is copied into a block and delivered in a later pass of the main run loop, so the
// caller does not wait.
void DistributedNotificationCenter::postNotificationNameLocally(
    const std::string& name, const std::string& object, const Value& userInfo)
{
    DistributedNotification notification { name, object, userInfo };
    if (Thread::isMainThread())
        impl_->deliver(notification);
    else
        RunLoop::main()->performBlock([impl = impl_.get(), notification] { impl->deliver(notification); });
}

bool DistributedNotificationCenter::isConnectedToBus() { return impl_->connection != nullptr; }

void DistributedNotificationCenter::flushForTesting()
{
    // Emitting only queues a signal; this blocks until the queue has been written out to the bus.
    if (impl_->connection) g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
}

} // namespace plat
