/*
 * Makes components from their type names: the constructor fills a map from name to factory
 * function, and Create looks the name up and calls the factory.
 */
#include "engine/ComponentRegistry.h"

#include "engine/Animator.h"
#include "engine/Button.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/Collider.h"
#include "engine/Image.h"
#include "engine/Joystick.h"
#include "engine/Label.h"
#include "engine/MeshRenderer.h"
#include "engine/ParticleEffect.h"
#include "engine/Polyline.h"
#include "engine/RectTransform.h"
#include "engine/Rigidbody.h"

namespace engine {

// A local static is built on the first call, so the constructor's registrations have run however
// early another static initialiser asks.
ComponentRegistry& ComponentRegistry::Global() {
  static ComponentRegistry registry;
  return registry;
}

ComponentRegistry::ComponentRegistry() {
  Register<Animator>();
  Register<Button>();
  Register<Camera>();
  Register<Canvas>();
  Register<Collider>();
  Register<Image>();
  Register<Joystick>();
  Register<Label>();
  Register<MeshRenderer>();
  Register<ParticleEffect>();
  Register<Polyline>();
  Register<RectTransform>();
  Register<Rigidbody>();
}

std::unique_ptr<Component> ComponentRegistry::Create(const std::string& typeName) const {
  auto it = factories_.find(typeName);
  if (it == factories_.end()) return nullptr;
  return it->second();
}

}  // namespace engine
