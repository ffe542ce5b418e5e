// Whether the update list's server can be reached, and the address rules the checker shares:
// which addresses it takes and which proxy libcurl will use for one.
#include "updatewatch/RUpdaterInternal.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <curl/curl.h>
#include <gio/gio.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace updatewatch {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// One part of a parsed address, or empty.
std::string part(CURLU* handle, CURLUPart which, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || !text) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

std::optional<Address> parse(const std::string& url, bool& explicitPort)
{
    initializeCurl();
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<Address> result;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        Address address;
        address.scheme = lowered(part(handle, CURLUPART_SCHEME));
        address.host = part(handle, CURLUPART_HOST);
        std::string port = part(handle, CURLUPART_PORT);
        explicitPort = !port.empty();
        if (port.empty()) port = part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
        address.port = port.empty() ? 0 : std::atoi(port.c_str());
        // IPv6 literals come back in brackets; the name lookup wants them bare.
        if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
            address.host = address.host.substr(1, address.host.size() - 2);
        if (!address.host.empty() && address.port > 0) result = address;
    }
    curl_url_cleanup(handle);
    return result;
}

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Whether `host` matches the no_proxy list: "*", or an entry equal to the host or a domain it
// ends in (a leading dot optional), as libcurl reads it.
bool excluded(const std::string& host, const char* list)
{
    std::string text(list);
    std::string name = lowered(host);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        entry = lowered(entry);
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry == "*") return true;
        if (!entry.empty()
            && (name == entry
                || (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0
                    && name[name.size() - entry.size() - 1] == '.')))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::optional<Address> usableAddress(const std::string& url)
{
    bool explicitPort = false;
    auto address = parse(url, explicitPort);
    if (!address || (address->scheme != "http" && address->scheme != "https")) return std::nullopt;
    return address;
}

std::optional<Address> environmentProxy(const Address& address)
{
    const char* noProxy = environment("no_proxy");
    if (!noProxy) noProxy = environment("NO_PROXY");
    if (noProxy && excluded(address.host, noProxy)) return std::nullopt;
    const char* proxy = nullptr;
    if (address.scheme == "https") {
        proxy = environment("https_proxy");
        if (!proxy) proxy = environment("HTTPS_PROXY");
    } else {
        // Only the lower-case form for plain http, as a CGI program's HTTP_PROXY comes from a request.
        proxy = environment("http_proxy");
    }
    if (!proxy) proxy = environment("all_proxy");
    if (!proxy) proxy = environment("ALL_PROXY");
    if (!proxy) return std::nullopt;
    // A proxy without a scheme is an http proxy on port 1080, as libcurl takes it.
    std::string text(proxy);
    if (text.find("://") == std::string::npos) text = "http://" + text;
    bool explicitPort = false;
    auto parsed = parse(text, explicitPort);
    if (parsed && !explicitPort) parsed->port = 1080;
    return parsed;
}

std::optional<Proxy> desktopProxy(const std::string& url)
{
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver) return std::nullopt;
    GError* error = nullptr;
    gchar** answers = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    if (!answers) return std::nullopt;
    std::optional<Proxy> chosen;
    // The answers are in the order to try; the first libcurl can use is taken, and "direct://"
    // before any of them means no proxy.
    for (gchar** answer = answers; *answer && !chosen; ++answer) {
        std::string text = *answer;
        const size_t colon = text.find("://");
        if (colon == std::string::npos) continue;
        const std::string scheme = lowered(text.substr(0, colon));
        if (scheme == "direct") break;
        std::string curlScheme;
        if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a")
            curlScheme = scheme;
        else if (scheme == "socks" || scheme == "socks5")
            curlScheme = "socks5h"; // the proxy resolves the list's host
        else
            continue;
        const std::string rest = text.substr(colon + 3);
        bool explicitPort = false;
        auto parsed = parse("http://" + rest, explicitPort);
        if (!parsed || parsed->host.empty()) continue;
        if (!explicitPort) parsed->port = scheme == "https" ? 443 : 1080;
        parsed->scheme = curlScheme;
        chosen = Proxy { curlScheme + "://" + rest, *parsed };
    }
    g_strfreev(answers);
    return chosen;
}

std::optional<Proxy> proxyForCheck(const std::string& url, const Address& address)
{
    if (auto proxy = desktopProxy(url)) return proxy;
    if (auto proxy = environmentProxy(address)) return Proxy { std::string(), *proxy };
    return std::nullopt;
}

bool hostHasRoute(const std::string& host, int port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return false;
    bool route = false;
    for (addrinfo* entry = found; entry && !route; entry = entry->ai_next) {
        int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) continue;
        // Connecting a datagram socket sends nothing; it only needs a route to the address.
        route = ::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0;
        ::close(fd);
    }
    freeaddrinfo(found);
    return route;
}

} // namespace updatewatch
