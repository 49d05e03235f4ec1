/* The floor for a judge that runs the search in another process: nothing but the round trips.
 * Two processes on one processor, one stream socket between them, and N 16-byte messages sent
 * each way in turn, as the judge and the search's process exchange a question and its answer.
 * usage: channel_floor N */
#define _GNU_SOURCE
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kMessageBytes = 16 };

/* Reads or writes the whole message, or ends the process. */
static void whole(int fd, char* message, int reading)
{
    size_t done = 0;
    while (done < kMessageBytes) {
        const ssize_t n = reading ? read(fd, message + done, kMessageBytes - done)
                                  : write(fd, message + done, kMessageBytes - done);
        if (n <= 0) {
            exit(EXIT_FAILURE);
        }
        done += (size_t)n;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fputs("usage: channel_floor N\n", stderr);
        return 2;
    }
    const long trips = strtol(argv[1], NULL, 10);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET((size_t)sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        return EXIT_FAILURE;
    }
    char message[kMessageBytes] = {0};
    const pid_t child = fork();
    if (child == 0) {
        for (long i = 0; i < trips; ++i) {
            whole(ends[1], message, 1);
            whole(ends[1], message, 0);
        }
        _exit(EXIT_SUCCESS);
    }
    for (long i = 0; i < trips; ++i) {
        whole(ends[0], message, 0);
        whole(ends[0], message, 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return EXIT_SUCCESS;
}
