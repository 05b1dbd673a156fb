// One row of an upgrade track's table.
#pragma once

#include "engine/Fields.h"

namespace game {

struct Upgrade {
  // The reaper's stat while the track is at this row's level.
  float value = 0.0f;
  // The price of leaving this row, that is of the next level.
  float cost = 0.0f;

  void Fields(engine::FieldVisitor& v) {
    v("value", value, engine::Range(-1e6, 1e6));
    v("cost", cost);
  }
};

}  // namespace game
