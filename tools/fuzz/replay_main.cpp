// Runs the fuzz target once over every file of the given files and folders,
// without libFuzzer: the seed corpus and every fixed finding as a plain test
// in any build. Exits 0 when every input ran; a bad input aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool run_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "fuzz replay: cannot read %s\n", path.string().c_str());
        return false;
    }
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    size_t inputs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto &file : files) {
                ok = run_file(file) && ok;
                ++inputs;
            }
        } else {
            ok = run_file(path) && ok;
            ++inputs;
        }
    }
    if (inputs == 0) {
        fprintf(stderr, "fuzz replay: no inputs\n");
        return 1;
    }
    printf("fuzz replay: %zu inputs ran\n", inputs);
    return ok ? 0 : 1;
}
