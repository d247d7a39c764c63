// Writes a small demo BBS into a directory: sys/ with the users file and the
// sysop log, node1/ with the drop file of caller 1.

#include <cstdio>
#include <filesystem>

#include "demo_bbs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  demo::MakeDemoBbs(root, demo::DemoUsers(), 1);
  std::printf("demo BBS written to %s (sys/, node1/)\n", root.string().c_str());
  return 0;
}
