// The simulated engine seen through the console's own conversions and colour
// rules (the simulator keeps no copy of them, the temperature curve
// included): the colours a minute of the drive shows, as the README tells
// them, and plausible values otherwise. Here rather than beside the engine,
// which lies below diag/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "diag/live_data.h"
#include "platform/screen.h"
#include "sim/engine_model.h"

namespace {

constexpr uint64_t SECOND = 1000000;

// The colour the console draws that line in for the image as sampled.
uint16_t colour_of(const uint8_t *ram, live_value_id id)
{
    float values[LIVE_VALUES];
    convert_live_values(ram, ram + 0x10, values);
    return live_value_colour(id, values[id]);
}

// What the README promises of a minute of the drive, from the console's
// first pass (about six seconds after the start) on: the battery yellow
// from 15 s and red from 16 s, the revs yellow from 31 s and red from 32 s,
// the water yellow from 46 s, never red, the air green throughout.
TEST(EngineModel, AMinuteOfTheDriveShowsTheColoursTheReadmeTells)
{
    struct first_seen {
        live_value_id id;
        uint16_t colour;
        uint64_t at;
    };
    const first_seen promised[] = {
        {LIVE_BATTERY, COLOUR_YELLOW, 15 * SECOND},    {LIVE_BATTERY, COLOUR_RED, 16 * SECOND},
        {LIVE_REVS, COLOUR_YELLOW, 31 * SECOND},       {LIVE_REVS, COLOUR_RED, 32 * SECOND},
        {LIVE_WATER_TEMP, COLOUR_YELLOW, 46 * SECOND},
    };
    uint8_t ram[256] = {};
    for (const first_seen &p : promised) {
        SCOPED_TRACE(p.id);
        uint64_t first = 0;
        for (uint64_t t = 6 * SECOND; t < 66 * SECOND && first == 0; t += 200000) {
            engine_sample(t, 1, ram, sizeof ram);
            if (colour_of(ram, p.id) == p.colour)
                first = t;
        }
        EXPECT_EQ(first, p.at);
    }
}

TEST(EngineModel, TheColoursOfTwoMinutes)
{
    std::set<uint16_t> speed, water, air, battery;
    uint8_t ram[256] = {};
    // At about the console's refresh rate.
    for (uint64_t t = 0; t < 120 * SECOND; t += 200000) {
        engine_sample(t, 1, ram, sizeof ram);
        speed.insert(colour_of(ram, LIVE_REVS));
        water.insert(colour_of(ram, LIVE_WATER_TEMP));
        air.insert(colour_of(ram, LIVE_AIR_TEMP));
        battery.insert(colour_of(ram, LIVE_BATTERY));
    }
    const std::set<uint16_t> all = {COLOUR_RED, COLOUR_YELLOW, COLOUR_GREEN};
    EXPECT_EQ(speed, all);
    EXPECT_EQ(water, (std::set<uint16_t>{COLOUR_YELLOW, COLOUR_GREEN}));
    EXPECT_EQ(air, std::set<uint16_t>{COLOUR_GREEN});
    EXPECT_EQ(battery, all);
}

TEST(EngineModel, IdlesWarmsAndSwings)
{
    uint8_t ram[256] = {};
    engine_sample(0, 7, ram, sizeof ram);
    EXPECT_NEAR(temperature_table[ram[2]], 15, 1);
    engine_sample(10 * SECOND, 7, ram, sizeof ram);
    EXPECT_LT(ram[0], 63);  // below 2500 rpm: the fine byte counts
    EXPECT_EQ(temperature_table[ram[3]], 22);
    int cold_water = temperature_table[ram[2]];
    EXPECT_GT(cold_water, 15);
    EXPECT_LT(cold_water, 30);

    engine_sample(300 * SECOND + 5 * SECOND, 7, ram, sizeof ram);
    EXPECT_NEAR(ram[1] * 10, 850, 40);
    EXPECT_NEAR(temperature_table[ram[2]], 90, 3);
    EXPECT_NEAR(ram[0x10] * 0.0705, 13.8, 0.15);

    double lambda_low = 9, lambda_high = 0;
    double integrator_worst = 0;
    for (uint64_t t = 300 * SECOND; t < 310 * SECOND; t += 50000) {
        engine_sample(t, 7, ram, sizeof ram);
        double lambda = ram[0x14] * 1.25 / 255;
        lambda_low = std::fmin(lambda_low, lambda);
        lambda_high = std::fmax(lambda_high, lambda);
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
        double minute = static_cast<double>(t % (60 * SECOND)) / SECOND;
        bool hot = minute >= 46.0 && minute < 50.0;
        EXPECT_EQ(colour_of(ram, LIVE_WATER_TEMP), hot ? COLOUR_YELLOW : COLOUR_GREEN) << minute;
    }
}

}  // namespace
