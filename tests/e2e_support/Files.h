// Files for the end-to-end tests: a temporary folder of a test's own,
// removed when it goes out of scope, and a whole file read as bytes.
#pragma once
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

namespace testsupport {

class TempFolder {
public:
    // The folder is made below /tmp, its name beginning with `prefix`.
    explicit TempFolder(const std::string& prefix = "nandjob") {
        std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~TempFolder() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The whole file; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace testsupport
