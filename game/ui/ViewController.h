// The screen stack: knows every screen, hides them all at creation, shows one
// at a time (or a pop-up over the current one) and remembers where it came from.
#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "game/ui/View.h"

namespace game {

class ViewController final : public engine::Component {
  SR_COMPONENT(ViewController)

 public:
  static ViewController* instance;

  ~ViewController() override;
  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;

  // The first screen in the list that is a T, or null.
  template <class T>
  T* GetView() const {
    for (View* v : _views)
      if (auto* t = dynamic_cast<T*>(v)) return t;
    return nullptr;
  }
  template <class T>
  void Show(bool remember) {
    for (View* v : _views)
      if (dynamic_cast<T*>(v)) Show(v, remember);
  }
  template <class T>
  void ShowPopUp(bool remember) {
    for (View* v : _views) {
      if (!dynamic_cast<T*>(v)) continue;
      if (View* cur = current(); cur && remember) _history.push_back(cur);
      v->Show();
      _currentView = v;
    }
  }
  void Show(View* view, bool remember);
  void ShowLast();
  void ShowStartingView();

  // The screen shown last, unless it has been destroyed since.
  View* current() const { return _currentView.get(); }
  size_t historySize() const { return _history.size(); }
  View* historyTop() const { return _history.empty() ? nullptr : _history.back().get(); }

 private:
  std::string _selectedLevel;
  View* _startingView = nullptr;
  std::vector<View*> _views;
  engine::WeakRef<View> _currentView;
  // Most recent at the back; a screen destroyed since reads as null.
  std::vector<engine::WeakRef<View>> _history;
};

}  // namespace game
