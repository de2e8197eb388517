// The write signals' disposition, and holding back the terminal's signals by the thread's
// signal mask.
#include "noisemodel/signals_held.hpp"

#include <pthread.h>

#include <initializer_list>

namespace noisemodel {

void make_failed_writes_errors() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal : {SIGPIPE, SIGXFSZ}) ::sigaction(signal, &ignore, nullptr);
}

TerminalSignalsHeld::TerminalSignalsHeld() noexcept {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  active_ = ::pthread_sigmask(SIG_BLOCK, &held, &before_) == 0;
}

TerminalSignalsHeld::~TerminalSignalsHeld() {
  if (active_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace noisemodel
