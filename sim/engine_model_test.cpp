// The simulated engine seen through the console's colour rules: every colour
// of every rule within two minutes, plausible values otherwise. Temperatures
// are read through the console's own sensor curve, of which the simulator
// keeps no copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "diag/live_data.h"
#include "sim/engine_model.h"

namespace {

// The model's clock counts microseconds, so times in these tests are multiples of this.
constexpr uint64_t SECOND = 1000000;

std::string speed_colour(const uint8_t *ram)
{
    // The fine byte counts 10 rpm and stops at 255, or 2550 rpm, so from a coarse byte of 63 the
    // 40 rpm byte is read instead.
    int rpm = ram[0] >= 63 ? ram[0] * 40 : ram[1] * 10;
    // Red goes first because its ranges lie inside the yellow ones: the 220 rpm of cranking is
    // also below 800.
    if (rpm < 500 || rpm > 6500)
        return "red";
    if (rpm < 800 || rpm > 6000)
        return "yellow";
    return "green";
}

std::string temperature_colour(uint8_t raw)
{
    int degrees = temperature_table[raw];
    if (degrees > 125)
        return "red";
    return degrees > 105 ? "yellow" : "green";
}

std::string battery_colour(uint8_t raw)
{
    // A step is 0.0705 V, so the limits are about 12.0 and 14.5 V for red, 13.0 and 14.0 V for
    // yellow. The steady 13.8 V gives raw 196, which is green.
    if (raw <= 170 || raw >= 206)
        return "red";
    if (raw <= 184 || raw >= 199)
        return "yellow";
    return "green";
}

TEST(EngineModel, EveryColourOfEveryRuleWithinTwoMinutes)
{
    std::set<std::string> speed, water, air, battery;
    uint8_t ram[256] = {};
    // At about the console's refresh rate.
    for (uint64_t t = 0; t < 120 * SECOND; t += 200000) {
        // Steps of 200 ms put five samples in each one-second stage of the rev, so no colour is
        // stepped over.
        engine_sample(t, 1, ram, sizeof ram);
        speed.insert(speed_colour(ram));
        water.insert(temperature_colour(ram[2]));
        air.insert(temperature_colour(ram[3]));
        battery.insert(battery_colour(ram[0x10]));
    }
    EXPECT_EQ(speed, (std::set<std::string>{"red", "yellow", "green"}));
    EXPECT_EQ(water, (std::set<std::string>{"yellow", "green"}));
    EXPECT_EQ(air, std::set<std::string>{"green"});
    EXPECT_EQ(battery, (std::set<std::string>{"red", "yellow", "green"}));
}

TEST(EngineModel, IdlesWarmsAndSwings)
{
    uint8_t ram[256] = {};
    engine_sample(0, 7, ram, sizeof ram);
    // At time 0 the water is 90 - 75 = 15 degrees.
    EXPECT_NEAR(temperature_table[ram[2]], 15, 1);
    engine_sample(10 * SECOND, 7, ram, sizeof ram);
    EXPECT_LT(ram[0], 63);  // below 2500 rpm: the fine byte counts
    EXPECT_EQ(temperature_table[ram[3]], 22);
    int cold_water = temperature_table[ram[2]];
    EXPECT_GT(cold_water, 15);
    EXPECT_LT(cold_water, 30);

    // Five seconds into a minute nothing special happens, and after 300 s the cold-idle extra is
    // gone, leaving 850 rpm with at most 20 of jitter.
    engine_sample(300 * SECOND + 5 * SECOND, 7, ram, sizeof ram);
    EXPECT_NEAR(ram[1] * 10, 850, 40);
    EXPECT_NEAR(temperature_table[ram[2]], 90, 3);
    EXPECT_NEAR(ram[0x10] * 0.0705, 13.8, 0.15);

    // Both start beyond the reachable range, so the first sample replaces them.
    double lambda_low = 9, lambda_high = 0;
    double integrator_worst = 0;
    for (uint64_t t = 300 * SECOND; t < 310 * SECOND; t += 50000) {
        engine_sample(t, 7, ram, sizeof ram);
        double lambda = ram[0x14] * 1.25 / 255;
        lambda_low = std::fmin(lambda_low, lambda);
        lambda_high = std::fmax(lambda_high, lambda);
        // Raw 128 stands for zero. The sine gives up to 5 and the jitter up to 2, so 10 leaves
        // room for rounding.
        integrator_worst = std::fmax(integrator_worst, std::fabs((ram[0x16] - 128) * 0.8));
    }
    EXPECT_LT(lambda_low, 0.15);
    EXPECT_GT(lambda_high, 0.85);
    EXPECT_GE(lambda_low, 0.09);
    EXPECT_LE(lambda_high, 0.91);
    EXPECT_LT(integrator_worst, 10);
}

TEST(EngineModel, DeterministicFromTheSeed)
{
    uint8_t a[256] = {}, b[256] = {}, c[256] = {};
    bool seeds_differ = false;
    for (uint64_t t = 0; t < 20 * SECOND; t += 100000) {
        engine_sample(t, 3, a, sizeof a);
        engine_sample(t, 3, b, sizeof b);
        engine_sample(t, 4, c, sizeof c);
        ASSERT_EQ(0, memcmp(a, b, sizeof a));
        // Two seeds may round to the same bytes in one sample, so a single difference anywhere is
        // enough.
        seeds_differ |= memcmp(a, c, sizeof a) != 0;
    }
    EXPECT_TRUE(seeds_differ);
}

TEST(EngineModel, TemperatureRawReadsBackWithinADegree)
{
    uint8_t last = 0;
    for (int degrees = -33; degrees <= 117; ++degrees) {
        uint8_t raw = engine_temperature_raw(degrees);
        EXPECT_NEAR(temperature_table[raw], degrees, 1) << degrees;
        EXPECT_GE(raw, last) << degrees;
        last = raw;
    }
    // Outside the curve the byte is clamped: -40 degrees would come to about -10 and 140 to about
    // 268.
    EXPECT_EQ(engine_temperature_raw(-40), 0);
    EXPECT_EQ(engine_temperature_raw(140), 255);
}

// The hot moment of every minute reads yellow, never red, and the rest of
// the minute green once the engine is warm.
TEST(EngineModel, HotMomentIsYellowForFourSeconds)
{
    uint8_t ram[256] = {};
    for (uint64_t t = 300 * SECOND; t < 360 * SECOND; t += 100000) {
        engine_sample(t, 1, ram, sizeof ram);
        // The remainder is taken in whole microseconds, so the edges at 46 and 50 s fall exactly
        // where the model has them.
        double minute = static_cast<double>(t % (60 * SECOND)) / SECOND;
        bool hot = minute >= 46.0 && minute < 50.0;
        EXPECT_EQ(temperature_colour(ram[2]), hot ? "yellow" : "green") << minute;
    }
}

}  // namespace
