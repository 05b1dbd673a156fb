// Component types by name, for scene files and copies.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/Component.h"

namespace engine {

class ComponentRegistry {
 public:
  using Factory = std::unique_ptr<Component> (*)();

  // The registry every scene uses; engine components are registered on first use.
  static ComponentRegistry& Global();

  template <class T>
  void Register() {
    factories_[T::StaticTypeName()] = []() -> std::unique_ptr<Component> { return std::make_unique<T>(); };
  }
  // Null for an unknown name.
  std::unique_ptr<Component> Create(const std::string& typeName) const;
  bool Has(const std::string& typeName) const { return factories_.count(typeName) != 0; }
  // Null for an unknown name.
  Factory FactoryOf(const std::string& typeName) const {
    auto it = factories_.find(typeName);
    return it == factories_.end() ? nullptr : it->second;
  }

 private:
  ComponentRegistry();
  std::map<std::string, Factory> factories_;
};

}  // namespace engine
