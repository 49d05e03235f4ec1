// A look at the search's program before it runs: the seal refuses executable memory at run time,
// but a segment that the program's own file makes both writable and executable (an `asm`
// directive's section with the flags "awx", or an executable stack) would be such memory from its
// start. Shared by the judge, which runs no such program, and the grader, which names it.
#pragma once

#include <array>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <string>

namespace amulet {

constexpr const char* kWritableCode =
    "the program has a writable and executable section (an `asm` directive); not allowed";
constexpr const char* kExecutableStack = "the program has an executable stack; not allowed";

// Empty when the program's file, an ELF file of this machine, maps no memory both writable and
// executable (or cannot be opened); otherwise why it may not run.
inline std::string writableCodeIn(const std::string& program)
{
    std::ifstream file(program, std::ios::binary);
    if (!file) {
        return ""; // not there: running it says so
    }
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) || // NOLINT: the file's bytes
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr)) {
        return "the program " + program + " is not an ELF file of this machine";
    }
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) { // NOLINT: the file's bytes
            return "the program " + program + " ends within its own table of segments";
        }
        const bool writable = (segment.p_flags & PF_W) != 0;
        const bool executable = (segment.p_flags & PF_X) != 0;
        if (segment.p_type == PT_LOAD && writable && executable) {
            return kWritableCode;
        }
        if (segment.p_type == PT_GNU_STACK && executable) {
            return kExecutableStack;
        }
    }
    return "";
}

} // namespace amulet
