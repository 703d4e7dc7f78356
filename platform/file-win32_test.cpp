// Files and the wall clock on Windows, run under wine, in a scratch folder
// of the test's own: a new file is written through and read back; a name
// that is taken, a missing folder and a folder are refused with reasons
// that read as on the other systems.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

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
// Devices by name in any folder and with any extension, never opened; a
// folder and a file by their attributes.
TEST_F(Win32Files, TellsWhatAPathNames)
{
    const std::string page = folder + "\\page.html";
    HANDLE h = CreateFileA(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    const std::pair<std::string, file_kind> cases[] = {
        {page, FILE_KIND_REGULAR},
        {folder, FILE_KIND_FOLDER},
        {folder + "\\missing.html", FILE_KIND_NONE},
        {"NUL", FILE_KIND_DEVICE},
        {"nul.html", FILE_KIND_DEVICE},
        {folder + "\\COM3", FILE_KIND_DEVICE},
        {"C:\\logs\\con.txt", FILE_KIND_DEVICE},
        {"\\\\.\\COM12", FILE_KIND_DEVICE},
        {"LPT1", FILE_KIND_DEVICE},
        {folder + "\\COM0", FILE_KIND_NONE},
        {folder + "\\console.html", FILE_KIND_NONE},
        {folder + "\\com12.html", FILE_KIND_NONE},
    };
    for (const auto &c : cases) {
        file_error error{};
        EXPECT_EQ(file_kind_of(c.first.c_str(), &error), c.second) << c.first;
    }
    DeleteFileA(page.c_str());
}

// A stream on a new file, flushed, then moved over an old one in a step.
TEST_F(Win32Files, StreamThenReplace)
{
    const std::string page = folder + "\\drive.csv";
    const std::string made = folder + "\\taken.csv";
    HANDLE h = CreateFileA(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "old", 3, &written, nullptr);
    CloseHandle(h);
    // A page its user hid stays hidden.
    ASSERT_TRUE(SetFileAttributesA(page.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const bool hidden_kept = (GetFileAttributesA(page.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0;
    file_error error{};
    os_handle f = file_create(made.c_str(), &error);
    ASSERT_NE(f, nullptr) << error.reason;
    FILE *stream = file_stream(f, &error);
    ASSERT_NE(stream, nullptr) << error.reason;
    fprintf(stream, "new page %d", 2);
    ASSERT_EQ(fflush(stream), 0);
    EXPECT_TRUE(file_sync(f, &error)) << error.reason;
    EXPECT_EQ(fclose(stream), 0);
    EXPECT_TRUE(file_close(f, &error)) << error.reason;
    EXPECT_EQ(content_of(page), "old");
    ASSERT_TRUE(file_replace(made.c_str(), page.c_str(), &error)) << error.reason;
    EXPECT_EQ(content_of(page), "new page 2");
    EXPECT_EQ(GetFileAttributesA(made.c_str()), INVALID_FILE_ATTRIBUTES);
    // Where the file system keeps the attribute at all.
    if (hidden_kept) {
        EXPECT_NE(GetFileAttributesA(page.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    }
    SetFileAttributesA(page.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(file_replace(made.c_str(), page.c_str(), &error));
    EXPECT_STREQ(error.reason, "No such file or directory");
}

// The lines kept for Ctrl-C go to the file once, and the holder is empty
// after: nothing is written twice.
TEST_F(Win32Files, KeptLinesAreWrittenOnceAndTheHolderEmptied)
{
    const std::string path = folder + "\\drive.csv";
    file_error error{};
    os_handle f = file_create(path.c_str(), &error);
    ASSERT_NE(f, nullptr) << error.reason;
    char lines[] = "1 open\n2 close\n";
    volatile size_t held = sizeof lines - 1;
    file_write_at_signal(f, lines, &held);
    ASSERT_TRUE(file_write_kept(f, &error)) << error.reason;
    EXPECT_EQ(held, 0u);
    EXPECT_TRUE(file_write_kept(f, &error));
    EXPECT_EQ(content_of(path), "1 open\n2 close\n");
    EXPECT_TRUE(file_close(f, &error));
    EXPECT_FALSE(file_write_kept(f, &error));
}

// Only a file on a disk is read back: a device's name is never opened, a
// folder is refused, a file larger than asked for is too.
TEST_F(Win32Files, OnlyAFileIsReadBack)
{
    const std::string path = folder + "\\drive.csv";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "0123456789", 10, &written, nullptr);
    CloseHandle(h);
    file_reading found{};
    file_error error{};
    FILE *f = file_open_to_read(path.c_str(), false, 10, &found, &error);
    ASSERT_NE(f, nullptr) << error.reason;
    EXPECT_TRUE(found.regular);
    EXPECT_EQ(found.size, 10u);
    char text[16] = "";
    EXPECT_EQ(fread(text, 1, sizeof text, f), 10u);
    fclose(f);
    const std::pair<std::string, const char *> refused[] = {
        {"COM1", "it is a device, not a file"},
        {folder + "\\NUL", "it is a device, not a file"},
        {folder, "it is a folder"},
        {folder + "\\missing.csv", "No such file or directory"},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(file_open_to_read(c.first.c_str(), true, 0, &found, &error), nullptr) << c.first;
        EXPECT_STREQ(error.reason, c.second) << c.first;
    }
    EXPECT_EQ(file_open_to_read(path.c_str(), false, 9, &found, &error), nullptr);
    EXPECT_EQ(std::string(error.reason).rfind("too large: more than ", 0), 0u) << error.reason;
}

// A folder's entries one at a time, an empty one too; sizes and space as
// the system keeps them; a folder cannot be synced here, and says so.
TEST_F(Win32Files, FoldersListedMadeAndMeasured)
{
    file_error error{};
    const std::string logs = folder + "\\logs";
    ASSERT_TRUE(file_make_folder(logs.c_str(), &error)) << error.reason;
    EXPECT_TRUE(file_make_folder(logs.c_str(), &error)) << "made before is made";
    os_handle list = file_folder_open(logs.c_str(), &error);
    ASSERT_NE(list, nullptr) << error.reason;
    char name[FOLDER_NAME_SIZE];
    EXPECT_FALSE(file_folder_next(list, name, &error));
    EXPECT_STREQ(error.reason, "");
    file_folder_close(list);

    for (const char *file : {"\\drive.csv", "\\taken.csv"}) {
        os_handle f = file_create((folder + file).c_str(), &error);
        ASSERT_NE(f, nullptr) << error.reason;
        ASSERT_TRUE(file_write(f, "12345", 5, &error));
        file_close(f, &error);
    }
    list = file_folder_open(folder.c_str(), &error);
    ASSERT_NE(list, nullptr) << error.reason;
    std::set<std::string> seen;
    while (file_folder_next(list, name, &error))
        seen.insert(name);
    file_folder_close(list);
    EXPECT_EQ(seen, (std::set<std::string>{"drive.csv", "logs", "taken.csv"}));
    EXPECT_EQ(file_folder_open((folder + "\\missing").c_str(), &error), nullptr);

    uint64_t size = 0;
    ASSERT_TRUE(file_size_of((folder + "\\drive.csv").c_str(), &size, &error)) << error.reason;
    EXPECT_EQ(size, 5u);
    file_space space{};
    ASSERT_TRUE(file_space_of(folder.c_str(), &space, &error)) << error.reason;
    EXPECT_GT(space.total_bytes, 0u);
    EXPECT_LE(space.free_bytes, space.total_bytes);
    EXPECT_FALSE(file_sync_folder_of((folder + "\\drive.csv").c_str(), &error));
    EXPECT_STREQ(error.reason, "not supported on this system");
}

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
