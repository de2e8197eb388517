/// \file
/// The signals around writing: the one disposition of every command of the suite for the
/// signals a failed write raises, and the terminal's signals held back while a file is brought
/// from one whole state to the next.
#pragma once

#include <signal.h>

namespace noisemodel {

/// Sets, for the whole process, the dispositions under which a write that cannot be done is an
/// error the command reports rather than a signal that ends it: SIGPIPE (a write into a pipe
/// whose reader has gone) and SIGXFSZ (a write past the file-size limit) are ignored, so that
/// the write fails with EPIPE or EFBIG. SIGINT, SIGTERM and SIGHUP keep the action the command
/// was started with. Every command calls it first thing in main.
void make_failed_writes_errors() noexcept;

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
