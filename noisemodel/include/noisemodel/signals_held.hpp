/// \file
/// The signals that end a program from the terminal, held back while a file is brought from one
/// whole state to the next.
#pragma once

#include <signal.h>

namespace noisemodel {

/// While it lives, SIGINT, SIGTERM and SIGHUP are blocked in the calling thread, so that one that
/// arrives meanwhile stays pending and acts, with its usual effect, once the holder ends; the
/// signal mask of before is then restored (a signal blocked before stays blocked). Holders may
/// nest. It changes no signal's disposition and does no I/O.
class TerminalSignalsHeld {
 public:
  TerminalSignalsHeld() noexcept;
  ~TerminalSignalsHeld();
  TerminalSignalsHeld(const TerminalSignalsHeld&) = delete;
  TerminalSignalsHeld& operator=(const TerminalSignalsHeld&) = delete;

 private:
  sigset_t before_{};
  bool active_ = false;
};

}  // namespace noisemodel
