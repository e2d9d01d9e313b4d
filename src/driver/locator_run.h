#pragma once
// The locator's run: its steps in order, from the program name to the exit routine.

// Runs the locator over the command line and ends through the exit routine,
// which ends the process, or, while run_exit.exit_return_point is set, jumps
// there with the exit code in run_exit.exit_return_code. It first sets the
// abort point and the streams of messages and the proposal (standard
// output); the run installs its signal handlers (SIGINT, SIGTERM), which the
// exit routine leaves ignored. No frame between a caller's return point and
// this function may hold an object with a destructor.
[[noreturn]] void locator_run(int argc, char **argv);
