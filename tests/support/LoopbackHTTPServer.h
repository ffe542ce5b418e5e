// A small HTTP server for tests, on a loopback port of the system's choosing, serving one
// connection at a time from a thread of its own. Each path answers a fixed response; a path
// marked as stalling sends its response (which should announce more bytes than it holds) and
// then stays silent until the client leaves or the server stops. Any other path answers 404.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

class LoopbackHTTPServer {
public:
    struct Route {
        std::string response; // the whole response: status line, headers and body
        bool stalls = false;
    };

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

    explicit LoopbackHTTPServer(std::map<std::string, Route> routes)
        : routes_(std::move(routes))
    {
        listener_ = loopbackSocket(&port_);
        if (listener_ < 0 || ::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHTTPServer()
    {
        stop();
        if (listener_ >= 0) ::close(listener_);
    }
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    bool ready() const { return thread_.joinable(); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    uint16_t port() const { return port_; }
    // Connections accepted, and requests read in full.
    int connections() const { return connections_; }
    int requests() const { return requests_; }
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

    // Ends the connection in progress, whatever it was doing, and the server.
    void stop()
    {
        if (!thread_.joinable()) return;
        [[maybe_unused]] ssize_t ignored = ::write(wake_[1], "x", 1);
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

private:
    void serve()
    {
        for (;;) {
            pollfd fds[2] = { { listener_, POLLIN, 0 }, { wake_[0], POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            ++connections_;
            handle(connection);
            ::close(connection);
        }
    }
    // Waits for the client to send or leave; false when the server is told to stop.
    bool waitForClient(int connection)
    {
        pollfd fds[2] = { { connection, POLLIN, 0 }, { wake_[0], POLLIN, 0 } };
        return ::poll(fds, 2, -1) > 0 && !fds[1].revents;
    }
    static void send(int connection, const std::string& text)
    {
        ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
    }
    void handle(int connection)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!waitForClient(connection)) return;
            ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<size_t>(n));
        }
        ++requests_;
        std::istringstream line(request);
        std::string method, path;
        line >> method >> path;
        auto route = routes_.find(path);
        if (route == routes_.end()) {
            send(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
            return;
        }
        send(connection, route->second.response);
        if (route->second.stalls)
            while (waitForClient(connection) && ::recv(connection, buffer, sizeof buffer, 0) > 0) { }
    }

    const std::map<std::string, Route> routes_;
    int listener_ = -1;
    int wake_[2] = { -1, -1 };
    uint16_t port_ = 0;
    std::atomic<int> connections_ { 0 }, requests_ { 0 };
    std::thread thread_;
};

} // namespace testsupport
