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
// Any fault (malformed JSON, an unknown field, a wrong type, a dangling
// reference) is reported as one line naming the file, the object and the field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Scene;

// "Reaper:Controller.isJoystick=false": a field value that replaces the file's.
struct SceneOverride {
  std::string objectPath;
  std::string component;
  std::string field;
  std::string valueJson;
  // Parses the text form above; false with *error set when it is not of that form.
  static bool Parse(std::string_view text, SceneOverride* out, std::string* error);
};

class SceneLoader {
 public:
  explicit SceneLoader(Scene& scene) : scene_(scene) {}

  void AddOverride(SceneOverride o) { overrides_.push_back(std::move(o)); }

  // On success every object has been created and its creation handlers have
  // run. On failure *error holds the one-line reason and the scene must be
  // thrown away.
  bool LoadFile(const std::string& path, std::string* error);
  bool LoadText(std::string_view text, const std::string& fileName, std::string* error);

 private:
  Scene& scene_;
  std::vector<SceneOverride> overrides_;
};

}  // namespace engine
