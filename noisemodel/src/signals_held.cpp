// Holding back the terminal's signals by the thread's signal mask.
#include "noisemodel/signals_held.hpp"

#include <pthread.h>

namespace noisemodel {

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
