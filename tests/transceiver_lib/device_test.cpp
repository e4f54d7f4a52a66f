// The emulated transceiver's behaviour, driven frame by frame without a pseudo-terminal.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "device.h"
#include "protocol/checksum.h"
#include "protocol/messages.h"

using namespace transceiver;
using emulator::Device;
using emulator::OutFrame;
using emulator::SensorSettings;

namespace {

// The payload is copied into the frame's fixed array, so it must fit within that array.
Frame Request(uint8_t type, uint8_t seq, const std::vector<uint8_t>& payload) {
    Frame f;
    f.type = type;
    f.seq = seq;
    f.length = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), f.payload.begin());
    return f;
}

std::vector<uint8_t> U32(uint32_t v) {
    std::vector<uint8_t> out;
    PutU32(out, v);
    return out;
}

// Every output frame decoded back, as the host would.
std::vector<Frame> Decode(const std::vector<OutFrame>& out) {
    std::vector<Frame> frames;
    // Only device frames are accepted, so a host-type frame in the output never shows up here.
    FrameParser parser(IsDeviceFrame, [&](const Frame& f) { frames.push_back(f); });
    for (const OutFrame& o : out)
        parser.feed(o.bytes.data(), o.bytes.size());
    return frames;
}

// Host requests are sent straight into the device, and its output is decoded as the host would
// decode it.
struct Host {
    Device& device;
    uint8_t seq = 0;
    std::vector<Frame> send(uint8_t type, const std::vector<uint8_t>& payload = {}) {
        std::vector<OutFrame> out;
        // The sequence is pre-incremented, so the first request carries 1 and `seq` always holds
        // the sequence of the last request.
        device.handle(Request(type, ++seq, payload), out);
        return Decode(out);
    }
    std::vector<Reading> tick(int64_t time = 1000) {
        std::vector<OutFrame> out;
        // Every frame a tick produces must decode as a reading; anything else fails the test and
        // is left out of the result.
        device.tick(time, out);
        std::vector<Reading> readings;
        for (const Frame& f : Decode(out)) {
            auto r = DecodeReading(f);
            EXPECT_TRUE(r) << "tick produced a frame that is not a reading";
            if (r)
                readings.push_back(*r);
        }
        return readings;
    }
};

std::set<int32_t> Senders(const std::vector<Reading>& readings) {
    std::set<int32_t> ids;
    for (const Reading& r : readings)
        ids.insert(r.sensorId);
    return ids;
}

}  // namespace

TEST(EmulatedDevice, LightValueDecodesToTheLuxWithTheStationsFormula) {
    struct Case {
        double lux;
        int32_t value;
    };
    for (const Case& c :
         {Case{1, 0}, Case{10, 2550}, Case{100, 5100}, Case{300, 6317}, Case{1000, 7650}, Case{0.2, 0}}) {
        SCOPED_TRACE(c.lux);
        EXPECT_EQ(emulator::EncodeLight(c.lux), c.value);
        // The station's formula reduces to 10^(value/2550); for 6317 that is 10^2.4773, about 300
        // lux.
        const double decoded = std::pow(10.0, (0.02 * (c.value / 100.0)) / 51.0 * 100.0);
        // Tolerance of 0.1% of the lux, with lux below 1 compared as 1.
        EXPECT_NEAR(decoded, std::max(c.lux, 1.0), std::max(c.lux, 1.0) * 0.001);
    }
    // Hundredths are rounded: 21.456 gives 2145.6 and so 2146; -3.5 gives exactly -350.
    EXPECT_EQ(emulator::EncodeHundredths(21.456), 2146);
    EXPECT_EQ(emulator::EncodeHundredths(-3.5), -350);
}

TEST(EmulatedDevice, SensorOptionParsing) {
    SensorSettings settings;
    std::string error;
    ASSERT_TRUE(emulator::ParseSensorOption("101:temperature=-5.5,humidity=45,light=1200,battery=2.7",
                                            settings, error));
    EXPECT_EQ(settings.id, 101);
    EXPECT_DOUBLE_EQ(settings.temperature, -5.5);
    EXPECT_DOUBLE_EQ(settings.humidity, 45);
    EXPECT_DOUBLE_EQ(settings.light, 1200);
    EXPECT_DOUBLE_EQ(settings.battery, 2.7);
    // A bare id is accepted and every measure keeps its default.
    ASSERT_TRUE(emulator::ParseSensorOption("7", settings, error));
    EXPECT_EQ(settings.id, 7);
    EXPECT_DOUBLE_EQ(settings.temperature, SensorSettings{}.temperature);
    // These are refused: an empty string, a non-numeric id, a key with no value, a non-numeric
    // value, humidity 120, light 0, an unknown key and an id too long to fit.
    for (const char* bad : {"", "x1", "5:temperature", "5:temperature=warm", "5:humidity=120", "5:light=0",
                            "5:colour=3", "99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(emulator::ParseSensorOption(bad, settings, error));
    }
}

TEST(EmulatedDevice, ForwardsOnlyTheLastCommittedListAndAnswersWithTheRequestSeq) {
    // The device knows sensors 101 to 103, but none report until a list is committed.
    Device device({{101}, {102}, {103}}, 1, 10000);
    Host host{device};
    EXPECT_TRUE(host.tick().empty()) << "nothing before the first commit";

    // Payload byte 0 means no answer is wanted; 1 asks for one.
    EXPECT_TRUE(host.send(kClear, {0}).empty()) << "a clear without answer flag is silent";
    auto answer = host.send(kClear, {1});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].type, kClearAnswer);
    EXPECT_EQ(answer[0].seq, host.seq);
    EXPECT_EQ(DecodeAnswer(answer[0])->status, kStatusOk);

    EXPECT_TRUE(host.send(kAddSensor, U32(101)).empty());
    host.send(kAddSensor, U32(102));
    host.send(kAddSensor, U32(102));
    // The commit answers with 3 in its detail: 101, 102 and 555, with the duplicate 102 counted
    // once.
    host.send(kAddSensor, U32(555));  // unknown radio id: accepted, simply never heard
    EXPECT_TRUE(host.tick().empty()) << "adding is not committing";

    answer = host.send(kCommit);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].type, kCommitAnswer);
    EXPECT_EQ(answer[0].seq, host.seq);
    EXPECT_EQ(DecodeAnswer(answer[0])->status, kStatusOk);
    EXPECT_EQ(DecodeAnswer(answer[0])->detail, 3u);

    auto readings = host.tick(4242);
    // 555 is in the committed list but not among the device's sensors, so only 101 and 102 report.
    EXPECT_EQ(Senders(readings), (std::set<int32_t>{101, 102}));
    for (const Reading& r : readings) {
        EXPECT_EQ(r.time, 4242);
        EXPECT_GE(r.measure, 0);
        EXPECT_LE(r.measure, 9);
        EXPECT_LE(r.rssi, -30);
        EXPECT_GE(r.rssi, -100);
    }

    host.send(kClear, {1});
    host.send(kAddSensor, U32(103));
    // Clearing and adding only change the pending list; the committed one keeps reporting until
    // the next commit.
    EXPECT_EQ(Senders(host.tick()), (std::set<int32_t>{101, 102})) << "pending list not yet committed";
    host.send(kCommit);
    EXPECT_EQ(Senders(host.tick()), (std::set<int32_t>{103}));

    // Over 60 rounds each sensor reports the four measures every round, its state twice and the
    // statistics once.
    std::map<int32_t, int> codes;
    for (int i = 0; i < 60; ++i) {
        for (const Reading& r : host.tick())
            ++codes[r.measure];
    }
    EXPECT_EQ(codes[0], 60);
    EXPECT_EQ(codes[3], 60);
    EXPECT_EQ(codes[4], 2);
    for (int code = 5; code <= 9; ++code)
        EXPECT_EQ(codes[code], 1) << code;
}

TEST(EmulatedDevice, ReadingsStayNearTheConfiguredValues) {
    // The settings give 2150 for 21.5 degrees, 5100 for 100 lux (2 × 2550), 4500 for 45 percent
    // and 300 for 3.0 volts, as checked below.
    Device device({{101, 21.5, 45, 100, 3.0}}, 99, 10000);
    Host host{device};
    host.send(kAddSensor, U32(101));
    host.send(kCommit);
    for (int i = 0; i < 500; ++i) {
        for (const Reading& r : host.tick()) {
            switch (r.measure) {
                case 0:
                    EXPECT_NEAR(r.value, 2150, 200);
                    break;
                case 1:
                    EXPECT_NEAR(r.value, 5100, 500);
                    break;  // 100 lux, within a factor of 1.6
                case 2:
                    EXPECT_NEAR(r.value, 4500, 500);
                    break;
                case 3:
                    EXPECT_NEAR(r.value, 300, 5);
                    break;
                default:
                    break;
            }
        }
    }
}

TEST(EmulatedDevice, SameSeedRepeatsTheSequenceAndAnotherSeedDoesNot) {
    auto run = [](uint64_t seed) {
        Device device({{1}, {2}}, seed, 1000);
        Host host{device};
        host.send(kAddSensor, U32(1));
        host.send(kAddSensor, U32(2));
        host.send(kCommit);
        std::vector<int32_t> values;
        for (int i = 0; i < 20; ++i) {
            for (const Reading& r : host.tick())
                values.push_back(r.value * 1000 + r.rssi);
        }
        return values;
    };
    EXPECT_EQ(run(42), run(42));
    EXPECT_NE(run(42), run(43));
}

TEST(EmulatedDevice, FirmwareTransferChecksOrderLengthAndChecksum) {
    const std::vector<uint8_t> image{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The begin payload carries the declared length and then this checksum.
    const uint32_t crc = Crc32(image.data(), image.size());
    auto begin = [](uint32_t length, uint32_t crc32) {
        std::vector<uint8_t> p = U32(length);
        PutU32(p, crc32);
        return p;
    };
    // A chunk payload is its offset in the image followed by image bytes [from, to).
    auto chunk = [&](uint32_t offset, size_t from, size_t to) {
        std::vector<uint8_t> p = U32(offset);
        p.insert(p.end(), image.begin() + from, image.begin() + to);
        return p;
    };
    struct Step {
        uint8_t type;
        std::vector<uint8_t> payload;
        uint8_t answerType;
        uint8_t status;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the mismatch case, a second end after the refused one gets NoTransfer, which shows that a
    // failed end leaves no transfer open.
    const std::vector<Case> cases = {
        {"good transfer in two chunks",
         {{kFirmwareBegin, begin(10, crc), kFirmwareAnswer, kStatusOk},
          {kFirmwareChunk, chunk(0, 0, 6), kFirmwareAnswer, kStatusOk},
          {kFirmwareChunk, chunk(6, 6, 10), kFirmwareAnswer, kStatusOk},
          {kFirmwareEnd, {}, kFirmwareAnswer, kStatusOk}}},
        {"chunk without begin", {{kFirmwareChunk, chunk(0, 0, 4), kFirmwareAnswer, kStatusNoTransfer}}},
        {"end without begin", {{kFirmwareEnd, {}, kFirmwareAnswer, kStatusNoTransfer}}},
        {"empty image", {{kFirmwareBegin, begin(0, 0), kFirmwareAnswer, kStatusTooLarge}}},
        {"image above the limit",
         {{kFirmwareBegin, begin(kMaxFirmwareImage + 1, 0), kFirmwareAnswer, kStatusTooLarge}}},
        {"skipped chunk",
         {{kFirmwareBegin, begin(10, crc), kFirmwareAnswer, kStatusOk},
          {kFirmwareChunk, chunk(4, 4, 8), kFirmwareAnswer, kStatusOutOfOrder}}},
        {"more than declared",
         {{kFirmwareBegin, begin(6, crc), kFirmwareAnswer, kStatusOk},
          {kFirmwareChunk, chunk(0, 0, 10), kFirmwareAnswer, kStatusTooLarge}}},
        {"end before all arrived",
         {{kFirmwareBegin, begin(10, crc), kFirmwareAnswer, kStatusOk},
          {kFirmwareChunk, chunk(0, 0, 6), kFirmwareAnswer, kStatusOk},
          {kFirmwareEnd, {}, kFirmwareAnswer, kStatusIncomplete}}},
        {"checksum mismatch",
         {{kFirmwareBegin, begin(10, crc ^ 1), kFirmwareAnswer, kStatusOk},
          {kFirmwareChunk, chunk(0, 0, 10), kFirmwareAnswer, kStatusOk},
          {kFirmwareEnd, {}, kFirmwareAnswer, kStatusBadChecksum},
          {kFirmwareEnd, {}, kFirmwareAnswer, kStatusNoTransfer}}},
        {"malformed payload", {{kFirmwareBegin, {1, 2, 3}, kError, kStatusMalformed}}},
        {"unknown message type", {{0x55, {}, kError, kStatusUnknownType}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each case, so no case inherits an open transfer.
        Device device({}, 1, 1000);
        Host host{device};
        for (const Step& step : c.steps) {
            const auto answer = host.send(step.type, step.payload);
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(answer[0].type, step.answerType);
            // Even error answers echo the sequence of the request they answer.
            EXPECT_EQ(answer[0].seq, host.seq);
            EXPECT_EQ(DecodeAnswer(answer[0])->status, step.status);
        }
    }
}
