#include "support/run_executable.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/temporary_file.h"

namespace graphinv_test {
namespace {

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

// Makes `target` the read end (stdin) or write end (stdout) of `pipe_ends`
// in the child and closes the originals that are open.
void attach_pipe(int target, const int pipe_ends[2]) {
  dup2(pipe_ends[target == 0 ? 0 : 1], target);
  for (int end = 0; end < 2; ++end) {
    if (pipe_ends[end] >= 0) close(pipe_ends[end]);
  }
}

// Writes to the non-blocking `descriptor` until the pipe is full; returns
// how many bytes that took.
std::size_t fill_pipe(int descriptor) {
  const std::string chunk(4096, 'f');
  std::size_t filled = 0;
  ssize_t written;
  while ((written = write(descriptor, chunk.data(), chunk.size())) > 0) {
    filled += static_cast<std::size_t>(written);
  }
  return filled;
}

// The descriptors of the child's standard streams, opened by the parent.
struct child_streams {
  std::string input_path, output_path, error_path;
  int input_pipe[2] = {-1, -1};   // held_pipe or nonblocking_pipe
  int output_pipe[2] = {-1, -1};  // nonblocking_pipe, full_pipe, readerless_pipe
  std::size_t output_filled = 0;  // full_pipe: bytes in the pipe before the start
};

stream_setup setup_of(const run_request& request, standard_stream stream) {
  return request.attached(stream).setup;
}

[[noreturn]] void exec_child(const run_request& request, const child_streams& streams) {
  // An ignored signal stays ignored across exec.
  std::signal(SIGPIPE, setup_of(request, standard_stream::output) == stream_setup::readerless_pipe
                           ? SIG_IGN
                           : SIG_DFL);
  attach(2, setup_of(request, standard_stream::error), streams.error_path, O_WRONLY | O_TRUNC);
  if (streams.input_pipe[0] >= 0) {
    attach_pipe(0, streams.input_pipe);
  } else {
    attach(0, setup_of(request, standard_stream::input), streams.input_path, O_RDONLY);
  }
  if (streams.output_pipe[1] >= 0) {
    attach_pipe(1, streams.output_pipe);
  } else {
    attach(1, setup_of(request, standard_stream::output), streams.output_path,
           O_WRONLY | O_TRUNC);
  }
  if (request.address_space_limit != 0) {
    const rlimit limit{request.address_space_limit, request.address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  for (const auto& [name, value] : request.environment) {
    if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(126);
  }
  exec_executable(request.arguments, request.program);
}

// Opens the pipe that `setup` asks for on standard output, if any; false
// (with a test failure) when it cannot be set up.
bool open_output_pipe(stream_setup setup, child_streams& streams) {
  if (setup != stream_setup::nonblocking_pipe && setup != stream_setup::full_pipe &&
      setup != stream_setup::readerless_pipe) {
    return true;
  }
  if (pipe(streams.output_pipe) != 0 ||
      (setup != stream_setup::readerless_pipe &&
       fcntl(streams.output_pipe[1], F_SETFL, O_NONBLOCK) != 0)) {
    ADD_FAILURE() << "cannot set up the output pipe";
    return false;
  }
  if (setup == stream_setup::full_pipe) streams.output_filled = fill_pipe(streams.output_pipe[1]);
  if (setup == stream_setup::readerless_pipe) {
    close(streams.output_pipe[0]);
    streams.output_pipe[0] = -1;
  }
  return true;
}

// Opens the pipes that `request` asks for; false (with a test failure) when
// one cannot be set up.
bool open_pipes(const run_request& request, child_streams& streams) {
  const stream_setup input_setup = setup_of(request, standard_stream::input);
  const bool input_pipe =
      input_setup == stream_setup::held_pipe || input_setup == stream_setup::nonblocking_pipe;
  if (input_pipe && pipe(streams.input_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return false;
  }
  if (input_setup == stream_setup::nonblocking_pipe) {
    // Written in full before the child starts, so it must fit in the pipe.
    if (request.input.size() > 4096 ||
        write(streams.input_pipe[1], request.input.data(), request.input.size()) !=
            static_cast<ssize_t>(request.input.size()) ||
        fcntl(streams.input_pipe[0], F_SETFL, O_NONBLOCK) != 0) {
      ADD_FAILURE() << "cannot fill the non-blocking input pipe";
      return false;
    }
  }
  return open_output_pipe(setup_of(request, standard_stream::output), streams);
}

// The path `stream` is attached to: the request's with from_path, else the
// temporary file `own`.
std::string path_of(const run_request& request, standard_stream stream,
                    const temporary_file& own) {
  const stream_attachment& attachment = request.attached(stream);
  return attachment.setup == stream_setup::from_path ? attachment.path : own.path();
}

std::string read_to_end(int descriptor) {
  std::string content;
  char chunk[4096];
  ssize_t count;
  while ((count = read(descriptor, chunk, sizeof chunk)) > 0) {
    content.append(chunk, static_cast<std::size_t>(count));
  }
  return content;
}

}  // namespace

std::string executable_path() { return GRAPHINV_EXECUTABLE; }

void exec_executable(const std::vector<std::string>& arguments, const std::string& program_path) {
  const std::string program = program_path.empty() ? executable_path() : program_path;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

run_result run_executable(const run_request& request) {
  temporary_file input(request.input);
  temporary_file output;
  temporary_file error;
  run_result result;
  if (!input.created() || !output.created() || !error.created()) return result;
  child_streams streams;
  streams.input_path = path_of(request, standard_stream::input, input);
  streams.output_path = path_of(request, standard_stream::output, output);
  streams.error_path = path_of(request, standard_stream::error, error);

  if (!open_pipes(request, streams)) return result;
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  if (child == 0) exec_child(request, streams);
  if (streams.output_pipe[1] >= 0) close(streams.output_pipe[1]);
  if (streams.input_pipe[0] >= 0) {
    close(streams.input_pipe[0]);
    if (setup_of(request, standard_stream::input) == stream_setup::held_pipe) {
      result.written_before_input_ended =
          feed_held_pipe(streams.input_pipe[1], request, streams.output_path, streams.error_path);
    }
  }

  int status = 0;
  const bool waited = waitpid(child, &status, 0) == child;
  if (setup_of(request, standard_stream::input) == stream_setup::nonblocking_pipe) {
    close(streams.input_pipe[1]);
  }
  if (streams.output_pipe[0] >= 0) {
    result.standard_output = read_to_end(streams.output_pipe[0]).substr(streams.output_filled);
    close(streams.output_pipe[0]);
  }
  if (!waited) {
    ADD_FAILURE() << "waitpid failed";
    return result;
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (setup_of(request, standard_stream::output) == stream_setup::captured) {
    result.standard_output = output.content();
  }
  if (setup_of(request, standard_stream::error) == stream_setup::captured) {
    result.standard_error = error.content();
  }
  return result;
}

run_result run_on_input(const std::string& input, std::vector<std::string> arguments) {
  run_request request;
  request.input = input;
  request.arguments = std::move(arguments);
  return run_executable(request);
}

}  // namespace graphinv_test
