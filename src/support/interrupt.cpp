/*
 * Stop requests from signals. A handler may interrupt the program anywhere,
 * inside malloc or stdio included, so it only stores the signal; the work
 * is done by the action at the next safe point, where nothing is half made.
 * Only a read of standard input that blocks is left by the handler at once.
 */
#include "support/interrupt.h"

volatile sig_atomic_t interrupt_pending = 0;
volatile sig_atomic_t interrupt_blocking = 0;

static interrupt_action_fn stop_action = nullptr;
#ifdef QAVEN_TEST
static int64_t test_polls_left = 0;   // polls until the test's signal; 0: none
static int test_signal = 0;
#endif

void interrupt_set_action(interrupt_action_fn action) { stop_action = action; }

void interrupt_poll() {
#ifdef QAVEN_TEST
  if (test_polls_left > 0 && --test_polls_left == 0) std::raise(test_signal);
#endif
  if (interrupt_pending && stop_action) stop_action();
}

void interrupt_blocking_begin() {
  interrupt_blocking = 1;     // first: a signal from here on leaves through the handler
  if (interrupt_pending && stop_action) {
    interrupt_blocking = 0;
    stop_action();
  }
}

void interrupt_blocking_end() { interrupt_blocking = 0; }

#ifdef QAVEN_TEST
void interrupt_test_signal_at(int64_t poll, int sig) {
  test_polls_left = poll;
  test_signal = sig;
}
#endif
