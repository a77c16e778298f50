// A thread that another thread can suspend wherever it is and resume, as
// SuspendThread and ResumeThread do: in the middle of a delivery, with its
// files and serial port still open.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>

namespace alert {

class SuspendableThread {
 public:
  SuspendableThread();
  ~SuspendableThread();  // joins the thread if it still runs; see Join()
  SuspendableThread(const SuspendableThread&) = delete;
  SuspendableThread& operator=(const SuspendableThread&) = delete;

  // Starts `body` on a new thread at once; false when no thread could be made.
  bool Start(std::function<void()> body);

  // Stops the thread where it is and returns once it has stopped; false when
  // it did not (not started, finished, or already suspended).
  bool Suspend();
  // Lets a suspended thread go on where it stopped; false when it was not
  // suspended.
  bool Resume();
  bool suspended() const;

  bool started() const { return started_; }
  // Waits for the body to return (a suspended thread is resumed first).
  void Join();
  // Lets the thread run on unowned; the process ends it when it exits.
  void Detach();

  struct State;  // shared with the thread and its signal handler

 private:
  std::shared_ptr<State> state_;
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace alert
