/*
 * qaven: the locator's entry point. A closed standard output pipe is a write
 * error the exit routine finds, not a signal; the run's steps
 * (locator_run) end the process through the exit routine.
 */
#include <csignal>

#include "driver/locator_run.h"

int main(int argc, char **argv) {
  signal(SIGPIPE, SIG_IGN);
  locator_run(argc, argv);
}
