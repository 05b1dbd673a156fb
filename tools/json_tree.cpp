// Writes a JSON file (the town, the client settings) in the form the browser
// build ships it: read into a tree at build time, so that a phone walks it
// without parsing any text.
//   json_tree IN.json OUT.tree
// Refuses what the scene loader would refuse before building (malformed JSON,
// too deep a nesting), and checks that the written form reads back the same.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/Files.h"
#include "engine/JsonTree.h"
#include "engine/SceneLoader.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: json_tree IN.json OUT.tree\n");
    return 2;
  }
  std::string text, error;
  if (!engine::ReadWholeFile(argv[1], &text)) {
    std::fprintf(stderr, "json_tree: cannot read %s\n", argv[1]);
    return 1;
  }
  engine::JsonTree tree, back;
  if (!tree.Parse(text)) {
    std::fprintf(stderr, "json_tree: %s: malformed JSON\n", argv[1]);
    return 1;
  }
  if (tree.root().depth() > engine::SceneLimits::kMaxTextDepth) {
    std::fprintf(stderr, "json_tree: %s: nested more than %d levels deep\n", argv[1],
                 engine::SceneLimits::kMaxTextDepth);
    return 1;
  }
  const std::string bytes = tree.Serialize();
  if (!back.Deserialize(bytes, &error) || !(back == tree)) {
    std::fprintf(stderr, "json_tree: %s: the written tree does not read back the same%s%s\n", argv[1],
                 error.empty() ? "" : ": ", error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "json_tree: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
