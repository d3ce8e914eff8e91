// A file in /tmp for one test's use, removed when it goes out of scope.
#ifndef GRAPHINV_TESTS_SUPPORT_TEMPORARY_FILE_H_
#define GRAPHINV_TESTS_SUPPORT_TEMPORARY_FILE_H_

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace graphinv_test {

// A temporary file that is removed when it goes out of scope. Failing to
// create or fill it fails the calling test, and created() is then false.
class temporary_file {
 public:
  explicit temporary_file(const std::string& content = "") {
    char pattern[] = "/tmp/graphinv_test_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) {
      ADD_FAILURE() << "cannot create a temporary file " << pattern << ": " << std::strerror(errno);
      return;
    }
    close(fd);
    path_ = pattern;
    if (!(std::ofstream(path_, std::ios::binary) << content)) {
      ADD_FAILURE() << "cannot write the temporary file " << path_;
    }
  }
  ~temporary_file() {
    if (created()) std::remove(path_.c_str());
  }
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  bool created() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_SUPPORT_TEMPORARY_FILE_H_
