// The server side of the socket-pair fuzz targets: one listening socket on
// 127.0.0.1 (port 0) for the whole process, and per input a thread that
// writes the fuzzer's bytes to the connections the client opens.
//
//   pxfuzz::LoopbackPeer& peer = pxfuzz::SharedPeer();
//   peer.Start({{bytes, /*WaitForRequest=*/true, /*KeepOpen=*/false}});
//   ... the client connects to 127.0.0.1:peer.PortText() and reads ...
//   ... the client's sockets are closed ...
//   peer.Stop();
//
// Replies go out in order: each new connection takes the next reply; a
// connection whose reply was KeepOpen stays open and takes the next reply
// itself when another request head arrives on it. A connection whose
// reply is written (or that finds no reply left) has its sending side shut
// down, so the client sees the end of the data; it stays open until Stop
// so that bytes the client still sends never turn the close into a reset.
// Every wait of the server thread is bounded.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace pxfuzz {

struct ServerReply {
  std::string Bytes;
  // Read the client's request head (up to an empty line) before writing.
  bool WaitForRequest = false;
  // After writing, keep the connection for another request on it.
  bool KeepOpen = false;
  // Above 0: write in pieces of this size with short pauses between them,
  // so that the client sees the bytes split across several reads.
  size_t PieceSize = 0;
};

class LoopbackPeer {
 public:
  LoopbackPeer();
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int Port() const { return FPort; }
  std::string PortText() const { return std::to_string(FPort); }
  // Starts serving the replies of one input.
  void Start(std::vector<ServerReply> Replies);
  // Ends the input: stops the thread, closes its connections and any
  // connection still waiting in the listener's queue. Call it after the
  // client's sockets are closed.
  void Stop();

 private:
  void Serve(std::vector<ServerReply> Replies);
  int FListener = -1;
  int FPort = 0;
  // Writing a byte to FWake[1] tells the server thread to stop.
  int FWake[2] = {-1, -1};
  std::thread FThread;
};

// The process's one peer, made on first use.
LoopbackPeer& SharedPeer();

}  // namespace pxfuzz
