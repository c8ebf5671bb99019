/* rusage: runs a program and writes what it cost, from the kernel's own
 * accounting of the child (wait4), at microsecond resolution:
 *
 *   rusage OUT [-n SOFT:HARD] PROGRAM ARG...
 *
 * OUT gets "name value" lines: status (the exit status, 128 + n for signal
 * n), wall_s, user_s, sys_s and cpu_s (user and system, all threads).
 * -n sets the child's limit on open descriptors first. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; }

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: rusage OUT [-n SOFT:HARD] PROGRAM ARG...\n", stderr);
    return 2;
  }
  int first = 2;
  struct rlimit lim = {0, 0};
  int set_limit = 0;
  if (strcmp(argv[2], "-n") == 0 && argc > 4) {
    char* colon;
    lim.rlim_cur = strtoul(argv[3], &colon, 10);
    lim.rlim_max = *colon == ':' ? strtoul(colon + 1, NULL, 10) : lim.rlim_cur;
    set_limit = 1;
    first = 4;
  }
  const double t0 = now();
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    if (set_limit && setrlimit(RLIMIT_NOFILE, &lim) != 0) {
      perror("rusage: setrlimit");
      _exit(126);
    }
    execv(argv[first], argv + first);
    perror(argv[first]);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) return 1;
  const double wall = now() - t0;
  FILE* out = fopen(argv[1], "w");
  if (!out) return 1;
  fprintf(out, "status %d\nwall_s %.6f\nuser_s %.6f\nsys_s %.6f\ncpu_s %.6f\n",
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), wall,
          seconds(ru.ru_utime), seconds(ru.ru_stime), seconds(ru.ru_utime) + seconds(ru.ru_stime));
  fclose(out);
  return 0;
}
