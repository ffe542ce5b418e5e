/*
 * Carries one text to a process forked for it and streams samples and word marks back over a
 * socket pair made for that text. synthesizeInWorker passes one end through sendToWorker to the
 * long-lived worker, which forks; the child sends its process id, reads the request, voice and
 * text, and then sends records from the synthesis callback until an end record. The control socket
 * gControl is shared, guarded by gWorkerMutex, and replaced after a failed send. Structs cross the
 * sockets as raw bytes, which works because both sides are the same executable.
 */
#include "platform/speech/SpeechWorker.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace plat::speech {

namespace {

constexpr const char* kWorkerVariable = "QUOR_SPEECH_WORKER";
// The worker's end of the control socket, in the worker.
constexpr int kWorkerControlFd = 3;

// What the engine sends for one text, then the voice's identifier and the text.
struct Request {
    int32_t rate;
    int32_t pitch;
    int32_t range;
    int32_t volume;
    // The child exits when this is over 4096.
    uint32_t voiceLength;
    uint64_t textLength;
};

// What comes back: first the speaking process's id (samples = -2, marks = its id), then records of
// samples with the word marks that fall in them (absolute sample positions), then an end record
// (samples = -1).
struct RecordHeader {
    // Zero is a real value too: a callback may bring marks without samples.
    int32_t samples;
    int32_t marks;
};

// In bytes of UTF-8; the engine checks it before sending, and the child again before it allocates.
constexpr size_t kLongestText = size_t(1) << 30;

// Loops because a stream socket may take part of the data. MSG_NOSIGNAL turns a closed peer into a
// false answer instead of a SIGPIPE that would end the process.
bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Reads exactly `size` bytes; gives up when `cancelled` is set (looked at every 50 ms).
bool readAll(int fd, void* data, size_t size, const std::atomic<bool>* cancelled = nullptr)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        // With a flag, waiting is done in poll, so a stop is noticed while the other side is
        // silent. Without one, as in the child, the read blocks.
        if (cancelled) {
            pollfd watch { fd, POLLIN, 0 };
            const int ready = ::poll(&watch, 1, 50);
            if (cancelled->load()) return false;
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            if (ready == 0) continue;
        }
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        // Zero is end of stream: the peer closed or died before all the bytes came, so what was
        // read is a failure.
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// MARK: The worker (its own process)

int gResultFd = -1;

int workerSynthesisCallback(short* samples, int count, espeak_EVENT* events)
{
    std::vector<uint64_t> marks;
    for (espeak_EVENT* event = events; event && event->type != espeakEVENT_LIST_TERMINATED; ++event)
        if (event->type == espeakEVENT_WORD && event->sample >= 0)
            marks.push_back(static_cast<uint64_t>(event->sample));
    if (count < 0) count = 0;
    // Nothing to deliver, as can happen at the end of synthesis. The end record is left to
    // speakOneText, which knows whether espeak_Synth succeeded.
    if (count == 0 && marks.empty()) return 0;
    RecordHeader header { count, static_cast<int32_t>(marks.size()) };
    // A nonzero answer tells espeak-ng to abort, so a closed socket ends the work.
    if (!writeAll(gResultFd, &header, sizeof header)) return 1;
    if (!marks.empty() && !writeAll(gResultFd, marks.data(), marks.size() * sizeof(uint64_t))) return 1;
    if (count > 0 && !writeAll(gResultFd, samples, static_cast<size_t>(count) * sizeof(short))) return 1;
    return 0;
}

// One text, in a process forked for it.
[[noreturn]] void speakOneText(int fd)
{
    gResultFd = fd;
    // The id goes first so that the engine can kill this process at any later step.
    RecordHeader hello { -2, static_cast<int32_t>(::getpid()) };
    Request request {};
    if (!writeAll(fd, &hello, sizeof hello) || !readAll(fd, &request, sizeof request) || request.voiceLength > 4096
        || request.textLength > kLongestText)
        ::_exit(1);
    std::string voice(request.voiceLength, '\0');
    std::string text(request.textLength, '\0');
    if (!readAll(fd, voice.data(), voice.size()) || !readAll(fd, text.data(), text.size())) ::_exit(1);
    // The worker selected "en" before forking and the child inherits it, so an empty identifier
    // needs no call; a voice espeak-ng refuses falls back to it.
    const std::string name = voice.empty() ? std::string("en") : voice;
    if (name != "en" && espeak_SetVoiceByName(name.c_str()) != EE_OK) espeak_SetVoiceByName("en");
    espeak_SetParameter(espeakRATE, request.rate, 0);
    espeak_SetParameter(espeakPITCH, request.pitch, 0);
    espeak_SetParameter(espeakRANGE, request.range, 0);
    espeak_SetParameter(espeakVOLUME, request.volume, 0);
    // In synchronous mode this returns after the last callback, so the end record follows the
    // sample records. The size counts the terminating zero.
    const espeak_ERROR error = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
        espeakCHARS_UTF8 | espeakPHONEMES | espeakENDPAUSE, nullptr, nullptr);
    if (error != EE_OK) ::_exit(1);
    RecordHeader end { -1, 0 };
    ::_exit(writeAll(fd, &end, sizeof end) ? 0 : 1);
}

// The worker: initialises espeak-ng once, then forks a process for each text it is handed (a
// connected socket passed over the control socket) until the engine's process goes.
[[noreturn]] void serveAsWorker(int control)
{
    ::signal(SIGCHLD, SIG_IGN); // texts' processes are reaped by the system
    // Synchronous output gives the samples to the callback and plays nothing. Success answers the
    // sample rate, hence the test for a positive number.
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) <= 0) ::_exit(1);
    espeak_SetVoiceByName("en");
    espeak_SetSynthCallback(workerSynthesisCallback);
    for (;;) {
        char byte = 0;
        iovec io { &byte, 1 };
        alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))];
        // recvmsg overwrites the lengths in the message, so it is set up afresh each turn.
        msghdr message {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof space;
        const ssize_t got = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) ::_exit(0);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (!header || header->cmsg_type != SCM_RIGHTS) continue;
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        // The child starts with a copy of the initialised engine and leaves the worker's own
        // untouched. The worker must close its copy of fd: while it stayed open, the engine would
        // see no end of stream when the child dies or the fork fails.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(control);
            speakOneText(fd);
        }
        ::close(fd);
    }
}

// Runs when the library is loaded: in a worker process it serves and never returns.
__attribute__((constructor)) void enterWorkerWhenAsked()
{
    const char* variable = std::getenv(kWorkerVariable);
    if (!variable || std::strcmp(variable, "3") != 0) return;
    ::unsetenv(kWorkerVariable);
    serveAsWorker(kWorkerControlFd);
}

// MARK: The engine's side

std::mutex gWorkerMutex;
int gControl = -1;

// Starts the worker (again, when it went away); answers the control socket or -1.
int workerControl(bool restart)
{
    std::lock_guard lock(gWorkerMutex);
    if (gControl >= 0 && !restart) return gControl;
    if (gControl >= 0) ::close(gControl);
    gControl = -1;
    int sockets[2];
    // SOCK_SEQPACKET keeps message boundaries, so each byte arrives with its own descriptor. The
    // dup2 below gives the worker a copy without the close-on-exec flag.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], kWorkerControlFd);
    std::vector<std::string> variables;
    for (char** variable = environ; variable && *variable; ++variable)
        if (std::strncmp(*variable, "QUOR_SPEECH_WORKER=", 19) != 0) variables.emplace_back(*variable);
    variables.emplace_back(std::string(kWorkerVariable) + "=3");
    std::vector<char*> environment;
    // The pointers are taken once `variables` has stopped growing, since growth could move the
    // strings.
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    char name[] = "quor-speech-worker";
    char* arguments[] = { name, nullptr };
    pid_t worker = 0;
    // posix_spawn answers the error number itself and does not set errno.
    const int failed = ::posix_spawn(&worker, "/proc/self/exe", &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (failed != 0) {
        std::fprintf(stderr, "Speech: the synthesis worker could not start (%s)\n", std::strerror(failed));
        ::close(sockets[0]);
        return -1;
    }
    // The worker ends by itself when this socket closes; nobody waits for it but the system.
    gControl = sockets[0];
    return gControl;
}

// A failed send, as when the worker has died, starts a new worker for the second attempt. The
// kernel duplicates the descriptor, so the caller still owns `fd` and closes it.
bool sendToWorker(int fd)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int control = workerControl(attempt > 0);
        if (control < 0) return false;
        // One byte of ordinary data must go along, because the worker takes an empty read for the
        // end.
        char byte = 0;
        iovec io { &byte, 1 };
        alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] {};
        msghdr message {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof space;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        if (::sendmsg(control, &message, MSG_NOSIGNAL) == 1) return true;
    }
    return false;
}

} // namespace

bool synthesizeInWorker(SynthesisJob& job)
{
    if (job.text.size() > kLongestText) return false;
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
    const bool sent = sendToWorker(sockets[1]);
    ::close(sockets[1]);
    const int fd = sockets[0];
    const std::atomic<bool>* cancelled = job.cancelled.get();
    RecordHeader hello {};
    if (!sent || !readAll(fd, &hello, sizeof hello, cancelled) || hello.samples != -2) {
        if (!sent) std::fprintf(stderr, "Speech: the synthesis worker is not answering\n");
        ::close(fd);
        return false;
    }
    const pid_t speaker = hello.marks;
    const SynthesisSettings& settings = job.settings;
    const Request request { settings.rate, settings.pitch, settings.range, settings.volume,
        static_cast<uint32_t>(settings.voiceIdentifier.size()), job.text.size() };
    bool ended = false;
    if (writeAll(fd, &request, sizeof request) && writeAll(fd, settings.voiceIdentifier.data(), request.voiceLength)
        && writeAll(fd, job.text.data(), job.text.size())) {
        std::vector<uint64_t> marks;
        std::vector<int16_t> samples;
        for (;;) {
            RecordHeader header {};
            if (!readAll(fd, &header, sizeof header, cancelled)) break;
            if (header.samples == -1) {
                ended = true;
                break;
            }
            // Bounds what one record can make us allocate: 1,048,576 marks and 16,777,216 samples.
            if (header.samples < 0 || header.marks < 0 || header.marks > (1 << 20) || header.samples > (1 << 24)) break;
            marks.resize(static_cast<size_t>(header.marks));
            samples.resize(static_cast<size_t>(header.samples));
            if (!marks.empty() && !readAll(fd, marks.data(), marks.size() * sizeof(uint64_t), cancelled)) break;
            if (!samples.empty() && !readAll(fd, samples.data(), samples.size() * sizeof(int16_t), cancelled)) break;
            if (!job.samples(samples.data(), samples.size(), marks)) break;
        }
    }
    // A child that sent its end record exits by itself; after any other way out it may still be
    // synthesising. The id must be positive, since kill takes zero and negative numbers for
    // process groups.
    if (!ended && speaker > 0) ::kill(speaker, SIGKILL);
    ::close(fd);
    // A stop that comes after the end record still counts as not finished.
    return ended && !(cancelled && cancelled->load());
}

} // namespace plat::speech
