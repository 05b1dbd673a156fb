#include "engine/Animator.h"

#include "engine/Spares.h"

namespace engine {

// The parameter list's room goes from one animator to the next (their names are short).
Animator::Animator() { SpareBuffers<Param>::Take(params_); }
Animator::~Animator() { SpareBuffers<Param>::Leave(params_); }

namespace {
// Parameter names are a few letters: compared here, without a call per name.
bool SameName(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = b.size(); i-- > 0;)
    if (a[i] != b[i]) return false;
  return true;
}
}  // namespace

Animator::Param& Animator::Get(std::string_view name) {
  stamp_ = ++lastStamp_;  // every change goes through here
  if (waker_) waker_->WakeFixedUpdate();
  if (Param* p = const_cast<Param*>(Peek(name))) return *p;
  if (inlineCount_ < kInline) {
    Param& p = inline_[inlineCount_++];
    p.name.assign(name.data(), name.size());
    return p;
  }
  params_.push_back(Param{std::string(name)});
  return params_.back();
}

const Animator::Param* Animator::Peek(std::string_view name) const {
  for (size_t i = 0; i < inlineCount_; ++i)
    if (SameName(inline_[i].name, name)) return &inline_[i];
  for (const Param& p : params_)
    if (SameName(p.name, name)) return &p;
  return nullptr;
}

void Animator::SetBool(std::string_view name, bool value) { Get(name).value = value; }

bool Animator::GetBool(std::string_view name) const {
  const Param* p = Peek(name);
  return p && p->value;
}

void Animator::SetTrigger(std::string_view name) {
  Param& p = Get(name);
  p.trigger = true;
  ++p.count;
}

void Animator::ResetTrigger(std::string_view name) { Get(name).trigger = false; }

bool Animator::IsTriggerSet(std::string_view name) const {
  const Param* p = Peek(name);
  return p && p->trigger;
}

int Animator::TriggerCount(std::string_view name) const {
  const Param* p = Peek(name);
  return p ? p->count : 0;
}

bool Animator::ConsumeTrigger(std::string_view name) {
  Param& p = Get(name);
  bool was = p.trigger;
  p.trigger = false;
  return was;
}

}  // namespace engine
