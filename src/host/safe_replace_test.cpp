#include "host/safe_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "platform/errors.h"
#include "support/test_host.h"

namespace eepgm {
namespace {

using test::TestHost;

int errorOf(void (*fn)(const std::string&, std::string_view), const std::string& path,
            std::string_view contents) {
  try {
    fn(path, contents);
  } catch (const DosError& e) {
    return e.number();
  }
  return 0;
}

// A write in place that meets a full disk (here the file size limit, which
// fails a write past it as a full disk does) leaves the old file whole.
TEST(SafeReplace, AWriteInPlaceThatDoesNotFitLeavesTheOldFile) {
  TestHost m;
  const std::string old = "display=" + std::string(3000, 'd') + "\r\nassembler=asm\r\n";
  const std::string longer = "display=" + std::string(6000, 'e') + "\r\nassembler=asm2\r\n";
  const std::string shorter = "br=9600,N,8,1\r\n";
  m.writeFile("config.KX", old);
  const std::string path = m.root() + "/config.KX";
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*was)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int failed = errorOf(writeFileInPlace, path, longer);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, was);
  EXPECT_NE(failed, 0) << "the write past the limit failed";
  const std::string left = m.readFile("config.KX");
  EXPECT_TRUE(left == old) << "left " << left.size() << " bytes: " << left.substr(0, 40);
  // What fits is written whole, a shorter text cutting the file.
  writeFileInPlace(path, shorter);
  EXPECT_EQ(m.readFile("config.KX"), shorter);
  writeFileInPlace(path, longer);
  EXPECT_EQ(m.readFile("config.KX"), longer);
}

}  // namespace
}  // namespace eepgm
