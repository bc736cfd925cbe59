#pragma once
// A data folder of its own for each storage test, and raw access to the files in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/bytes.h"
#include "storage/data_folder.h"
#include "storage/protected_file.h"
#include "tests/support/temp_folder.h"

namespace quillmora::testing {

inline Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

inline void writeBytes(const std::filesystem::path& path, ByteView bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder; empty when it does not exist.
inline std::set<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

struct StorageTest : ::testing::Test {
    TempFolder temp;
    std::filesystem::path base = temp.path() / "LocalAppData";
    DataFolder folder = DataFolder::at(base);
    std::filesystem::path programFolder = base / "Marrowbeckton" / "QuillmoraBeta";

    // Seals `json` with the real protection of `as` and puts it at `path`, the way a
    // save would have left it.
    void writeSealed(const std::filesystem::path& path, std::string_view json) { writeSealed(path, json, folder); }
    void writeSealed(const std::filesystem::path& path, std::string_view json, const DataFolder& as) {
        auto sealed = dpapi(as, asBytes(json), true);
        ASSERT_TRUE(sealed) << sealed.error().message();
        writeBytes(path, *sealed);
    }

    // The JSON text inside a protected file.
    std::string unsealed(const std::filesystem::path& path) {
        auto plain = dpapi(folder, readBytes(path), false);
        EXPECT_TRUE(plain) << plain.error().message();
        return plain ? asText(*plain) : std::string();
    }
};

}  // namespace quillmora::testing
