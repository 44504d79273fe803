#pragma once
// A temporary folder for tests, removed with everything in it. Portable: it builds for Linux and
// for Windows, so the same tests run on both.

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvra::test
{

class TempFolder
{
public:
    TempFolder()
    {
        namespace fs = std::filesystem;
        std::random_device seed;
        std::mt19937_64 random(seed());
        const fs::path base = fs::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = base / ("kelvra-test-" + std::to_string(random() % 1'000'000'000'000ULL));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) { // false when it exists already: not ours
                m_path = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder in " + base.string());
    }
    ~TempFolder()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        // A test may have taken away permissions or set read-only marks; give them back to remove.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    // Writes name with exactly these bytes.
    void write(const std::string& name, std::string_view content) const
    {
        std::ofstream(m_path / name, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }

private:
    std::filesystem::path m_path;
};

} // namespace kelvra::test
