// Whole-file reads and writes and directory listings for tests that work in a
// scratch directory of their own, and the directory itself.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qtest {

inline void put(const char *name, const std::string &bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

inline std::string get(const char *name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The names in a folder, sorted, without "." and ".." (to see that no
// temporary file is left).
inline std::vector<std::string> files(const char *folder = ".") {
    std::vector<std::string> out;
    DIR *d = opendir(folder);
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// A fresh folder under /tmp that a test works in: made the working directory
// when the test starts, and removed with everything in it when it ends, the
// working directory put back.
class ScratchFolder {
  public:
    // prefix: the folder's name before its random part, e.g. "/tmp/qdoc".
    explicit ScratchFolder(const char *prefix) : old_cwd_(std::filesystem::current_path()) {
        std::string tmpl = std::string(prefix) + ".XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort(); // no test can run without it
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::current_path(old_cwd_, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::string &path() const { return dir_; }

  private:
    std::filesystem::path old_cwd_;
    std::string dir_;
};

} // namespace qtest
