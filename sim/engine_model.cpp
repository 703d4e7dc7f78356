// The simulated engine. One minute repeats: idle, a low-battery moment at
// 15 s, a rev to 6900 rpm at 30 s and a hot moment at 46 s, while the water
// warms from cold to about 90 degrees over a few minutes.
#include "sim/engine_model.h"

#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;

// Byte positions in the image (offsets from 0x2000).
constexpr size_t RPM_40 = 0x00;
constexpr size_t RPM_10 = 0x01;
constexpr size_t WATER = 0x02;
constexpr size_t AIR = 0x03;
constexpr size_t THROTTLE = 0x04;
constexpr size_t FLOW_1_6 = 0x05;
constexpr size_t FLOW_0_2 = 0x06;
constexpr size_t ADVANCE = 0x07;
constexpr size_t INJECTOR_384 = 0x08;
constexpr size_t INJECTOR_FINE = 0x09;
constexpr size_t BATTERY = 0x10;
constexpr size_t ROAD_SPEED = 0x11;
constexpr size_t LAMBDA = 0x14;
constexpr size_t INTEGRATOR = 0x16;

uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Noise in [-1, 1], constant over each 100 ms and different per channel.
double jitter(uint32_t seed, uint64_t elapsed_us, uint32_t channel)
{
    uint32_t slot = static_cast<uint32_t>(elapsed_us / 100000u);
    uint32_t h = mix(seed * 0x9E3779B9u ^ mix(slot + channel * 0x85EBCA6Bu));
    return (static_cast<double>(h % 2001u) - 1000.0) / 1000.0;
}

uint8_t to_raw(double value, double step)
{
    double raw = std::floor(value / step + 0.5);
    if (raw < 0)
        return 0;
    if (raw > 255)
        return 255;
    return static_cast<uint8_t>(raw);
}

// The temperature sensors' curve is close to a line: raw 0 reads -33.7
// degrees and each step 0.648 degrees more, within a degree of the curve
// from -33 to 117 degrees (above that the ECU reports 124 and 125).
constexpr double SENSOR_DEGREES_AT_0 = -33.7;
constexpr double SENSOR_DEGREES_PER_STEP = 0.648;

struct engine_point {
    double rpm;
    double throttle;  // degrees
};

// Engine speed and throttle through the minute: cranking at start-up, then
// idle (faster while cold), and the rev with its yellow and red bands.
engine_point speed_at(double t, double minute, double idle)
{
    if (t < 1.5)
        return {220, 0};
    if (t < 2.5)
        return {650, 2};
    if (minute >= 30.0 && minute < 31.0)
        return {3000, 25};
    if (minute >= 31.0 && minute < 32.0)
        return {6200, 60};
    if (minute >= 32.0 && minute < 33.5)
        return {6900, 75};
    if (minute >= 33.5 && minute < 34.5)
        return {3000, 20};
    if (minute >= 34.5 && minute < 35.5)
        return {720, 0};
    return {idle, 3};
}

double battery_at(double t, double minute, double rpm)
{
    if (t < 2.5)
        return 10.4;  // the starter motor's pull
    if (minute >= 15.0 && minute < 16.0)
        return 12.6;
    if (minute >= 16.0 && minute < 18.0)
        return 11.5;
    if (minute >= 18.0 && minute < 19.0)
        return 12.6;
    if (rpm > 5000)
        return 14.3;  // the regulator overshooting at high revs
    return 13.8;
}
}  // namespace

uint8_t engine_temperature_raw(double degrees)
{
    return to_raw(degrees - SENSOR_DEGREES_AT_0, SENSOR_DEGREES_PER_STEP);
}

void engine_sample(uint64_t elapsed_us, uint32_t seed, uint8_t *ram, size_t ram_size)
{
    if (ram_size <= INTEGRATOR)
        return;
    double t = static_cast<double>(elapsed_us) / 1e6;
    double minute = std::fmod(t, 60.0);

    double water = 90.0 - 75.0 * std::exp(-t / 70.0);
    if (minute >= 46.0 && minute < 50.0)
        water = 108.0;
    double cold = (70.0 - water) / 55.0;
    cold = cold < 0 ? 0 : (cold > 1 ? 1 : cold);

    double idle = 850.0 + 120.0 * cold + 20.0 * jitter(seed, elapsed_us, 1);
    engine_point e = speed_at(t, minute, idle);
    if (e.rpm > 1000)
        e.rpm += 30.0 * jitter(seed, elapsed_us, 2);
    double flow = 20.0 + e.rpm * e.throttle / 1500.0;
    if (flow > 400)
        flow = 400;
    double advance = e.rpm > 1000 ? 12.0 + e.rpm / 300.0 : 12.0;
    double injector = e.throttle > 5 ? 2.4 + e.throttle * 0.1 : 2.4 + 1.2 * cold;
    double battery = battery_at(t, minute, e.rpm) + 0.07 * jitter(seed, elapsed_us, 3);
    double lambda = 0.5 + 0.4 * std::sin(2.0 * PI * t / 1.3);
    double integrator = 5.0 * std::sin(2.0 * PI * t / 9.0) + 2.0 * jitter(seed, elapsed_us, 4);

    ram[RPM_40] = to_raw(e.rpm, 40);
    ram[RPM_10] = to_raw(e.rpm, 10);
    ram[WATER] = engine_temperature_raw(water);
    ram[AIR] = engine_temperature_raw(22);
    ram[THROTTLE] = to_raw(e.throttle * 230.4 / 96.0, 1);
    ram[FLOW_1_6] = to_raw(flow, 1.6);
    ram[FLOW_0_2] = to_raw(flow, 0.2);
    ram[ADVANCE] = to_raw((78.0 - advance) / 0.75, 1);
    ram[INJECTOR_384] = to_raw(injector, 0.384);
    ram[INJECTOR_FINE] = to_raw(injector * 255.0, 1);
    ram[BATTERY] = to_raw(battery, 0.0705);
    ram[ROAD_SPEED] = 0;
    ram[0x12] = 0x3C;
    ram[0x13] = 0x00;
    ram[LAMBDA] = to_raw(lambda * 255.0 / 1.25, 1);
    ram[0x15] = 0x80;
    ram[INTEGRATOR] = to_raw(128.0 + integrator / 0.8, 1);
}
