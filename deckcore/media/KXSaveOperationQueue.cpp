/*
 * Runs closures one at a time, in order of arrival, on a detached thread that shares a
 * heap-allocated state with the queue object. Callers push under the lock and signal; the thread
 * takes one closure off, runs it unlocked and wakes the waiters when nothing is queued or running.
 * The files to save into are created on the caller's own thread, under random names in a private
 * temporary folder that is kept apart from the queue's state and lock.
 */
#include "deckcore/media/KXSaveOperationQueue.h"

#include "deckcore/storage/KXPrivateTemporaryFolder.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/UUID.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

struct KXSaveOperationQueue::State {
    // Not recursive: code that holds it must not call back into the queue. Operations therefore
    // run, and release what they captured, with it unlocked.
    std::mutex lock;
    std::condition_variable workArrived;
    std::condition_variable allDone;
    std::deque<std::function<void()>> operations;
    size_t running = 0; // taken off the queue and not finished yet
    std::thread::id threadID;
};

namespace {

KXPrivateTemporaryFolder& queueFolder()
{
    static KXPrivateTemporaryFolder* folder = new KXPrivateTemporaryFolder; // kept for the process
    return *folder;
}

// Twenty characters of [A-Za-z0-9] from the system's random source.
std::string randomName()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t bytes[20];
    size_t got = 0;
    // `getrandom` may be interrupted by a signal or deliver fewer bytes than asked for, so the
    // loop requests the rest.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got < sizeof bytes) { // no random source: still unique enough with O_EXCL and retries
        std::random_device device;
        for (size_t i = got; i < sizeof bytes; ++i) bytes[i] = uint8_t(device());
    }
    std::string name = "kxmr";
    // The remainder maps a byte to one of the 62 characters: 0 gives A, 61 gives 9, and 62 gives A
    // again.
    for (uint8_t b : bytes) name += alphabet[b % 62];
    return name;
}

} // namespace

KXSaveOperationQueue::KXSaveOperationQueue()
    : state_(new State)
{
    State* state = state_;
    std::thread thread([state] {
        std::unique_lock lock(state->lock);
        for (;;) {
            // The predicate covers work pushed before the thread first waits, and wake-ups without
            // work.
            state->workArrived.wait(lock, [state] { return !state->operations.empty(); });
            std::function<void()> operation = std::move(state->operations.front());
            state->operations.pop_front();
            // Counted before the lock is released, so a waiter cannot take an empty queue for
            // finished while the last operation still runs.
            ++state->running;
            lock.unlock();
            operation(); // no lock held: the operation may hand over more work
            operation = nullptr; // lets go of what it kept, still without the lock
            lock.lock();
            --state->running;
            if (state->operations.empty() && state->running == 0) state->allDone.notify_all();
        }
    });
    {
        // `isQueueThread` reads the ID under this lock. It is stored before the detach, after
        // which the thread object no longer has it.
        std::lock_guard guard(state->lock);
        state->threadID = thread.get_id();
    }
    thread.detach(); // runs for the life of the process
}

KXSaveOperationQueue& KXSaveOperationQueue::sharedQueue()
{
    static KXSaveOperationQueue* queue = new KXSaveOperationQueue; // made once, kept for the process
    return *queue;
}

void KXSaveOperationQueue::saveObjectOnSeparateThread(KXSaveOperationQueueObject* object, plat::Ref<plat::Object> keep)
{
    if (!object) return;
    std::lock_guard guard(state_->lock);
    state_->operations.push_back([object, keep = std::move(keep)]() mutable {
        object->writeDataToFileInSeparateThread();
        keep.reset();
    });
    state_->workArrived.notify_one();
}

void KXSaveOperationQueue::removeFileAtPath(const std::string& path)
{
    if (path.empty()) return;
    std::lock_guard guard(state_->lock);
    state_->operations.push_back([path] { ::unlink(path.c_str()); });
    state_->workArrived.notify_one();
}

void KXSaveOperationQueue::waitUntilAllOperationsAreFinished()
{
    // During an operation `running` is at least 1, so a wait on the queue's thread could never
    // end.
    QUOR_ASSERT(!isQueueThread(), "the save thread would wait for itself");
    std::unique_lock lock(state_->lock);
    state_->allDone.wait(lock, [this] { return state_->operations.empty() && state_->running == 0; });
}

bool KXSaveOperationQueue::isQueueThread() const
{
    std::lock_guard guard(state_->lock);
    return std::this_thread::get_id() == state_->threadID;
}

std::optional<std::string> KXSaveOperationQueue::tempFolderPath() { return queueFolder().path(); }

std::optional<std::string> KXSaveOperationQueue::createUniqueFileInTempFolder()
{
    std::optional<std::string> folder = tempFolderPath();
    if (!folder) return std::nullopt;
    // A name taken already (by chance or by someone else) is passed over, never opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = plat::filepath::appending(*folder, randomName());
        // With `O_EXCL` the open fails on an existing entry, links included, so a descriptor means
        // that the file is new. It is closed at once: the caller gets the path, and the empty file
        // keeps the name taken.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another try; an error such as a missing folder would come
        // back with the next name too.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

void KXSaveOperationQueue::cleanupTempFolder() { queueFolder().remove(); }
