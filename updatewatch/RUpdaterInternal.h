// What the update checker's source files share: the running transfer and the address helpers.
#pragma once

#include "updatewatch/RUpdater.h"

#include <map>
#include <optional>
#include <string>

typedef struct _GSource GSource;

namespace updatewatch {

// The parts of an address the checker uses.
struct Address {
    std::string scheme; // lower case
    std::string host;
    int port = 0; // the explicit port, or the scheme's
};

// The address parsed by libcurl, or nothing when it does not parse or is not http or https.
std::optional<Address> usableAddress(const std::string& url);

// The proxy libcurl takes from the environment for `address` (http_proxy, https_proxy,
// all_proxy and their upper-case forms but HTTP_PROXY, minus no_proxy), or nothing.
std::optional<Address> environmentProxy(const Address& address);

// A proxy as libcurl takes it ("http://host:port", "socks5h://host:port"...) with its address.
struct Proxy {
    std::string curlProxy;
    Address address;
};

// The proxy the desktop's settings give for `url`, through GIO's default proxy resolver (GNOME's
// proxy settings through glib-networking, else libproxy's reading): nothing when they answer
// "direct://", answer nothing usable, or fail. Blocks while the resolver asks (a PAC file may be
// fetched), so it is asked on the reachability thread.
std::optional<Proxy> desktopProxy(const std::string& url);

// The proxy a check of `url` goes through: the desktop's, else the environment's; nothing for a
// direct connection. `curlProxy` is empty for the environment's, which libcurl reads itself.
std::optional<Proxy> proxyForCheck(const std::string& url, const Address& address);

// Whether a route exists to one of the host's addresses at its port (a UDP socket connected, no
// byte sent). Blocks for the name lookup.
bool hostHasRoute(const std::string& host, int port);

// Starts libcurl once for the process.
void initializeCurl();

} // namespace updatewatch

struct RUpdater::Transfer {
    explicit Transfer(RUpdater& owner)
        : owner(owner)
    {
    }
    RUpdater& owner;
    void* multi = nullptr; // CURLM
    void* easy = nullptr; // CURL
    // The main context's sources: one per socket libcurl watches, libcurl's own timer, the stall
    // timer and the overall deadline.
    std::map<int, GSource*> sockets;
    GSource* curlTimer = nullptr;
    GSource* stallTimer = nullptr;
    GSource* deadline = nullptr;
    size_t headerBytes = 0;
    double stallSeconds = 50.0;
    char errorText[256] = {};

    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sets up the handles for `url`; false (with the owner's failure reason) when it cannot.
    // `proxy`: libcurl's proxy for the download (empty: libcurl reads the environment).
    bool start(const std::string& url, const std::string& proxy, const TestHooks& hooks);
    // libcurl's socket and timer wishes, and the sources that serve them.
    void watchSocket(int fd, int what);
    void setCurlTimer(long milliseconds);
    // Tells libcurl about a ready socket (or its timer, with -1) and hands a finished transfer to
    // the owner, which may free this transfer: nothing of it is touched after this returns true.
    bool socketAction(int fd, int mask);
};
