// Whole-file reads and writes and directory listings for tests that work in a
// scratch directory of their own.
#pragma once

#include <algorithm>
#include <cstring>
#include <dirent.h>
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

} // namespace qtest
