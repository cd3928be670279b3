/*
 * Makes and removes a uniquely named directory, and builds socket names that differ between calls
 * and between running processes.
 */
#include "local_socket_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace pxtest {

LocalSocketFolder::LocalSocketFolder() {
  std::string Template = ::testing::TempDir() + "pxnet-local-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so Template holds the real path afterwards.
  if (mkdtemp(Template.data()) == nullptr) throw std::runtime_error("cannot make a folder for local sockets");
  FDir = Template;
}

LocalSocketFolder::~LocalSocketFolder() {
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

std::string AbstractSocketName(const std::string& Name) {
  static std::atomic<int> Count{0};
  return "pxnet-test-" + std::to_string(getpid()) + "-" + std::to_string(Count++) + "-" + Name;
}

}  // namespace pxtest
