// The update check, end to end on loopback: a list of 2,000 updates (some 230 KB of XML) fetched
// by CFUCheckForUpdates until its Completed notification (the reachability test answers at once),
// against the yardstick of libcurl's easy interface fetching the same address and our XML reader
// reading it. Both must give the served list before anything is timed. Peak memory is measured
// for each side alone, in a fresh process of its own (this program run with "--peak SIDE URL").
// Run it by hand under dbus-run-session, from a release build.
#include "bench/RatioReporter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"
#include "updatewatch/RUpdater.h"
#include "updatewatch/Updatewatch.h"

#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <optional>
#include <string>

namespace {

std::string gURL;

plat::Value makeList()
{
    std::vector<plat::Dictionary::Entry> updates;
    updates.push_back({ "KXDownloadPage", plat::Value("https://updates.example.com/get?v=%@") });
    for (int i = 0; i < 2000; ++i) {
        updates.push_back({ "Update " + std::to_string(i),
            plat::Value::dict(
                { { "KXVersion", 400 + i }, { "KXName", "Quorvane build " + std::to_string(400 + i) } }) });
    }
    return plat::Value::dict(
        { { "KXProductUpdates", plat::Value(plat::Dictionary::fromEntries(std::move(updates))) } });
}

// Ours: a whole check, from the call to the Completed notification.
std::optional<plat::Value> checkOnce()
{
    std::optional<plat::Value> list;
    bool ended = false;
    int token = 0;
    auto& centre = plat::DistributedNotificationCenter::defaultCenter();
    centre.addObserver(
        &token,
        [&](const plat::DistributedNotification& notification) {
            if (notification.name == kCFUCheckForUpdatesCompletedNotificationName) list = notification.userInfo;
            if (notification.name != kCFUCheckForUpdatesStartedNotificationName) ended = true;
            plat::RunLoop::main()->performBlock([] {});
        },
        std::nullopt, std::string("bench"));
    CFUCheckForUpdates(gURL.c_str(), "bench");
    quortest::runMainUntil([&] { return ended; });
    centre.removeObserver(&token);
    return list;
}

size_t collect(char* bytes, size_t, size_t length, void* data)
{
    static_cast<std::string*>(data)->append(bytes, length);
    return length;
}

// The yardstick: libcurl's easy interface and our XML reader.
std::optional<plat::Value> fetchOnce()
{
    std::string body;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, gURL.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (result != CURLE_OK) return std::nullopt;
    plat::Value list = plat::PropertyList::readXML(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    if (!list.isDictionary()) return std::nullopt;
    return list;
}

void BM_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        auto list = checkOnce();
        benchmark::DoNotOptimize(list);
    }
}

void BM_Yardstick(benchmark::State& state)
{
    for (auto _ : state) {
        auto list = fetchOnce();
        benchmark::DoNotOptimize(list);
    }
}

// In a fresh process: the growth of the peak resident set during one fetch by `side`.
int peakOnce(const char* side, const char* url)
{
    gURL = url;
    RUpdater::testHooks().reachability = [](const std::string&) { return true; };
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The centre and the loop exist before the measure starts, as in a running program.
    plat::DistributedNotificationCenter::defaultCenter();
    plat::RunLoop::main();
    long start = bench::highWaterMarkKiB();
    auto list = std::strcmp(side, "ours") == 0 ? checkOnce() : fetchOnce();
    long growth = bench::highWaterMarkKiB() - start;
    std::printf("%ld\n", list ? growth : -1L);
    return 0;
}

long peakInFreshProcess(const char* program, const char* side)
{
    std::string command = std::string("'") + program + "' --peak " + side + " '" + gURL + "'";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return -1;
    long growth = -1;
    if (std::fscanf(child, "%ld", &growth) != 1) growth = -1;
    pclose(child);
    return growth;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return peakOnce(argv[2], argv[3]);
    plat::Value served = makeList();
    std::string xml;
    if (!plat::PropertyList::writeXML(served, xml)) return 1;
    testsupport::LoopbackHTTPServer server({ { "/list", { testsupport::LoopbackHTTPServer::ok(xml, "text/xml") } } });
    if (!server.ready()) return 1;
    gURL = server.url("/list");
    RUpdater::testHooks().reachability = [](const std::string&) { return true; };
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::printf("list: %zu bytes of XML, %zu updates\n", xml.size(), served["KXProductUpdates"].count() - 1);

    auto ours = checkOnce();
    auto yardstick = fetchOnce();
    if (!ours || !yardstick || *ours != served || *yardstick != served) {
        std::printf("the two sides do not both give the served list: no timing\n");
        return 1;
    }
    benchmark::RegisterBenchmark("UpdateCheck/ours", BM_Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("UpdateCheck/libcurl-easy+reader", BM_Yardstick)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    bool ran = bench::runRepeated(argc, argv, reporter, 11);
    if (ran) {
        reporter.printRatio(
            "update check ours / libcurl easy + reader", "UpdateCheck/ours", "UpdateCheck/libcurl-easy+reader", 1.5);
        std::printf("peak memory added: ours %ld KiB, libcurl easy + reader %ld KiB\n",
            peakInFreshProcess(argv[0], "ours"), peakInFreshProcess(argv[0], "yardstick"));
    }
    return ran ? 0 : 1;
}
