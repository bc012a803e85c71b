// Reads libqorzp.so's dynamic symbol table (ELF64) and checks what it exports and
// what it needs from elsewhere: only public names out, and nothing that would
// allocate, open files, or start threads or processes in.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Names split by whether the library itself supplies them (defined) or the loader must find them
// elsewhere (undefined).
struct DynamicSymbols {
    std::vector<std::string> defined;
    std::vector<std::string> undefined;
};

// Reads the whole file into memory, then follows the ELF section headers to each dynamic symbol
// section. A file that cannot be opened, is shorter than an ELF header, or is not 64-bit ELF gives
// two empty lists instead of an error, so a caller that needs symbols has to check for that.
DynamicSymbols readDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DynamicSymbols result;
    if (image.size() < sizeof(Elf64_Ehdr)) return result;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return result;
    // Headers are copied out with memcpy because the char buffer promises no alignment for the ELF
    // structs. The step between them is e_shentsize, the entry size the file states.
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        std::memcpy(&sections[i], image.data() + header.e_shoff + i * header.e_shentsize, sizeof(Elf64_Shdr));
    for (const auto& section : sections) {
        if (section.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section holding its strings; st_name is
        // an offset into that section.
        const Elf64_Shdr& strings = sections[section.sh_link];
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= section.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + section.sh_offset + off, sizeof sym);
            // Name offset 0 means no name, as in the reserved first entry of the table.
            if (sym.st_name == 0) continue;
            std::string name(image.data() + strings.sh_offset + sym.st_name);
            const int binding = ELF64_ST_BIND(sym.st_info);
            // The undefined test comes first and ignores binding, so weak imports are listed too.
            // Defined symbols count only when global or weak, since local ones are not visible to
            // other modules.
            if (sym.st_shndx == SHN_UNDEF)
                result.undefined.push_back(name);
            else if (binding == STB_GLOBAL || binding == STB_WEAK)
                result.defined.push_back(name);
        }
    }
    return result;
}

// rfind with position 0 can match only at the start, so this is a case-sensitive prefix test.
bool isPublicName(const std::string& name) {
    return name.rfind("qors", 0) == 0 || name.rfind("qorzp", 0) == 0;
}

}  // namespace

TEST(Exports, SharedLibraryExportsOnlyPublicNames) {
    const DynamicSymbols symbols = readDynamicSymbols(QORZP_SO_PATH);
    // An empty list would let the loop below pass without checking a single name.
    ASSERT_FALSE(symbols.defined.empty()) << "no dynamic symbols read from " << QORZP_SO_PATH;
    for (const auto& name : symbols.defined) EXPECT_TRUE(isPublicName(name)) << "exported: " << name;
    const char* const required[] = {"qorzpGetLibVersion", "qorsAdler32_8u", "qorsCRC32_8u", "qorsCRC32C_8u",
                                    "qorsCRC32_BZ2_8u"};
    // The loop above rejects extra names; this one catches a public function that has dropped out
    // of the export table.
    for (const char* name : required)
        EXPECT_NE(std::find(symbols.defined.begin(), symbols.defined.end(), name), symbols.defined.end()) << name;
}

TEST(Exports, SharedLibraryNeedsNoHeapFileThreadOrProcessFunctions) {
    const DynamicSymbols symbols = readDynamicSymbols(QORZP_SO_PATH);
    // Imports are matched by whole name, so each variant needs its own entry. The _Zn and _Zd
    // entries are the mangled C++ operators new and delete, including sized and aligned forms.
    const char* const forbidden[] = {
        "malloc", "calloc", "realloc", "free", "aligned_alloc", "posix_memalign", "memalign", "valloc",
        "_Znwm", "_Znam", "_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZdaPvm", "_ZnwmSt11align_val_t", "_ZdlPvSt11align_val_t",
        "__cxa_allocate_exception", "__cxa_throw", "mmap", "munmap", "brk", "sbrk",
        "fopen", "fopen64", "open", "open64", "openat", "creat", "fclose", "read", "write", "printf", "fprintf",
        "puts", "pthread_create", "thrd_create", "clone", "fork", "vfork", "execve", "system", "popen",
        "syscall", "getenv",
    };
    for (const auto& name : symbols.undefined) {
        // Sanitizer builds route through their runtime; its own symbols are not ours.
        for (const char* bad : forbidden) EXPECT_NE(name, bad) << "libqorzp.so imports " << name;
    }
}
