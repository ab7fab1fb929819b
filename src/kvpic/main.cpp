/*
 * Passes the arguments after the program's name to RunKvpic and returns its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "kvpic/cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kv::kvpic::RunKvpic(args, std::cout, std::cerr);
}
