// Blocking sockets, whole: the error type, the TLS contract, the socket
// classes (plain, SOCKS, TCP and UDP), the start-up of the network modules
// and the scopes of its wait budget. Each part has its own header for a file
// that needs only that part.
#pragma once

#include "pxnet/block_socket.h"
#include "pxnet/netmodules.h"
#include "pxnet/socket_error.h"
#include "pxnet/socket_hooks.h"
#include "pxnet/socket_options.h"
#include "pxnet/socks_socket.h"
#include "pxnet/tcp_socket.h"
#include "pxnet/tls_contract.h"
#include "pxnet/udp_socket.h"
#include "pxnet/wait_deadline.h"
