// The drive folder on the fake files: which names are the logger's own, the
// name a start gets in UTC, the oldest drive whatever order the folder lists
// in, and the disk rule, which removes only its own drives, oldest first,
// never the one being written.
#include "logger/drive_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file-fake.h"

namespace {

TEST(DriveNames, OnlyNamesOfTheLoggersOwnFormAreItsFiles)
{
    struct name_case {
        const char *name;
        drive_file_kind kind;
        const char *stem;
        unsigned suffix;
    };
    const name_case cases[] = {
        {"2027-01-04T081502Z.csv", DRIVE_FILE_LOG, "2027-01-04T081502Z", 1},
        {"2027-01-04T081502Z.trace.txt", DRIVE_FILE_TRACE, "2027-01-04T081502Z", 1},
        {"2027-01-04T081502Z-2.csv", DRIVE_FILE_LOG, "2027-01-04T081502Z-2", 2},
        {"2027-01-04T081502Z-999.trace.txt", DRIVE_FILE_TRACE, "2027-01-04T081502Z-999", 999},
        {"2016-12-31T235960Z.csv", DRIVE_FILE_LOG, "2016-12-31T235960Z", 1},  // a leap second
        // A user's files and the like: never the logger's.
        {"status", DRIVE_FILE_NONE, "", 0},
        {"notes.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502Z.CSV", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502Z.csv.bak", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502Z.txt", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T08:15:02Z.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502+0100.csv", DRIVE_FILE_NONE, "", 0},
        {"my-2027-01-04T081502Z.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502Z-1.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502Z-02.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502Z-1000.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502Z-.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502Z copy.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-13-04T081502Z.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-00T081502Z.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T241502Z.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T086002Z.csv", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04T081502Z", DRIVE_FILE_NONE, "", 0},
        {"2027-01-04", DRIVE_FILE_NONE, "", 0},
        {"", DRIVE_FILE_NONE, "", 0},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.name);
        drive_name name{};
        EXPECT_EQ(drive_file_of(c.name, &name), c.kind);
        EXPECT_STREQ(name.stem, c.stem);
        EXPECT_EQ(name.suffix, c.suffix);
    }
}

drive_name named(const char *file)
{
    drive_name name{};
    EXPECT_NE(drive_file_of(file, &name), DRIVE_FILE_NONE) << file;
    return name;
}

TEST(DriveNames, EarlierMeansAnEarlierStartThenALowerSuffix)
{
    const char *in_order[] = {"2026-12-31T235959Z.csv", "2027-01-04T081502Z.csv", "2027-01-04T081502Z-2.csv",
                              "2027-01-04T081502Z-10.csv", "2027-01-04T081503Z.csv"};
    for (size_t a = 0; a < 5; ++a)
        for (size_t b = 0; b < 5; ++b)
            EXPECT_EQ(drive_before(named(in_order[a]), named(in_order[b])), a < b)
                << in_order[a] << " before " << in_order[b];
}

// The wall clock's local time taken to UTC, across a day, a month and a
// year, with the offset's seconds, and a leap second kept in its minute.
TEST(DriveNames, TheStemIsTheStartInUtc)
{
    struct stem_case {
        wall_time local;
        unsigned suffix;
        const char *stem;
    };
    const stem_case cases[] = {
        {{2027, 1, 4, 9, 15, 2, 999, 60, 0}, 1, "2027-01-04T081502Z"},
        {{2027, 1, 4, 9, 15, 2, 0, 60, 0}, 2, "2027-01-04T081502Z-2"},
        {{2027, 1, 1, 0, 30, 0, 0, 60, 0}, 1, "2026-12-31T233000Z"},
        {{2026, 2, 28, 20, 0, 0, 0, -300, 0}, 1, "2026-03-01T010000Z"},
        {{2027, 1, 4, 8, 15, 2, 0, 0, 0}, 999, "2027-01-04T081502Z-999"},
        {{2027, 1, 4, 5, 0, 0, 0, -210, -45}, 1, "2027-01-04T083045Z"},
        {{2017, 1, 1, 0, 59, 60, 0, 60, 0}, 1, "2016-12-31T235960Z"},
    };
    for (const stem_case &c : cases) {
        SCOPED_TRACE(c.stem);
        char stem[DRIVE_STEM_SIZE];
        drive_stem_of(c.local, c.suffix, stem);
        EXPECT_STREQ(stem, c.stem);
        drive_name name{};
        EXPECT_EQ(drive_file_of((std::string(stem) + ".csv").c_str(), &name), DRIVE_FILE_LOG);
    }
}

class DriveFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_files_reset();
        fake_files_add_folder("drives");
    }
    void TearDown() override { fake_files_reset(); }

    // A drive of `size` bytes (a log and, with `trace`, a trace as big).
    void drive(const char *stem, size_t size, bool trace = false)
    {
        fake_files_put(std::string("drives/") + stem + ".csv", std::string(size, 'r'));
        if (trace)
            fake_files_put(std::string("drives/") + stem + ".trace.txt", std::string(size, 't'));
    }
};

TEST_F(DriveFolder, CountsTheLogsAndFindsTheOldestDrive)
{
    drive("2027-01-04T081502Z-2", 10);
    drive("2027-01-03T200000Z", 10, true);
    drive("2027-01-04T081502Z", 10);
    // A trace without its log is a drive of its own, older than them all.
    fake_files_put("drives/2027-01-02T120000Z.trace.txt", "t");
    fake_files_put("drives/2026-01-01T000000Z.csv.old", "a user's copy");
    fake_files_add_folder("drives/2025-01-01T000000Z.csv");

    file_error error{};
    unsigned count = 0;
    ASSERT_TRUE(drive_logs_count("drives", &count, &error)) << error.reason;
    EXPECT_EQ(count, 3u);

    drive_name oldest{};
    ASSERT_TRUE(drive_oldest("drives", nullptr, &oldest, &error));
    EXPECT_STREQ(oldest.stem, "2027-01-02T120000Z");
    ASSERT_TRUE(drive_oldest("drives", "2027-01-02T120000Z", &oldest, &error));
    EXPECT_STREQ(oldest.stem, "2027-01-03T200000Z");

    EXPECT_FALSE(drive_logs_count("nowhere", &count, &error));
    EXPECT_STREQ(error.reason, "No such file or directory");
    fake_files_add_folder("empty");
    EXPECT_FALSE(drive_oldest("empty", nullptr, &oldest, &error));
    EXPECT_STREQ(error.reason, "");
}

TEST(KeepFree, TheDefaultIsTheLessOfFivePerCentAndTwoHundredMegabytes)
{
    struct keep_case {
        keep_free keep;
        uint64_t total;
        uint64_t kept;
    };
    const keep_case cases[] = {
        {{false, true, 0}, 2000000000, 100000000},       // a 2 GB card: 5 %
        {{false, true, 0}, 32000000000, 200000000},      // a 32 GB card: 200 MB
        {{false, true, 0}, 4000000000, 200000000},       // where both are the same
        {{true, false, 1000}, 32000000000, 3200000000},  // 10 %
        {{true, false, 250}, 1000, 25},                  // 2.5 % of a tiny disk
        {{true, false, 10000}, 12345, 12345},            // all of it
        {{false, false, 500000000}, 100, 500000000},     // more than there is
        {{false, false, 0}, 1000, 0},
    };
    for (const keep_case &c : cases)
        EXPECT_EQ(keep_free_bytes(c.keep, c.total), c.kept) << c.total;
}

// A disk of 10 000 bytes that others fill to leave `free` for the folder's
// drives: 1 000 bytes each.
class DiskRule : public DriveFolder {
protected:
    void SetUp() override
    {
        DriveFolder::SetUp();
        drive("2027-01-01T100000Z", 500, true);
        drive("2027-01-02T100000Z", 1000);
        drive("2027-01-03T100000Z", 1000);
        drive("2027-01-04T100000Z", 1000);  // the one being written
        fake_files_put("drives/notes.txt", std::string(1000, 'n'));
        fake_files_put("drives/status", "drive 4 at pass 10: 2027-01-04T100000Z.csv\n");
        fake_files_set_capacity(10000);
    }

    // Others take what leaves `free` bytes free.
    void leave_free(size_t free)
    {
        const std::string names = fake_files_names();
        size_t ours = 0;
        for (const char *file :
             {"drives/2027-01-01T100000Z.csv", "drives/2027-01-01T100000Z.trace.txt", "drives/2027-01-02T100000Z.csv",
              "drives/2027-01-03T100000Z.csv", "drives/2027-01-04T100000Z.csv", "drives/notes.txt", "drives/status"})
            ours += fake_files_content(file).size();
        fake_files_set_others_use(10000 - ours - free);
    }

    const char *current = "2027-01-04T100000Z";
    const keep_free keep{false, false, 2500};
};

TEST_F(DiskRule, EnoughRoomRemovesNothing)
{
    leave_free(2500);
    room_report report{};
    EXPECT_EQ(drive_make_room("drives", keep, current, &report), ROOM_ENOUGH);
    EXPECT_EQ(report.removed, 0u);
    EXPECT_EQ(report.free_bytes, 2500u);
    EXPECT_EQ(report.keep_bytes, 2500u);
    EXPECT_TRUE(fake_files_exists("drives/2027-01-01T100000Z.csv"));
}

TEST_F(DiskRule, TheOldestDrivesGoFirstTheirTracesWithThemUntilThereIsRoom)
{
    leave_free(1000);
    room_report report{};
    EXPECT_EQ(drive_make_room("drives", keep, current, &report), ROOM_MADE);
    // The first drive (log and trace, 1000 bytes) and the second: 3000 free.
    EXPECT_EQ(report.removed, 2u);
    EXPECT_STREQ(report.first_removed, "2027-01-01T100000Z");
    EXPECT_STREQ(report.last_removed, "2027-01-02T100000Z");
    EXPECT_EQ(report.free_bytes, 3000u);
    EXPECT_EQ(fake_files_names(), "drives drives/2027-01-03T100000Z.csv drives/2027-01-04T100000Z.csv "
                                  "drives/notes.txt drives/status");
}

TEST_F(DiskRule, TooLittleEvenWithEveryOlderDriveGoneLeavesTheRestAndSaysSo)
{
    leave_free(0);
    const keep_free keep{false, false, 5000};
    room_report report{};
    EXPECT_EQ(drive_make_room("drives", keep, current, &report), ROOM_NONE);
    EXPECT_EQ(report.keep_bytes, 5000u);
    EXPECT_EQ(report.removed, 3u);
    EXPECT_EQ(report.free_bytes, 3000u);
    EXPECT_STREQ(report.error.reason, "");
    // The drive being written, the user's file and the status stay.
    EXPECT_EQ(fake_files_names(), "drives drives/2027-01-04T100000Z.csv drives/notes.txt drives/status");

    // With no drive being written, the last one goes too.
    EXPECT_EQ(drive_make_room("drives", keep, nullptr, &report), ROOM_NONE);
    EXPECT_EQ(fake_files_names(), "drives drives/notes.txt drives/status");
}

// The oldest drive cannot be removed (here: another program holds it open
// where that keeps a file): the rule says which, and does not try it again
// and again.
TEST_F(DiskRule, ADriveThatCannotBeRemovedIsSaidAndTheRuleStops)
{
    fake_files_reset();
    fake_files_add_folder("drives");
    file_error error{};
    os_handle held = file_create("drives/2027-01-01T100000Z.csv", &error);
    ASSERT_NE(held, nullptr) << error.reason;
    drive("2027-01-02T100000Z", 1000);
    fake_files_set_capacity(1500);
    room_report report{};
    EXPECT_EQ(drive_make_room("drives", keep, nullptr, &report), ROOM_NONE);
    EXPECT_STREQ(report.error.reason, "2027-01-01T100000Z cannot be removed");
    EXPECT_EQ(report.removed, 0u);
    EXPECT_TRUE(fake_files_exists("drives/2027-01-02T100000Z.csv"));
    file_close(held, &error);
}

TEST_F(DiskRule, ASpaceThatCannotBeReadRemovesNothing)
{
    leave_free(0);
    fake_files_set_space_fails("Input/output error");
    room_report report{};
    EXPECT_EQ(drive_make_room("drives", keep, current, &report), ROOM_NOT_KNOWN);
    EXPECT_STREQ(report.error.reason, "Input/output error");
    EXPECT_EQ(report.removed, 0u);
    EXPECT_TRUE(fake_files_exists("drives/2027-01-01T100000Z.csv"));
}

}  // namespace
