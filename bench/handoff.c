/* amulet-handoff: the least that a sweep's round trips can cost on this machine.
 *
 * Two bare processes pass a counter back and forth through shared memory, as the judge and the
 * search pass a question and its answer, with no seal, no sandbox and nothing else to do: on one
 * processor each side yields to the other at once, on more each spins until the other's store
 * lands. Prints the mean round trip in nanoseconds, for the benchmark to set beside a sweep.
 *
 * usage: amulet-handoff ROUND_TRIPS   (built with _GNU_SOURCE, for the processors' count) */
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Waits until the counter holds want: yields alone on a processor, else spins. */
static void await_count(atomic_ulong* counter, unsigned long want, int alone)
{
    while (atomic_load_explicit(counter, memory_order_acquire) != want) {
        if (alone) {
            sched_yield();
        }
    }
}

/* One side's half of every round trip: it waits for the count it expects, then passes the next. */
static void play(atomic_ulong* counter, unsigned long trips, unsigned long first, int alone)
{
    for (unsigned long i = 0; i < trips; ++i) {
        await_count(counter, 2 * i + first, alone);
        atomic_store_explicit(counter, 2 * i + first + 1, memory_order_release);
    }
}

int main(int argc, char** argv)
{
    char* end = NULL;
    const long trips = argc == 2 ? strtol(argv[1], &end, 10) : 0;
    if (trips <= 0 || end == NULL || *end != '\0') {
        (void)fputs("usage: amulet-handoff ROUND_TRIPS\n", stderr);
        return 2;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    const int alone = sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
    atomic_ulong* counter = mmap(NULL, sizeof *counter, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (counter == MAP_FAILED) {
        perror("amulet-handoff: mmap");
        return 1;
    }
    struct timespec start;
    struct timespec stop;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t peer = fork();
    if (peer < 0) {
        perror("amulet-handoff: fork");
        return 1;
    }
    play(counter, (unsigned long)trips, peer == 0 ? 1 : 0, alone);
    if (peer == 0) {
        _exit(0);
    }
    waitpid(peer, NULL, 0);
    clock_gettime(CLOCK_MONOTONIC, &stop);
    const double ns = (double)(stop.tv_sec - start.tv_sec) * 1e9 + (double)(stop.tv_nsec - start.tv_nsec);
    printf("%.0f\n", ns / (double)trips);
    return 0;
}
