// Recording: 10 s of a sound server's tone (a 1 kHz tone played into a 44,100 Hz stereo null
// sink, whose monitor is the default source) into a 16-bit stereo 44,100 Hz AIFF, through
// AUInputDeviceFile, against a bare libpulse loop (the simple client, reading the same source in
// its own format) writing the same file through libsndfile. Each side runs in a process of its
// own, the bench started again with the side's name: a connection to the sound server does not
// survive a fork, so each side connects afresh to the server the first process started (which
// PULSE_SERVER names). The CPU seconds of that process (every thread) and its peak resident set
// are measured. The frame counts of both files are checked equal (within 1 %) before the figures
// are printed; the CPU ratio is per frame written.
//
// Run by hand (a release build with -DQUOR_BENCH=ON and -DQUOR_TESTS=ON, which builds the test
// sound server): build-release/bench/audio_record_bench. Goal: at most 1.5 times the bare CPU.
#include "bench/RatioReporter.h"
#include "deckcore/audio/AUInputDeviceFile.h"
#include "tests/support/PulseServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <pulse/simple.h>
#include <sndfile.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kSeconds = 10;
constexpr int kRate = 44100;

std::string gFolder;

double processCPUSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long framesIn(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return -1;
    sf_close(file);
    return long(info.frames);
}

struct Figures {
    double cpu = 0;
    long peakKiB = 0;
    long growthKiB = 0;
};

// Runs one side in a process of its own (this program with "--side <name> <folder>"); answers
// the figures it prints, or none when it failed.
std::optional<Figures> inOwnProcess(const char* side)
{
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = "/proc/self/exe", flag = "--side", name = side, folder = gFolder;
    char* args[] = { self.data(), flag.data(), name.data(), folder.data(), nullptr };
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Figures f;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
        || std::sscanf(out.c_str(), "%lf %ld %ld", &f.cpu, &f.peakKiB, &f.growthKiB) != 3) {
        std::fprintf(stderr, "the %s side failed (status %d)\n", side, status);
        return std::nullopt;
    }
    return f;
}

void recordWithOurs()
{
    auto recorder = AUInputDeviceFile::make(gFolder + "/ours.aiff");
    if (!recorder) _exit(2);
    // The device delivers the tone before the recording starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recorder->signalVolumeForChannel(0) == 0) {
        if (std::chrono::steady_clock::now() > deadline) _exit(6);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    recorder->start();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    recorder->stop();
    std::filesystem::rename(recorder->filename(), gFolder + "/ours-kept.aiff");
}

void recordBare()
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, kRate, 2 };
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = 512 * 2 * sizeof(float);
    int error = 0;
    pa_simple* stream
        = pa_simple_new(nullptr, "bench", PA_STREAM_RECORD, nullptr, "bare", &spec, nullptr, &attributes, &error);
    if (!stream) _exit(3);
    SF_INFO info {};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((gFolder + "/bare.aiff").c_str(), SFM_WRITE, &info);
    if (!file) _exit(4);
    std::vector<float> stereo(1024);
    const long total = long(kSeconds * kRate);
    for (long done = 0; done < total; done += 512) {
        if (pa_simple_read(stream, stereo.data(), stereo.size() * sizeof(float), &error) < 0) _exit(5);
        sf_writef_float(file, stereo.data(), 512);
    }
    sf_close(file);
    pa_simple_free(stream);
}

// One side, in the process the first one started: prints "<cpu seconds> <peak KiB> <growth KiB>".
int runSide(const std::string& side)
{
    const long startPeak = bench::highWaterMarkKiB();
    const double start = processCPUSeconds();
    if (side == "bare")
        recordBare();
    else if (side == "ours")
        recordWithOurs();
    else
        return 1;
    const long peak = bench::highWaterMarkKiB();
    std::printf("%.6f %ld %ld\n", processCPUSeconds() - start, peak, peak - startPeak);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--side") {
        gFolder = argv[3];
        return runSide(argv[2]);
    }
    char pattern[] = "/tmp/quor-record-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    gFolder = pattern;
    quortest::PulseServer server({ { "quor_out", "Quor Output", 2, kRate } });
    auto tone = server.playTone("quor_out", 1000, 0.5);
    if (!server.running() || !tone->playing() || !server.setDefaultSource("quor_out.monitor")) {
        std::fprintf(stderr, "no sound server: %s\n", server.log().c_str());
        return 1;
    }
    const std::optional<Figures> bare = inOwnProcess("bare");
    const std::optional<Figures> ours = inOwnProcess("ours");
    const long bareFrames = framesIn(gFolder + "/bare.aiff");
    const long ourFrames = framesIn(gFolder + "/ours-kept.aiff");
    std::filesystem::remove_all(gFolder);
    if (!bare || !ours) return 1;
    std::printf("frames: bare %ld, ours %ld\n", bareFrames, ourFrames);
    if (bareFrames <= 0 || ourFrames <= 0 || std::abs(bareFrames - ourFrames) > bareFrames / 100) {
        std::fprintf(stderr, "the frame counts differ: no figures\n");
        return 1;
    }
    const double bareCPU = bare->cpu * double(ourFrames) / double(bareFrames);
    std::printf("CPU seconds: bare %.3f, AUInputDeviceFile %.3f (per the same frames: %.3f): %.2fx (goal 1.5x)\n",
        bare->cpu, ours->cpu, bareCPU, ours->cpu / bareCPU);
    std::printf("peak resident: bare %ld KiB (grew %ld KiB), AUInputDeviceFile %ld KiB (grew %ld KiB)\n", bare->peakKiB,
        bare->growthKiB, ours->peakKiB, ours->growthKiB);
    return 0;
}
