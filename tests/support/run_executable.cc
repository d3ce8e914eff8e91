#include "support/run_executable.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace graphinv_test {
namespace {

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

// Points descriptor `target` at `path`, or closes it; in the child only.
void attach(int target, stream_setup setup, const std::string& path, int flags) {
  if (setup == stream_setup::closed) {
    close(target);
    return;
  }
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) _exit(126);
  if (fd != target) {
    dup2(fd, target);
    close(fd);
  }
}

std::uint64_t file_size(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Writes `input` to the pipe, waits `hold` with it open, then closes it.
// Returns what the child had written to `output` and `error` before then.
std::uint64_t feed_held_pipe(int pipe_end, const run_request& request, const std::string& output,
                             const std::string& error) {
  std::signal(SIGPIPE, SIG_IGN);  // a child that stops reading early must not end the test
  const char* data = request.input.data();
  std::size_t left = request.input.size();
  while (left > 0) {
    const ssize_t written = write(pipe_end, data, left);
    if (written <= 0) break;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  std::this_thread::sleep_for(request.hold_input);
  const std::uint64_t before = file_size(output) + file_size(error);
  close(pipe_end);
  return before;
}

[[noreturn]] void exec_child(const run_request& request, const std::string& input_path,
                             const std::string& output_path, const std::string& error_path,
                             int input_pipe) {
  std::signal(SIGPIPE, SIG_DFL);  // ignored signals would be inherited across exec
  attach(2, stream_setup::from_path, error_path, O_WRONLY | O_TRUNC);
  if (request.stdin_setup == stream_setup::held_pipe) {
    dup2(input_pipe, 0);
    close(input_pipe);
  } else {
    attach(0, request.stdin_setup, input_path, O_RDONLY);
  }
  attach(1, request.stdout_setup, output_path, O_WRONLY | O_TRUNC);
  if (request.address_space_limit != 0) {
    const rlimit limit{request.address_space_limit, request.address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  const std::string program = executable_path();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : request.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

std::string executable_path() { return GRAPHINV_EXECUTABLE; }

run_result run_executable(const run_request& request) {
  temporary_file input(request.input);
  temporary_file output;
  temporary_file error;
  run_result result;
  if (!input.created() || !output.created() || !error.created()) return result;
  const std::string input_path =
      request.stdin_setup == stream_setup::from_path ? request.input_path : input.path();
  const std::string output_path =
      request.stdout_setup == stream_setup::from_path ? request.output_path : output.path();

  int input_pipe[2] = {-1, -1};
  if (request.stdin_setup == stream_setup::held_pipe && pipe(input_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  if (child == 0) {
    if (input_pipe[1] >= 0) close(input_pipe[1]);
    exec_child(request, input_path, output_path, error.path(), input_pipe[0]);
  }
  if (input_pipe[0] >= 0) {
    close(input_pipe[0]);
    result.written_before_input_ended =
        feed_held_pipe(input_pipe[1], request, output_path, error.path());
  }

  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "waitpid failed";
    return result;
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (request.stdout_setup == stream_setup::captured) result.standard_output = output.content();
  result.standard_error = error.content();
  return result;
}

run_result run_on_input(const std::string& input, std::vector<std::string> arguments) {
  run_request request;
  request.input = input;
  request.arguments = std::move(arguments);
  return run_executable(request);
}

}  // namespace graphinv_test
