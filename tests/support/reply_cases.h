// Replies with what a GET (or HEAD) of each must give, shared by the tests
// that read them over a connection and in memory.
#pragma once

#include <string>

namespace pxtest {

struct ReplyCase {
  const char* Name;
  std::string Reply;
  const char* Method;
  bool Result;
  int Code;
  std::string Document;
};

inline const ReplyCase kReplies[] = {
    {"length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", "GET", true, 200, "hello"},
    {"chunked",
     "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;x=y\r\nabc\r\n0\r\n\r\n",
     "GET", true, 200, "helloabc"},
    {"until close", "HTTP/1.0 200 OK\r\nX: 1\r\n\r\nhello world", "GET", true, 200, "hello world"},
    {"folded header, lone LF lines", "HTTP/1.0 200 OK\nContent-Length:\n 3\n\nabc", "GET", true, 200,
     "abc"},
    {"204 with a length", "HTTP/1.0 204 No Content\r\nContent-Length: 5\r\n\r\n", "GET", true, 204, ""},
    {"HEAD with a length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", "HEAD", true, 200, ""},
    {"interim 100 first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok",
     "GET", true, 200, "ok"},
    {"no status line", "hello\r\nworld", "GET", true, 0, "hello\r\nworld"},
    {"length cut short", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nhello", "GET", false, 200,
     "hello"},
    {"chunk cut short", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhello", "GET", false,
     200, "hello"},
};

}  // namespace pxtest
