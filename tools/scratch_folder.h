// Scratch folders for tests: each call makes a new, empty folder of its own
// in the system's temporary folder, so that two runs of the same tests at
// once (two builds side by side, two clones on one machine) never share
// one. Returns the folder's path; the caller removes it.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

// "<prefix>.XXXXXX" with six random letters and digits, made by one
// create_directory: a name another run took first is never reused.
inline std::filesystem::path make_scratch_folder(const std::string &prefix)
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof LETTERS - 2);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + ".";
        for (int i = 0; i < 6; ++i)
            name += LETTERS[pick(random)];
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error))
            return base / name;
        if (error)
            throw std::filesystem::filesystem_error("cannot make a scratch folder", base / name, error);
    }
    throw std::runtime_error("no free scratch folder name in " + base.string());
}
