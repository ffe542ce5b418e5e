// The board server reading a busy board: 1 MiB of digital port and analog channel reports
// through a connected serial-port device (its Firmata parser, pin caches and change notices),
// against a plain decoder written here that does the same (the same caches, the same notices on
// the same centre). Both must end with equal caches and equal notice counts before they are
// timed; the ratio of the medians is printed after the table.
#include "bench/RatioReporter.h"
#include "pinhost/core/KXArduinoConcreteDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"

#include <array>
#include <cstdio>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Reports as a board sends them while its inputs move: port 0 and port 1 in turn with changing
// bits, and the six channels with changing values.
const Bytes& stream()
{
    // Built once, on the first call. The check in main makes that call, so the timed runs only
    // read it.
    static const Bytes bytes = [] {
        Bytes made;
        made.reserve(1 << 20);
        unsigned step = 0;
        // Whole three-byte messages only: 349,525 of them fit, which makes 1,048,575 bytes, one
        // short of 1 MiB.
        while (made.size() + 3 <= (1u << 20)) {
            const unsigned kind = step % 4;
            if (kind < 2) {
                // The mask keeps the two lowest bits of both ports at zero, so pins 0, 1, 8 and 9
                // are never reported high. Data bytes carry seven bits, so bit 7 travels in the
                // second one: step 5 gives 185, masked to 0xB8, sent as 0x91 0x38 0x01.
                const unsigned bits = (step * 37u) & 0xFC;
                made.insert(made.end(), { uint8_t(0x90 | kind), uint8_t(bits & 0x7F), uint8_t(bits >> 7) });
            } else {
                const unsigned value = (step * 7u) & 0x3FF;
                // Steps 2, 3, 6, 7, 10 and 11 of every twelve land here and give channels 2, 3, 0,
                // 1, 4 and 5, so each channel gets its turn.
                made.insert(made.end(), { uint8_t(0xE0 | (step % 6)), uint8_t(value & 0x7F), uint8_t(value >> 7) });
            }
            ++step;
        }
        return made;
    }();
    return bytes;
}

// What one run leaves behind. Index 0 of digital is pin 2, and analog is indexed by channel. The
// defaulted comparison takes in the notice count too, so main needs just one test.
struct Caches {
    std::array<uint16_t, 12> digital {};
    std::array<uint16_t, 6> analog {};
    unsigned notices = 0;
    bool operator==(const Caches&) const = default;
};

// A device connected through a handshake: pins 2-13 inputs, channels 0-5 analog.
plat::Ref<KXArduinoConcreteDevice> connectedDevice()
{
    auto device = KXArduinoConcreteDevice::makeDetached(KXArduinoStatusSearching);
    Bytes handshake { 0xF9, 0x02, 0x05, 0xF0, 0x6A };
    // Fourteen entries for pins 0-13, then a channel number each for pins 14-19: twenty in all,
    // matching the last pin described in the loop below.
    handshake.insert(handshake.end(), 14, 0x7F);
    for (uint8_t channel = 0; channel < 6; ++channel) handshake.push_back(channel);
    handshake.push_back(0xF7);
    for (uint8_t pin = 2; pin <= 19; ++pin)
        handshake.insert(handshake.end(), { 0xF0, 0x6E, pin, uint8_t(pin < 14 ? 0 : 2), 0x00, 0xF7 });
    for (uint8_t byte : handshake) device->processData(byte);
    return device;
}

Caches throughDevice()
{
    // Declared first and so destroyed last: what a run autoreleases goes at the end of that run
    // instead of piling up over the iterations.
    plat::AutoreleasePool pool;
    Caches caches;
    auto device = connectedDevice();
    auto& center = plat::NotificationCenter::defaultCenter();
    // Added only after the handshake, so notices posted while connecting are not counted, and
    // bound to this device as sender. The block holds a reference to a local, so the observer has
    // to be removed before returning.
    center.addObserver(
        &caches, [&caches](const plat::Notification&) { ++caches.notices; },
        KXArduinoDevicePinStateDidChangeNotification, device.get());
    for (uint8_t byte : stream()) device->processData(byte);
    center.removeObserver(&caches);
    for (uint8_t pin = 2; pin <= 13; ++pin) device->getModeValueForDigitalPin(nullptr, &caches.digital[pin - 2], pin);
    for (uint8_t channel = 0; channel < 6; ++channel)
        device->getModeValueForAnalogPin(nullptr, &caches.analog[channel], channel);
    return caches;
}

// The yardstick: the same messages decoded by a switch, the same notices posted.
class PlainDecoder : public plat::Object {
public:
    Caches caches;
    void run(const Bytes& bytes)
    {
        // waiting is the number of data bytes still due. A byte with the high bit set starts a new
        // message and drops an unfinished one; data bytes arriving with nothing due are skipped.
        uint8_t command = 0, first = 0;
        int waiting = 0;
        for (uint8_t byte : bytes) {
            if (byte & 0x80) {
                command = byte;
                waiting = 2;
                continue;
            }
            if (waiting == 2) {
                first = byte;
                waiting = 1;
                continue;
            }
            if (waiting != 1) continue;
            waiting = 0;
            // Puts the 14-bit value together again: 0x38 then 0x01 gives 0xB8.
            const unsigned value = first | (byte << 7);
            const unsigned channel = command & 0x0F;
            KXArduinoPinSet changed = 0;
            if ((command & 0xF0) == 0x90) {
                for (unsigned bit = 0; bit < 8; ++bit) {
                    const unsigned pin = channel * 8 + bit;
                    // Keeps the cache index within 0-11. For port 1, 0xB8 sets pins 11, 12, 13 and
                    // 15, and pin 15 is dropped here.
                    if (pin < 2 || pin > 13) continue;
                    const uint16_t level = (value >> bit) & 1;
                    if (caches.digital[pin - 2] != level) {
                        caches.digital[pin - 2] = level;
                        changed |= KXArduinoPinSet(1) << pin;
                    }
                }
                // One notice per message however many pins changed, and none when the report
                // repeats the cached levels.
                if (changed) post(KXArduinoDeviceNotificationInfoDigitalPins, changed);
            } else if ((command & 0xF0) == 0xE0 && channel < 6 && caches.analog[channel] != value) {
                caches.analog[channel] = uint16_t(value);
                // The set holds the channel number here, not a pin number.
                post(KXArduinoDeviceNotificationInfoAnalogPins, KXArduinoPinSet(1) << channel);
            }
        }
    }

private:
    void post(const char* key, KXArduinoPinSet pins)
    {
        plat::Dictionary info;
        info.set(key, KXArduinoPinSetValue(pins));
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXArduinoDevicePinStateDidChangeNotification, this, plat::Value(std::move(info)));
    }
};

Caches throughPlainDecoder()
{
    plat::AutoreleasePool pool;
    auto decoder = plat::make<PlainDecoder>();
    unsigned notices = 0;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        &notices, [&notices](const plat::Notification&) { ++notices; }, KXArduinoDevicePinStateDidChangeNotification,
        decoder.get());
    decoder->run(stream());
    center.removeObserver(&notices);
    // The decoder does not count its own posts; the total comes from the observer, as on the
    // device's side.
    decoder->caches.notices = notices;
    return decoder->caches;
}

void BM_ReportsThroughTheDevice(benchmark::State& state)
{
    // Each iteration connects a new device, so every run starts from the same state and the
    // handshake is part of the time.
    for (auto _ : state) benchmark::DoNotOptimize(throughDevice());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}

void BM_ReportsThroughAPlainDecoder(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(throughPlainDecoder());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
}

int main(int argc, char** argv)
{
    KXArduinoConcreteDevice::setReportLimit(0);
    const Caches device = throughDevice(), plain = throughPlainDecoder();
    // Equal results with no notices would also come from two sides that both ignored the stream,
    // hence the second condition.
    if (!(device == plain) || device.notices == 0) {
        std::fprintf(stderr, "the device and the plain decoder end differently (%u and %u notices): not timed\n",
            device.notices, plain.notices);
        return 1;
    }
    std::printf("%zu bytes, %u notices\n", stream().size(), device.notices);
    benchmark::RegisterBenchmark("ReportsThroughTheDevice", BM_ReportsThroughTheDevice)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReportsThroughAPlainDecoder", BM_ReportsThroughAPlainDecoder)
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    // The lookup names are the ones registered above, not the function names.
    reporter.printRatio("ReportsThroughTheDevice / ReportsThroughAPlainDecoder", "ReportsThroughTheDevice",
        "ReportsThroughAPlainDecoder", 1.3);
    return 0;
}
