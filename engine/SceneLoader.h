// Builds a scene from a JSON scene file.
//
//   {
//     "layers": ["Default", "Wall", "Player", "Catchable"],
//     "ignoreCollisions": [["Player", "Catchable"]],
//     "objects": [
//       {"name": "Reaper", "position": [0, 0, 0], "rotation": [0, 90, 0],
//        "components": [{"type": "Controller", "speed": 5, "rb": "."}],
//        "children": [...]}
//     ],
//     "templates": [ objects copied at run time ]
//   }
//
// An object may instead be a copy of a template, placed like any object:
//   {"name": "Human1", "copyOf": "#Human", "position": [3, 0, 4]}
// Templates may refer only to templates (their own parts included).
//
// References are object paths; the field's type says which component is meant:
//   "Town/Gate1"  a scene object from the top;   "."  the object itself;
//   "./Bar/Fill"  below the object;   ".."  its parent;   "~"  its hierarchy's root;
//   "#Human"      a template (a template's own "." and "~" paths point into each copy);
//   "Managers:AdManager"  a component picked by its type, for a field whose type is a base.
// Every layer a file names is declared in "layers" ("Default" always exists).
// Any fault (malformed JSON, an unknown field or layer, a wrong type, a value
// out of its field's range, a dangling or missing required reference, nesting
// or sizes beyond the limits below) is reported as one line naming the file,
// the object and the field; a fault in an override names the --set option.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class JsonTree;
class Scene;

// What a scene file may ask for. Far above what the town needs; they keep a
// broken or hostile file from exhausting the stack, the memory or the time.
struct SceneLimits {
  static constexpr size_t kMaxFileBytes = 16u << 20;
  // Objects inside objects ("children"), counting the top one.
  static constexpr int kMaxObjectDepth = 64;
  // Lists and objects inside one field's value.
  static constexpr int kMaxValueDepth = 32;
  // Objects a file makes, templates and the parts of placed copies included.
  static constexpr int kMaxObjects = 20000;
  // Lists and objects inside each other anywhere in the file: above what the
  // two depths allow, so only files that break them anyway reach it.
  static constexpr int kMaxTextDepth = 256;
};

// "Reaper:Controller.isJoystick=false": a field value that replaces the file's.
struct SceneOverride {
  std::string text;  // as given, for messages
  std::string objectPath;
  std::string component;
  std::string field;
  std::string valueJson;
  // Parses the text form above; false with *error set when it is not of that
  // form or its value is not JSON (a string is written in double quotes).
  static bool Parse(std::string_view text, SceneOverride* out, std::string* error);
};

class SceneLoader {
 public:
  explicit SceneLoader(Scene& scene) : scene_(scene) {}

  void AddOverride(SceneOverride o) { overrides_.push_back(std::move(o)); }
  // For a scene to play, not just to load: every field declared required is
  // set, and each of these component types is on at least one object.
  void RequireComplete(std::vector<std::string> componentTypes) {
    complete_ = true;
    requiredTypes_ = std::move(componentTypes);
  }

  // On success every object has been created and its creation handlers have
  // run. On failure *error holds the one-line reason and the scene must be
  // thrown away.
  bool LoadFile(const std::string& path, std::string* error);
  // With `read`, a successful load leaves there the tree the text was read into
  // (the replays' fingerprint is worked out from it, without a second reading).
  bool LoadText(std::string_view text, const std::string& fileName, std::string* error, JsonTree* read = nullptr);
  // The same from a scene already read into a tree (the form a build ships).
  bool LoadTree(const JsonTree& tree, const std::string& fileName, std::string* error);

  // After a failed load: whether an override (--set) was at fault rather than the file.
  bool overrideFault() const { return overrideFault_; }

 private:
  bool Load(const JsonTree& doc, const std::string& fileName, std::string* error);
  Scene& scene_;
  std::vector<SceneOverride> overrides_;
  bool complete_ = false;
  std::vector<std::string> requiredTypes_;
  bool overrideFault_ = false;
};

}  // namespace engine
