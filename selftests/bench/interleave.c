/* Times programs side by side: each round runs every program once, in
 * turn, so that all see the same machine load; each run's standard output
 * and error go to /dev/null. Prints, for each, the median and the mean time
 * of a run and the ratio of its median to the first program's. The median
 * is what to compare: a run that the machine delayed moves the mean alone.
 *
 * Usage: interleave RUNS LABEL PROGRAM [ARGUMENT...] [--- LABEL PROGRAM [ARGUMENT...]]...
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { max_programs = 16 };

static long long now_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int by_value(const void* left, const void* right) {
    const long long a = *(const long long*)left;
    const long long b = *(const long long*)right;
    return a < b ? -1 : a > b;
}

/* One run of `argv`; its time, or -1 when it did not exit with 0. */
static long long time_run(char* const argv[]) {
    const long long start = now_ns();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
        execv(argv[0], argv);
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return now_ns() - start;
}

int main(int argc, char** argv) {
    const char* labels[max_programs];
    char** programs[max_programs];
    int count = 0;
    const long runs = argc > 1 ? strtol(argv[1], NULL, 10) : 0;
    for (int at = 2; at < argc && count < max_programs;) {
        labels[count] = argv[at];
        programs[count] = argv + at + 1;
        int end = at + 1;
        while (end < argc && strcmp(argv[end], "---") != 0) ++end;
        if (end == at + 1) break; /* a label without a program */
        if (end < argc) argv[end] = NULL;
        ++count;
        at = end + 1;
    }
    if (runs <= 0 || count == 0) {
        fprintf(stderr, "usage: interleave RUNS LABEL PROGRAM [ARGUMENT...] [--- LABEL PROGRAM [ARGUMENT...]]...\n");
        return 2;
    }
    long long* times = calloc((size_t)(runs * count), sizeof *times);
    if (times == NULL) return 2;
    for (long round = 0; round < runs; ++round) {
        for (int program = 0; program < count; ++program) {
            const long long taken = time_run(programs[program]);
            if (taken < 0) {
                fprintf(stderr, "interleave: %s (%s) failed\n", labels[program], programs[program][0]);
                return 1;
            }
            times[program * runs + round] = taken;
        }
    }
    double first_median = 0;
    for (int program = 0; program < count; ++program) {
        long long* own = times + program * runs;
        long long sum = 0;
        for (long round = 0; round < runs; ++round) sum += own[round];
        qsort(own, (size_t)runs, sizeof *own, by_value);
        const double median = runs % 2 ? (double)own[runs / 2] : (own[runs / 2 - 1] + own[runs / 2]) / 2.0;
        if (program == 0) first_median = median;
        printf("%s: median %.0f us, mean %.0f us per run (%ld runs), %.2f x the %s\n", labels[program], median / 1000,
               (double)sum / runs / 1000, runs, median / first_median, labels[0]);
    }
    free(times);
    return 0;
}
