/*
 * Simulates the transceiver without I/O. handle() turns each request frame into zero or more
 * answer frames and keeps the sensor lists and the firmware transfer state. tick() advances every
 * sensor's random model and emits reading frames for committed, non-silent sensors. Sensors are
 * registered in two steps: add requests collect ids in a pending list, and a commit copies that
 * list into the set tick() consults. A firmware upload runs begin, chunks at consecutive offsets,
 * then end. One seeded generator drives all noise, so the same seed and call order repeat the same
 * output.
 */
#include "device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "protocol/checksum.h"
#include "protocol/messages.h"

namespace emulator {

using namespace transceiver;

namespace {

// A state report every this many rounds, the statistics set once per this many rounds.
constexpr uint64_t kStateEvery = 30;
constexpr uint64_t kStatisticsEvery = 60;
// The state reading carries this code times 100, so low battery is sent as 100 and normal as 0.
constexpr int32_t kStateLowBattery = 1;
constexpr double kLowBatteryVolts = 2.4;

// Succeeds only if the whole text is consumed and the value is finite, so "", "2.5x" and "inf" all
// fail.
bool ParseDouble(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

// Settings are reset to their defaults first, so any field not named keeps its default. For
// example, "7:humidity=45,,light=300" gives id 7, humidity 45, light 300, and the default
// temperature and battery. The empty item between the commas is skipped.
bool ParseSensorOption(const std::string& text, SensorSettings& settings, std::string& error) {
    settings = SensorSettings{};
    const auto colon = text.find(':');
    const std::string idText = text.substr(0, colon);
    char* end = nullptr;
    const long long id = std::strtoll(idText.c_str(), &end, 10);
    // The id must be all decimal digits (strtoll also allows a sign) and must fit in int32.
    if (idText.empty() || end != idText.c_str() + idText.size() || id < INT32_MIN || id > INT32_MAX) {
        error = "bad sensor id '" + idText + "'";
        return false;
    }
    settings.id = static_cast<int32_t>(id);
    if (colon == std::string::npos)
        return true;
    std::string rest = text.substr(colon + 1);
    size_t start = 0;
    // The loop uses <= and clamps comma to the end so that the last item, which has no trailing
    // comma, is still parsed.
    while (start <= rest.size()) {
        const size_t comma = std::min(rest.find(',', start), rest.size());
        const std::string item = rest.substr(start, comma - start);
        start = comma + 1;
        if (item.empty())
            continue;
        const auto eq = item.find('=');
        double value = 0;
        if (eq == std::string::npos || !ParseDouble(item.substr(eq + 1), value)) {
            error = "bad sensor setting '" + item + "'";
            return false;
        }
        const std::string key = item.substr(0, eq);
        if (key == "temperature") {
            settings.temperature = value;
        } else if (key == "humidity" && value >= 0 && value <= 100) {
            settings.humidity = value;
        } else if (key == "light" && value >= 1) {
            settings.light = value;
        } else if (key == "battery" && value >= 0) {
            settings.battery = value;
        } else {
            error = "bad sensor setting '" + item + "'";
            return false;
        }
    }
    return true;
}

// Rounds half away from zero, e.g. 21.456 becomes 2146.
int32_t EncodeHundredths(double reading) {
    return static_cast<int32_t>(std::lround(reading * 100.0));
}

// Lux below 1 is raised to 1, so the code is never negative. For example, 300 lux gives 2550 x
// 2.4771 = 6316.7, which rounds to 6317.
int32_t EncodeLight(double lux) {
    return static_cast<int32_t>(std::lround(2550.0 * std::log10(std::max(lux, 1.0))));
}

Device::Device(std::vector<SensorSettings> sensors, uint64_t seed, int intervalMs)
    : rng_(seed), intervalMs_(intervalMs) {
    for (const SensorSettings& settings : sensors) {
        Model m;
        m.settings = settings;
        // Sensors sit at different distances from the transceiver.
        m.rssiBase = -50.0 - std::uniform_real_distribution<double>(0, 30)(rng_);
        m.rssi = m.rssiBase;
        models_.push_back(m);
    }
}

// Every model's silent flag is rebuilt from the set, so unlisted sensors resume. Matching settings
// are replaced whole, while drift and counters carry on. Settings for unknown ids are ignored.
void Device::control(const std::vector<SensorSettings>& settings, const std::set<int32_t>& silent) {
    for (Model& m : models_) {
        m.silent = silent.count(m.settings.id) != 0;
        for (const SensorSettings& s : settings) {
            if (s.id == m.settings.id)
                m.settings = s;
        }
    }
}

double Device::gauss(double sigma) {
    return std::normal_distribution<double>(0.0, sigma)(rng_);
}

void Device::answer(std::vector<OutFrame>& out, uint8_t type, uint8_t seq, uint8_t status, uint32_t detail) {
    OutFrame frame;
    frame.bytes = EncodeFrame(type, seq, EncodeAnswerPayload(type, Answer{status, detail}));
    out.push_back(std::move(frame));
}

// Each case checks the exact payload length first. A mismatch is answered with kError,
// kStatusMalformed and the request type as detail.
void Device::handle(const Frame& request, std::vector<OutFrame>& out) {
    const uint8_t* p = request.data();
    const uint8_t seq = request.seq;
    auto malformed = [&] { answer(out, kError, seq, kStatusMalformed, request.type); };
    switch (request.type) {
        case kClear:
            if (request.length != 1)
                return malformed();
            pending_.clear();
            // The pending list is always cleared, but an answer is sent only when the flag byte is
            // non-zero.
            if (p[0] != 0)
                answer(out, kClearAnswer, seq, kStatusOk);
            return;
        case kAddSensor: {
            if (request.length != 4)
                return malformed();
            const auto id = static_cast<int32_t>(GetU32(p));
            // Duplicate ids are ignored, and adding a sensor sends no answer.
            if (std::find(pending_.begin(), pending_.end(), id) == pending_.end())
                pending_.push_back(id);
            return;
        }
        case kCommit:
            if (request.length != 0)
                return malformed();
            // The pending list is kept, so later adds build on it. For example, add 5, add 7, add
            // 5, then commit answers with detail 2.
            committed_ = std::set<int32_t>(pending_.begin(), pending_.end());
            if (log_)
                log_("committed " + std::to_string(committed_.size()) + " sensors");
            answer(out, kCommitAnswer, seq, kStatusOk, static_cast<uint32_t>(committed_.size()));
            return;
        case kFirmwareBegin: {
            if (request.length != 8)
                return malformed();
            const uint32_t length = GetU32(p);
            // A begin always drops any transfer in progress, even when the new length is then
            // refused.
            transferring_ = false;
            image_.clear();
            if (length == 0 || length > kMaxFirmwareImage)
                return answer(out, kFirmwareAnswer, seq, kStatusTooLarge);
            transferring_ = true;
            transferLength_ = length;
            // The begin payload is the image length at offset 0 and its CRC at offset 4.
            transferCrc_ = GetU32(p + 4);
            image_.reserve(length);
            return answer(out, kFirmwareAnswer, seq, kStatusOk, 0);
        }
        case kFirmwareChunk: {
            // A chunk is a 4-byte offset followed by at least one data byte.
            if (request.length < 5)
                return malformed();
            const auto held = static_cast<uint32_t>(image_.size());
            if (!transferring_)
                return answer(out, kFirmwareAnswer, seq, kStatusNoTransfer);
            // The offset must equal the bytes already held, and the answer returns that count. For
            // example, with 512 held, a chunk at offset 0 gets OutOfOrder with 512.
            if (GetU32(p) != held)
                return answer(out, kFirmwareAnswer, seq, kStatusOutOfOrder, held);
            const size_t size = request.length - 4u;
            // An overflowing chunk is refused without touching the image, and the transfer stays
            // open.
            if (held + size > transferLength_)
                return answer(out, kFirmwareAnswer, seq, kStatusTooLarge, held);
            image_.insert(image_.end(), p + 4, p + 4 + size);
            return answer(out, kFirmwareAnswer, seq, kStatusOk, static_cast<uint32_t>(image_.size()));
        }
        case kFirmwareEnd: {
            if (request.length != 0)
                return malformed();
            if (!transferring_)
                return answer(out, kFirmwareAnswer, seq, kStatusNoTransfer);
            // The transfer closes whatever the result. Only a complete image with a matching CRC
            // raises the version, for example 107 to 108.
            transferring_ = false;
            const auto held = static_cast<uint32_t>(image_.size());
            uint8_t status = kStatusOk;
            if (held != transferLength_) {
                status = kStatusIncomplete;
            } else if (Crc32(image_.data(), image_.size()) != transferCrc_) {
                status = kStatusBadChecksum;
            } else {
                ++firmwareVersion_;
            }
            if (log_)
                log_("firmware of " + std::to_string(held) + " bytes " +
                     (status == kStatusOk ? "installed" : "refused"));
            // The image is discarded after success or refusal alike.
            image_.clear();
            return answer(out, kFirmwareAnswer, seq, status, held);
        }
        default:
            return answer(out, kError, seq, kStatusUnknownType, request.type);
    }
}

// Readings carry sequence 0 and the rounded rssi. The sensor and measure are copied onto the frame
// for the caller's counting, and every frame built adds one to the transmission count.
void Device::reading(std::vector<OutFrame>& out, Model& m, int64_t time, int32_t measure, int32_t value) {
    Reading r;
    r.sensorId = m.settings.id;
    r.rssi = static_cast<int32_t>(std::lround(m.rssi));
    r.time = time;
    r.measure = measure;
    r.value = value;
    OutFrame frame;
    frame.bytes = EncodeFrame(kReading, 0, EncodeReadingPayload(r));
    frame.reading = true;
    frame.sensorId = m.settings.id;
    frame.measure = measure;
    out.push_back(std::move(frame));
    ++m.transmissions;
}

void Device::tick(int64_t localSeconds, std::vector<OutFrame>& out) {
    // Rounds count from 0, so the first tick sends a state report, and statistics go out in rounds
    // 59, 119 and so on.
    const uint64_t round = ticks_++;
    for (Model& m : models_) {
        // Slow mean-reverting drift plus per-reading noise, so values wander but stay near the setting.
        m.temperatureDrift = 0.98 * m.temperatureDrift + gauss(0.05);
        m.humidityDrift = 0.98 * m.humidityDrift + gauss(0.2);
        m.lightDrift = 0.98 * m.lightDrift + gauss(0.01);
        m.batteryUsed += 0.00002;
        // Each round moves rssi 10% back toward its base, plus noise, clamped to -100..-30.
        m.rssi = std::clamp(0.9 * m.rssi + 0.1 * m.rssiBase + gauss(1.5), -100.0, -30.0);
        const double temperature = m.settings.temperature + m.temperatureDrift + gauss(0.05);
        const double humidity = std::clamp(m.settings.humidity + m.humidityDrift + gauss(0.3), 0.0, 100.0);
        // Light drift acts on log10 lux, so it scales the setting by 10^drift, with a floor of 1.
        const double lux = std::max(1.0, m.settings.light * std::pow(10.0, m.lightDrift + gauss(0.005)));
        const double battery = std::max(0.0, m.settings.battery - m.batteryUsed + gauss(0.005));
        // Each round has a 1-in-50 chance of counting a retry.
        const bool retried = std::uniform_int_distribution<int>(0, 49)(rng_) == 0;
        if (retried)
            ++m.retries;
        // All draws happen before this check, so the random sequence does not depend on which
        // sensors report.
        if (!committed_.count(m.settings.id) || m.silent)
            continue;

        // Measures 0 to 3 are temperature, light, humidity and battery.
        reading(out, m, localSeconds, 0, EncodeHundredths(temperature));
        reading(out, m, localSeconds, 1, EncodeLight(lux));
        reading(out, m, localSeconds, 2, EncodeHundredths(humidity));
        reading(out, m, localSeconds, 3, EncodeHundredths(battery));
        if (round % kStateEvery == 0) {
            reading(out, m, localSeconds, 4, (battery < kLowBatteryVolts ? kStateLowBattery : 0) * 100);
        }
        if (round % kStatisticsEvery == kStatisticsEvery - 1) {
            // Maps rssi -100..-30 onto 0..100, e.g. -65 gives 50.
            const double linkQuality = std::clamp((m.rssi + 100.0) * 100.0 / 70.0, 0.0, 100.0);
            // For example, round 59 at 1000 ms gives 60 s, which is 0.0167 h and is sent as 2.
            const double uptimeHours = static_cast<double>(round + 1) * intervalMs_ / 3600000.0;
            // Adds 5 so the count includes the five statistics frames of this block, which are not
            // yet counted.
            reading(out, m, localSeconds, 5, EncodeHundredths(static_cast<double>(m.transmissions + 5)));
            reading(out, m, localSeconds, 6, EncodeHundredths(static_cast<double>(m.retries)));
            reading(out, m, localSeconds, 7, EncodeHundredths(linkQuality));
            reading(out, m, localSeconds, 8, EncodeHundredths(uptimeHours));
            // The version is already stored times 100, so it is sent unencoded.
            reading(out, m, localSeconds, 9, firmwareVersion_);
        }
    }
}

}  // namespace emulator
