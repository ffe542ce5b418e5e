// A stand-in for the webcam database service, for the tests of its client: it owns the service's
// name on the session bus, records every message it receives and answers as its script says.
//
//   fake_webcam_service [--script PATH] [--log PATH] [--ready PATH]
//
// The script is a property-list dictionary, read at start:
//   "register"       NO: never take the name (a service that does not come up); default YES
//   "answers"        member -> { "answer" = ...; "error" = { domain; code; userInfo } }: the
//                    answer of a request (none answers an empty dictionary; "Ping" answers YES)
//   "replyDelay"     seconds to wait before answering a request
//   "malformed"      member -> YES: answer that request with a reply of another signature
//   "notices"        camera -> { "name" = ...; "userInfo" = {...} }: the distributed notification
//                    posted (object: the camera) when the camera is asked to be validated
// The log is rewritten after each message as an XML property list: an array of { "member";
// "arguments" }. The ready file is made once the name is taken.
#include "platform/foundation/PropertyList.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/ServiceConnection.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gio/gio.h>
#include <sstream>
#include <string>

namespace {

// Plays a D-Bus service from a script: main loads the script, registers one object, takes the bus
// name and runs a GLib loop. Each call enters methodCalled, which decodes and logs the arguments,
// may emit a notification, and then drops the call, answers it at once or answers it from a timer.
// A single Service in main's frame holds the script, the log and the connection, and the callbacks
// get a pointer to it, so it must outlive the loop. The callbacks run on the loop's thread, which
// is why the log has no lock.
constexpr const char* kName = "WebCamDataProviderService";
// The introspection data is built from these names. GDBus itself refuses a call to a member that
// is not listed, so such a call never reaches methodCalled or the log.
constexpr const char* kMembers[] = { "Ping", "ValidateClipRectForWebCamApplication",
    "WebCamsForFilterPredicateSortDescriptorsCategoryApplication", "WebCamAttributesApplication",
    "CategoryAttributesApplication", "ChildrenOfCategoryApplication", "IsCategoryExpandableApplication",
    "CheckForUpdates", "TerminateUpdatesChecking", "Update", "TerminateUpdate", "DatabaseVersion" };

// The script does not change once main has loaded it, while the log grows with each call and is
// never trimmed. An empty path turns off the log or the ready file.
struct Service {
    plat::Dictionary script;
    std::string logPath;
    std::string readyPath;
    plat::Array log;
    GDBusConnection* connection = nullptr;
};

// Looks up a key within a section of the script. A missing section, a section that is not a
// dictionary and a missing key all give null, so callers treat them alike as "not scripted".
const plat::Value* scripted(const Service& service, const char* section, const std::string& key)
{
    const plat::Value* part = service.script.find(section);
    if (!part || !part->isDictionary()) return nullptr;
    return part->asDictionary().find(key);
}

// Writes the whole log beside the target and renames it into place, so a test reading at any
// moment finds either the previous log or the new one, never half of one.
void writeLog(Service& service)
{
    if (service.logPath.empty()) return;
    const plat::Data data = plat::PropertyList::writeXML(plat::Value(service.log));
    const std::string temporary = service.logPath + ".new";
    // The stream is a temporary that closes at the end of this statement, so the data is written
    // out before the rename.
    std::ofstream(temporary, std::ios::binary).write(reinterpret_cast<const char*>(data.bytes()), data.size());
    std::rename(temporary.c_str(), service.logPath.c_str());
}

// Emits the scripted notification for one camera as a broadcast signal. Nothing is sent when the
// camera has no entry, the name is not a string or the user info cannot be encoded.
void postNotice(Service& service, const std::string& camera)
{
    const plat::Value* notice = scripted(service, "notices", camera);
    if (!notice || !notice->isDictionary()) return;
    const plat::Value* name = notice->asDictionary().find("name");
    const plat::Value* userInfo = notice->asDictionary().find("userInfo");
    // An entry without "userInfo" still posts, with an empty value as its payload.
    std::optional<std::vector<uint8_t>> payload = plat::encodeDistributedPayload(userInfo ? *userInfo : plat::Value());
    if (!name || !name->isString() || !payload) return;
    g_dbus_connection_emit_signal(service.connection, nullptr, "/org/quorvane/Notifications",
        "org.quorvane.Notifications", "Posted",
        g_variant_new("(ss@ay)", name->asString().c_str(), camera.c_str(),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, payload->data(), payload->size(), 1)),
        nullptr);
}

// Sends the reply for one call and uses up the caller's reference to the invocation on both paths.
// A "malformed" entry wins over a scripted answer, which wins over the built-in answer to "Ping".
void answer(Service& service, GDBusMethodInvocation* invocation, const std::string& member)
{
    // The reply message is built by hand because g_dbus_method_invocation_return_value checks the
    // value against the introspected signature and would not send a string here.
    if (const plat::Value* malformed = scripted(service, "malformed", member); malformed && malformed->asBool()) {
        GDBusMessage* reply = g_dbus_message_new_method_reply(g_dbus_method_invocation_get_message(invocation));
        g_dbus_message_set_body(reply, g_variant_new("(s)", "not the answer"));
        g_dbus_connection_send_message(service.connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        // The other path hands this reference to g_dbus_method_invocation_return_value. Here it
        // has to be dropped explicitly.
        g_object_unref(invocation);
        return;
    }
    plat::ServiceReply reply;
    // Any scripted dictionary replaces the default, even an empty one: "Ping" = {} leaves the
    // reply without an answer instead of YES. One entry may also set both an answer and an error.
    if (const plat::Value* scriptedAnswer = scripted(service, "answers", member);
        scriptedAnswer && scriptedAnswer->isDictionary()) {
        const auto& form = scriptedAnswer->asDictionary();
        if (const plat::Value* value = form.find("answer")) reply.answer = *value;
        if (const plat::Value* error = form.find("error"); error && error->isDictionary()) {
            plat::Error decoded(
                error->asDictionary().find("domain")->asString(), error->asDictionary().find("code")->asInt());
            if (const plat::Value* info = error->asDictionary().find("userInfo"); info && info->isDictionary())
                decoded.userInfo = info->asDictionary();
            reply.error = decoded;
        }
    } else if (member == "Ping") {
        reply.answer = plat::Value(true);
    }
    std::optional<std::vector<uint8_t>> bytes = plat::encodeServiceReply(reply);
    g_dbus_method_invocation_return_value(invocation,
        g_variant_new("(@ay)", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes->data(), bytes->size(), 1)));
}

// Handles each method call in a fixed order: log, notification, reply. A client that has its
// answer can therefore rely on the log already showing the call.
void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer data)
{
    auto* service = static_cast<Service*>(data);
    const std::string member = method;
    // GDBus has checked the parameters against the introspection data, so child 0 exists and is a
    // byte array.
    GVariant* payload = g_variant_get_child_value(parameters, 0);
    gsize length = 0;
    const void* bytes = g_variant_get_fixed_array(payload, &length, 1);
    std::optional<plat::Dictionary> arguments
        = plat::decodeServiceArguments(std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), length));
    // The bytes point into the payload, so it is released only after decoding.
    g_variant_unref(payload);
    // Arguments that cannot be decoded are logged as an empty dictionary, so the call still leaves
    // its record.
    service->log.push_back(plat::Value(plat::Dictionary {
        { "member", plat::Value(member) }, { "arguments", plat::Value(arguments.value_or(plat::Dictionary {})) } }));
    writeLog(*service);

    // The signal is queued on the connection before the reply, so the notification precedes the
    // answer even when no delay is scripted.
    if (member == "ValidateClipRectForWebCamApplication" && arguments) {
        if (const plat::Value* camera = arguments->find("webCam"); camera && camera->isString())
            postNotice(*service, camera->asString());
    }
    // A caller that wants no reply gets none, and the invocation is released here since answer
    // will not run.
    if (g_dbus_message_get_flags(g_dbus_method_invocation_get_message(invocation))
        & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) {
        g_object_unref(invocation);
        return;
    }
    const plat::Value* delay = service->script.find("replyDelay");
    // Seconds become whole milliseconds, so 0.25 waits 250. Zero, a negative number or a value
    // that is not a number means an immediate answer.
    if (delay && delay->isNumber() && delay->asDouble() > 0) {
        // Carries a call across the delay. It borrows the service, holds the invocation until
        // answer uses it up, and keeps its own copy of the member name.
        struct Later {
            Service* service;
            GDBusMethodInvocation* invocation;
            std::string member;
        };
        // A timer is used instead of sleeping, so the loop goes on receiving and logging other
        // calls during the delay. The last argument frees the record once the timer is removed.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(delay->asDouble() * 1000),
            [](gpointer pending) -> gboolean {
                auto* later = static_cast<Later*>(pending);
                answer(*later->service, later->invocation, later->member);
                return G_SOURCE_REMOVE;
            },
            new Later { service, invocation, member }, [](gpointer pending) { delete static_cast<Later*>(pending); });
        return;
    }
    answer(*service, invocation, member);
}

std::string introspection()
{
    std::string xml = std::string("<node><interface name='org.quorvane.") + kName + "'>";
    for (const char* member : kMembers)
        xml += std::string("<method name='") + member
            + "'><arg type='ay' direction='in'/><arg type='ay' direction='out'/></method>";
    return xml + "</interface></node>";
}

} // namespace

// Options are read in pairs. An unknown option is skipped with its value, and a last option
// without a value is ignored.
int main(int argc, char** argv)
{
    Service service;
    std::string scriptPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--script")) scriptPath = argv[i + 1];
        if (!std::strcmp(argv[i], "--log")) service.logPath = argv[i + 1];
        if (!std::strcmp(argv[i], "--ready")) service.readyPath = argv[i + 1];
    }
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string bytes = text.str();
        plat::Value script = plat::PropertyList::read(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        // Anything but a dictionary leaves the script empty, and the service then gives its
        // default answers.
        if (script.isDictionary()) service.script = script.asDictionary();
    }
    // An empty log is written before the bus is contacted, so the log is there to read even if no
    // call ever comes.
    writeLog(service);

    GError* error = nullptr;
    service.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!service.connection) {
        std::fprintf(stderr, "fake_webcam_service: no session bus: %s\n", error ? error->message : "?");
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const plat::Value* registers = service.script.find("register");
    // With "register" set to NO the process keeps running, but exports no object, takes no name
    // and makes no ready file.
    if (!registers || registers->asBool()) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection().c_str(), nullptr);
        static const GDBusInterfaceVTable vtable = { methodCalled, nullptr, nullptr, { nullptr } };
        const std::string path = plat::ServiceConnection::objectPathForRegisteredName(kName);
        // The object is registered before the name is requested, so a client that sees the name
        // appear can call it at once.
        g_dbus_connection_register_object(
            service.connection, path.c_str(), node->interfaces[0], &vtable, &service, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        const std::string busName = plat::ServiceConnection::busNameForRegisteredName(kName);
        // The request is synchronous, so the ready file is made only after this call has returned.
        GVariant* reply = g_dbus_connection_call_sync(service.connection, "org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", busName.c_str(), 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        if (!service.readyPath.empty()) std::ofstream(service.readyPath) << "ready\n";
    }
    // No code here quits the loop. The process runs until it is ended from outside or the shared
    // bus connection closes, which by GLib's default ends it.
    g_main_loop_run(loop);
    return 0;
}
