// A path in a message: whole when it fits, shortened in the middle when it
// does not, and never anything but printable ASCII.
#include "platform/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileName, ALongPathKeepsItsStartAndItsName)
{
    struct name_case {
        std::string path;
        size_t max;
        std::string shown;
    };
    const std::string deep = "/media/usb/" + std::string(200, 'd') + "/2027-01-04T081502Z.csv";
    const name_case cases[] = {
        {"drive.csv", 20, "drive.csv"},
        {"exactly-ten", 11, "exactly-ten"},
        {"one-too-many", 11, "on...o-many"},
        {"/var/lib/corvane/drives/2027-01-04T081502Z.csv", 30, "/var/lib/...-01-04T081502Z.csv"},
        {"abcdefgh", 3, "..."},
        {"abcdefgh", 2, ".."},
        {"abcdefgh", 0, ""},
        {"esc\x1b[2J.csv", 40, "esc?[2J.csv"},
        {"\x9b" + std::string(50, 'x') + "\n", 12, "?xx...xxxxx?"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.path);
        char to[256];
        EXPECT_EQ(std::string(file_name_shown(c.path.c_str(), to, c.max)), c.shown);
    }
    shown_file_name shown;
    const std::string text = shown_path(deep.c_str(), &shown);
    EXPECT_EQ(text.size(), FILE_NAME_SHOWN);
    EXPECT_EQ(text.rfind("/media/usb/", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 23), "/2027-01-04T081502Z.csv");
    EXPECT_NE(text.find("..."), std::string::npos);
}

}  // namespace
