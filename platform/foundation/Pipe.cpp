/*
 * Owns the two descriptors of a system pipe, from making them to closing them. A descriptor of -1
 * means that end is closed, and reading, writing and closing test for it first, so each works in
 * any order after a close.
 */
#include "platform/foundation/Pipe.h"

#include "platform/foundation/FileSystem.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace plat {

QUOR_DEFINE_CLASS(Pipe, "NSPipe")

Ref<Pipe> Pipe::pipe()
{
    int fds[2];
    // The flag is set as the descriptors are made, so a child started meanwhile by another thread
    // cannot keep them across its exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        log(std::string("Pipe: no pipe can be made: ") + std::strerror(errno));
        return nullptr;
    }
    auto p = make<Pipe>();
    p->readFd_ = fds[0];
    p->writeFd_ = fds[1];
    return p;
}

Pipe::~Pipe()
{
    closeForReading();
    closeForWriting();
}

void Pipe::closeForReading()
{
    if (readFd_ >= 0) ::close(readFd_);
    // Forgotten once closed, so that a second call or the destructor does not close a number the
    // system has since given to another file.
    readFd_ = -1;
}

void Pipe::closeForWriting()
{
    if (writeFd_ >= 0) ::close(writeFd_);
    writeFd_ = -1;
}

// A writing end still open in this process counts as a writer too: close it first, or the read
// does not end.
Data Pipe::readDataToEndOfFile()
{
    std::vector<uint8_t> bytes;
    if (readFd_ < 0) return {};
    (void)readToEnd(readFd_, bytes); // a failed read ends the data too
    return Data(std::move(bytes));
}

Data Pipe::availableData()
{
    if (readFd_ < 0) return {};
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(readFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The end of the data and a failed read give the same empty answer.
        if (n <= 0) return {};
        return Data(buffer, size_t(n));
    }
}

bool Pipe::writeData(const Data& data, Error* error)
{
    if (writeFd_ < 0) {
        setError(error, Error(POSIXErrorDomain, EBADF, "The pipe is closed for writing"));
        return false;
    }
    // SIGPIPE is blocked on this thread while writing, and one raised here is taken back, so a
    // child that stopped reading gives EPIPE instead of ending the process.
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // A SIGPIPE pending before the write is not ours, so it is left pending.
    bool alreadyPending = sigismember(&pendingBefore, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);

    // errno is kept at once, because the signal calls below may change it.
    int failure = writeAll(writeFd_, data.bytes(), data.size()) ? 0 : errno;
    if (failure == EPIPE && !alreadyPending) {
        struct timespec zero { };
        // The zero timeout takes the signal without waiting. This comes before the mask is
        // restored, or the signal would be delivered then.
        sigtimedwait(&pipeOnly, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failure) {
        setError(error,
            Error(POSIXErrorDomain, failure, std::string("Writing to the pipe failed: ") + std::strerror(failure)));
        return false;
    }
    return true;
}

} // namespace plat
