/* chipmodel: the chip's side of a serial line, on a pty, paced at the baud
 * rate, for the benchmarks of real programs (bench/real.sh).
 *
 *   chipmodel burn  LINK OUT [BAUD [RESET_DELAY]]
 *       the bootstrap ROM: after the client's open and RESET_DELAY seconds
 *       (1.5) it sends one byte, then answers each three-byte request
 *       (address high, address low, data) with the cell after the request.
 *       Ends when the client closes.
 *   chipmodel term  LINK OUT BAUD BYTES
 *       a stream of BYTES bytes of text lines, one byte every 10 bits.
 *   chipmodel flood LINK OUT SECONDS [deaf]
 *       the same text as fast as the pty takes it, for SECONDS; deaf: a
 *       chip that counts XOFF but does not stop for it.
 *   chipmodel now
 *       prints the monotonic clock, in seconds (to time events against OUT).
 *
 * LINK is made a symbolic link to the pty's slave (the client's port).  The
 * figures go to OUT as "name value" lines, written when the exchange ends;
 * a term or flood model then waits for the client to close and writes OUT
 * again with the time of the close ("hangup").
 *
 * The stream starts a second after the client's open, the bootstrap ROM's
 * first byte RESET_DELAY after it.
 *
 * Pacing: every byte takes 10 bits of line time.  A byte the client writes
 * is taken when its last bit would have arrived (after the ones before it),
 * the echo leaves when the request's last byte is in and is handed to the
 * client when its own last bit would have arrived; sleeps are absolute
 * deadlines on CLOCK_MONOTONIC.  In the stream a byte that the pty cannot
 * take when its time comes is lost, as a UART's byte is when the PC does
 * not read.  XOFF ($13) from the client stops the stream before its next
 * byte, XON ($11) lets it go on; both are counted. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define XOFF 0x13
#define XON 0x11

static int master = -1;
static const char* out_path;

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static void sleep_until(double t) {
  struct timespec ts;
  ts.tv_sec = (time_t)t;
  ts.tv_nsec = (long)((t - (double)ts.tv_sec) * 1e9);
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec++;
    ts.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR) {
  }
}

/* True while no process holds the slave open. */
static int hung_up(void) {
  struct pollfd p = {master, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
}

static void make_pty(const char* link) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) || unlockpt(master)) {
    perror("chipmodel: pty");
    exit(1);
  }
  const char* slave = ptsname(master);
  /* Raw once, before any client: a pty keeps its settings while the
   * master is open. */
  int s = open(slave, O_RDWR | O_NOCTTY);
  struct termios t;
  tcgetattr(s, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  tcsetattr(s, TCSANOW, &t);
  close(s);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  unlink(link);
  if (symlink(slave, link) != 0) {
    perror("chipmodel: link");
    exit(1);
  }
  printf("%s\n", slave);
  fflush(stdout);
}

/* Waits for a client to open the slave; the time it was seen. */
static double wait_client(void) {
  while (hung_up()) usleep(1000);
  return now();
}

/* OUT, written whole each time (through a new file, so that a reader never
 * sees half of it). */
static char results[4096];
static size_t results_len;

static void put(const char* name, const char* fmt, double v) {
  results_len += (size_t)snprintf(results + results_len, sizeof results - results_len, "%s ", name);
  results_len += (size_t)snprintf(results + results_len, sizeof results - results_len, fmt, v);
  results_len += (size_t)snprintf(results + results_len, sizeof results - results_len, "\n");
}

static void write_results(void) {
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.new", out_path);
  FILE* f = fopen(tmp, "w");
  if (!f) return;
  fwrite(results, 1, results_len, f);
  fclose(f);
  rename(tmp, out_path);
}

static int cmp_double(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* ---- the bootstrap ROM ---- */

static int burn(double baud, double reset_delay) {
  const double bt = 10.0 / baud;
  static uint8_t mem[65536];
  memset(mem, 0xFF, sizeof mem);
  size_t cap = 1 << 16, n_turn = 0;
  double* turn = malloc(cap * sizeof *turn);

  double opened = wait_client();
  sleep_until(opened + reset_delay);
  uint8_t reset_byte = 0;
  if (write(master, &reset_byte, 1) != 1) return 1;
  double start = now(), last_echo = start, in_free = start;
  uint8_t req[3];
  int k = 0, mode = 0; /* 0: none yet, 1: RAM load, 2: programming */
  long requests = 0;
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
    double t_read = now();
    uint8_t buf[256];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) continue;
      break; /* EIO: the client has gone */
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (k == 0) {
        if (n_turn == cap) turn = realloc(turn, (cap *= 2) * sizeof *turn);
        turn[n_turn++] = t_read - last_echo;
      }
      double arrival = (t_read > in_free ? t_read : in_free) + bt;
      in_free = arrival;
      sleep_until(arrival);
      req[k++] = buf[i];
      if (k < 3) continue;
      k = 0;
      unsigned addr = (unsigned)req[0] << 8 | req[1];
      if (mode == 0) mode = addr == 0x007D ? 1 : 2;
      if (mode == 1 || req[2] != 0xFF) mem[addr] = req[2];
      sleep_until(arrival + bt);
      if (write(master, &mem[addr], 1) != 1) break;
      last_echo = now();
      ++requests;
    }
  }
  /* The last entry may be a request that never completed. */
  if ((long)n_turn > requests) n_turn = (size_t)requests;
  qsort(turn, n_turn, sizeof *turn, cmp_double);
  long over_1ms = 0, stalls = 0;
  for (size_t i = 0; i < n_turn; ++i) {
    if (turn[i] > 1e-3) ++over_1ms;
    if (turn[i] >= 40e-3) ++stalls;
  }
  double wall = last_echo - start, ideal = (double)requests * 4 * bt;
  put("requests", "%.0f", (double)requests);
  put("wall_s", "%.4f", wall);
  put("ideal_s", "%.4f", ideal);
  put("ratio", "%.4f", ideal > 0 ? wall / ideal : 0);
  put("turn_p50_us", "%.0f", n_turn ? turn[n_turn / 2] * 1e6 : 0);
  put("turn_p99_us", "%.0f", n_turn ? turn[(n_turn * 99) / 100] * 1e6 : 0);
  put("turn_max_us", "%.0f", n_turn ? turn[n_turn - 1] * 1e6 : 0);
  put("turn_over_1ms", "%.0f", (double)over_1ms);
  put("stalls_40ms", "%.0f", (double)stalls);
  put("done", "%.0f", 1);
  write_results();
  return 0;
}

/* ---- the stream ---- */

/* Byte I of the stream: 80-byte lines, "NNNNNNNN " then letters, CR LF. */
static uint8_t stream_byte(long i) {
  long line = i / 80;
  int col = (int)(i % 80);
  if (col == 78) return '\r';
  if (col == 79) return '\n';
  if (col < 8) {
    long v = line;
    for (int d = 7; d > col; --d) v /= 10;
    return (uint8_t)('0' + v % 10);
  }
  if (col == 8) return ' ';
  return (uint8_t)('A' + (line + col) % 26);
}

static long xoffs, xons;
static int stopped, gone, deaf;

/* Takes what the client sent: XOFF and XON. */
static void take_input(void) {
  uint8_t buf[256];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) gone = 1;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == XOFF) {
        ++xoffs;
        stopped = !deaf;
      } else if (buf[i] == XON) {
        ++xons;
        stopped = 0;
      }
    }
  }
}

/* While stopped, waits for XON or the client's close. */
static void wait_while_stopped(double limit) {
  while (stopped && !gone && now() < limit) {
    struct pollfd p = {master, POLLIN, 0};
    poll(&p, 1, 100);
    if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) gone = 1;
    take_input();
  }
}

static void finish_stream(double start, double end, long sent, long lost, double ideal) {
  put("sent", "%.0f", (double)sent);
  put("lost", "%.0f", (double)lost);
  put("xoff", "%.0f", (double)xoffs);
  put("xon", "%.0f", (double)xons);
  put("start_s", "%.6f", start);
  put("elapsed_s", "%.4f", end - start);
  if (ideal > 0) put("line_ratio", "%.4f", (end - start) / ideal);
  put("rate_Bps", "%.0f", (double)sent / (end - start));
  put("done", "%.0f", 1);
  write_results();
  /* The client's close, for the time it took to leave. */
  while (!gone && !hung_up()) {
    struct pollfd p = {master, POLLIN, 0};
    poll(&p, 1, 20);
    take_input();
  }
  put("hangup_s", "%.6f", now());
  write_results();
}

static int term(double baud, long bytes) {
  const double bt = 10.0 / baud;
  double opened = wait_client();
  sleep_until(opened + 1.0);
  double start = now(), slot = start;
  /* A client that holds the line back for ever does not hold the bench. */
  double limit = start + 3 * (double)bytes * bt + 20;
  long sent = 0, lost = 0;
  for (; sent < bytes && !gone && now() < limit; ++sent) {
    sleep_until(slot);
    take_input();
    if (stopped) {
      wait_while_stopped(limit);
      if (now() > slot) slot = now();
    }
    uint8_t b = stream_byte(sent);
    if (write(master, &b, 1) != 1) ++lost;
    slot += bt;
  }
  finish_stream(start, now(), sent, lost, (double)bytes * bt);
  return 0;
}

static int flood(double seconds) {
  double opened = wait_client();
  sleep_until(opened + 1.0);
  double start = now(), end = start + seconds;
  long sent = 0;
  /* The lines are made beforehand, so that the model is not what limits a
   * fast client; their numbers go round every 8192 lines. */
  enum { kPeriod = 80 * 8192 };
  static uint8_t text[kPeriod];
  for (long i = 0; i < kPeriod; ++i) text[i] = stream_byte(i);
  while (!gone && now() < end) {
    take_input();
    if (stopped) {
      wait_while_stopped(end);
      continue;
    }
    long at = sent % kPeriod, n = kPeriod - at < 4096 ? kPeriod - at : 4096;
    ssize_t w = write(master, text + at, (size_t)n);
    if (w > 0) {
      sent += w;
    } else if (w < 0 && errno == EAGAIN) {
      struct pollfd p = {master, POLLIN | POLLOUT, 0};
      poll(&p, 1, 100);
      if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) gone = 1;
    } else if (w < 0 && errno != EINTR) {
      gone = 1;
    }
  }
  finish_stream(start, now(), sent, 0, 0);
  return 0;
}

static int usage(void) {
  fputs(
      "usage: chipmodel burn LINK OUT [BAUD [RESET_DELAY]]\n"
      "       chipmodel term LINK OUT BAUD BYTES\n"
      "       chipmodel flood LINK OUT SECONDS [deaf]\n"
      "       chipmodel now\n",
      stderr);
  return 2;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "now") == 0) {
    printf("%.6f\n", now());
    return 0;
  }
  if (argc < 4) return usage();
  /* Deadlines to the microsecond, not to the default 50 us of slack. */
  prctl(PR_SET_TIMERSLACK, 1UL);
  out_path = argv[3];
  if (strcmp(argv[1], "burn") == 0) {
    make_pty(argv[2]);
    return burn(argc > 4 ? atof(argv[4]) : 9600, argc > 5 ? atof(argv[5]) : 1.5);
  }
  if (strcmp(argv[1], "term") == 0 && argc == 6) {
    make_pty(argv[2]);
    return term(atof(argv[4]), atol(argv[5]));
  }
  if (strcmp(argv[1], "flood") == 0 && (argc == 5 || (argc == 6 && !strcmp(argv[5], "deaf")))) {
    deaf = argc == 6;
    make_pty(argv[2]);
    return flood(atof(argv[4]));
  }
  return usage();
}
