/*
 * Holds a JSON document as a flat array of nodes, each container directly followed by its
 * contents, with the strings in one byte pool. Parse fills it from text through Builder,
 * Deserialize from the compact bytes that Serialize writes. Both close a container once its
 * children are in place, which sets the span that later walks add to step from one sibling to the
 * next. Object members stand in ascending key order without repeats: Builder sorts them,
 * Deserialize rejects anything else. Nodes refer to strings by pool offset, so nodes_ and pool_
 * belong together and are cleared together on failure.
 */
#include "engine/JsonTree.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace engine {

static_assert(sizeof(JsonTree::Node) == 24 && offsetof(JsonTree::Node, u) == 16,
              "the shipped form is the nodes' bytes: the same layout in every build");
static_assert(std::endian::native == std::endian::little, "the shipped form is little-endian");

namespace {

using Node = JsonTree::Node;
using Type = JsonTree::Type;
using json = nlohmann::json;

constexpr char kMagic[8] = {'S', 'R', 'T', 'R', 'E', 'E', '1', '\n'};

// Appends a 4-byte length and then the characters, and returns the offset of the length, which
// Text reads back. "ab" takes 6 bytes. Equal strings are not merged here.
uint32_t Intern(std::vector<char>& pool, std::string_view s) {
  const uint32_t at = static_cast<uint32_t>(pool.size());
  const uint32_t n = static_cast<uint32_t>(s.size());
  pool.resize(pool.size() + 4 + s.size());
  std::memcpy(pool.data() + at, &n, 4);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(pool.data() + at + 4, s.data(), n);
  return at;
}

// Depth and span of a list or an object whose children are all in place.
void Close(std::vector<Node>& nodes, uint32_t at) {
  // The container must be the last one still open, so that its contents reach to the end of the
  // array. An array at node 5 with two scalars ends at 8 and gets span 3.
  const uint32_t end = static_cast<uint32_t>(nodes.size());
  int deepest = 0;
  for (uint32_t c = at + 1; c < end; c += nodes[c].span) deepest = std::max<int>(deepest, nodes[c].depth);
  nodes[at].depth = static_cast<uint16_t>(std::min(deepest + 1, 0xffff));
  nodes[at].span = end - at;
}

// Receives the parser's events in text order and appends nodes to the tree. open_ is the stack of
// unfinished containers; members_ stacks the member nodes of the open objects, the innermost
// object's on top. Returning false from a handler stops the parse.
class Builder : public nlohmann::json_sax<json> {
 public:
  explicit Builder(JsonTree& t) : t_(t) {}

  bool null() override { return Add(Type::Null), true; }
  // Add has finished, and nodes_ has grown if it had to, before the element is looked up, so the
  // value lands in the current storage.
  bool boolean(bool v) override { return t_.nodes_[Add(Type::Bool)].b = v, true; }
  bool number_integer(number_integer_t v) override { return t_.nodes_[Add(Type::Int)].i = v, true; }
  bool number_unsigned(number_unsigned_t v) override { return t_.nodes_[Add(Type::Unsigned)].u = v, true; }
  bool number_float(number_float_t v, const string_t&) override { return t_.nodes_[Add(Type::Float)].f = v, true; }
  bool string(string_t& v) override {
    const uint32_t at = Add(Type::String);
    t_.nodes_[at].s = Intern(t_.pool_, v);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    // Braces evaluate left to right: Add first records this object as a member of its parent, if
    // that is an object, and only then is the size taken. The entry thus stays out of this
    // object's own range.
    open_.push_back({Add(Type::Object), static_cast<uint32_t>(members_.size())});
    return true;
  }
  bool key(string_t& k) override {
    // Held until the next Add, which stores it in the member's node. A nested object takes its key
    // when it starts, before its own keys overwrite this one.
    key_ = Intern(t_.pool_, k);
    return true;
  }
  bool end_object() override {
    const Open o = open_.back();
    open_.pop_back();
    // Order may drop nodes, so it runs before Close measures the span. It moves only nodes behind
    // this object, so the indices that outer objects keep in members_ remain valid.
    Order(o);
    // Drops this object's entries and leaves those of the objects around it.
    members_.resize(o.firstMember);
    Close(t_.nodes_, o.node);
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back({Add(Type::Array), 0});
    return true;
  }
  bool end_array() override {
    const Open o = open_.back();
    open_.pop_back();
    Close(t_.nodes_, o.node);
    return true;
  }
  bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception&) override {
    failedAt_ = at;
    return false;
  }
  size_t failedAt() const { return failedAt_; }

 private:
  size_t failedAt_ = 0;
  struct Open {
    uint32_t node;
    uint32_t firstMember;  // in members_, for an object
  };

  uint32_t Add(Type type) {
    std::vector<Node>& nodes = t_.nodes_;
    const uint32_t at = static_cast<uint32_t>(nodes.size());
    Node n;
    n.type = type;
    if (!open_.empty()) {
      Node& parent = nodes[open_.back().node];
      ++parent.count;
      if (parent.type == Type::Object) {
        n.key = key_;
        members_.push_back(at);
      }
    }
    // Pushed only after the parent is updated, since growth would leave that reference dangling.
    nodes.push_back(n);
    return at;
  }

  // Members in key order, a repeated key keeping its last value, as in a std::map.
  void Order(const Open& o) {
    std::vector<Node>& nodes = t_.nodes_;
    const uint32_t* m = members_.data() + o.firstMember;
    const size_t n = members_.size() - o.firstMember;
    auto key = [&](uint32_t node) { return t_.Text(nodes[node].key); };
    // Strictly ascending keys mean sorted and without repeats, so the usual copy below can be
    // skipped.
    bool ordered = true;
    for (size_t k = 1; k < n && ordered; ++k) ordered = key(m[k - 1]) < key(m[k]);
    if (ordered) return;
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Stable, so members with equal keys stay in text order and the last of a run is the latest.
    // For keys b, a, b the order becomes 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(m[a]) < key(m[b]); });
    std::vector<Node> moved;
    moved.reserve(nodes.size() - o.node - 1);
    uint32_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
      // Skips a member when the next one has the same key. In {"b":1,"a":2,"b":3} this leaves a:2
      // and b:3, and a count of 2.
      if (k + 1 < n && key(m[order[k]]) == key(m[order[k + 1]])) continue;
      const uint32_t from = m[order[k]];
      // Takes the member with its whole subtree. Spans are lengths and keys are pool offsets, so
      // neither changes with the move.
      moved.insert(moved.end(), nodes.begin() + from, nodes.begin() + from + nodes[from].span);
      ++kept;
    }
    nodes.resize(o.node + 1);
    nodes.insert(nodes.end(), moved.begin(), moved.end());
    nodes[o.node].count = kept;
  }

  JsonTree& t_;
  std::vector<Open> open_;
  std::vector<uint32_t> members_;
  uint32_t key_ = 0;
};

}  // namespace

// The view points into pool_ and lasts only until the pool next changes. The length is copied out
// because its offset need not be aligned.
std::string_view JsonTree::Text(uint32_t at) const {
  uint32_t n;
  std::memcpy(&n, pool_.data() + at, 4);
  return {pool_.data() + at + 4, n};
}

// Replaces the current content. On failure the tree is left empty and failedAt, which may be null,
// gets the position the parser reported.
bool JsonTree::Parse(std::string_view text, size_t* failedAt) {
  nodes_.clear();
  pool_.clear();
  // A value takes a few bytes of text at least: one reserve serves most files.
  nodes_.reserve(text.size() / 8 + 1);
  pool_.reserve(text.size() / 2 + 16);
  Builder b(*this);
  // Through the base class, as the loader's own checks call it: one copy of
  // the text reader in the program instead of one per handler.
  nlohmann::json_sax<json>* handler = &b;
  if (json::sax_parse(text.data(), text.data() + text.size(), handler) && !nodes_.empty()) return true;
  if (failedAt) *failedAt = b.failedAt();
  nodes_.clear();
  pool_.clear();
  return false;
}

// The shipped form: the distinct strings once each, then the values in order,
// each a tag (its type, with a boolean's value or a number's width), an
// object member's key first as the string's index, then its value: a count,
// a string's index, a whole number as a varint, a float in 4 bytes where that
// loses nothing, else 8.
namespace {

constexpr uint8_t kNarrow = 8;  // with Bool: true; with Float: 4 bytes

// Writes seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes
// 0xAC 0x02.
void PutVarint(std::string& out, uint64_t v) {
  for (; v >= 0x80; v >>= 7) out += static_cast<char>(v | 0x80);
  out += static_cast<char>(v);
}

// Reads forward through the bytes, each read returning false when the input runs out or does not
// fit. at_ never passes the end, so the remaining size cannot wrap below zero.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  bool Byte(uint8_t* v) {
    if (at_ >= b_.size()) return false;
    *v = static_cast<uint8_t>(b_[at_++]);
    return true;
  }
  bool Varint(uint64_t* v) {
    *v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t c;
      if (!Byte(&c)) return false;
      *v |= static_cast<uint64_t>(c & 0x7f) << shift;
      // Nine bytes carry 63 bits, so a tenth, at shift 63, may only add the value 1; more would
      // overflow 64 bits.
      if (!(c & 0x80)) return shift < 63 || c <= 1;
    }
    return false;
  }
  bool Index(uint64_t limit, uint32_t* v) {
    uint64_t x;
    if (!Varint(&x) || x >= limit) return false;
    *v = static_cast<uint32_t>(x);
    return true;
  }
  bool Bytes(size_t n, const char** p) {
    // Compared with what remains, because at_ + n could overflow for a huge n.
    if (b_.size() - at_ < n) return false;
    *p = b_.data() + at_;
    at_ += n;
    return true;
  }
  bool done() const { return at_ == b_.size(); }

 private:
  std::string_view b_;
  size_t at_ = 0;
};

}  // namespace

std::string JsonTree::Serialize() const {
  std::string out(kMagic, sizeof kMagic);
  // Each distinct string once, by the pool offset it is first met at.
  std::vector<uint32_t> index(pool_.size() + 1, UINT32_MAX);
  std::vector<std::string_view> table;
  std::unordered_map<std::string_view, uint32_t> seen;
  // Gives a string its index in the table. index remembers the answer for a pool offset, while
  // seen merges equal texts stored at different offsets, such as a key repeated in many objects.
  auto intern = [&](uint32_t at) {
    if (index[at] == UINT32_MAX) {
      auto [it, fresh] = seen.emplace(Text(at), static_cast<uint32_t>(table.size()));
      if (fresh) table.push_back(Text(at));
      index[at] = it->second;
    }
    return index[at];
  };
  // Built apart from out, because the string table goes before it and is complete only once the
  // nodes have been walked.
  std::string body;
  // Marks the nodes that have a key. An object marks its direct children when it is written, which
  // is before the walk reaches them.
  std::vector<bool> member(nodes_.size(), false);
  for (uint32_t at = 0; at < nodes_.size(); ++at) {
    const Node& v = nodes_[at];
    if (member[at]) PutVarint(body, intern(v.key));
    uint8_t tag = static_cast<uint8_t>(v.type);
    if (v.type == Type::Bool && v.b) tag |= kNarrow;
    // 4 bytes where they hold the same double (a float from outside their range is undefined).
    const bool fits = v.type == Type::Float && std::isfinite(v.f) && std::fabs(v.f) <= FLT_MAX;
    const float narrow = fits ? static_cast<float>(v.f) : 0.0f;
    // 0.5 survives the trip through float and takes 4 bytes; 0.1 does not and takes 8.
    const bool isNarrow = fits && static_cast<double>(narrow) == v.f;
    if (isNarrow) tag |= kNarrow;
    body += static_cast<char>(tag);
    switch (v.type) {
      // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
      // become 0, 1, 2, 3.
      case Type::Int: PutVarint(body, (static_cast<uint64_t>(v.i) << 1) ^ static_cast<uint64_t>(v.i >> 63)); break;
      case Type::Unsigned: PutVarint(body, v.u); break;
      case Type::Float:
        if (isNarrow)
          body.append(reinterpret_cast<const char*>(&narrow), 4);
        else
          body.append(reinterpret_cast<const char*>(&v.f), 8);
        break;
      case Type::String: PutVarint(body, intern(v.s)); break;
      case Type::Object:
        for (uint32_t c = at + 1; c < at + v.span; c += nodes_[c].span) member[c] = true;
        [[fallthrough]];
      case Type::Array: PutVarint(body, v.count); break;
      default: break;
    }
  }
  PutVarint(out, table.size());
  for (std::string_view s : table) {
    PutVarint(out, s.size());
    out += s;
  }
  PutVarint(out, nodes_.size());
  return out + body;
}

// Rebuilds the tree from Serialize's bytes, replacing the current content. Any mismatch empties
// the tree, sets error and returns false; on success error is not touched.
bool JsonTree::Deserialize(std::string_view bytes, std::string* error) {
  nodes_.clear();
  pool_.clear();
  Reader r(bytes);
  auto fail = [&](const char* what) {
    nodes_.clear();
    pool_.clear();
    *error = what;
    return false;
  };
  const char* magic;
  if (!r.Bytes(sizeof kMagic, &magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
    return fail("not a scene tree");
  uint64_t strings, values;
  // Each string takes at least its length byte, so a larger count cannot be right and is refused
  // before memory is set aside for it.
  if (!r.Varint(&strings) || strings > bytes.size()) return fail("a scene tree cut short in its strings");
  std::vector<uint32_t> offsets(strings);
  for (uint64_t k = 0; k < strings; ++k) {
    uint64_t n;
    const char* p;
    if (!r.Varint(&n) || n > bytes.size() || !r.Bytes(n, &p)) return fail("a scene tree cut short in its strings");
    // Turns a string's index in the bytes into its pool offset, the form nodes hold.
    offsets[k] = Intern(pool_, {p, static_cast<size_t>(n)});
  }
  // Every value takes a byte at least.
  if (!r.Varint(&values) || values == 0 || values > bytes.size()) return fail("a scene tree without values");
  nodes_.reserve(values);
  struct Open {
    uint32_t node, left;
  };
  // The unfinished containers with the number of children still to come. An explicit stack keeps
  // deep nesting off the call stack.
  std::vector<Open> open;
  while (nodes_.size() < values) {
    const uint32_t at = static_cast<uint32_t>(nodes_.size());
    Node v;
    const bool isMember = !open.empty() && nodes_[open.back().node].type == Type::Object;
    if (isMember) {
      if (!r.Index(strings, &v.key)) return fail("a scene tree with a broken key");
      v.key = offsets[v.key];
    }
    uint8_t tag;
    // The low three bits are the type and the next one is kNarrow; a tag with higher bits set is
    // refused.
    if (!r.Byte(&tag) || (tag & 7) > static_cast<uint8_t>(Type::Object) || (tag & ~15) != 0)
      return fail("a scene tree with a broken value");
    v.type = static_cast<Type>(tag & 7);
    const bool narrow = tag & kNarrow;
    if (narrow && v.type != Type::Bool && v.type != Type::Float) return fail("a scene tree with a broken value");
    uint64_t x = 0;
    const char* p;
    bool ok = true;
    switch (v.type) {
      case Type::Null: break;
      case Type::Bool: v.b = narrow; break;
      case Type::Int:
        ok = r.Varint(&x);
        // Undoes the sign folding: 3 gives 1 ^ -1, which is -2.
        v.i = static_cast<int64_t>(x >> 1) ^ -static_cast<int64_t>(x & 1);
        break;
      case Type::Unsigned: ok = r.Varint(&v.u); break;
      case Type::Float:
        if (narrow) {
          float f;
          if ((ok = r.Bytes(4, &p))) std::memcpy(&f, p, 4), v.f = f;
        } else if ((ok = r.Bytes(8, &p))) {
          std::memcpy(&v.f, p, 8);
        }
        break;
      case Type::String:
        ok = r.Index(strings, &v.s);
        if (ok) v.s = offsets[v.s];
        break;
      case Type::Array:
      // The container is itself one of the values, so its child count must be below their total.
      case Type::Object: ok = r.Index(values, &v.count); break;
    }
    if (!ok) return fail("a scene tree cut short in its values");
    nodes_.push_back(v);
    // Counts this value for its parent before it is opened itself; the other way round, a
    // container would count as its own child.
    if (!open.empty()) --open.back().left;
    // An empty container is opened too, with nothing left, and the loop below closes it at once.
    if (v.type == Type::Array || v.type == Type::Object) open.push_back({at, v.count});
    // Close whatever this value completed, as the text reader does.
    while (!open.empty() && open.back().left == 0) {
      const Open o = open.back();
      open.pop_back();
      const Node& obj = nodes_[o.node];
      if (obj.type == Type::Object) {
        std::string_view last;
        uint32_t k = 0;
        for (uint32_t c = o.node + 1; c < nodes_.size(); c += nodes_[c].span, ++k) {
          // Equal keys fail as well as descending ones, which holds the bytes to the same member
          // order that Parse produces.
          if (k > 0 && !(last < Text(nodes_[c].key))) return fail("a scene tree with keys out of order");
          last = Text(nodes_[c].key);
        }
      }
      Close(nodes_, o.node);
    }
    // The stack is empty only when the root is complete, and there is one root.
    if (open.empty() && nodes_.size() < values) return fail("a scene tree with values after its end");
  }
  // Refuses containers still waiting for children, and bytes left over after the last value.
  if (!open.empty() || !r.done()) return fail("a scene tree of the wrong length");
  return true;
}

// Compares node by node at equal positions, which works because members are kept in key order.
// Strings are compared by text, since equal ones may lie at different offsets in the two pools.
// Types must match too, so an Int 1 differs from an Unsigned 1.
bool JsonTree::operator==(const JsonTree& o) const {
  if (nodes_.size() != o.nodes_.size()) return false;
  std::vector<bool> member(nodes_.size(), false);
  for (size_t at = 0; at < nodes_.size(); ++at) {
    const Node &a = nodes_[at], &b = o.nodes_[at];
    if (a.type != b.type || a.depth != b.depth || a.span != b.span || a.count != b.count) return false;
    // Only members have a meaningful key; array elements and the root are passed over.
    if (member[at] && Text(a.key) != o.Text(b.key)) return false;
    if (a.type == Type::Object)
      for (uint32_t c = static_cast<uint32_t>(at) + 1; c < at + a.span; c += nodes_[c].span) member[c] = true;
    const bool same = a.type == Type::String ? Text(a.s) == o.Text(b.s)
                      : a.type == Type::Bool ? a.b == b.b
                      : a.type == Type::Null ? true
                                             : a.u == b.u;
    if (!same) return false;
  }
  return true;
}

// Gives 0 for anything that is not a number. Whole numbers beyond 2^53 may be rounded.
double JsonTree::Ref::number() const {
  switch (type()) {
    case Type::Int: return static_cast<double>(node().i);
    case Type::Unsigned: return static_cast<double>(node().u);
    case Type::Float: return node().f;
    default: return 0;
  }
}

JsonTree::Iterator JsonTree::Ref::find(std::string_view key) const {
  Iterator it = begin(), e = end();
  // Children of an array carry no keys to compare, so anything but an object counts as not found.
  if (!is_object()) return e;
  for (; !(it == e); ++it)
    if (it.key() == key) return it;
  return e;
}

// Steps over the children one at a time, so the cost grows with the index, which must be below the
// number of children.
JsonTree::Ref JsonTree::Ref::operator[](size_t index) const {
  Iterator it = begin();
  for (size_t k = 0; k < index; ++k) ++it;
  return *it;
}

std::string JsonTree::Ref::DumpScalar() const {
  switch (type()) {
    case Type::Null: return "null";
    case Type::Bool: return boolean() ? "true" : "false";
    case Type::Int: return json(node().i).dump();
    case Type::Unsigned: return json(node().u).dump();
    case Type::Float: return json(node().f).dump();
    // Replaces invalid UTF-8 instead of letting the library throw on it.
    case Type::String: return json(std::string(str())).dump(-1, ' ', false, json::error_handler_t::replace);
    // Lists and objects give an empty string.
    default: return {};
  }
}

}  // namespace engine
