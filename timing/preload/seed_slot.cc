// Preloaded (timing/with_seeds K), this library fixes GiNaC's hash seeds.
// GiNaC seeds the hash of each expression class with the address of the
// class's type-name string, so term order, and with it the path the
// elimination takes, follows where libginac was loaded. Here every type_info
// of GiNaC's classes gets its name pointed at a copy of the same string at a
// fixed address chosen by the slot number K, so one slot gives the same
// seeds in every run and on every machine with the same GiNaC build, with
// address-space randomisation left on. The C++ library compares type_infos by
// the contents of their names, so nothing else changes.
//
// The library is linked with -z initfirst: its initialiser runs before those
// of every other library, GiNaC's own static objects (which already hash)
// included, and before the C library's, so it reads the environment from its
// envp argument and uses only calls that need no initialised C library. When
// it cannot pin the seeds, it says why on standard error and ends the process
// with status 125 before the program starts: a seed that silently did not
// take would make every figure taken under it wrong.
//
// valgrind's launcher is the one process without libginac left alone: it
// only execs valgrind's tool, which loads the program with the same
// preloads, so the seeds are pinned and confirmed there. With
// --trace-children=yes valgrind runs its launcher again at each exec it
// follows, in the new program's environment, which is how the preloads that
// with_seeds (or env) sets reach it. It is known by its executable's name,
// which the kernel gives (/proc/self/exe), not the caller (argv[0]).
// Debian's /usr/bin/valgrind is a shell script before the launcher, and is
// not left alone: valgrind goes before with_seeds, as other wrappers do.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "elf_symbols.h"
#include "preload_protocol.h"

namespace {

using graphinv_preload::find_object;
using graphinv_preload::gnu_hash;
using graphinv_preload::pinned_line;
using graphinv_preload::read_symbol_table;
using graphinv_preload::seed_log_variable;
using graphinv_preload::slot_variable;
using graphinv_preload::symbol_table;

constexpr std::uintptr_t page_bytes = 4096;
constexpr std::uintptr_t slot_base = 0x300000000000;
constexpr std::uintptr_t slot_stride = 7919 * page_bytes;
// x86-64's user address space ends one page below 2^47 (four-level page
// tables; with five levels the kernel still maps below it unless asked
// higher). The highest slot is the last whose names, at most a MiB, fit
// below that end. From slot 1,265,512 up a slot may meet the program, a
// library or the stack, which the kernel places at random above there, and
// then fails with "cannot map the slot's addresses" in that run alone.
constexpr std::uintptr_t user_space_end = (std::uintptr_t{1} << 47) - page_bytes;
constexpr std::uintptr_t max_names_bytes = std::uintptr_t{1} << 20;
constexpr unsigned long max_slot = (user_space_end - max_names_bytes - slot_base) / slot_stride;
static_assert(max_slot == 2711811, "the messages below name the highest slot");
constexpr char slot_range[] = " must be 0 to 2711811";
constexpr char type_info_prefix[] = "_ZTIN5GiNaC";
constexpr int failure_status = 125;
// GiNaC 1.8.6 exports 260; the table leaves room for larger builds.
constexpr std::size_t max_type_infos = 4096;

// A type_info is a vtable pointer followed by a pointer to its name.
struct type_info_words {
  const void* vtable;
  const char* name;
};

struct pinned_name {
  const char* symbol;        // the type_info's symbol name in libginac
  std::uint32_t hash;        // the symbol name's GNU hash, to find copies elsewhere
  type_info_words* info;     // libginac's type_info
  const char* copy;          // its name string, copied into the slot
};

pinned_name pinned[max_type_infos];
std::size_t pinned_count = 0;
unsigned long slot = 0;
const char* program = "the program";

// One failure line on standard error, pieced together without the C
// library's formatted output, and the process ends before it starts. The
// reason is `first` and `second` run together, then ": detail" if given.
[[noreturn]] void fail_with(const char* first, const char* second, const char* detail) {
  const char* parts[] = {"graphinv seed slot: ", program, ": ", first, second,
                         detail ? ": " : "", detail ? detail : "", "\n"};
  for (const char* part : parts) {
    if (write(STDERR_FILENO, part, std::strlen(part)) < 0) break;
  }
  _exit(failure_status);
}

[[noreturn]] void fail(const char* reason, const char* detail = nullptr) {
  fail_with(reason, "", detail);
}

// The reason is `first` and `second` run together; the detail is errno's text.
[[noreturn]] void fail_with_errno(const char* first, const char* second = "") {
  const int error = errno;
  const char* text = strerrordesc_np(error);
  fail_with(first, second, text ? text : "unknown error");
}

// The value of the variable `name` in `envp`, or null.
const char* find_variable(char** envp, const char* name) {
  const std::size_t length = std::strlen(name);
  for (char** entry = envp; entry && *entry; ++entry) {
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
      return *entry + length + 1;
    }
  }
  return nullptr;
}

// Reads K from the slot variable in `envp`: 0 to max_slot.
void read_slot(char** envp) {
  const char* digits = find_variable(envp, slot_variable);
  if (digits == nullptr) {
    fail_with(slot_variable, " is not set; run the program through timing/with_seeds K", nullptr);
  }
  const std::size_t length = std::strlen(digits);
  if (length == 0 || length > 7) fail_with(slot_variable, slot_range, digits);
  slot = 0;
  for (const char* digit = digits; *digit; ++digit) {
    if (*digit < '0' || *digit > '9') fail_with(slot_variable, slot_range, digits);
    slot = slot * 10 + static_cast<unsigned long>(*digit - '0');
  }
  if (slot > max_slot) fail_with(slot_variable, slot_range, digits);
}

// Writes "pinned K" to the file the seed log variable names, if it is set: a
// caller that reads it knows the library was loaded and took, where a
// preload the loader could not load is only a warning.
void confirm(char** envp) {
  const char* path = find_variable(envp, seed_log_variable);
  if (path == nullptr) return;
  char line[32] = {};
  std::memcpy(line, pinned_line, sizeof pinned_line);
  char digits[8];
  int count = 0;
  for (unsigned long rest = slot; count == 0 || rest > 0; rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  std::size_t length = std::strlen(line);
  while (count > 0) line[length++] = digits[--count];
  line[length++] = '\n';
  const int log = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) fail_with_errno("cannot write ", seed_log_variable);
  const bool written = write(log, line, length) == static_cast<ssize_t>(length);
  if (close(log) != 0 || !written) fail_with_errno("cannot write ", seed_log_variable);
}

// Whether an object of `bytes` can be a class's type_info as the Itanium C++
// ABI lays them out: a vtable and a name (16 bytes), a base too (24), or
// flags, a count and 16 bytes a base (24 + 16 n). Asked before the name is
// read, it leaves most of libginac's other data unread.
bool type_info_size(std::size_t bytes) {
  return bytes == 16 || (bytes >= 24 && (bytes - 24) % 16 == 0);
}

// Whether `text` begins with `prefix`, compared here rather than by a call
// into the C library: it is asked of every data object libginac defines.
bool starts_with(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// Calls `visit(address of the type_info, its symbol name)` for every GiNaC
// type_info that `object` defines, in symbol-table order.
template <typename visitor>
void for_each_type_info(const dl_phdr_info& object, visitor visit) {
  const symbol_table table = read_symbol_table(object);
  for (std::size_t i = 0; i < table.count; ++i) {
    const ElfW(Sym)& symbol = table.symbols[i];
    const char* name = table.names + symbol.st_name;
    if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_OBJECT ||
        !type_info_size(symbol.st_size) || !starts_with(name, type_info_prefix)) {
      continue;
    }
    visit(reinterpret_cast<type_info_words*>(object.dlpi_addr + symbol.st_value), name);
  }
}

bool is_libginac(const dl_phdr_info& object) {
  const char* path = object.dlpi_name ? object.dlpi_name : "";
  const char* base = std::strrchr(path, '/');
  return std::strncmp(base ? base + 1 : path, "libginac.", 9) == 0;
}

std::size_t aligned(std::size_t bytes) { return (bytes + 15) & ~std::size_t{15}; }

// Maps the slot and copies the name of every type_info libginac defines into
// it, 16-byte aligned, in symbol-table order: the type_infos are taken in
// one pass over libginac's symbols, then their names copied.
int copy_names(dl_phdr_info* object, std::size_t, void* found) {
  if (!is_libginac(*object)) return 0;
  *static_cast<const char**>(found) = object->dlpi_name;
  std::size_t bytes = 0;
  for_each_type_info(*object, [&](type_info_words* info, const char* symbol) {
    if (pinned_count == max_type_infos) fail("libginac has more type_infos than expected");
    pinned[pinned_count++] = {symbol, gnu_hash(symbol), info, nullptr};
    bytes += aligned(std::strlen(info->name) + 1);
  });
  if (bytes == 0) fail("found no GiNaC type_info in", object->dlpi_name);
  const std::uintptr_t start = slot_base + slot * slot_stride;
  const std::size_t length = (bytes + page_bytes - 1) & ~(page_bytes - 1);
  void* mapped = mmap(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (mapped == MAP_FAILED) fail_with_errno("cannot map the slot's addresses");
  // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a hint.
  if (reinterpret_cast<std::uintptr_t>(mapped) != start) {
    fail("the kernel placed the slot's mapping elsewhere");
  }
  char* next = static_cast<char*>(mapped);
  for (std::size_t i = 0; i < pinned_count; ++i) {
    const std::size_t size = std::strlen(pinned[i].info->name) + 1;
    std::memcpy(next, pinned[i].info->name, size);
    pinned[i].copy = next;
    next += aligned(size);
  }
  if (mprotect(mapped, length, PROT_READ) != 0) fail_with_errno("cannot seal the slot");
  return 1;
}

// The pages [start, end) of `object` the loader made read-only after
// relocation (it rounds both ends down to a page); empty where there are none.
struct page_range {
  std::uintptr_t start = 0, end = 0;
  bool holds(std::uintptr_t address) const { return address >= start && address < end; }
};

page_range relro_pages(const dl_phdr_info& object) {
  for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object.dlpi_phdr[i];
    if (header.p_type != PT_GNU_RELRO) continue;
    const std::uintptr_t start = object.dlpi_addr + header.p_vaddr;
    return {start & ~(page_bytes - 1), (start + header.p_memsz) & ~(page_bytes - 1)};
  }
  return {};
}

// Makes the word at `word` writable: the whole read-only-after-relocation
// range once (a system call per type_info cost more than the program's whole
// start), any other page on its own unless it was the last one made so.
void make_writable(std::uintptr_t word, const page_range& relro, bool& relro_writable,
                   std::uintptr_t& last_page) {
  if (relro.holds(word)) {
    if (relro_writable) return;
    if (mprotect(reinterpret_cast<void*>(relro.start), relro.end - relro.start,
                 PROT_READ | PROT_WRITE) != 0) {
      fail_with_errno("cannot make a type_info writable");
    }
    relro_writable = true;
    return;
  }
  const std::uintptr_t page = word & ~(page_bytes - 1);
  if (page == last_page) return;
  if (mprotect(reinterpret_cast<void*>(page), page_bytes, PROT_READ | PROT_WRITE) != 0) {
    fail_with_errno("cannot make a type_info writable");
  }
  last_page = page;
}

// Calls `visit(type_info, pinned index)` for every definition of a pinned
// type_info in `object`: libginac's own as they were pinned; another
// object's (an executable's copy of one) looked up by name in its GNU hash
// table, or where it has none, found in a pass over its symbols whose search
// starts after the last one found (they come in libginac's order).
template <typename visitor>
void for_each_pinned(const dl_phdr_info& object, visitor visit) {
  if (is_libginac(object)) {
    for (std::size_t i = 0; i < pinned_count; ++i) visit(pinned[i].info, i);
    return;
  }
  const symbol_table table = read_symbol_table(object);
  if (table.gnu_hash != nullptr) {
    if (table.count == 0) return;
    for (std::size_t i = 0; i < pinned_count; ++i) {
      const ElfW(Sym)* symbol = find_object(table, pinned[i].symbol, pinned[i].hash);
      if (symbol) visit(reinterpret_cast<type_info_words*>(object.dlpi_addr + symbol->st_value), i);
    }
    return;
  }
  std::size_t next = 0;
  for_each_type_info(object, [&](type_info_words* info, const char* symbol) {
    for (std::size_t tried = 0; tried < pinned_count; ++tried) {
      const std::size_t i = (next + tried) % pinned_count;
      if (std::strcmp(pinned[i].symbol, symbol) != 0) continue;
      next = i + 1;
      visit(info, i);
      break;
    }
  });
}

// Points every definition of a pinned type_info in `object` (libginac's own,
// and an executable's copy of one) at the slot's copy of its name.
int point_names(dl_phdr_info* object, std::size_t, void* pointed) {
  const page_range relro = relro_pages(*object);
  bool relro_writable = false;
  std::uintptr_t last_page = 0;
  const bool libginac = is_libginac(*object);
  for_each_pinned(*object, [&](type_info_words* info, std::size_t i) {
    const auto word = reinterpret_cast<std::uintptr_t>(&info->name);
    make_writable(word, relro, relro_writable, last_page);
    info->name = pinned[i].copy;
    if (libginac) ++*static_cast<std::size_t*>(pointed);
  });
  if (relro_writable &&
      mprotect(reinterpret_cast<void*>(relro.start), relro.end - relro.start, PROT_READ) != 0) {
    fail_with_errno("cannot make a type_info read-only again");
  }
  return 0;
}

// Whether this process runs valgrind's launcher (valgrind, or valgrind.bin
// behind Debian's wrapper script): its executable's name begins "valgrind".
bool in_valgrind_launcher() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  return std::strncmp(slash ? slash + 1 : path, "valgrind", 8) == 0;
}

void pin_seeds(int argc, char** argv, char** envp) {
  if (argc > 0 && argv[0]) program = argv[0];
  read_slot(envp);
  const char* ginac = nullptr;
  if (dl_iterate_phdr(copy_names, &ginac) == 0) {
    if (in_valgrind_launcher()) return;
    fail("libginac is not loaded, so no seed is pinned (wrappers such as timeout go before "
         "with_seeds, the program that uses GiNaC right after it)");
  }
  std::size_t pointed = 0;
  dl_iterate_phdr(point_names, &pointed);
  if (pointed != pinned_count) fail("not every GiNaC type_info could be pointed at the slot", ginac);
  confirm(envp);
}

}  // namespace

// Called with the process's arguments and environment, as every initialiser is.
__attribute__((section(".init_array"), used)) void (*const graphinv_seed_slot_init)(
    int, char**, char**) = pin_seeds;
