/*
 * Runs the shell's application loop with the host's delegate and returns its exit code.
 */
#include "engine/shell/application_main.h"
#include "host/app_delegate.h"

int main(int argc, char** argv) { return engine::shell::applicationMain<host::AppDelegate>(argc, argv); }
