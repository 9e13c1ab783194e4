#include "colour_section.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

constexpr std::array kHandledSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// What each handled signal did before the section, restored after it.
std::array<struct sigaction, kHandledSignals.size()> previousActions;

// One write straight to standard output; async-signal-safe. A failure is ignored: there is
// no one left to tell.
void writeNow(std::string_view bytes) {
  [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
}

sigset_t handledSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kHandledSignals) sigaddset(&set, signal);
  return set;
}

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // No handler of the section interrupts another, and the program's own writes go on
  // after a stop instead of failing with EINTR.
  action.sa_mask = handledSignalSet();
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

extern "C" void resetAndEnd(int signal) {
  writeNow(kColourOff);
  setAction(signal, SIG_DFL);
  // Blocked while this handler runs: the signal ends the program as soon as it returns.
  raise(signal);
}

extern "C" void resetAndStop(int) {
  const int savedErrno = errno;
  writeNow(kColourOff);
  setAction(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the program stops here until continued
  writeNow(kColourOn);
  setAction(SIGTSTP, resetAndStop);
  errno = savedErrno;
}

// The handled signals, held back until the mask before is restored at the end of scope.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t handled = handledSignalSet();
    sigprocmask(SIG_BLOCK, &handled, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

void restorePreviousActions() {
  for (std::size_t i = 0; i < kHandledSignals.size(); ++i) {
    sigaction(kHandledSignals[i], &previousActions[i], nullptr);
  }
}

}  // namespace

ColourSection::ColourSection() {
  // Into a file or a pipe, a stop and continue must add nothing: what is written there has
  // no colour to keep from the shell, and has to match an uninterrupted run byte for byte.
  const bool onTerminal = isatty(STDOUT_FILENO) == 1;
  for (std::size_t i = 0; i < kHandledSignals.size(); ++i) {
    const int signal = kHandledSignals[i];
    sigaction(signal, nullptr, &previousActions[i]);
    // A signal ignored from the start (a job started with nohup, say) stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    if (signal != SIGTSTP) {
      setAction(signal, resetAndEnd);
    } else if (onTerminal) {
      setAction(signal, resetAndStop);
    }
  }
}

ColourSection::~ColourSection() {
  if (open_) restorePreviousActions();
}

void ColourSection::end(const std::function<void()>& writeReset) {
  const SignalsHeld held;
  open_ = false;
  // Declared after `held`, so that the old actions are back before the signals are let
  // through, whether the reset was written or its write failed.
  const struct RestoreAtEnd {
    ~RestoreAtEnd() { restorePreviousActions(); }
  } restore;
  writeReset();
}
