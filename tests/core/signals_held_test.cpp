// Holding back the terminal's signals: blocked while held, acted on once released, the mask of
// before restored.
#include "noisemodel/signals_held.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <vector>

namespace {

using noisemodel::TerminalSignalsHeld;

constexpr int TERMINAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Whether each terminal signal is blocked in the calling thread right now.
std::vector<bool> blocked() {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  std::vector<bool> result;
  for (const int s : TERMINAL_SIGNALS) result.push_back(sigismember(&now, s) == 1);
  return result;
}

volatile sig_atomic_t delivered = 0;
extern "C" void count_delivery(int) {
  delivered = delivered + 1;
}

TEST(TerminalSignalsHeld, BlockedWhileHeldAndTheMaskOfBeforeRestored) {
  const std::vector<bool> none(3, false), all(3, true);
  ASSERT_EQ(blocked(), none);
  {
    const TerminalSignalsHeld held;
    EXPECT_EQ(blocked(), all);
    {
      const TerminalSignalsHeld nested;
      EXPECT_EQ(blocked(), all);
    }
    EXPECT_EQ(blocked(), all) << "the inner holder released the outer one's signals";
  }
  EXPECT_EQ(blocked(), none);

  // A signal blocked before the holder stays blocked after it.
  sigset_t only_hup;
  sigemptyset(&only_hup);
  sigaddset(&only_hup, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &only_hup, nullptr);
  { const TerminalSignalsHeld held; }
  EXPECT_EQ(blocked(), (std::vector<bool>{false, false, true}));
  pthread_sigmask(SIG_UNBLOCK, &only_hup, nullptr);
}

TEST(TerminalSignalsHeld, ASignalArrivingWhileHeldActsOnceReleased) {
  for (const int s : TERMINAL_SIGNALS) {
    SCOPED_TRACE(s);
    struct sigaction counting {
    }, before{};
    counting.sa_handler = count_delivery;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(s, &counting, &before), 0);
    delivered = 0;
    {
      const TerminalSignalsHeld held;
      ASSERT_EQ(raise(s), 0);
      EXPECT_EQ(delivered, 0) << "acted on while held";
      sigset_t pending;
      sigpending(&pending);
      EXPECT_EQ(sigismember(&pending, s), 1);
    }
    EXPECT_EQ(delivered, 1) << "not acted on once released";
    sigaction(s, &before, nullptr);
  }
}

}  // namespace
