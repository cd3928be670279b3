// The cookie file: every field of a line read and written back as it was,
// a save that fails (here under a file-size limit) leaving the old file
// whole, with the permissions it had, and links and pipes kept.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cookie_wire.h"
#include "programs.h"
#include "pxnet/httpclient.h"

using pxnet::THTTPClient;

namespace {

constexpr char kHead[] = "# Netscape HTTP Cookie File\n";

// A folder of the test's own.
class CookieFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& Name) const { return FDir.Path(Name); }

  pxtest::ScratchFolder FDir{std::string("pxnet_cookie_file_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

}  // namespace

// Each line read and written back unchanged: domain and subdomain flag,
// path, secure flag, expiry, the HttpOnly mark, name and value.
TEST_F(CookieFileTest, EveryFieldSurvivesARoundTrip) {
  const std::string Lines[] = {
      "www.example.test\tFALSE\t/\tFALSE\t0\thost\t1\n",
      ".example.test\tTRUE\t/\tFALSE\t0\tdomain\t2\n",
      "www.example.test\tFALSE\t/ck/page\tFALSE\t0\tpath\t3\n",
      "www.example.test\tFALSE\t/\tTRUE\t0\tsecure\t4\n",
      "www.example.test\tFALSE\t/\tFALSE\t4102444800\texpires\t5\n",
      "#HttpOnly_www.example.test\tFALSE\t/\tFALSE\t0\thttponly\t6\n",
      "#HttpOnly_.example.test\tTRUE\t/p\tTRUE\t4102444800\tall\tof them\n",
      "www.example.test\tFALSE\t/\tFALSE\t0\tSID\tupper\n",
      "www.example.test\tFALSE\t/\tFALSE\t0\tsid\tlower\n",
      "localhost\tFALSE\t/\tFALSE\t0\tsid\tother host\n",
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tanother\n",
  };
  std::string Text = kHead;
  for (const std::string& Line : Lines) Text += Line;
  const std::string File = Path("jar.txt");
  {
    THTTPClient Http;
    Http.AddCookieFileText(Text);
    EXPECT_EQ(Http.Cookies().Count(), 11);
    EXPECT_EQ(Http.CookieFileText(), Text);
    ASSERT_TRUE(Http.SaveCookieFile(File));
  }
  THTTPClient Again;
  ASSERT_TRUE(Again.LoadCookieFile(File));
  EXPECT_EQ(Again.CookieFileText(), Text);
  EXPECT_EQ(pxtest::ReadFileBytes(File), Text);
}

// A save that cannot be written whole (a limit on file sizes below the
// new file's size) fails and leaves the old file as it was, and nothing
// else; a save that succeeds keeps the old file's permissions, and a new
// file is its owner's alone.
TEST_F(CookieFileTest, AFailedSaveLeavesTheOldFileWhole) {
  THTTPClient Http;
  std::string Text;
  for (int i = 0; i < 200; ++i)
    Text += "site" + std::to_string(i) + ".test\tFALSE\t/\tFALSE\t0\tsid" + std::to_string(i) + "\t" +
            std::string(80, 'v') + "\n";
  Http.AddCookieFileText(Text);
  const std::string File = Path("jar.txt");
  ASSERT_TRUE(Http.SaveCookieFile(File));
  ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
  const std::string Old = pxtest::ReadFileBytes(File);
  ASSERT_GT(Old.size(), 20000u);
  Http.AddCookieFileText("more.test\tFALSE\t/\tFALSE\t0\tnew\tx\n");

  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // Past the limit a write fails with EFBIG instead of the signal.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    ::_exit(Http.SaveCookieFile(File) ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 1) << "the save under the limit must fail";
  EXPECT_EQ(pxtest::ReadFileBytes(File), Old);
  EXPECT_THAT(FDir.Names(), ::testing::ElementsAre("jar.txt"));

  ASSERT_TRUE(Http.SaveCookieFile(File));
  EXPECT_EQ(pxtest::ReadFileBytes(File), Http.CookieFileText());
  struct stat Info {};
  ASSERT_EQ(::stat(File.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0640u);
  EXPECT_THAT(FDir.Names(), ::testing::ElementsAre("jar.txt"));

  const std::string Fresh = Path("fresh.txt");
  ASSERT_TRUE(Http.SaveCookieFile(Fresh));
  ASSERT_EQ(::stat(Fresh.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0600u);
}

// The file put in place of the old one must not put an end to what the
// path was: a symbolic link stays a link to the file that gets the
// cookies, and a pipe is written through, not replaced.
TEST_F(CookieFileTest, ALinkStaysALinkAndAPipeIsWrittenThrough) {
  THTTPClient Http;
  Http.AddCookieFileText("a.test\tFALSE\t/\tFALSE\t0\tsid\t1\n");
  const std::string Text = Http.CookieFileText();
  const std::string Real = Path("real.txt");
  const std::string Link = Path("link.txt");
  {
    std::FILE* File = std::fopen(Real.c_str(), "wb");
    ASSERT_NE(File, nullptr);
    std::fclose(File);
  }
  ASSERT_EQ(::chmod(Real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.txt", Link.c_str()), 0);
  ASSERT_TRUE(Http.SaveCookieFile(Link));
  struct stat Info {};
  ASSERT_EQ(::lstat(Link.c_str(), &Info), 0);
  EXPECT_TRUE(S_ISLNK(Info.st_mode));
  EXPECT_EQ(pxtest::ReadFileBytes(Real), Text);
  ASSERT_EQ(::stat(Real.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0640u);
  EXPECT_THAT(FDir.Names(), ::testing::ElementsAre("link.txt", "real.txt"));

  const std::string Pipe = Path("pipe");
  ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
  // A reader is there first, so that the writer's open does not wait.
  const int Reader = ::open(Pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(Reader, 0);
  ASSERT_TRUE(Http.SaveCookieFile(Pipe));
  std::string Got(Text.size() + 1, '\0');
  const ssize_t Read = ::read(Reader, Got.data(), Got.size());
  ::close(Reader);
  EXPECT_EQ(Got.substr(0, Read < 0 ? 0 : static_cast<size_t>(Read)), Text);
  ASSERT_EQ(::lstat(Pipe.c_str(), &Info), 0);
  EXPECT_TRUE(S_ISFIFO(Info.st_mode));
}
