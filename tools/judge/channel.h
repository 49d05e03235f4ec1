// The channel between the judge and the sealed search: fixed-size messages on one stream socket.
// The judge deals a trial, the search asks questions and the judge answers each, until the search
// says what findAmulet returned. Nothing else crosses: the hidden cell, the order of the cells and
// every count stay with the judge.
#pragma once

#include <cstdint>

namespace amulet {

// The descriptor on which the search's process finds its end of the channel.
constexpr int kChannelFd = 3;

enum class MessageKind : std::int32_t {
    // judge -> search
    Begin = 1,  // a trial has begun: a = debug
    Answer = 2, // the compass's answer: a = the direction code
    // search -> judge
    Ready = 10,     // sealed, waiting for a trial
    Ask = 11,       // compass(a, b, c & 1, c & 2)
    Returned = 12,  // findAmulet returned a
    Exception = 13, // an exception left findAmulet: a bytes of its text follow
    Forbidden = 14, // the search made system call number a, which the seal forbids
};

struct Message {
    MessageKind kind{};
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
};

// Flags of an Ask message.
constexpr std::int32_t kAskDebug = 1;
constexpr std::int32_t kAskReset = 2;

// The longest exception text that crosses.
constexpr std::int32_t kMaxExceptionBytes = 160;

// Writes all of the bytes, or false; only the write system call is used.
bool writeAll(int fd, const void* data, std::size_t size);

// Reads exactly size bytes, or false at the end of the stream or an error; only read is used.
bool readAll(int fd, void* data, std::size_t size);

inline bool send(int fd, const Message& message)
{
    return writeAll(fd, &message, sizeof message);
}

} // namespace amulet
