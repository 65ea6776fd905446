// A fresh temporary directory made current for the life of the object; the
// previous directory is current again afterwards.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// Gives a test its own folder, so relative paths land there, and deletes it with its contents at
// the end. The current directory belongs to the whole process, so objects that overlap must be
// destroyed in reverse order of creation. The static file helpers work on any path and need no
// object.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        previous = std::filesystem::current_path();
        std::array<char, 64> name{};
        std::snprintf(name.data(), name.size(), "/tmp/dosel-test-XXXXXX");
        // mkdtemp writes the final name over the X characters, hence the writable buffer.
        if (mkdtemp(name.data()) != nullptr) path = name.data();
        std::filesystem::current_path(path);
    }
    ~ScratchDirectory() {
        // Leaving comes first, so the process never stands in a deleted folder.
        std::filesystem::current_path(previous);
        std::error_code ignored;
        // With the error code, a failed removal does not throw out of the destructor.
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& dir() const { return path; }

    static void writeFile(const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path)) found.push_back(entry.path().filename());
        // Directory iteration has no defined order.
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::string readFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        // A file that cannot be opened reads as an empty string, just like an empty one.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::filesystem::path previous;
    std::filesystem::path path;
};
