// Base of every full-screen screen of the game.
#pragma once

#include "engine/Component.h"
#include "engine/RectTransform.h"

namespace game {

class View : public engine::Component {
 public:
  static const char* StaticTypeName() { return "View"; }

  engine::RectTransform* canvasParent = nullptr;

  void Fields(engine::FieldVisitor& v) override { v("canvasParent", canvasParent); }

  // Called once when the screen stack is created.
  virtual void Initialize() = 0;
  // A hidden screen is not drawn and gets no per-frame calls.
  virtual void Hide() { gameObject()->SetActive(false); }
  virtual void Show() { gameObject()->SetActive(true); }
  bool IsShown() const { return gameObject()->activeInHierarchy(); }
};

}  // namespace game
