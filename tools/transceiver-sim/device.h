#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "protocol/frame.h"

namespace emulator {

struct SensorSettings {
    int32_t id = 0;
    double temperature = 21.0;  // degrees C
    double humidity = 50.0;     // % RH
    double light = 300.0;       // lux, >= 1
    double battery = 3.0;       // volts
};

// Parses "ID" or "ID:temperature=21.5,humidity=45,light=300,battery=3.0". False with `error` set otherwise.
bool ParseSensorOption(const std::string& text, SensorSettings& settings, std::string& error);

// A frame for the host. Readings say whose they are, so the line can count those actually written.
struct OutFrame {
    std::vector<uint8_t> bytes;
    bool reading = false;
    int32_t sensorId = 0;
    int32_t measure = 0;
};

// The transceiver's behaviour without any I/O: answers requests and samples the virtual sensors.
class Device {
  public:
    Device(std::vector<SensorSettings> sensors, uint64_t seed, int intervalMs);

    void handle(const transceiver::Frame& request, std::vector<OutFrame>& out);
    // One sampling round stamped `localSeconds`. Every sensor's model moves on; only sensors in the
    // committed list are reported.
    void tick(int64_t localSeconds, std::vector<OutFrame>& out);

    const std::set<int32_t>& committed() const { return committed_; }
    // Changes while running (tests): new settings for the sensors named, and the sensors that send
    // nothing from now on (all others send again).
    void control(const std::vector<SensorSettings>& settings, const std::set<int32_t>& silent);
    // Notable events (commits, firmware results) for the operator.
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  private:
    struct Model {
        SensorSettings settings;
        double temperatureDrift = 0;
        double humidityDrift = 0;
        double lightDrift = 0;  // log10 lux
        double batteryUsed = 0;
        double rssiBase = -62;
        double rssi = -62;
        uint64_t transmissions = 0;
        uint64_t retries = 0;
        bool silent = false;
    };

    void answer(std::vector<OutFrame>& out, uint8_t type, uint8_t seq, uint8_t status, uint32_t detail = 0);
    void reading(std::vector<OutFrame>& out, Model& m, int64_t time, int32_t measure, int32_t value);
    double gauss(double sigma);

    std::function<void(const std::string&)> log_;
    std::vector<Model> models_;
    std::vector<int32_t> pending_;
    std::set<int32_t> committed_;
    std::mt19937_64 rng_;
    int intervalMs_;
    uint64_t ticks_ = 0;
    int32_t firmwareVersion_ = 107;  // 1.07 x 100

    bool transferring_ = false;
    uint32_t transferLength_ = 0;
    uint32_t transferCrc_ = 0;
    std::vector<uint8_t> image_;
};

// Value codes of the measures: reading x 100, except light, which the station decodes as
// lux = 10^(Value / 2550).
int32_t EncodeHundredths(double reading);
int32_t EncodeLight(double lux);

}  // namespace emulator
