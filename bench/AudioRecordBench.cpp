// Recording: 10 s of a sound server's tone (a 1 kHz tone played into a 44,100 Hz stereo null
// sink, whose monitor is the default source; the server's own sine source hands its samples over
// in blocks of 2 s) into a 16-bit stereo 44,100 Hz AIFF, through
// AUInputDeviceFile, against a bare libpulse loop (the simple client, reading the same source in
// its own format) writing the same file through libsndfile. Each side runs in a child process of
// its own; the CPU seconds of that process (every thread) and its peak resident growth are
// measured. The frame counts of both files are checked equal (within 1 %) before the figures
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
#include <pulse/simple.h>
#include <sndfile.h>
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
};

// Runs `work` in a child process; answers its CPU seconds and peak growth.
Figures inChild(void (*work)())
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const long startPeak = bench::highWaterMarkKiB();
        const double start = processCPUSeconds();
        work();
        Figures f { processCPUSeconds() - start, bench::highWaterMarkKiB() - startPeak };
        if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    if (read(fds[0], &f, sizeof f) != sizeof f) f = {};
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return f;
}

void recordWithOurs()
{
    auto recorder = AUInputDeviceFile::make(gFolder + "/ours.aiff");
    if (!recorder) _exit(2);
    while (recorder->signalVolumeForChannel(0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

} // namespace

int main()
{
    char pattern[] = "/tmp/quor-record-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    gFolder = pattern;
    quortest::PulseServer server({ { "quor_out", "Quor Output", 2, kRate } });
    auto tone = server.playTone("quor_out", 1000, 0.5);
    if (!server.running() || !tone->playing() || !server.setDefaultSource("quor_out.monitor")) {
        std::fprintf(stderr, "no sound server: %s\n", server.log().c_str());
        return 1;
    }
    const Figures bare = inChild(recordBare);
    const Figures ours = inChild(recordWithOurs);
    const long bareFrames = framesIn(gFolder + "/bare.aiff");
    const long ourFrames = framesIn(gFolder + "/ours-kept.aiff");
    std::filesystem::remove_all(gFolder);
    std::printf("frames: bare %ld, ours %ld\n", bareFrames, ourFrames);
    if (bareFrames <= 0 || ourFrames <= 0 || std::abs(bareFrames - ourFrames) > bareFrames / 100) {
        std::fprintf(stderr, "the frame counts differ: no figures\n");
        return 1;
    }
    const double bareCPU = bare.cpu * double(ourFrames) / double(bareFrames);
    std::printf("CPU seconds: bare %.3f, AUInputDeviceFile %.3f (per the same frames: %.3f): %.2fx (goal 1.5x)\n",
        bare.cpu, ours.cpu, bareCPU, ours.cpu / bareCPU);
    std::printf("peak resident growth: bare %ld KiB, AUInputDeviceFile %ld KiB\n", bare.peakKiB, ours.peakKiB);
    return 0;
}
