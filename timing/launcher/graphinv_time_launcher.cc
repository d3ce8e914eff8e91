// graphinv-time as installed: starts Debian's python3 on lib/graphinv/ (the
// directory of __main__.py and the package graphinv_time), as the script
// timing/graphinv-time does in a source tree. It is linked statically, so
// that nothing of its own start reaches the user's terminal: no dynamic
// loader reads the user's LD_PRELOAD for it, and no shell reports a working
// directory that has been removed.
//
// Python runs isolated (-I: no PYTHON* variables, no user site) and writes
// no bytecode into the package's directories (-B). Its standard library is
// Debian's whatever the user's environment holds: Python finds its prefix
// from argv[0], which is the absolute path it is started by (a bare python3
// is looked up on PATH, or in the working directory when PATH has none), and
// from PYTHONEXECUTABLE and __PYVENV_LAUNCHER__, which -I leaves in force and
// which are removed. Python refuses to start with standard input a
// directory; then standard input is closed for it, and a variable says why,
// so that reading - fails as reading a directory does. graphinv-time's own
// variables are set here or removed, never taken from the user, and no
// empty entry of LD_LIBRARY_PATH (the working directory) is passed on.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shown_text.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kExitFailed = 2;
// Read and removed by graphinv-time: the libraries left out of LD_PRELOAD,
// and that standard input, closed for Python, was a directory.
constexpr const char* kPreloadLeftOut = "GRAPHINV_TIME_PRELOAD_LEFT_OUT";
constexpr const char* kStdinIsDirectory = "GRAPHINV_TIME_STDIN_IS_DIRECTORY";

// Writes "graphinv-time: what" to standard error, its controls escaped,
// followed by ": reason" for an error number other than 0, and returns the
// status to end with.
int fail(const std::string& what, int error = 0) {
  std::string line = "graphinv-time: " + shown(what);
  line += (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + "\n";
  // Nothing is left to tell a failed write of the last line to.
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  return kExitFailed;
}

// Whether `path` is a regular file that can be read and begins as an ELF
// object does: what the loader could map. A directory, a FIFO, an
// unreadable or a text file it cannot.
bool loadable(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4];
  bool elf = read(fd, magic, sizeof magic) == sizeof magic && std::memcmp(magic, "\177ELF", 4) == 0;
  close(fd);
  return elf;
}

// 0 where the file `main_file` is there to run; else the status to end
// with, after a line saying why.
int find_modules(const std::string& main_file) {
  struct stat status;
  if (stat(main_file.c_str(), &status) == 0) return 0;
  if (errno == ENOENT || errno == ENOTDIR) return fail("no " + main_file + "; reinstall graphinv");
  return fail("cannot read " + main_file, errno);
}

// Splits LD_PRELOAD (entries apart by spaces or colons, as the loader reads
// it) into the entries kept and the absolute ones that name nothing the
// loader could load. An entry holding $ (the loader's own substitutions) or
// not absolute (which the loader looks for as it does a library) is kept.
void split_preload(const char* preload, std::string& kept, std::string& left_out) {
  std::string entry;
  auto take = [&] {
    if (entry.empty()) return;
    bool missing = entry[0] == '/' && entry.find('$') == std::string::npos && !loadable(entry);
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
         (left_out.empty() || setenv(kPreloadLeftOut, left_out.c_str(), 1) == 0);
}

// Drops the empty entries of LD_LIBRARY_PATH (apart by colons or
// semicolons), which the loader reads as the working directory: no library
// there is loaded into Python or the programs it starts.
bool drop_empty_library_entries() {
  const char* path = std::getenv("LD_LIBRARY_PATH");
  if (path == nullptr) return true;
  std::string kept, entry;
  for (const char* at = path;; ++at) {
    if (*at == ':' || *at == ';' || *at == '\0') {
      if (!entry.empty()) kept += (kept.empty() ? "" : ":") + entry;
      entry.clear();
      if (*at == '\0') break;
    } else {
      entry += *at;
    }
  }
  return kept.empty() ? unsetenv("LD_LIBRARY_PATH") == 0
                      : setenv("LD_LIBRARY_PATH", kept.c_str(), 1) == 0;
}

// Removes what the user's environment may hold of graphinv-time's own
// variables, and the two that move Python's prefix under -I.
bool clear_inherited() {
  for (const char* name :
       {kPreloadLeftOut, kStdinIsDirectory, "PYTHONEXECUTABLE", "__PYVENV_LAUNCHER__"}) {
    if (unsetenv(name) != 0) return false;
  }
  return true;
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
  if (int status = find_modules(main_directory + "/__main__.py")) return status;
  if (!clear_inherited() || !filter_preload() || !drop_empty_library_entries()) {
    return fail("cannot set its environment", errno);
  }
  struct stat input;
  if (fstat(STDIN_FILENO, &input) == 0 && S_ISDIR(input.st_mode)) {
    if (setenv(kStdinIsDirectory, "1", 1) != 0) return fail("cannot set its environment", errno);
    close(STDIN_FILENO);
  }
  std::vector<char*> arguments = {const_cast<char*>(kPython), const_cast<char*>("-I"),
                                  const_cast<char*>("-B"), main_directory.data(), here.data()};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  arguments.push_back(nullptr);
  execv(kPython, arguments.data());
  return fail(std::string("cannot start ") + kPython, errno);
}
