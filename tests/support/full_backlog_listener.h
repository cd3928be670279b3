// A listener on 127.0.0.1 that never accepts, its backlog filled: Linux
// drops a SYN to a full accept queue, so a further connect to it hangs
// until the connecting side gives up.
#pragma once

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

 private:
  int FListen = -1;
  std::vector<int> FFillers;
};

}  // namespace pxtest
