/* minclient: the least a program can do to burn an S-record file through
 * the bootstrap ROM, as the floor the real program is measured against
 * (bench/real.sh):
 *
 *   minclient PORT FILE.s19 OUT
 *
 * Opens PORT raw at 9600 baud, waits for the chip's first byte, then for
 * each data byte writes the three-byte request and reads the one-byte echo
 * (poll, then read).  OUT gets "name value" lines: the data bytes, the
 * echoes that differed, and the CPU used from the first byte on. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static unsigned hex(const char* s, int n) {
  char b[5] = {0};
  memcpy(b, s, (size_t)n);
  return (unsigned)strtoul(b, NULL, 16);
}

static double cpu_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: minclient PORT FILE.s19 OUT\n", stderr);
    return 2;
  }
  /* The requests, read beforehand: address high, address low, data. */
  FILE* in = fopen(argv[2], "r");
  if (!in) {
    perror(argv[2]);
    return 1;
  }
  size_t n = 0, cap = 4096;
  unsigned char(*req)[3] = malloc(cap * sizeof *req);
  char line[600];
  while (fgets(line, sizeof line, in)) {
    if (strncmp(line, "S1", 2) != 0) continue;
    unsigned count = hex(line + 2, 2), addr = hex(line + 4, 4);
    for (unsigned i = 0; i + 3 < count; ++i, ++addr) {
      if (n == cap) req = realloc(req, (cap *= 2) * sizeof *req);
      req[n][0] = (unsigned char)(addr >> 8);
      req[n][1] = (unsigned char)addr;
      req[n][2] = (unsigned char)hex(line + 8 + 2 * i, 2);
      ++n;
    }
  }
  fclose(in);

  int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  struct termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIFLUSH);

  struct pollfd p = {fd, POLLIN, 0};
  unsigned char b;
  if (poll(&p, 1, 30000) != 1 || read(fd, &b, 1) != 1) {
    fputs("minclient: the chip did not answer\n", stderr);
    return 1;
  }
  double cpu0 = cpu_ns();
  long bad = 0;
  for (size_t i = 0; i < n; ++i) {
    if (write(fd, req[i], 3) != 3) return 1;
    if (poll(&p, 1, 100) != 1 || read(fd, &b, 1) != 1) {
      fprintf(stderr, "minclient: time-out at byte %zu\n", i);
      return 1;
    }
    if (b != req[i][2]) ++bad;
  }
  double cpu = cpu_ns() - cpu0;
  FILE* out = fopen(argv[3], "w");
  if (!out) return 1;
  fprintf(out, "bytes %zu\nbad %ld\ncpu_ns %.0f\ncpu_ns_per_byte %.0f\n", n, bad, cpu,
          n ? cpu / (double)n : 0);
  fclose(out);
  close(fd);
  return bad ? 1 : 0;
}
