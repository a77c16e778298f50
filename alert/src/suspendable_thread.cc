#include "suspendable_thread.h"

#include <errno.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <mutex>

namespace alert {

// The suspend signal stops the receiving thread inside its handler until the
// resume signal arrives. Real-time signals, so nothing else in the process
// is likely to use them; both are sent to one thread only (pthread_kill).
//
// Only async-signal-safe calls happen in the handler: atomics, sem_post,
// sigsuspend. Handlers are installed with SA_RESTART, so a read or write the
// thread was in goes on after it resumes.
struct SuspendableThread::State {
  std::function<void()> body;
  std::atomic<bool> resume{false};
  std::atomic<bool> suspended{false};
  std::atomic<bool> running{false};
  sem_t ack;  // posted by the thread when it has stopped and when it goes on
  std::mutex control_mu;  // one suspend or resume at a time
  State() { sem_init(&ack, 0, 0); }
  ~State() { sem_destroy(&ack); }
};

namespace {

int SuspendSignal() { return SIGRTMIN + 6; }
int ResumeSignal() { return SIGRTMIN + 7; }

__attribute__((tls_model("initial-exec"))) thread_local SuspendableThread::State* current_state = nullptr;

extern "C" void OnResumeSignal(int) {}

extern "C" void OnSuspendSignal(int) {
  SuspendableThread::State* state = current_state;
  if (state == nullptr) return;
  const int saved_errno = errno;
  // The resume signal is blocked here (sa_mask); sigsuspend unblocks it and
  // waits atomically, so a resume sent at any moment is not lost.
  sigset_t wait_mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &wait_mask);
  sigdelset(&wait_mask, ResumeSignal());
  state->suspended.store(true);
  sem_post(&state->ack);
  while (!state->resume.load()) sigsuspend(&wait_mask);
  state->resume.store(false);
  state->suspended.store(false);
  sem_post(&state->ack);
  errno = saved_errno;
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction resume = {};
    resume.sa_handler = OnResumeSignal;
    resume.sa_flags = SA_RESTART;
    sigemptyset(&resume.sa_mask);
    sigaction(ResumeSignal(), &resume, nullptr);

    struct sigaction suspend = {};
    suspend.sa_handler = OnSuspendSignal;
    suspend.sa_flags = SA_RESTART;
    sigemptyset(&suspend.sa_mask);
    sigaddset(&suspend.sa_mask, ResumeSignal());
    sigaction(SuspendSignal(), &suspend, nullptr);
  });
}

// Waits for the thread's acknowledgement; bounded so a control never hangs
// the dispatcher even if the signal could not be delivered.
bool WaitAck(sem_t* ack) {
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 5;
  for (;;) {
    if (sem_timedwait(ack, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

extern "C" void* RunBody(void* arg) {
  auto* holder = static_cast<std::shared_ptr<SuspendableThread::State>*>(arg);
  std::shared_ptr<SuspendableThread::State> state = *holder;
  delete holder;
  current_state = state.get();
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SuspendSignal());
  sigaddset(&unblock, ResumeSignal());
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  sem_post(&state->ack);  // ready: a suspend from now on finds the thread
  state->body();
  state->running.store(false);
  current_state = nullptr;
  return nullptr;
}

}  // namespace

SuspendableThread::SuspendableThread() : state_(std::make_shared<State>()) {}

SuspendableThread::~SuspendableThread() {
  if (started_) Join();
}

bool SuspendableThread::Start(std::function<void()> body) {
  if (started_) return false;
  InstallHandlers();
  state_->body = std::move(body);
  state_->running.store(true);
  auto* holder = new std::shared_ptr<State>(state_);
  if (pthread_create(&thread_, nullptr, RunBody, holder) != 0) {
    delete holder;
    state_->running.store(false);
    return false;
  }
  started_ = true;
  // A suspend sent before the thread can take it would go unanswered.
  WaitAck(&state_->ack);
  return true;
}

bool SuspendableThread::Suspend() {
  std::lock_guard<std::mutex> lock(state_->control_mu);
  if (!started_ || !state_->running.load() || state_->suspended.load()) return false;
  state_->resume.store(false);
  if (pthread_kill(thread_, SuspendSignal()) != 0) return false;
  return WaitAck(&state_->ack);
}

bool SuspendableThread::Resume() {
  std::lock_guard<std::mutex> lock(state_->control_mu);
  if (!started_ || !state_->suspended.load()) return false;
  state_->resume.store(true);
  if (pthread_kill(thread_, ResumeSignal()) != 0) return false;
  return WaitAck(&state_->ack);
}

bool SuspendableThread::suspended() const { return state_->suspended.load(); }

void SuspendableThread::Join() {
  if (!started_) return;
  if (suspended()) Resume();
  pthread_join(thread_, nullptr);
  started_ = false;
}

void SuspendableThread::Detach() {
  if (!started_) return;
  pthread_detach(thread_);
  started_ = false;
}

}  // namespace alert
