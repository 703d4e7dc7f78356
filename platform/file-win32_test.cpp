// Files and the wall clock on Windows, run under wine, in a scratch folder
// of the test's own: a new file is written through and read back; a name
// that is taken, a missing folder and a folder are refused with reasons
// that read as on the other systems.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/wall_clock.h"
#include "platform/win32.h"

namespace {

std::string content_of(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "(cannot open)";
    char buffer[256];
    DWORD got = 0;
    ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    return std::string(buffer, got);
}

class Win32Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        folder = std::string(temp) + "corvane-files-" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    }
    void TearDown() override
    {
        for (const char *name : {"\\drive.csv", "\\taken.csv"})
            DeleteFileA((folder + name).c_str());
        RemoveDirectoryA((folder + "\\logs").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    std::string folder;
};

TEST_F(Win32Files, NewFileIsWrittenThroughAndFlushed)
{
    const std::string path = folder + "\\drive.csv";
    file_error error{};
    os_handle f = file_create(path.c_str(), &error);
    ASSERT_NE(f, nullptr) << error.reason;
    ASSERT_TRUE(file_write(f, "header\r\n", 8, &error)) << error.reason;
    // Readable while it is open, as a log being written is.
    EXPECT_EQ(content_of(path), "header\r\n");
    ASSERT_TRUE(file_write(f, "row\r\n", 5, &error)) << error.reason;
    EXPECT_TRUE(file_sync(f, &error)) << error.reason;
    EXPECT_TRUE(file_close(f, &error)) << error.reason;
    EXPECT_EQ(content_of(path), "header\r\nrow\r\n");
    EXPECT_FALSE(file_write(f, "x", 1, &error));
    EXPECT_TRUE(file_remove(path.c_str()));
}

TEST_F(Win32Files, NamesThatCannotBeCreatedAreRefusedWithAReason)
{
    file_error error{};
    os_handle taken = file_create((folder + "\\taken.csv").c_str(), &error);
    ASSERT_NE(taken, nullptr) << error.reason;
    ASSERT_TRUE(file_write(taken, "keep me\n", 8, &error));
    ASSERT_TRUE(file_close(taken, &error));
    ASSERT_TRUE(CreateDirectoryA((folder + "\\logs").c_str(), nullptr));
    struct refusal {
        std::string path;
        bool exists;
        const char *reason;
    };
    const refusal cases[] = {
        {folder + "\\taken.csv", true, "File exists"},
        {folder + "\\missing\\drive.csv", false, "No such file or directory"},
        {folder + "\\logs", false, "Is a directory"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_create(c.path.c_str(), &error), nullptr);
        EXPECT_EQ(error.exists, c.exists);
        EXPECT_STREQ(error.reason, c.reason);
    }
    EXPECT_EQ(content_of(folder + "\\taken.csv"), "keep me\n");
}

// The offset is local time minus UTC in whole minutes: the local time read
// back as UTC by the same offset is the system time.
TEST(Win32WallClock, LocalTimeLessItsOffsetIsTheSystemTime)
{
    wall_time now{};
    wall_clock_now(&now);
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    EXPECT_GE(now.offset_minutes, -14 * 60);
    EXPECT_LE(now.offset_minutes, 14 * 60);
    int local_minutes = now.hour * 60 + now.minute;
    int utc_minutes = utc.wHour * 60 + utc.wMinute;
    int difference = ((local_minutes - utc_minutes) % 1440 + 1440 + 720) % 1440 - 720;
    EXPECT_LE(std::abs(difference - now.offset_minutes), 1);
    EXPECT_GE(now.year, 2024);
    EXPECT_LE(now.millisecond, 999);
}

}  // namespace
