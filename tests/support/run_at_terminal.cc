/*
 * Forks the program onto a new pseudo-terminal, with its input in a temporary file, gathers what
 * it writes until it lets go of the terminal or the time runs out, then reaps it and fills in the
 * result.
 */
#include "support/run_at_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <boost/algorithm/string/replace.hpp>
#include <gtest/gtest.h>

#include "support/run_executable.h"
#include "support/temporary_file.h"

namespace graphinv_test {
namespace {

constexpr auto time_allowed = std::chrono::seconds(10);

[[noreturn]] void exec_child(const terminal_request& request, const char* input_path) {
  // Standard input is the terminal at first; the file takes its place unless descriptor 0 is to be
  // closed.
  if (request.closed_descriptor != 0) {
    const int input = open(input_path, O_RDONLY);
    if (input < 0 || dup2(input, 0) != 0) _exit(126);
    close(input);
  }
  if (request.closed_descriptor >= 0) close(request.closed_descriptor);
  exec_executable(request.arguments);
}

// Reads the terminal's master side until the child has closed every slave
// descriptor (the read then fails with EIO) or the time is up.
std::string read_terminal(int master, bool& timed_out) {
  const auto deadline = std::chrono::steady_clock::now() + time_allowed;
  std::string received;
  char chunk[4096];
  for (;;) {
    // Worked out anew for each chunk, so that steady output cannot stretch the total past the ten
    // seconds.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{master, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      timed_out = true;
      return received;
    }
    const ssize_t count = read(master, chunk, sizeof chunk);
    if (count <= 0) return received;
    received.append(chunk, static_cast<std::size_t>(count));
  }
}

}  // namespace

terminal_result run_at_terminal(const terminal_request& request) {
  const temporary_file input(request.input);
  terminal_result result;
  if (!input.created()) return result;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) {
    ADD_FAILURE() << "cannot start the program at a pseudo-terminal";
    return result;
  }
  if (child == 0) exec_child(request, input.path().c_str());

  // Reading comes before waiting because a child blocked on a full terminal buffer would never
  // exit.
  result.terminal = read_terminal(master, result.timed_out);
  // Without the kill, waitpid could block for good; a child ended by the signal leaves exit_status
  // at -1.
  if (result.timed_out) kill(child, SIGKILL);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  }
  close(master);
  boost::algorithm::replace_all(result.terminal, "\r\n", "\n");
  return result;
}

}  // namespace graphinv_test
