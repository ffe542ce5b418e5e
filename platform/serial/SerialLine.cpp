/*
 * Opens and configures tty descriptors, and turns GLib's readiness events into one-shot callbacks
 * on the main run loop. The line functions keep no state: open hands out a plain descriptor, which
 * the caller passes to the other calls and finally to close. A watch borrows such a descriptor
 * without closing it. It has to be armed again with waitForData after a callback to hear of more
 * data.
 */
#include "platform/serial/SerialLine.h"

#include "platform/foundation/RunLoop.h"

#include <cerrno>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plat {

namespace {
// A rate not listed, such as 0 or 230400, becomes 57600 without an error, so supporting another
// speed means adding a case here.
speed_t speedFor(uint32_t baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 115200:
        return B115200;
    default:
        return B57600;
    }
}

// A request the driver may not have (a pseudo-terminal has neither modem lines nor a serial
// structure): only a refusal for another reason is a failure.
bool unsupported(int error) { return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP; }
}

SerialOpenResult SerialLine::open(const std::string& path, uint32_t baudRate)
{
    SerialOpenResult result;
    // O_NONBLOCK keeps the open from waiting for a carrier signal; it is taken off again below,
    // once the descriptor exists.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        result.busy = errno == EBUSY;
        return result;
    }
    // Saves errno before closing, because close may overwrite it. The descriptor in the result is
    // still -1 here, as it is set only after the last step.
    auto fail = [&]() {
        result.error = errno;
        ::close(fd);
        return result;
    };
    if (ioctl(fd, TIOCEXCL) == -1) return fail();
    // Clears O_NONBLOCK so that reads wait for data. F_SETFL leaves the access mode alone, so the
    // line stays read-write.
    if (fcntl(fd, F_SETFL, 0) == -1) return fail();
    termios attributes {};
    if (tcgetattr(fd, &attributes) == -1) return fail();
    cfmakeraw(&attributes);
    // CLOCAL makes the line ignore carrier loss and CREAD enables the receiver.
    attributes.c_cflag |= CLOCAL | CREAD;
    // With VMIN 1 and VTIME 0 a read blocks until at least one byte is there and has no timeout.
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    if (cfsetspeed(&attributes, speedFor(baudRate)) == -1) return fail();
    if (tcsetattr(fd, TCSANOW, &attributes) == -1) return fail();
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) == 0) {
        lines &= ~(TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR);
        if (ioctl(fd, TIOCMSET, &lines) == -1 && !unsupported(errno)) return fail();
    } else if (!unsupported(errno)) {
        return fail();
    }
    serial_struct serial {};
    // Reads the driver's settings first, so that the write changes one flag and keeps the rest.
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        if (ioctl(fd, TIOCSSERIAL, &serial) == -1 && !unsupported(errno)) return fail();
    } else if (!unsupported(errno)) {
        return fail();
    }
    result.descriptor = fd;
    return result;
}

bool SerialLine::sendBreakAndFlush(int descriptor)
{
    if (tcsendbreak(descriptor, 0) != 0) return false;
    return tcflush(descriptor, TCIOFLUSH) == 0;
}

void SerialLine::close(int descriptor)
{
    // Lets a caller pass on the -1 of a failed open.
    if (descriptor < 0) return;
    ioctl(descriptor, TIOCNXCL);
    ::close(descriptor);
}

bool SerialLine::canRead(int descriptor) { return ::read(descriptor, nullptr, 0) == 0; }

// MARK: Waiting for data

struct DescriptorWatch::State {
    int descriptor = -1;
    Callback callback;
    // The id of the armed GLib source; 0 means not armed. It must return to 0 whenever the source
    // goes, or waitForData would refuse to arm again.
    guint source = 0;
    bool valid = true;
};

Ref<DescriptorWatch> DescriptorWatch::make(int descriptor, Callback callback)
{
    Ref<DescriptorWatch> watch = adopt(new DescriptorWatch());
    watch->state_ = std::make_unique<State>();
    watch->state_->descriptor = descriptor;
    watch->state_->callback = std::move(callback);
    return watch;
}

void DescriptorWatch::waitForData()
{
    // Arming an armed watch does nothing, so there is at most one source at a time.
    if (!state_->valid || state_->source) return;
    // The GLib source holds a weak reference: a released watch never calls back.
    auto* weak = new WeakRef<DescriptorWatch>(this);
    state_->source = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, state_->descriptor, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL),
        [](int, GIOCondition condition, gpointer data) -> gboolean {
            Ref<DescriptorWatch> watch = static_cast<WeakRef<DescriptorWatch>*>(data)->get();
            if (!watch) return G_SOURCE_REMOVE;
            // Cleared before the block is queued, so the callback can arm the watch again, and so
            // that neither invalidate nor the destructor removes a source that is ending by
            // itself.
            watch->state_->source = 0;
            // A line that hung up is gone, whatever it still held (a board unplugged mid-message).
            const bool hungUp = condition & (G_IO_HUP | G_IO_ERR | G_IO_NVAL);
            RunLoop::main()->performBlock([watch, hungUp]() {
                // Checked when the block runs, since invalidate may be called between the event
                // and this point.
                if (watch->state_->valid && watch->state_->callback) watch->state_->callback(hungUp);
            });
            return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<WeakRef<DescriptorWatch>*>(data); });
}

void DescriptorWatch::invalidate()
{
    state_->valid = false;
    state_->callback = nullptr;
    if (state_->source) g_source_remove(state_->source);
    state_->source = 0;
}

DescriptorWatch::~DescriptorWatch()
{
    // The state is created after the object, so it may still be null.
    if (state_ && state_->source) g_source_remove(state_->source);
}

} // namespace plat
