// A small HTTP server for tests, on a loopback port of the system's choosing, serving each
// connection from a thread of its own (a browser opens several at once). Each path answers a fixed
// response; a path marked as stalling sends its response (which should announce more bytes than it
// holds) and then stays silent until the client leaves or the server stops. Any other path answers
// 404. A request target with a query matches its route by the whole target first, then by the path.
//
// Routes may be added or replaced while the server runs (setRoute), may wait before answering,
// and may ask for a name and password (HTTP Basic): a request without the route's credential gets
// a 401 with the route's realm. Every request read is recorded (requestsSeen) for the test to look
// at: method, target, headers.
//
// A route may also send chunks after its response, each after a pause (a list served in parts, a
// trickle), and then a text again and again until the client leaves (endless headers). The
// connection's bytes go through a Stream, plain by default; TestCertificate.h makes TLS ones.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

class LoopbackHTTPServer {
public:
    struct Chunk {
        int pauseMilliseconds = 0; // before the bytes go out
        std::string bytes;
    };
    struct Route {
        std::string response; // the whole response: status line, headers and body
        bool stalls = false;
        std::vector<Chunk> chunks = {}; // sent after the response
        std::string endless = {}; // then sent again and again until the client leaves
        int delayMilliseconds = 0; // before the response goes out
        // HTTP Basic: when the realm is set, only a request with this user and password gets the
        // response; any other gets a 401 challenge for the realm.
        std::string basicRealm = {};
        std::string basicUser = {};
        std::string basicPassword = {};
    };
    // One request as read: the method, the target (path and query), the headers with their names
    // in lower case, the body (up to 1 MiB), and whether it carried the route's credential.
    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;
        std::string body;
        bool authorized = false;
    };
    // One accepted connection's bytes. The plain one reads and writes the socket.
    class Stream {
    public:
        explicit Stream(int fd)
            : fd(fd)
        {
        }
        virtual ~Stream() = default;
        // As recv and send: the count, 0 at the end, below 0 on an error.
        virtual ssize_t receive(char* buffer, size_t size) { return ::recv(fd, buffer, size, 0); }
        virtual ssize_t sendSome(const char* bytes, size_t size) { return ::send(fd, bytes, size, MSG_NOSIGNAL); }
        // Bytes already read from the socket and waiting to be received.
        virtual bool buffered() const { return false; }
        const int fd;
    };
    // Makes the stream of a new connection; null refuses it (a failed TLS handshake).
    using StreamMaker = std::function<std::unique_ptr<Stream>(int fd)>;

    // A 200 response with the body; a 302 to `location`; a 200 that announces 1000 bytes and
    // sends a few (for a stalling route).
    static std::string ok(const std::string& body, const std::string& type)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
    }
    static std::string redirect(const std::string& location)
    {
        return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    static std::string partial()
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\npartial";
    }
    static std::string html(const std::string& body) { return ok(body, "text/html; charset=utf-8"); }
    static std::string unauthorized(const std::string& realm)
    {
        const std::string body = "authorization required";
        return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"" + realm
            + "\"\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
    }
    // "user:password" in base64, as a Basic Authorization header carries it.
    static std::string base64(const std::string& text)
    {
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t i = 0;
        for (; i + 2 < text.size(); i += 3) {
            unsigned v
                = (unsigned(uint8_t(text[i])) << 16) | (unsigned(uint8_t(text[i + 1])) << 8) | uint8_t(text[i + 2]);
            out += { digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63] };
        }
        if (i + 1 == text.size()) {
            unsigned v = unsigned(uint8_t(text[i])) << 16;
            out += { digits[v >> 18], digits[(v >> 12) & 63], '=', '=' };
        } else if (i + 2 == text.size()) {
            unsigned v = (unsigned(uint8_t(text[i])) << 16) | (unsigned(uint8_t(text[i + 1])) << 8);
            out += { digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '=' };
        }
        return out;
    }

    explicit LoopbackHTTPServer(std::map<std::string, Route> routes, StreamMaker makeStream = {})
        : LoopbackHTTPServer(
            RoutesAfterPort {}, [&routes](uint16_t) { return std::move(routes); }, std::move(makeStream))
    {
    }
    // A server whose routes are made once its port is known, for responses that name the
    // server's own address.
    using RouteMaker = std::function<std::map<std::string, Route>(uint16_t port)>;
    static std::unique_ptr<LoopbackHTTPServer> withRoutesForPort(
        const RouteMaker& makeRoutes, StreamMaker makeStream = {})
    {
        return std::unique_ptr<LoopbackHTTPServer>(
            new LoopbackHTTPServer(RoutesAfterPort {}, makeRoutes, std::move(makeStream)));
    }
    ~LoopbackHTTPServer()
    {
        stop();
        if (listener_ >= 0) ::close(listener_);
    }
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    bool ready() const { return thread_.joinable(); }
    std::string url(const std::string& path) const
    {
        return (makeStream_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) + path;
    }
    uint16_t port() const { return port_; }
    // Connections accepted, and requests read in full.
    int connections() const { return connections_; }
    int requests() const { return requests_; }
    // Adds or replaces a route; the next request for it gets the new one.
    void setRoute(const std::string& path, Route route)
    {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }
    // The requests read so far, in order (any thread).
    std::vector<Request> requestsSeen() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // How many requests asked for `target` (a path, or a path with its query).
    int requestsFor(const std::string& target) const
    {
        std::lock_guard lock(mutex_);
        return int(std::count_if(seen_.begin(), seen_.end(),
            [&](const Request& r) { return r.target == target || r.target.substr(0, r.target.find('?')) == target; }));
    }
    // A socket bound to a free loopback port (not listening), or -1; the port goes to `port`.
    static int loopbackSocket(uint16_t* port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        *port = ntohs(address.sin_port);
        return fd;
    }

    // Ends the connections in progress, whatever they were doing, and the server.
    void stop()
    {
        if (!thread_.joinable()) return;
        [[maybe_unused]] ssize_t ignored = ::write(wake_[1], "x", 1);
        thread_.join();
        std::vector<std::thread> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers.swap(handlers_);
        }
        for (std::thread& handler : handlers) handler.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

private:
    struct RoutesAfterPort { };
    LoopbackHTTPServer(RoutesAfterPort, const RouteMaker& makeRoutes, StreamMaker makeStream)
        : makeStream_(std::move(makeStream))
    {
        listener_ = loopbackSocket(&port_);
        routes_ = makeRoutes(port_);
        if (listener_ < 0 || ::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { serve(); });
    }

    void serve()
    {
        for (;;) {
            pollfd fds[2] = { { listener_, POLLIN, 0 }, { wake_[0], POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            ++connections_;
            std::lock_guard lock(mutex_);
            handlers_.emplace_back([this, connection] {
                {
                    std::unique_ptr<Stream> stream
                        = makeStream_ ? makeStream_(connection) : std::make_unique<Stream>(connection);
                    if (stream) handle(*stream);
                }
                ::close(connection);
            });
        }
    }
    // Waits for the socket to become ready for `events` or for `milliseconds` (-1: no limit); false
    // when the server is told to stop.
    bool waitFor(int connection, short events, int milliseconds = -1)
    {
        pollfd fds[2] = { { connection, events, 0 }, { wake_[0], POLLIN, 0 } };
        return ::poll(fds, 2, milliseconds) >= 0 && !fds[1].revents;
    }
    // Waits for the client to send or leave; false when the server is told to stop.
    bool waitForClient(Stream& stream) { return stream.buffered() || waitFor(stream.fd, POLLIN); }
    // Sends all of `text`; false when the client left or the server is told to stop.
    bool send(Stream& stream, const std::string& text)
    {
        size_t sent = 0;
        while (sent < text.size()) {
            if (!waitFor(stream.fd, POLLOUT)) return false;
            ssize_t n = stream.sendSome(text.data() + sent, std::min<size_t>(text.size() - sent, 16384));
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    // Pauses; false when the server is told to stop meanwhile.
    bool pause(int milliseconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            pollfd wake { wake_[0], POLLIN, 0 };
            if (::poll(&wake, 1, int(left.count())) != 0) return false;
        }
    }
    void handle(Stream& stream)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!waitForClient(stream)) return;
            ssize_t n = stream.receive(buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, static_cast<size_t>(n));
        }
        Request seen = parse(request);
        // A body (a form's fields) is read too, so that closing does not reset the connection.
        if (auto length = seen.headers.find("content-length"); length != seen.headers.end()) {
            const size_t wanted = request.find("\r\n\r\n") + 4
                + std::min<size_t>(std::strtoul(length->second.c_str(), nullptr, 10), 1 << 20);
            while (request.size() < wanted) {
                if (!waitForClient(stream)) return;
                ssize_t n = stream.receive(buffer, sizeof buffer);
                if (n <= 0) return;
                request.append(buffer, static_cast<size_t>(n));
            }
            seen.body = request.substr(request.find("\r\n\r\n") + 4);
        }
        ++requests_;
        std::optional<Route> found;
        {
            std::lock_guard lock(mutex_);
            auto route = routes_.find(seen.target);
            if (route == routes_.end()) route = routes_.find(seen.target.substr(0, seen.target.find('?')));
            if (route != routes_.end()) found = route->second;
            if (found && !found->basicRealm.empty()) {
                auto authorization = seen.headers.find("authorization");
                seen.authorized = authorization != seen.headers.end()
                    && authorization->second == "Basic " + base64(found->basicUser + ":" + found->basicPassword);
            }
            seen_.push_back(seen);
        }
        if (!found) {
            send(stream, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
            return;
        }
        const Route& route = *found;
        if (route.delayMilliseconds > 0 && !pause(route.delayMilliseconds)) return;
        if (!route.basicRealm.empty() && !seen.authorized) {
            send(stream, unauthorized(route.basicRealm));
            return;
        }
        if (!send(stream, route.response)) return;
        for (const Chunk& chunk : route.chunks)
            if (!pause(chunk.pauseMilliseconds) || !send(stream, chunk.bytes)) return;
        if (!route.endless.empty())
            while (send(stream, route.endless)) { }
        if (route.stalls)
            while (waitForClient(stream) && stream.receive(buffer, sizeof buffer) > 0) { }
    }
    static Request parse(const std::string& request)
    {
        Request seen;
        std::istringstream lines(request);
        std::string line;
        std::getline(lines, line);
        std::istringstream first(line);
        first >> seen.method >> seen.target;
        while (std::getline(lines, line) && line != "\r" && !line.empty()) {
            if (line.back() == '\r') line.pop_back();
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::transform(
                name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            size_t start = line.find_first_not_of(' ', colon + 1);
            seen.headers[name] = start == std::string::npos ? std::string() : line.substr(start);
        }
        return seen;
    }

    mutable std::mutex mutex_; // guards routes_, seen_ and handlers_
    std::map<std::string, Route> routes_;
    std::vector<Request> seen_;
    std::vector<std::thread> handlers_;
    const StreamMaker makeStream_;
    int listener_ = -1;
    int wake_[2] = { -1, -1 };
    uint16_t port_ = 0;
    std::atomic<int> connections_ { 0 }, requests_ { 0 };
    std::thread thread_;
};

} // namespace testsupport
