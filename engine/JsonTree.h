// A read-only JSON document in two flat arrays: the values, each followed by
// everything inside it, and the bytes of the strings and keys. Reading a scene
// this way costs one growing array instead of a heap node for every value, key
// and map entry. Its written form (Serialize) is how the browser build ships
// its town: read back without any text to parse.
//
// It reads as nlohmann's DOM does: an object's keys in byte order, a repeated
// key keeping its last value, whole numbers from zero up unsigned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class JsonTree {
 public:
  enum class Type : uint8_t { Null, Bool, Int, Unsigned, Float, String, Array, Object };
  struct Node {
    Type type = Type::Null;
    uint8_t unused = 0;
    uint16_t depth = 0;  // lists and objects within, itself included; saturates
    uint32_t span = 1;   // nodes this value and everything inside it take
    uint32_t count = 0;  // members or elements
    uint32_t key = 0;    // the member's key, in the pool
    union {
      uint64_t u = 0;
      int64_t i;
      double f;
      bool b;
      uint32_t s;  // a string, in the pool
    };
  };

  class Ref;
  class Iterator;

  // False for malformed text (where and why come from nlohmann's own reader),
  // with *failedAt the count of bytes read when the reader gave up.
  bool Parse(std::string_view text, size_t* failedAt = nullptr);
  // A tree written by Serialize; false, with *error naming what is wrong, for
  // bytes that are not one whole and consistent tree.
  bool Deserialize(std::string_view bytes, std::string* error);
  std::string Serialize() const;
  // The same document (wherever its strings lie in the pool).
  bool operator==(const JsonTree& o) const;

  Ref root() const;
  bool empty() const { return nodes_.empty(); }

  // Internal to the reader and the views.
  std::vector<Node> nodes_;
  std::vector<char> pool_;  // strings as a 4-byte length, then the bytes
  std::string_view Text(uint32_t at) const;
};

// A value in a tree, passed by value; valid while the tree lives.
class JsonTree::Ref {
 public:
  Ref() = default;
  Ref(const JsonTree* t, uint32_t at) : t_(t), at_(at) {}

  Type type() const { return node().type; }
  bool is_null() const { return type() == Type::Null; }
  bool is_boolean() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::Int || type() == Type::Unsigned || type() == Type::Float; }
  bool is_number_integer() const { return type() == Type::Int || type() == Type::Unsigned; }
  bool is_number_unsigned() const { return type() == Type::Unsigned; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }
  bool is_structured() const { return is_array() || is_object(); }

  bool boolean() const { return node().b; }
  int64_t integer() const { return type() == Type::Unsigned ? static_cast<int64_t>(node().u) : node().i; }
  uint64_t unsigned_integer() const { return node().u; }
  // Any number as a double, as nlohmann's get<double>() gives it.
  double number() const;
  std::string_view str() const { return t_->Text(node().s); }
  std::string string() const { return std::string(str()); }
  // Elements or members of a list or an object.
  size_t size() const { return node().count; }
  // Lists and objects within, this one included (0 for a plain value).
  int depth() const { return node().depth; }

  Iterator begin() const;
  Iterator end() const;
  // The member named `key`, or end().
  Iterator find(std::string_view key) const;
  // The element at `index` of a list (walks there: for short lists).
  Ref operator[](size_t index) const;

  // Compact JSON text of a plain value (a number as nlohmann writes it).
  std::string DumpScalar() const;

 private:
  const Node& node() const { return t_->nodes_[at_]; }
  friend class Iterator;
  const JsonTree* t_ = nullptr;
  uint32_t at_ = 0;
};

class JsonTree::Iterator {
 public:
  Iterator(const JsonTree* t, uint32_t at) : t_(t), at_(at) {}
  Ref operator*() const { return {t_, at_}; }
  // For `it->is_string()`: a view held by value.
  struct Arrow {
    Ref r;
    const Ref* operator->() const { return &r; }
  };
  Arrow operator->() const { return {Ref(t_, at_)}; }
  Iterator& operator++() {
    at_ += t_->nodes_[at_].span;
    return *this;
  }
  bool operator==(const Iterator& o) const { return at_ == o.at_; }
  std::string_view key() const { return t_->Text(t_->nodes_[at_].key); }
  Ref value() const { return {t_, at_}; }

 private:
  const JsonTree* t_;
  uint32_t at_;
};

inline JsonTree::Ref JsonTree::root() const { return {this, 0}; }
inline JsonTree::Iterator JsonTree::Ref::begin() const { return {t_, at_ + 1}; }
inline JsonTree::Iterator JsonTree::Ref::end() const { return {t_, at_ + node().span}; }

}  // namespace engine
