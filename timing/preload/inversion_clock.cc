// Preloaded into the unchanged graphinv executable (LD_PRELOAD), this library
// measures the inversion finely in the very run being timed: the program reads
// the wall clock with time() just before and just after matrix::inverse(), so
// each call is answered as usual and also stamped with a monotonic clock and
// the thread's CPU clock. Between the first two calls it counts the calls to
// malloc (operator new calls it too): a fingerprint of the path GiNaC's
// algorithms take, which nothing before or after the inversion (the harness's
// logs, start-up, the slot's digits) can change, and no machine noise either.
// The library also stamps its own initialisation and finalisation, which
// splits the rest of the run into the part before the inversion and the part
// after. When the process ends, the figures are written to the file named by
// the clock log variable (preload_protocol.h), if that is set. A process that never called
// time() writes nothing, so that a wrapper which inherits the preload
// (timeout, setarch, env) and exits after the program does not overwrite the
// program's log.
//
// Under valgrind's callgrind (--instr-atstart=no), the same two calls start
// and stop its instrumentation, so that the instructions it counts are the
// inversion's alone; outside valgrind the client requests do nothing. The
// clock callgrind runs with is built without the malloc wrapper
// (GRAPHINV_COUNT_ALLOCATIONS 0): none of the clock's instructions run per
// allocation there, and callgrind's own count of the calls to malloc stands
// for the fingerprint.
//
// Around the inversion the clock also reads the thread's wait on a run queue
// (/proc/thread-self/schedstat, second field, ns) and its involuntary context
// switches (/proc/thread-self/status): time another task held its CPU. The
// files are opened when the library starts and read with pread into fixed
// buffers, so the readings allocate nothing and open nothing mid-run.
//
// The clock also stands in front of GiNaC's matrix::inverse (both overloads)
// and counts the calls entered after the first time() call and returned
// before the second, so that a log says the real inversion ran where it is
// timed; and it takes the run's token from the environment before the
// program starts, blanking it there (and in /proc/self/environ), and writes it
// back, so that a log says the clock wrote it. Both only in a process that
// has GiNaC's matrix::inverse: a wrapper the clock is also preloaded into
// leaves the token to the program. The clock names no other GiNaC symbol, so
// it still loads into any process.
//
// The clock built for the heap (GRAPHINV_TRACK_HEAP 1) also stands in front
// of free, calloc and realloc, and from the first time() call to the second
// follows the bytes live on the heap (malloc_usable_size of each block made
// and released) above those live at the first, logging their peak. Its malloc
// wrapper counts as the native clock's does, so that its fingerprint is the
// native run's where the path is; glibc's calloc and realloc never call the
// malloc symbol, so wrapping them adds no call to the count.
//
// Where the parent variable holds the caller's process id, the kernel kills
// the process when the thread that started it ends (graphinv-time starts the
// program directly, with no wrapper in front to do this), and a parent already
// gone ends it at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "preload_protocol.h"

#if GRAPHINV_COUNT_ALLOCATIONS
extern "C" void* __libc_malloc(std::size_t size);
#endif
#if GRAPHINV_TRACK_HEAP
#include <malloc.h>
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void __libc_free(void* block);
#endif

namespace GiNaC {

// Only what the clock needs of GiNaC's matrix to stand in for its inverse:
// a type that is returned in memory, as the real one is, and is never made
// here (the real function makes the result in the caller's place).
class matrix {
 public:
  matrix(const matrix&) = delete;
  matrix(matrix&&) = delete;
  matrix inverse() const;
  matrix inverse(unsigned algo) const;
};

}  // namespace GiNaC

namespace {

// time() calls counted up to max_stamps; the first two are stamped.
constexpr int max_stamps = 8;
timespec stamps[2];
timespec cpu_stamps[2];
int stamp_count = 0;
timespec loaded;
#if GRAPHINV_COUNT_ALLOCATIONS
// Counted only while `counting`: from the first time() call to the second.
bool counting = false;
unsigned long long allocations = 0;
#endif
#if GRAPHINV_TRACK_HEAP
// Bytes made less bytes released while `counting` (below 0 where the
// inversion frees what was live before it), and the most they reached.
long long live_bytes = 0;
long long peak_bytes = 0;

// `change` bytes more live on the heap, while counting.
void heap_changed(long long change) {
  if (!counting) return;
  live_bytes += change;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
}

long long size_of(void* block) {
  return block == nullptr ? 0 : static_cast<long long>(malloc_usable_size(block));
}
#endif

// The thread's run-queue wait and involuntary switches at one moment.
struct wait_reading {
  bool read = false;
  unsigned long long waited_ns = 0;
  unsigned long long switches = 0;
};
int schedstat_file = -1;
int status_file = -1;
wait_reading waits[2];

// GiNaC's own matrix::inverse, found when the library starts; null in a
// process without GiNaC.
using inverse_function = GiNaC::matrix (*)(const GiNaC::matrix*);
using inverse_by_algorithm_function = GiNaC::matrix (*)(const GiNaC::matrix*, unsigned);
inverse_function real_inverse = nullptr;
inverse_by_algorithm_function real_inverse_by_algorithm = nullptr;
constexpr char inverse_symbol[] = "_ZNK5GiNaC6matrix7inverseEv";
constexpr char inverse_by_algorithm_symbol[] = "_ZNK5GiNaC6matrix7inverseEj";
// Calls of either in progress (one calls the other inside GiNaC), and the
// outermost ones entered and returned between the first two time() calls.
int inverse_depth = 0;
unsigned long long timed_inverse_calls = 0;
// The run's token, as the environment gave it; empty where none was taken.
constexpr std::size_t max_token = 64;
char token[max_token + 1] = "";

double seconds_between(const timespec& start, const timespec& end) {
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// The file `file` from its start into `buffer` as a terminated string;
// false where it cannot be read.
bool read_whole(int file, char* buffer, std::size_t size) {
  if (file < 0) return false;
  const ssize_t length = pread(file, buffer, size - 1, 0);
  if (length <= 0) return false;
  buffer[length] = '\0';
  return true;
}

// Both figures, or a reading marked unread where either file fails.
wait_reading read_wait() {
  wait_reading reading;
  char schedstat[128];
  char status[4096];
  if (!read_whole(schedstat_file, schedstat, sizeof schedstat) ||
      !read_whole(status_file, status, sizeof status)) {
    return reading;
  }
  char* rest = nullptr;
  std::strtoull(schedstat, &rest, 10);  // the time on the CPU
  reading.waited_ns = std::strtoull(rest, nullptr, 10);
  const char* line = std::strstr(status, "nonvoluntary_ctxt_switches:");
  if (line == nullptr) return reading;
  reading.switches = std::strtoull(line + std::strlen("nonvoluntary_ctxt_switches:"), nullptr, 10);
  reading.read = true;
  return reading;
}

// `path` opened for reading on a descriptor above 2, or -1: a program
// started with a standard stream closed must not find the file there.
int open_above_standard(const char* path) {
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0 || file > STDERR_FILENO) return file;
  const int moved = fcntl(file, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(file);
  return moved;
}

// Whether the process `pid` runs: it exists and is no zombie. A caller
// killed a moment ago stays a zombie until its own parent waits for it, and
// kill(pid, 0) still finds one.
bool lives(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char stat[512];
  const ssize_t size = read(file, stat, sizeof stat - 1);
  close(file);
  if (size <= 0) return false;
  stat[size] = '\0';
  // The state follows the command name, which ends at the last ')'.
  const char* end = std::strrchr(stat, ')');
  return end == nullptr || (end[1] == ' ' && end[2] != 'Z' && end[2] != 'X');
}

// Sets the parent-death signal where the parent variable asks for it, and
// ends the process if the caller it names died before that: this process
// was handed to another parent and the caller is gone or a zombie. (A
// wrapper that forked the program is its parent too, and the caller still
// lives.)
void set_parent_death() {
  const char* parent = std::getenv(graphinv_preload::parent_variable);
  if (parent == nullptr) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const auto caller = static_cast<pid_t>(std::strtol(parent, nullptr, 10));
  if (getppid() != caller && !lives(caller)) raise(SIGKILL);
}

// The next definitions of GiNaC's two inverses after the clock's: GiNaC's.
void find_inverse() {
  real_inverse = reinterpret_cast<inverse_function>(dlsym(RTLD_NEXT, inverse_symbol));
  real_inverse_by_algorithm = reinterpret_cast<inverse_by_algorithm_function>(
      dlsym(RTLD_NEXT, inverse_by_algorithm_symbol));
}

bool has_ginac() { return real_inverse != nullptr || real_inverse_by_algorithm != nullptr; }

// Keeps the token the environment holds, then blanks it in the process's
// environment block and removes the variable: code that starts after the
// clock (the program's main) finds it neither by getenv nor in /proc.
void take_token() {
  char* const value = std::getenv(graphinv_preload::token_variable);
  if (value == nullptr) return;
  std::strncpy(token, value, max_token);
  token[max_token] = '\0';
  std::memset(value, '0', std::strlen(value));
  unsetenv(graphinv_preload::token_variable);
}

// The loader initialises the preloaded library after the libraries the
// program needs and finalises it before them, so these two stamps leave out
// exec, dynamic linking, the libraries' own set-up and tear-down, and exit.
__attribute__((constructor)) void start_clock() {
  clock_gettime(CLOCK_MONOTONIC, &loaded);
  set_parent_death();
  find_inverse();
  if (has_ginac()) take_token();
  schedstat_file = open_above_standard("/proc/thread-self/schedstat");
  status_file = open_above_standard("/proc/thread-self/status");
}

void write_wait(std::FILE* log) {
  if (!waits[0].read || !waits[1].read) return;
  std::fprintf(log, "%s %.9f\n", graphinv_preload::waited_key,
               static_cast<double>(waits[1].waited_ns - waits[0].waited_ns) * 1e-9);
  std::fprintf(log, "%s %llu\n", graphinv_preload::switches_key,
               waits[1].switches - waits[0].switches);
}

// Nanosecond digits, so that the figures of every algorithm and program
// agree to the clock's own resolution.
__attribute__((destructor)) void write_log() {
  timespec ended;
  clock_gettime(CLOCK_MONOTONIC, &ended);
  const char* path = std::getenv(graphinv_preload::clock_log_variable);
  if (path == nullptr || stamp_count == 0) return;
  std::FILE* log = std::fopen(path, "w");
  if (log == nullptr) return;
  std::fprintf(log, "%s %d\n", graphinv_preload::time_calls_key, stamp_count);
  if (token[0] != '\0') std::fprintf(log, "%s %s\n", graphinv_preload::token_key, token);
  if (has_ginac()) {
    std::fprintf(log, "%s %llu\n", graphinv_preload::inverse_calls_key, timed_inverse_calls);
  }
  if (stamp_count >= 2) {
    std::fprintf(log, "before_seconds %.9f\n", seconds_between(loaded, stamps[0]));
    std::fprintf(log, "inversion_seconds %.9f\n", seconds_between(stamps[0], stamps[1]));
    std::fprintf(log, "inversion_cpu_seconds %.9f\n",
                 seconds_between(cpu_stamps[0], cpu_stamps[1]));
#if GRAPHINV_COUNT_ALLOCATIONS
    std::fprintf(log, "%s %llu\n", graphinv_preload::allocations_key, allocations);
#endif
#if GRAPHINV_TRACK_HEAP
    std::fprintf(log, "%s %lld\n", graphinv_preload::heap_peak_key, peak_bytes);
#endif
    std::fprintf(log, "after_seconds %.9f\n", seconds_between(stamps[1], ended));
    write_wait(log);
  }
  std::fclose(log);
}

// The first time() call: the waits read, then the wall and CPU stamps, then
// the counting and callgrind's instrumentation started, last of all, so that
// the clock's own calls stay out of the inversion's figures.
void enter_inversion() {
  waits[0] = read_wait();
  clock_gettime(CLOCK_MONOTONIC, &stamps[0]);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_stamps[0]);
#if GRAPHINV_COUNT_ALLOCATIONS
  counting = true;
#endif
  CALLGRIND_START_INSTRUMENTATION;
}

// The second: the same in reverse order.
void leave_inversion() {
  CALLGRIND_STOP_INSTRUMENTATION;
#if GRAPHINV_COUNT_ALLOCATIONS
  counting = false;
#endif
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_stamps[1]);
  clock_gettime(CLOCK_MONOTONIC, &stamps[1]);
  waits[1] = read_wait();
}

}  // namespace

// Answered as usual, from the real-time clock read outside the inversion's
// span: before it at the first call, after it at the second.
extern "C" time_t time(time_t* result) {
  const int stamp = stamp_count;
  if (stamp < max_stamps) ++stamp_count;
  if (stamp == 1) leave_inversion();
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (stamp == 0) enter_inversion();
  if (result != nullptr) *result = now.tv_sec;
  return now.tv_sec;
}

namespace {

// One call of GiNaC's inverse, counted when the outermost returns (rather
// than throws) and both its start and its end lie between the first two
// time() calls.
class inverse_call {
 public:
  inverse_call()
      : outermost_(inverse_depth++ == 0),
        entered_timed_(stamp_count == 1),
        exceptions_(std::uncaught_exceptions()) {}
  ~inverse_call() {
    --inverse_depth;
    if (outermost_ && entered_timed_ && stamp_count == 1 &&
        std::uncaught_exceptions() == exceptions_) {
      ++timed_inverse_calls;
    }
  }
  inverse_call(const inverse_call&) = delete;
  inverse_call& operator=(const inverse_call&) = delete;

 private:
  bool outermost_;
  bool entered_timed_;
  int exceptions_;
};

// A GiNaC library's own constructor may invert before the clock starts.
template <typename Function>
Function found(Function function, const char* symbol) {
  if (function == nullptr) {
    function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
  }
  if (function == nullptr) std::abort();
  return function;
}

}  // namespace

// GiNaC's two inverses, each passed on to GiNaC's own and counted.
GiNaC::matrix GiNaC::matrix::inverse() const {
  const inverse_call call;
  return found(real_inverse, inverse_symbol)(this);
}

GiNaC::matrix GiNaC::matrix::inverse(unsigned algo) const {
  const inverse_call call;
  return found(real_inverse_by_algorithm, inverse_by_algorithm_symbol)(this, algo);
}

#if GRAPHINV_COUNT_ALLOCATIONS
extern "C" void* malloc(std::size_t size) {
  if (counting) ++allocations;
#if GRAPHINV_TRACK_HEAP
  void* const block = __libc_malloc(size);
  heap_changed(size_of(block));
  return block;
#else
  return __libc_malloc(size);
#endif
}
#endif

#if GRAPHINV_TRACK_HEAP
extern "C" void free(void* block) {
  heap_changed(-size_of(block));
  __libc_free(block);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  void* const block = __libc_calloc(count, size);
  heap_changed(size_of(block));
  return block;
}

// A failed realloc keeps the old block; realloc(block, 0) frees it.
extern "C" void* realloc(void* block, std::size_t size) {
  const long long old_size = size_of(block);
  void* const moved = __libc_realloc(block, size);
  if (moved != nullptr || size == 0) heap_changed(size_of(moved) - old_size);
  return moved;
}
#endif
