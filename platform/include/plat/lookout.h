// Waiting for a peer that is expected back within microseconds: a thread
// that yields the processor while it looks costs less than one that
// sleeps and has to be woken, which here takes tens of microseconds.
#pragma once

namespace plat {

// Looks whether `fd` has something to read (or its peer has gone) without
// waiting, yielding the processor between looks, at most `looks` times.
bool YieldUntilReadable(int fd, int looks);

// Decides, message by message, whether to look for a peer's next message
// before sleeping on it. After a miss (the peer kept it waiting) it sleeps
// through the next few, so that an unhurried peer costs no processor time.
class Lookout {
 public:
  static constexpr int kLooks = 500;  // a few hundred microseconds on an idle processor
  static constexpr int kRest = 16;

  // False while resting after a miss; each call counts one message.
  bool Due() {
    if (resting_ == 0) return true;
    --resting_;
    return false;
  }
  // What a look found.
  void Found(bool came) {
    if (!came) resting_ = kRest;
  }

 private:
  int resting_ = 0;
};

}  // namespace plat
