// Whole messages over a stream: a write or read may move only part of one.
#include "judge/channel.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace amulet {

namespace {

// Moves all size bytes with `move` (read or write), which may move fewer at a time; false at the
// end of the stream or an error.
template <typename Byte, typename Move>
bool moveAll(Byte* bytes, std::size_t size, Move move)
{
    while (size > 0) {
        const ssize_t n = move(bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool writeAll(int fd, const void* data, std::size_t size)
{
    return moveAll(static_cast<const char*>(data), size,
                   [fd](const char* bytes, std::size_t left) { return write(fd, bytes, left); });
}

bool sendAll(int fd, const void* data, std::size_t size)
{
    return moveAll(static_cast<const char*>(data), size, [fd](const char* bytes, std::size_t left) {
        return ::send(fd, bytes, left, MSG_NOSIGNAL);
    });
}

bool readAll(int fd, void* data, std::size_t size)
{
    return moveAll(static_cast<char*>(data), size,
                   [fd](char* bytes, std::size_t left) { return read(fd, bytes, left); });
}

} // namespace amulet
