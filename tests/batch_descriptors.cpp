// eepgm-batch under a low limit on open descriptors: the soft limit is
// raised to the hard one, and the boards past what the hard limit holds fail
// at once, before any reset wait, while the others finish their burn.

#include <sys/resource.h>

#include "batch_support.h"

namespace batch_test {
namespace {

class BatchDescriptors : public BatchTest {
 protected:
  /// Runs eepgm-batch with `args` under the descriptor limits `soft` and
  /// `hard`, with only the standard descriptors inherited.
  Result batchLimited(const std::vector<std::string>& args, rlim_t soft, rlim_t hard) {
    const std::vector<std::string> line = commandLine(args);
    const pid_t pid = ::fork();
    EXPECT_GE(pid, 0);
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(path("batch.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(path("batch.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      for (int fd = 3; fd < 4096; ++fd) ::close(fd);
      const rlimit lim{soft, hard};
      if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(126);
      std::vector<std::string> all{batch_};
      all.insert(all.end(), line.begin(), line.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(batch_.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    const double end = monotonic() + 120;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
      if (monotonic() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return {-1, readText(path("batch.out")), readText(path("batch.err"))};
      }
      ::usleep(10'000);
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            readText(path("batch.out")), readText(path("batch.err"))};
  }
};

TEST_F(BatchDescriptors, BoardsPastTheHardLimitFailAtOnceAndTheOthersFinish) {
  constexpr int kBoards = 12;
  std::vector<std::string> args{"burn", path("prog.s19")};
  std::vector<std::string> ports;
  for (int i = 0; i < kBoards; ++i) {
    ports.push_back(startBoard("b" + std::to_string(i), {"--instant"}));
    args.insert(args.end(), {"--port", ports.back()});
  }
  writeFile(path("prog.s19"), s1(0x0800, {0xA6, 0x41}));

  // A soft limit of 5 holds the standard descriptors and the signals' pipe
  // and nothing more: only the hard limit lets any board run.  Under a soft
  // limit already at the hard one, the boards that fit are the same.
  for (const rlim_t soft : {rlim_t{5}, rlim_t{24}}) {
    SCOPED_TRACE("soft limit " + std::to_string(soft) + ", hard limit 24");
    Result r = batchLimited(args, soft, 24);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> results = lines(r.out);
    EXPECT_EQ(results.size(), static_cast<std::size_t>(kBoards)) << r.out << r.err;
    if (results.size() != static_cast<std::size_t>(kBoards)) continue;
    int ok = 0;
    for (int i = 0; i < kBoards; ++i) {
      const std::string& port = ports[static_cast<std::size_t>(i)];
      const std::string& line = results[static_cast<std::size_t>(i)];
      if (line == port + ": ok, 2 bytes burnt, 2 verified") {
        EXPECT_EQ(ok, i) << "the boards that run are the first ones\n" << r.out;
        EXPECT_EQ(eepromByte("b" + std::to_string(i), 0x0801), 0x41) << port;
        ++ok;
        continue;
      }
      EXPECT_PRED2(contains, line,
                   port +
                       ": failed, 0 bytes burnt, 0 verified: cannot open the port: Too many "
                       "open files");
      // Failed before its reset wait: it was never pressed, nothing was sent.
      EXPECT_FALSE(contains(r.err, "reset the board on " + port + "\n")) << r.err;
      EXPECT_NE(eepromByte("b" + std::to_string(i), 0x0801), 0x41) << port;
    }
    EXPECT_GE(ok, 1) << r.out << r.err;
    EXPECT_LT(ok, kBoards) << r.out;
  }
}

}  // namespace
}  // namespace batch_test
