// The confinement without bubblewrap: the user switch, no_new_privs and Landlock through its raw
// system calls, from ABI 1 to what this kernel offers (newer rights are asked for only when known).
#include "grade/landlock.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace amulet {

namespace {

using Rights = std::uint64_t;

// Rights that came after the kernel headers this builds with may know: truncate (ABI 3), ioctl on
// devices (ABI 5); TCP bind and connect (ABI 4); signals and abstract sockets out of the box (ABI 6).
constexpr Rights kTruncate = Rights{1} << 14;
constexpr Rights kIoctlDev = Rights{1} << 15;
constexpr Rights kNetwork = Rights{3};
constexpr Rights kScoped = Rights{3};

// The ruleset's attribute as ABI 6 knows it; older kernels are given only its first fields.
struct RulesetAttr {
    Rights fs = 0;
    Rights net = 0;
    Rights scoped = 0;
};

constexpr Rights kReadRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr Rights kWriteRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SYM |
                                LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                                LANDLOCK_ACCESS_FS_REFER | kTruncate | kIoctlDev;
// The only rights that a rule on a file (not a directory) may carry.
constexpr Rights kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                               LANDLOCK_ACCESS_FS_READ_FILE | kTruncate | kIoctlDev;

// Every file-system right that the ABI knows, all of them denied but where a rule allows.
Rights handledFs(int abi)
{
    Rights rights = (Rights{1} << 13) - 1; // ABI 1: execute to make_block
    rights |= abi >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0;
    rights |= abi >= 3 ? kTruncate : 0;
    rights |= abi >= 5 ? kIoctlDev : 0;
    return rights;
}

// How much of RulesetAttr the ABI reads.
std::size_t attrSize(int abi)
{
    return abi >= 6 ? sizeof(RulesetAttr) : abi >= 4 ? 2 * sizeof(Rights) : sizeof(Rights);
}

// The Landlock rights that a rule's access stands for.
Rights rightsOf(unsigned access)
{
    return ((access & kRead) != 0 ? kReadRights : 0) | ((access & kWrite) != 0 ? kWriteRights : 0) |
           ((access & kExecute) != 0 ? Rights{LANDLOCK_ACCESS_FS_EXECUTE} : 0);
}

// Adds one rule; a path that is not there is skipped.
int addRule(int ruleset, const PathRule& rule, Rights handled)
{
    const int fd = open(rule.path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : errno;
    }
    struct stat info {};
    Rights allowed = rightsOf(rule.access) & handled;
    if (fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) {
        allowed &= kFileRights;
    }
    const landlock_path_beneath_attr beneath{allowed, fd};
    const long added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    const int error = added == 0 ? 0 : errno;
    close(fd);
    return error;
}

// A ruleset holding the rules, made before the user switch so that every path can still be opened;
// its descriptor, or -1 with the errno in *error.
int makeRuleset(const std::vector<PathRule>& rules, int abi, const char** step, int* error)
{
    RulesetAttr attr;
    attr.fs = handledFs(abi);
    attr.net = abi >= 4 ? kNetwork : 0;
    attr.scoped = abi >= 6 ? kScoped : 0;
    *step = "make a Landlock ruleset";
    const long ruleset = syscall(SYS_landlock_create_ruleset, &attr, attrSize(abi), 0);
    if (ruleset < 0) {
        *error = errno;
        return -1;
    }
    const int fd = static_cast<int>(ruleset);
    *step = "add a Landlock rule";
    for (const PathRule& rule : rules) {
        *error = addRule(fd, rule, attr.fs);
        if (*error != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

// Root becomes nobody: no supplementary group, no capability left in any set, none to regain.
int becomeNobody(const char** step)
{
    *step = "drop the capabilities";
    for (int cap = 0; cap < 64; ++cap) {
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EINVAL) {
            break;
        }
    }
    *step = "switch to user nobody";
    // Raw system calls: they change this thread alone, which is all that a forked child has.
    if (syscall(SYS_setgroups, 0, nullptr) != 0 ||
        syscall(SYS_setresgid, kNobodyId, kNobodyId, kNobodyId) != 0 ||
        syscall(SYS_setresuid, kNobodyId, kNobodyId, kNobodyId) != 0) {
        return errno;
    }
    return 0;
}

} // namespace

int landlockAbi()
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

int confineSelf(const Confinement& confinement, const char** step)
{
    const int abi = confinement.landlock ? landlockAbi() : 0;
    int error = 0;
    const int ruleset = abi > 0 ? makeRuleset(confinement.rules, abi, step, &error) : -1;
    if (error != 0) {
        return error;
    }
    error = confinement.toNobody ? becomeNobody(step) : 0;
    if (error != 0) {
        return error;
    }
    *step = "set no_new_privs";
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return errno;
    }
    if (ruleset >= 0) {
        *step = "enforce the Landlock rules";
        error = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0 ? 0 : errno;
        close(ruleset);
    }
    return error;
}

} // namespace amulet
