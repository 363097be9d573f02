/*
 * Prepares the process, runs the command on this system's platform, then exits with its status.
 */
#include "run/platform.h"
#include "run/run_command.h"

int main(int argc, char* argv[]) {
  prepareProcess();
  const int status = runCommand(systemCommandLine(argc, argv), systemPlatform());
  // Never returns, so main needs no return statement.
  endProcess(status);
}
