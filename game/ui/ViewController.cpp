/*
 * Keeps one current screen and a history of the screens left with remember set. Awake must come
 * before the first Show, because it hides every listed screen. After that, Show swaps screens and
 * ShowLast goes back through the history.
 */
#include "game/ui/ViewController.h"

namespace game {

ViewController* ViewController::instance = nullptr;

ViewController::~ViewController() {
  if (instance == this) instance = nullptr;
}

void ViewController::Fields(engine::FieldVisitor& v) {
  v("_startingView", _startingView);
  v("_views", _views, engine::kRequired);
}

void ViewController::Awake() {
  // A second controller stays out of the way: it neither registers nor touches its screens.
  if (instance && instance != this) return;
  instance = this;
  for (View* v : _views) {
    if (!v) continue;
    v->Initialize();
    v->Hide();
  }
}

void ViewController::Show(View* view, bool remember) {
  if (!view) return;
  if (View* cur = current()) {
    if (remember) _history.push_back(cur);
    cur->Hide();
  }
  view->Show();
  _currentView = view;
}

void ViewController::ShowLast() {
  if (_history.empty()) return;
  View* last = _history.back().get();
  _history.pop_back();
  // Passing true remembers the screen being left, so repeated calls alternate: with A in the
  // history and B shown, the first call shows A and stores B, the second returns to B.
  if (last) Show(last, true);
}

void ViewController::ShowStartingView() {
  if (_startingView) Show(_startingView, true);
}

}  // namespace game
