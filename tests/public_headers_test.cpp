// A library user's file: the system's socket headers and the TLS
// library's own header next to every public header of the library, in
// both orders of inclusion. It must compile, and the system's names must
// still mean the system's calls.
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <sys/select.h>

#include "pxnet/block_socket.h"
#include "pxnet/blocksock.h"
#include "pxnet/codec.h"
#include "pxnet/http_reply.h"
#include "pxnet/http_reply_grammar.h"
#include "pxnet/http_request.h"
#include "pxnet/http_session.h"
#include "pxnet/httpclient.h"
#include "pxnet/idna.h"
#include "pxnet/iptext.h"
#include "pxnet/multipart_form.h"
#include "pxnet/netmodules.h"
#include "pxnet/osutil.h"
#include "pxnet/redirects.h"
#include "pxnet/sockapi.h"
#include "pxnet/socket_error.h"
#include "pxnet/socket_hooks.h"
#include "pxnet/socket_options.h"
#include "pxnet/socks_socket.h"
#include "pxnet/socktypes.h"
#include "pxnet/tcp_socket.h"
#include "pxnet/textutil.h"
#include "pxnet/time_budget.h"
#include "pxnet/tls_contract.h"
#include "pxnet/tls_library.h"
#include "pxnet/tls_openssl.h"
#include "pxnet/udp_socket.h"
#include "pxnet/version.h"
#include "pxnet/wait_deadline.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(PublicHeaders, LeaveTheSystemNamesToTheSystem) {
  fd_set Set;
  FD_ZERO(&Set);
  EXPECT_EQ(FD_ISSET(0, &Set), 0);
  EXPECT_EQ(htons(0x1234), 0x3412);
  timeval Zero{};
  EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &Zero), 0);
  // Only compiled, never called: the program is not linked to the TLS
  // library, so the use stays unevaluated.
  static_assert(std::is_same_v<decltype(SSL_new(nullptr)), SSL*>);
  pxnet::THTTPClient Http;
  EXPECT_EQ(Http.Protocol(), "1.0");
}

TEST(PublicHeaders, TheVersionOfTheHeadersIsTheLibrarys) {
  EXPECT_STREQ(pxnet::Version(), PXNET_VERSION_STRING);
  EXPECT_EQ(std::to_string(PXNET_VERSION_MAJOR) + "." + std::to_string(PXNET_VERSION_MINOR) + "." +
                std::to_string(PXNET_VERSION_PATCH),
            PXNET_VERSION_STRING);
}
