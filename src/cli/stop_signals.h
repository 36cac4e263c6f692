#pragma once

namespace velk::cli {

// Asks for a stop instead of killing the process: while a StopSignals lives, SIGTERM, SIGINT and
// SIGHUP only record that they came (and wake whoever polls descriptor()); the command looks at
// stopSignal() between two steps of its work and ends cleanly, its committed work kept and its
// temporary files removed. Outside one, these signals end the process as usual: commands that
// hold nothing to clean up need no polling.
//
// SIGPIPE is ignored by the whole program (see ignoreBrokenPipes): a write to a closed pipe fails
// with EPIPE instead of killing the process half-way through its clean-up.
class StopSignals {
 public:
  StopSignals();
  // Puts the signals' earlier handling back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The last stop signal received, 0 while none has come.
  static int stopSignal();
  // How many stop signals have come so far: a second one cuts short the clean-up of the first.
  static int stopCount();
  // A descriptor that becomes readable when a stop signal comes (a self-pipe), for a loop that
  // waits with poll(2).
  static int descriptor();
};

// SIGPIPE ignored for the rest of the process (called first thing in main).
void ignoreBrokenPipes();

// Whether standard output's reader has gone (`velk-cli ... | head`): what is written to it from
// now on fails with EPIPE and reaches no one.
bool standardOutputClosed();

// The exit status of a command stopped by `signal`: 128 + its number, as a shell reports a
// process ended by it.
inline int stoppedStatus(int signal) {
  return 128 + signal;
}

}  // namespace velk::cli
