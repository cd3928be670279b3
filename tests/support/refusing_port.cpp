/*
 * Binds a socket without ever calling listen; closing it in the destructor gives the port up.
 */
#include "programs.h"
#include "test_sockets.h"

namespace pxtest {

RefusingPort::RefusingPort() { FFd = sock::BindLoopback(AF_INET, FPort); }

RefusingPort::~RefusingPort() { sock::Close(FFd); }

std::string RefusingPort::Url(const std::string& Path) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + Path;
}

}  // namespace pxtest
