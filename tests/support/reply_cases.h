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

inline const std::string kHello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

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
    {"no status line", "hello\r\nworld", "GET", false, 0, ""},
    {"length cut short", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nhello", "GET", false, 200,
     "hello"},
    {"chunk cut short", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhello", "GET", false,
     200, "hello"},
    // Interim replies of every 1xx but 101 are skipped, header lines and all.
    {"103 with a Link first",
     "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n" + kHello, "GET", true, 200, "hello"},
    {"102 first", "HTTP/1.1 102 Processing\r\n\r\n" + kHello, "GET", true, 200, "hello"},
    {"100 with a header line first", "HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\n" + kHello, "GET", true, 200,
     "hello"},
    // Optional white space around a value is SP and HTAB in any mix, or
    // none; the bytes after the length are no part of the body.
    {"length without space", "HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\nhelloMORE", "GET", true, 200, "hello"},
    {"length after a TAB", "HTTP/1.1 200 OK\r\nContent-Length:\t5 \t\r\n\r\nhelloMORE", "GET", true, 200,
     "hello"},
    {"chunked without space", "HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n2\r\nok\r\n0\r\n\r\nMORE",
     "GET", true, 200, "ok"},
    // A CR is part of a line end only right before its LF.
    {"bare CR in a header line",
     "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-A: a\rContent-Length: 2\r\n\r\n0123456789", "GET", false, 200,
     ""},
    {"bare CR in the status line", "HTTP/1.1 200 OK\rContent-Length: 2\r\n\r\nok", "GET", false, 0, ""},
    {"bare CR in a chunk line",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n2\r3\r\nabc\r\n0\r\n\r\n", "GET", false,
     200, "ok"},
    {"lone LF line ends everywhere",
     "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n2\nok\n0\nX-T: 1\n\n", "GET", true, 200, "ok"},
    // Bytes that do not begin a status line are no HTTP reply.
    {"another protocol's greeting", "SSH-2.0-x\nhello\n", "GET", false, 0, ""},
    // Transfer-Encoding is a list whose last coding is chunked, once.
    {"a coding that contains chunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "GET", false, 200, ""},
    {"chunked before another coding",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "GET", false, 200,
     ""},
    {"chunked then another coding on a second line",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     "GET", false, 200, ""},
    {"a coding without chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nhello", "GET", false, 200, ""},
    {"identity and chunked, any case",
     "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: identity ,\tChunKed\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     "GET", true, 200, "hello"},
    // Chunk data is followed by its line end and nothing else.
    {"chunk data without its line end",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello5\r\nworld\r\n0\r\n\r\n", "GET", false, 200,
     "hello"},
};

}  // namespace pxtest
