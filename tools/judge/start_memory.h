// The memory that the search's program needs before its first instruction: every segment that
// its file loads, zeroed globals included. A program that needs more than its limit cannot even
// start (the kernel kills it with SIGSEGV as it loads), so the judge and the grader say so first.
#pragma once

#include <cstdint>
#include <elf.h>
#include <fstream>
#include <string>

namespace amulet {

// The bytes that the program's loadable segments take in memory, each whole pages; 0 when the
// file is not an ELF file of this machine (running it says what is wrong).
inline std::uint64_t startBytes(const std::string& program)
{
    constexpr std::uint64_t kPage = 4096;
    std::ifstream file(program, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) || // NOLINT: the file's bytes
        std::string(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG || // NOLINT
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
        return 0;
    }
    std::uint64_t bytes = 0;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) { // NOLINT: the file's bytes
            return 0;
        }
        if (segment.p_type == PT_LOAD) {
            const std::uint64_t start = segment.p_vaddr / kPage * kPage;
            const std::uint64_t end = (segment.p_vaddr + segment.p_memsz + kPage - 1) / kPage * kPage;
            bytes += end > start ? end - start : 0;
        }
    }
    return bytes;
}

// "512 MiB", "1 GiB", "1.5 GiB": a size in MiB as people write it.
inline std::string mebibytesText(std::uint64_t mib)
{
    constexpr std::uint64_t kPerGiB = 1024;
    if (mib < kPerGiB) {
        return std::to_string(mib) + " MiB";
    }
    const std::uint64_t tenths = (mib * 10 + kPerGiB / 2) / kPerGiB;
    return std::to_string(tenths / 10) + (tenths % 10 == 0 ? "" : "." + std::to_string(tenths % 10)) + " GiB";
}

// Why the program cannot start within `limitMiB` of memory: "the program needs 1 GiB at start, more
// than its 512 MiB"; "" when it can, or when there is no limit.
inline std::string tooBigToStart(const std::string& program, long limitMiB)
{
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const std::uint64_t needs = startBytes(program);
    if (limitMiB <= 0 || needs <= static_cast<std::uint64_t>(limitMiB) * kMiB) {
        return "";
    }
    return "the program needs " + mebibytesText((needs + kMiB - 1) / kMiB) + " at start, more than its " +
           mebibytesText(static_cast<std::uint64_t>(limitMiB));
}

} // namespace amulet
