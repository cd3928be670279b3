// A listener on 127.0.0.1 that never accepts, its backlog filled: Linux
// drops a SYN to a full accept queue, so a further connect to it hangs
// until the connecting side gives up, or until the listener is told to
// make room (AcceptFrom).
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace pxtest {

class FullBacklogListener {
 public:
  FullBacklogListener();
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  int Port = 0;
  // False when the queue did not fill (then a connect may not hang).
  bool Full = false;

  // From DelayMs on, accepts (and keeps) whatever connection is queued, so
  // that a connect hanging meanwhile completes when its SYN is sent again.
  void AcceptFrom(int DelayMs);

 private:
  int FListen = -1;
  std::vector<int> FFillers;
  std::vector<int> FAccepted;
  std::atomic<bool> FStop{false};
  std::thread FAcceptor;
};

}  // namespace pxtest
