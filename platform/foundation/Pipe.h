// A one-way channel between this process and a child process (a Task's standard input,
// output or error). The task hands the far end to the child and closes its own copy of it;
// this process reads or writes the near end.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

namespace plat {

class Pipe : public Object {
    QUOR_OBJECT(Pipe, Object)
public:
    // A new pipe (both ends open, closed on exec), or null when the system has no descriptors
    // left (logged).
    static Ref<Pipe> pipe();

    int fileDescriptorForReading() const { return readFd_; }
    int fileDescriptorForWriting() const { return writeFd_; }

    // Reads until every writer has closed its end; answers what was read.
    Data readDataToEndOfFile();
    // Reads what is there now (blocking until at least one byte, or the end); empty at the end.
    Data availableData();
    // Writes all the bytes. A reader that has gone is an error (EPIPE), never a signal that
    // ends this process.
    [[nodiscard]] bool writeData(const Data& data, Error* error = nullptr);

    void closeForReading();
    void closeForWriting();

    Pipe() = default;

protected:
    ~Pipe() override;

private:
    friend class Task;
    int readFd_ = -1;
    int writeFd_ = -1;
};

} // namespace plat
