// Builds a language pack from a resource script:
//   zvlangpack <script> <pack>                 writes the pack file
//   zvlangpack <script> <pack> --source <cpp>  also writes a C++ source that compiles the pack into a
//                                              program as its own ("program language") resources
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "language/ResourcePack.h"
#include "language/ResourceScript.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--source")) {
    std::fprintf(stderr, "usage: zvlangpack <script> <pack> [--source <cpp>]\n");
    return 2;
  }
  std::string scriptPath = argv[1], packPath = argv[2];
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zvlangpack: cannot read %s\n", scriptPath.c_str());
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  xku::ResourceScript script;
  std::string error;
  if (!xku::ParseResourceScript(text, script, error)) {
    std::fprintf(stderr, "%s:%s\n", scriptPath.c_str(), error.c_str() + 4);  // "line N: ..." -> ":N: ..."
    return 1;
  }
  std::filesystem::path folder = std::filesystem::path(scriptPath).parent_path();
  std::string baseDir = (folder.empty() ? std::filesystem::path(".") : folder).string();
  if (!xku::WritePack(script, baseDir, packPath, error)) {
    std::fprintf(stderr, "zvlangpack: %s\n", error.c_str());
    return 1;
  }
  if (argc == 5) {
    std::ifstream packIn(packPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(packIn)), std::istreambuf_iterator<char>());
    std::string source = xku::EmbeddedPackSource(bytes);
    std::string temporary = std::string(argv[4]) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[4]) != 0) {
      std::fprintf(stderr, "zvlangpack: cannot write %s\n", argv[4]);
      return 1;
    }
  }
  return 0;
}
