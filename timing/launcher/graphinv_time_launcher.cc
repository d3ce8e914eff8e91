// graphinv-time as installed: starts Debian's python3 on lib/graphinv/ (the
// directory of __main__.py and the package graphinv_time), as the script
// timing/graphinv-time does in a source tree. It is linked statically, so
// that nothing of its own start reaches the user's terminal: no dynamic
// loader reads the user's LD_PRELOAD for it, and no shell reports a working
// directory that has been removed.
//
// Python runs isolated (-I: no PYTHON* variables, no user site) and writes
// no bytecode into the package's directories (-B). Python refuses to start
// with standard input a directory; then standard input is closed for it, and
// a variable says why, so that reading - fails as reading a directory does.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kExitFailed = 2;

// Writes "graphinv-time: what" to standard error, followed by ": reason"
// for an error number other than 0, and returns the status to end with.
int fail(const std::string& what, int error = 0) {
  std::string line = "graphinv-time: " + what;
  line += (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + "\n";
  // Nothing is left to tell a failed write of the last line to.
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  return kExitFailed;
}

bool exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Splits LD_PRELOAD (entries apart by spaces or colons, as the loader reads
// it) into the entries kept and the absolute ones that name no file. An entry
// holding $ (the loader's own substitutions) or not absolute is kept as it is.
void split_preload(const char* preload, std::string& kept, std::string& left_out) {
  std::string entry;
  auto take = [&] {
    if (entry.empty()) return;
    bool missing = entry[0] == '/' && entry.find('$') == std::string::npos && !exists(entry);
    std::string& into = missing ? left_out : kept;
    into += (into.empty() ? "" : " ") + entry;
    entry.clear();
  };
  for (const char* at = preload; *at != '\0'; ++at) {
    if (*at == ' ' || *at == ':') {
      take();
    } else {
      entry += *at;
    }
  }
  take();
}

// Leaves out of LD_PRELOAD what the loader cannot load, which it would say
// for every program started from here; graphinv-time says it once.
bool filter_preload() {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || *preload == '\0') return true;
  std::string kept, left_out;
  split_preload(preload, kept, left_out);
  return setenv("LD_PRELOAD", kept.c_str(), 1) == 0 &&
         setenv("GRAPHINV_TIME_PRELOAD_LEFT_OUT", left_out.c_str(), 1) == 0;
}

// The directory this executable is in, its links resolved; empty on failure.
std::string own_directory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  std::string self(path, static_cast<size_t>(length));
  return self.substr(0, self.rfind('/'));
}

// Holds every named signal that would end graphinv-time, from its first
// instruction across the start of Python, which would die of one or print
// a traceback: graphinv-time lets them through once its own handlers are in
// place, and one that came meanwhile is handled then (run/signals.py).
void hold_stopping_signals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signum : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
                     SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT}) {
    sigaddset(&held, signum);
  }
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  hold_stopping_signals();
  std::string here = own_directory();
  if (here.empty()) return fail("cannot tell where it is installed (/proc/self/exe)", errno);
  std::string main_directory = here + "/../lib/graphinv";
  if (!exists(main_directory + "/__main__.py")) {
    return fail("no " + main_directory + "/__main__.py; reinstall graphinv");
  }
  if (!filter_preload()) return fail("cannot set its environment", errno);
  struct stat input;
  if (fstat(STDIN_FILENO, &input) == 0 && S_ISDIR(input.st_mode)) {
    if (setenv("GRAPHINV_TIME_STDIN_IS_DIRECTORY", "1", 1) != 0) {
      return fail("cannot set its environment", errno);
    }
    close(STDIN_FILENO);
  }
  std::vector<char*> arguments = {const_cast<char*>("python3"), const_cast<char*>("-I"),
                                  const_cast<char*>("-B"), main_directory.data(), here.data()};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  arguments.push_back(nullptr);
  execv(kPython, arguments.data());
  return fail(std::string("cannot start ") + kPython, errno);
}
