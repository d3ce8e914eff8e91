// The dynamic symbol table of an object the loader has loaded, read in
// place with nothing allocated: how the seed library, which runs before the
// C library is initialised, finds GiNaC's type_infos in libginac and their
// copies in other objects.
#ifndef GRAPHINV_TIMING_PRELOAD_ELF_SYMBOLS_H_
#define GRAPHINV_TIMING_PRELOAD_ELF_SYMBOLS_H_

#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace graphinv_preload {

// The dynamic symbol table of one loaded object, and its GNU hash table
// where it has one.
struct symbol_table {
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  std::size_t count = 0;
  const std::uint32_t* gnu_hash = nullptr;
};

// The loader has usually relocated the dynamic section's addresses in place;
// the vDSO's, which is read-only, it has not.
inline std::uintptr_t dynamic_address(const dl_phdr_info& object, ElfW(Addr) value) {
  return value < object.dlpi_addr ? object.dlpi_addr + value : value;
}

// The number of symbols a GNU hash table covers: one past the last chain's end.
inline std::size_t gnu_hash_symbol_count(const std::uint32_t* table) {
  const std::uint32_t buckets = table[0], first = table[1], bloom_words = table[2];
  const auto* bucket = reinterpret_cast<const std::uint32_t*>(
      reinterpret_cast<const ElfW(Addr)*>(table + 4) + bloom_words);
  const std::uint32_t* chain = bucket + buckets;
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < buckets; ++i) {
    if (bucket[i] > last) last = bucket[i];
  }
  if (last < first) return first;
  while ((chain[last - first] & 1) == 0) ++last;
  return last + 1;
}

inline symbol_table read_symbol_table(const dl_phdr_info& object) {
  symbol_table table;
  for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + header.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      const std::uintptr_t address = dynamic_address(object, entry->d_un.d_ptr);
      if (entry->d_tag == DT_SYMTAB) table.symbols = reinterpret_cast<const ElfW(Sym)*>(address);
      if (entry->d_tag == DT_STRTAB) table.names = reinterpret_cast<const char*>(address);
      if (entry->d_tag == DT_GNU_HASH) {
        table.gnu_hash = reinterpret_cast<const std::uint32_t*>(address);
        table.count = gnu_hash_symbol_count(table.gnu_hash);
      }
      if (entry->d_tag == DT_HASH && table.count == 0) {
        table.count = reinterpret_cast<const std::uint32_t*>(address)[1];
      }
    }
  }
  if (table.symbols == nullptr || table.names == nullptr) table.count = 0;
  return table;
}

// The symbol name's hash as the GNU hash table keeps it.
inline std::uint32_t gnu_hash(const char* name) {
  std::uint32_t hash = 5381;
  for (; *name; ++name) hash = hash * 33 + static_cast<unsigned char>(*name);
  return hash;
}

// The definition of the data object `name` (of GNU hash `hash`) in
// `table`'s object, found through its GNU hash table, or null. Its Bloom
// filter turns most objects away without a symbol or a name read.
inline const ElfW(Sym)* find_object(const symbol_table& table, const char* name,
                                    std::uint32_t hash) {
  const std::uint32_t* header = table.gnu_hash;
  const std::uint32_t buckets = header[0], first = header[1], bloom_words = header[2];
  const std::uint32_t shift = header[3];
  constexpr std::uint32_t word_bits = sizeof(ElfW(Addr)) * 8;
  const auto* bloom = reinterpret_cast<const ElfW(Addr)*>(header + 4);
  const ElfW(Addr) word = bloom[(hash / word_bits) % bloom_words];
  const ElfW(Addr) bits = (ElfW(Addr){1} << (hash % word_bits)) |
                          (ElfW(Addr){1} << ((hash >> shift) % word_bits));
  if ((word & bits) != bits) return nullptr;
  const auto* bucket = reinterpret_cast<const std::uint32_t*>(bloom + bloom_words);
  const std::uint32_t* chain = bucket + buckets;
  for (std::uint32_t i = bucket[hash % buckets]; i >= first; ++i) {
    const ElfW(Sym)& symbol = table.symbols[i];
    if ((chain[i - first] | 1) == (hash | 1) && symbol.st_shndx != SHN_UNDEF &&
        ELF64_ST_TYPE(symbol.st_info) == STT_OBJECT &&
        std::strcmp(table.names + symbol.st_name, name) == 0) {
      return &symbol;
    }
    if (chain[i - first] & 1) break;
  }
  return nullptr;
}

}  // namespace graphinv_preload

#endif  // GRAPHINV_TIMING_PRELOAD_ELF_SYMBOLS_H_
