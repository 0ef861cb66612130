/*
 * Passes the command line to runProgram, whose result becomes the exit status.
 */
#include "flow/program.h"

int main(int argc, char** argv) { return tallowcap::runProgram(argc, argv); }
