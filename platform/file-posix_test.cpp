// Files and the wall clock on POSIX, in a scratch folder of the test's own:
// a new file is written through and read back; a name that is taken, a
// missing folder and a folder are refused with the system's reason; a
// folder is listed whole, however many entries it has.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/wall_clock.h"

namespace {

// Runs the file calls and the wall clock against the real system and checks the outcome by
// independent means: ifstream, access, realpath, gmtime_r. Each file test works in a fresh folder
// that SetUp makes and TearDown deletes, so no test meets names left by another. The process
// itself is still shared, with its limit on open files and its TZ variable, so tests close what
// they open and the clock test puts the zone back.
class PosixFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tmp = getenv("TMPDIR");
        // mkdtemp replaces the six X in place, so the template has to be a writable string and not
        // a literal. folder is set only once that has succeeded.
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/corvane-files.XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        // The quotes keep a TMPDIR with spaces one argument to the shell. The removal is recursive
        // because tests leave files, links, a pipe and subfolders behind; links are removed, not
        // followed.
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    // Reads through a stream of its own, so it sees only what has reached the system. A file that
    // cannot be opened reads as empty, the same as an empty one.
    std::string content(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string folder;
};

TEST_F(PosixFiles, NewFileIsWrittenThroughAndSynced)
{
    const std::string path = folder + "/drive.csv";
    file_error error{};
    os_handle f = file_create(path.c_str(), &error);
    ASSERT_NE(f, nullptr) << error.reason;
    // 8 counts the six letters and the CR LF, not the terminating null.
    ASSERT_TRUE(file_write(f, "header\r\n", 8, &error)) << error.reason;
    // On the system at once: a reader (or a kill now) sees every byte.
    EXPECT_EQ(content(path), "header\r\n");
    ASSERT_TRUE(file_write(f, "row\r\n", 5, &error)) << error.reason;
    EXPECT_TRUE(file_sync(f, &error)) << error.reason;
    EXPECT_TRUE(file_close(f, &error)) << error.reason;
    EXPECT_EQ(content(path), "header\r\nrow\r\n");
    // The handle is used after its close on purpose: a stale handle must be refused, not written
    // through.
    EXPECT_FALSE(file_write(f, "x", 1, &error));
    EXPECT_TRUE(file_remove(path.c_str()));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(PosixFiles, NamesThatCannotBeCreatedAreRefusedWithTheSystemsReason)
{
    {
        std::ofstream(folder + "/taken.csv") << "keep me\n";
    }
    ASSERT_EQ(mkdir((folder + "/logs").c_str(), 0755), 0);
    ASSERT_EQ(symlink((folder + "/gone").c_str(), (folder + "/to-nothing").c_str()), 0);
    struct refusal {
        std::string path;
        bool exists;
        const char *reason;
    };
    const refusal cases[] = {
        {folder + "/taken.csv", true, "File exists"},
        {folder + "/missing/drive.csv", false, "No such file or directory"},
        {folder + "/logs", false, "Is a directory"},
        {folder + "/logs/", false, "Is a directory"},
        {folder + "/taken.csv/drive.csv", false, "Not a directory"},
        // Never written through, and said as what it is.
        {folder + "/to-nothing", false, "it is a symbolic link that leads nowhere"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.path);
        file_error error{};
        EXPECT_EQ(file_create(c.path.c_str(), &error), nullptr);
        EXPECT_EQ(error.exists, c.exists);
        EXPECT_STREQ(error.reason, c.reason);
    }
    EXPECT_EQ(content(folder + "/taken.csv"), "keep me\n");
    EXPECT_NE(access((folder + "/gone").c_str(), F_OK), 0);
}

TEST_F(PosixFiles, FolderWithoutWritePermissionIsRefused)
{
    // Permission bits do not stop root, so the create would succeed and the test fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    ASSERT_EQ(mkdir((folder + "/locked").c_str(), 0555), 0);
    file_error error{};
    EXPECT_EQ(file_create((folder + "/locked/drive.csv").c_str(), &error), nullptr);
    EXPECT_STREQ(error.reason, "Permission denied");
}

TEST_F(PosixFiles, OnlyAFewFilesAreOpenAtOnce)
{
    // Takes every slot: with FILES_OPEN at 4, f0 to f3 open and the fifth create is refused, for
    // want of a slot and not because the name is taken.
    os_handle open[FILES_OPEN];
    file_error error{};
    for (int i = 0; i < FILES_OPEN; ++i) {
        open[i] = file_create((folder + "/f" + std::to_string(i)).c_str(), &error);
        ASSERT_NE(open[i], nullptr) << error.reason;
    }
    EXPECT_EQ(file_create((folder + "/one-more").c_str(), &error), nullptr);
    EXPECT_FALSE(error.exists);
    for (os_handle f : open)
        EXPECT_TRUE(file_close(f, &error));
    EXPECT_FALSE(file_close(open[0], &error));
}

// The offset is local time minus UTC, east positive, in whole minutes.
// What a path names is told without opening it (a pipe would block, a
// device could be written); a link is followed.
TEST_F(PosixFiles, TellsWhatAPathNames)
{
    std::ofstream(folder + "/page.html") << "old";
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", (folder + "/to-null").c_str()), 0);
    ASSERT_EQ(symlink((folder + "/page.html").c_str(), (folder + "/to-page").c_str()), 0);
    ASSERT_EQ(symlink((folder + "/gone").c_str(), (folder + "/to-nothing").c_str()), 0);
    const std::pair<std::string, file_kind> cases[] = {
        {folder + "/page.html", FILE_KIND_REGULAR},
        {folder, FILE_KIND_FOLDER},
        {"/dev/null", FILE_KIND_DEVICE},
        {folder + "/pipe", FILE_KIND_FIFO},
        {folder + "/to-null", FILE_KIND_DEVICE},
        {folder + "/to-page", FILE_KIND_REGULAR},
        {folder + "/missing", FILE_KIND_NONE},
        {folder + "/to-nothing", FILE_KIND_NONE},
    };
    for (const auto &c : cases) {
        file_error error{};
        EXPECT_EQ(file_kind_of(c.first.c_str(), &error), c.second) << c.first;
    }
    file_error error{};
    EXPECT_EQ(file_kind_of((folder + "/page.html/x").c_str(), &error), FILE_KIND_UNKNOWN);
    EXPECT_STREQ(error.reason, "Not a directory");

    char final[512];
    ASSERT_TRUE(file_final_path((folder + "/to-page").c_str(), final, sizeof final, &error)) << error.reason;
    char real[512];
    ASSERT_NE(realpath((folder + "/page.html").c_str(), real), nullptr);
    EXPECT_STREQ(final, real);
    ASSERT_TRUE(file_final_path((folder + "/new.html").c_str(), final, sizeof final, &error));
    EXPECT_EQ(final, folder + "/new.html");
    EXPECT_FALSE(file_final_path((folder + "/to-nothing").c_str(), final, sizeof final, &error));
    EXPECT_STREQ(error.reason, "it is a symbolic link that leads nowhere");
    EXPECT_FALSE(file_final_path((folder + "/page.html").c_str(), final, 8, &error));
}

// A stream on a new file, synced, then renamed over an old one in a step.
TEST_F(PosixFiles, StreamThenReplace)
{
    std::ofstream(folder + "/page.html") << "old";
    const std::string made = folder + "/page.html.new";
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
    EXPECT_EQ(content(folder + "/page.html"), "old");
    // A page its user keeps to themself stays so.
    ASSERT_EQ(chmod((folder + "/page.html").c_str(), 0640), 0);
    ASSERT_TRUE(file_replace(made.c_str(), (folder + "/page.html").c_str(), &error)) << error.reason;
    EXPECT_EQ(content(folder + "/page.html"), "new page 2");
    struct stat st {};
    ASSERT_EQ(stat((folder + "/page.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(access(made.c_str(), F_OK), 0);
    EXPECT_FALSE(file_replace(made.c_str(), (folder + "/page.html").c_str(), &error));
    EXPECT_STREQ(error.reason, "No such file or directory");
}

// Every entry but "." and "..", across more than one read of the kernel's
// records (a few hundred names), the longest name a file system takes
// among them; a file is no folder to list.
TEST_F(PosixFiles, AFolderIsListedWholeOneNameAtATime)
{
    std::set<std::string> made;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "2027-01-04T0815" + std::to_string(10000 + i) + "Z.csv";
        std::ofstream(folder + "/" + name) << "x";
        made.insert(name);
    }
    const std::string longest(255, 'n');
    std::ofstream(folder + "/" + longest) << "x";
    made.insert(longest);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    made.insert("sub");

    file_error error{};
    os_handle list = file_folder_open(folder.c_str(), &error);
    ASSERT_NE(list, nullptr) << error.reason;
    std::set<std::string> seen;
    char name[FOLDER_NAME_SIZE];
    while (file_folder_next(list, name, &error))
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    EXPECT_STREQ(error.reason, "");
    file_folder_close(list);
    EXPECT_EQ(seen, made);
    EXPECT_FALSE(file_folder_next(list, name, &error));
    // A closed folder gives its place back: listings one after another
    // never run out of them.
    for (int again = 0; again < 3 * FOLDERS_OPEN; ++again) {
        list = file_folder_open(folder.c_str(), &error);
        ASSERT_NE(list, nullptr) << again << ": " << error.reason;
        file_folder_close(list);
    }

    EXPECT_EQ(file_folder_open((folder + "/missing").c_str(), &error), nullptr);
    EXPECT_STREQ(error.reason, "No such file or directory");
    EXPECT_EQ(file_folder_open((folder + "/sub/../" + longest).c_str(), &error), nullptr);
    EXPECT_STREQ(error.reason, "Not a directory");
}

TEST_F(PosixFiles, FoldersAreMadeAndSyncedSizesAndSpaceRead)
{
    file_error error{};
    const std::string drives = folder + "/drives";
    EXPECT_TRUE(file_make_folder(drives.c_str(), &error)) << error.reason;
    EXPECT_TRUE(file_make_folder(drives.c_str(), &error)) << "made before is made";
    EXPECT_FALSE(file_make_folder((folder + "/a/b").c_str(), &error));
    EXPECT_STREQ(error.reason, "No such file or directory");
    std::ofstream(folder + "/file") << "12345";
    EXPECT_FALSE(file_make_folder((folder + "/file").c_str(), &error));
    EXPECT_STREQ(error.reason, "Not a directory");

    EXPECT_TRUE(file_sync_folder_of((drives + "/new.csv").c_str(), &error)) << error.reason;
    EXPECT_FALSE(file_sync_folder_of((folder + "/missing/new.csv").c_str(), &error));
    EXPECT_STREQ(error.reason, "No such file or directory");

    uint64_t size = 0;
    ASSERT_TRUE(file_size_of((folder + "/file").c_str(), &size, &error)) << error.reason;
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(file_size_of((folder + "/missing").c_str(), &size, &error));

    // What statvfs says of the same file system, give or take what other
    // programs write meanwhile.
    file_space space{};
    ASSERT_TRUE(file_space_of(drives.c_str(), &space, &error)) << error.reason;
    struct statvfs fs {};
    ASSERT_EQ(statvfs(folder.c_str(), &fs), 0);
    EXPECT_EQ(space.total_bytes, uint64_t{fs.f_blocks} * fs.f_frsize);
    EXPECT_LE(space.free_bytes, space.total_bytes);
    const uint64_t free_now = uint64_t{fs.f_bavail} * fs.f_frsize;
    const uint64_t apart = space.free_bytes > free_now ? space.free_bytes - free_now : free_now - space.free_bytes;
    EXPECT_LT(apart, space.total_bytes / 100);
    EXPECT_FALSE(file_space_of((folder + "/missing").c_str(), &space, &error));
    EXPECT_STREQ(error.reason, "No such file or directory");
}

// A program started with its standard streams closed: the first file it
// makes must not take descriptor 1 and receive what goes to standard output,
// and the streams refuse what closed ones refuse, so that a help that cannot
// be written still says so.
TEST_F(PosixFiles, ClosedStandardStreamsGetTheNullDeviceFirst)
{
    const std::string path = folder + "/drive.csv";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        file_fill_standard_streams();
        file_error error{};
        os_handle f = file_create(path.c_str(), &error);
        if (f == nullptr)
            _exit(3);
        const char text[] = "on standard output\n";
        const bool output_refused = write(STDOUT_FILENO, text, sizeof text - 1) < 0 && errno == EBADF;
        const bool error_refused = write(STDERR_FILENO, text, sizeof text - 1) < 0 && errno == EBADF;
        char byte = 0;
        const bool input_refused = read(STDIN_FILENO, &byte, 1) < 0 && errno == EBADF;
        file_close(f, &error);
        _exit(output_refused && error_refused && input_refused ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(content(path), "");
}

TEST(PosixWallClock, LocalTimeAndOffsetFollowTheTimeZone)
{
    const char *saved = getenv("TZ");
    // Copied because setenv may invalidate the storage saved points to; afterwards saved is only
    // compared with null.
    const std::string old = saved != nullptr ? saved : "";
    struct zone {
        const char *tz;
        // East positive, while a TZ string counts west positive: "-5:30" gives 5 * 60 + 30 = 330.
        int offset_minutes;
        // What whole minutes leave over, with the sign of the offset: 3:30:45 west is -210 minutes
        // and -45 seconds.
        int extra_seconds;
    };
    // The last two: offsets the log cannot write as +hh:mm (beyond a day's
    // 23:59, and with seconds), which the system takes all the same.
    const zone zones[] = {{"UTC0", 0, 0},
                          {"<+0530>-5:30", 330, 0},
                          {"<-03>3", -180, 0},
                          {"AAA-24:59", 24 * 60 + 59, 0},
                          {"BBB+03:30:45", -(3 * 60 + 30), -45}};
    for (const zone &z : zones) {
        SCOPED_TRACE(z.tz);
        setenv("TZ", z.tz, 1);
        tzset();
        wall_time now{};
        wall_clock_now(&now);
        time_t t = time(nullptr);
        tm utc{};
        gmtime_r(&t, &utc);
        EXPECT_EQ(now.offset_minutes, z.offset_minutes);
        EXPECT_EQ(now.offset_extra_seconds, z.extra_seconds);
        int local_minutes = now.hour * 60 + now.minute;
        int utc_minutes = utc.tm_hour * 60 + utc.tm_min;
        // Folds the difference into -720..719, so a date change between local time and UTC does
        // not count. With 330, UTC 22:00 and local 03:30: 210 - 1320 - 330 = -1440, which folds to
        // 0. 1440 is added before the second % because % keeps a negative sign.
        int difference = ((local_minutes - utc_minutes - z.offset_minutes) % 1440 + 1440 + 720) % 1440 - 720;
        // A minute may turn between the two readings, or within the extra seconds.
        EXPECT_LE(std::abs(difference), 1);
        EXPECT_GE(now.millisecond, 0);
        EXPECT_LE(now.millisecond, 999);
        EXPECT_GE(now.year, 2024);
    }
    // An unset TZ and an empty one can mean different zones, so a variable that was not there is
    // removed again.
    if (saved != nullptr)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
