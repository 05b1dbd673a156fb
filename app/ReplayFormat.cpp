/*
 * Defines the bytes of a replay, both ways: two text lines (magic, version and checksum, then a
 * JSON header) followed by tagged binary records. Encoder writes frame times and stick values as
 * small steps from the previous ones where that loses no bit, and Read undoes this by keeping the
 * same running state, so a change to one side needs its match in the other. Each check record ends
 * a block with a CRC, and the summary and end record close the last one. Read refuses a bad header
 * outright but keeps the frames before damage in the body, noting how many a checksum has
 * confirmed.
 */
#include "app/ReplayFormat.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/Log.h"

namespace app::replay {

namespace {

// Comparing bits tells -0.0 from 0.0, which == does not, so a replayed value is the recorded one
// exactly.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// k when dt is exactly k / 4096 for a whole k the format can hold.
bool DtQuanta(float dt, uint32_t* k) {
  // Written as !(dt >= 0) so that a NaN is turned away too.
  if (!(dt >= 0.0f) || dt > 4096.0f) return false;
  // Scaling by a power of two is exact here, so a fraction left in q means dt is no whole number
  // of quanta. For example 0.015625 gives 64.
  float q = dt * 4096.0f;
  if (q != std::floor(q)) return false;
  *k = static_cast<uint32_t>(q);
  // Catches -0.0, which gives k = 0 but would come back as +0.0.
  return Bits(static_cast<float>(*k) * kDtQuantum) == Bits(dt);
}

// Gives v as a whole number of 1/128 steps, from -128 to 128, and fails if turning it back would
// change a bit. 0.5 gives 64; 0.3 rounds to 38, which comes back as 0.296875, so it has no steps.
bool StickSteps(float v, int* q) {
  if (!(std::fabs(v) <= 1.0f)) return false;
  *q = static_cast<int>(std::lround(v * 128.0f));
  return Bits(static_cast<float>(*q) * kStickQuantum) == Bits(v);
}

}  // namespace

// The common CRC-32, table-driven, low bit first. Inverting at both ends lets a caller pass an
// earlier result as crc and go on: the CRC of a then b equals that of the two joined, which Closed
// uses.
uint32_t Crc32(const void* data, size_t n, uint32_t crc) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int b = 0; b < 8; ++b) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string HeaderLines(const nlohmann::json& header) {
  // Without indentation the dump is a single line, since line breaks inside strings are escaped;
  // Read relies on that to find its end. The replace handler keeps invalid UTF-8 from throwing.
  // The checksum covers this text without its newline.
  const std::string text = header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", Crc32(text.data(), text.size()));
  return std::string(kMagic) + " " + std::to_string(kFormatVersion) + " " + crc + "\n" + text + "\n";
}

// Rounds the stick to the 1/128 grid, so that Encoder::Stick can store it as steps instead of raw
// floats.
engine::Vec2 QuantizeStick(engine::Vec2 v) {
  int x = static_cast<int>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, v.x)) * 128.0f));
  int y = static_cast<int>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, v.y)) * 128.0f));
  // Rounding may step just outside the circle, where the joystick would rescale it.
  while (x * x + y * y > 128 * 128) {
    if (std::abs(x) >= std::abs(y))
      x -= (x > 0) - (x < 0);
    else
      y -= (y > 0) - (y < 0);
  }
  return {static_cast<float>(x) * kStickQuantum, static_cast<float>(y) * kStickQuantum};
}

// ---- writing -----------------------------------------------------------------

void Encoder::Varint(uint64_t v) {
  // Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes 0xAC
  // 0x02.
  while (v >= 0x80) {
    out_.push_back(static_cast<char>(0x80 | (v & 0x7F)));
    v >>= 7;
  }
  out_.push_back(static_cast<char>(v));
}

// Low byte first whatever the machine, so a replay reads the same everywhere.
void Encoder::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Encoder::F32(float v) { U32(Bits(v)); }

// Picks the shortest form that keeps dt to the bit: a one-byte step, a count of quanta, or the raw
// float.
void Encoder::Frame(float dt) {
  uint32_t k, last;
  // An exact repeat is step 0. It works after a raw frame time too, because the reader copies the
  // last dt instead of computing it. A negative lastDt_ means no frame yet.
  if (lastDt_ >= 0.0f && Bits(dt) == Bits(lastDt_)) {
    Tag(0xC0);
  } else if (DtQuanta(dt, &k)) {
    // Without an earlier dt in whole quanta there is nothing to step from. Beside the unsigned
    // last, -1000 converts to 4294966296, so delta falls far below -64 and the full count is
    // written.
    int64_t delta = static_cast<int64_t>(k) - (lastDt_ >= 0.0f && DtQuanta(lastDt_, &last) ? last : -1000);
    if (delta >= -64 && delta <= 63) {
      // The step is part of the tag, which therefore runs from 0x80 to 0xFF: going from 68 quanta
      // to 70 gives 0xC2.
      Tag(static_cast<uint8_t>(0xC0 + delta));
    } else {
      Tag(kFrameQuanta);
      Varint(k);
    }
  } else {
    Tag(kFrameRaw);
    F32(dt);
  }
  lastDt_ = dt;
}

void Encoder::Stick(int joystick, engine::Vec2 v) {
  // The joystick number is written only when it changes; the stick records that follow belong to
  // it until the next change.
  if (joystick != joystick_) {
    Tag(kJoystick);
    Varint(static_cast<uint64_t>(joystick));
    joystick_ = joystick;
  }
  if (lastStick_.size() <= static_cast<size_t>(joystick)) lastStick_.resize(static_cast<size_t>(joystick) + 1);
  engine::Vec2& last = lastStick_[static_cast<size_t>(joystick)];
  int x, y, lx, ly;
  if (StickSteps(v.x, &x) && StickSteps(v.y, &y)) {
    // Steps need a previous value that lies on the grid as well; after a raw one the reader has
    // nothing to add them to.
    if (StickSteps(last.x, &lx) && StickSteps(last.y, &ly) && x - lx >= -8 && x - lx <= 7 && y - ly >= -8 &&
        y - ly <= 7) {
      Tag(kStickSmall);
      // Both steps share a byte, each raised by 8 to fit 0 to 15: +3 in x and -2 in y give 11 and
      // 6, so 0xB6.
      out_.push_back(static_cast<char>(((x - lx + 8) << 4) | (y - ly + 8)));
    } else if (StickSteps(last.x, &lx) && StickSteps(last.y, &ly) && std::abs(x - lx) <= 127 &&
               std::abs(y - ly) <= 127) {
      Tag(kStickMedium);
      out_.push_back(static_cast<char>(static_cast<int8_t>(x - lx)));
      out_.push_back(static_cast<char>(static_cast<int8_t>(y - ly)));
    } else {
      // The widest jump, from -128 to 128, is 256 steps and does not fit a signed byte, so the
      // position itself goes out as two 16-bit numbers.
      Tag(kStickQuanta);
      for (int q : {x, y}) {
        auto u = static_cast<uint16_t>(static_cast<int16_t>(q));
        out_.push_back(static_cast<char>(u & 0xFF));
        out_.push_back(static_cast<char>(u >> 8));
      }
    }
  } else {
    Tag(kStickRaw);
    F32(v.x);
    F32(v.y);
  }
  // Updated after every form, as the reader does; otherwise the next step would start from
  // different values on the two sides.
  last = v;
}

void Encoder::Key(engine::Key key, bool down) {
  Tag(down ? kKeyDown : kKeyUp);
  out_.push_back(static_cast<char>(static_cast<uint8_t>(key)));
}

void Encoder::Click(const std::string& path) {
  Tag(kClick);
  // The length goes first, so the path needs no end mark. The reader refuses one over 4096 bytes.
  Varint(path.size());
  out_ += path;
}

// Ends a block. The fields go out without a count, so there must be as many as the header's
// checksumFields, in the same order.
void Encoder::Check(int64_t second, const std::vector<uint32_t>& fields) {
  Tag(kCheck);
  Varint(static_cast<uint64_t>(second));
  for (uint32_t f : fields) U32(f);
  // Covers everything since the last check, this record's tag, second and fields included. The
  // CRC's own four bytes belong to no block.
  U32(Crc32(out_.data() + blockStart_, out_.size() - blockStart_));
  blockStart_ = out_.size();
}

// Works on a copy, so the recording can go on afterwards and be closed again later. The tail is
// built in a second encoder, and its checksum continues that of the still open block.
std::string Encoder::Closed(const std::string& summaryJson) const {
  Encoder e;
  e.out_.reserve(summaryJson.size() + 16);
  e.Tag(kSummary);
  e.Varint(summaryJson.size());
  e.out_ += summaryJson;
  e.Tag(kEnd);
  std::string tail = e.out_;
  uint32_t crc = Crc32(out_.data() + blockStart_, out_.size() - blockStart_);
  crc = Crc32(tail.data(), tail.size(), crc);
  std::string all;
  all.reserve(out_.size() + tail.size() + 4);
  all = out_;
  all += tail;
  for (int i = 0; i < 4; ++i) all.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  return all;
}

// ---- reading -----------------------------------------------------------------

namespace {

// Reads forward through bytes it does not own, so the string must outlive it. pos_ never passes
// the end, which keeps the size() - pos_ tests from wrapping below zero.
class Reader {
 public:
  Reader(const std::string& b, size_t pos) : b_(b), pos_(pos) {}
  size_t pos() const { return pos_; }
  bool more() const { return pos_ < b_.size(); }
  bool U8(uint8_t* v) {
    if (pos_ >= b_.size()) return false;
    *v = static_cast<uint8_t>(b_[pos_++]);
    return true;
  }
  bool U32(uint32_t* v) {
    if (b_.size() - pos_ < 4) return false;
    *v = 0;
    // Goes through uint8_t because char may be signed, and a byte of 0x80 or more would then
    // spread its sign over the higher bits.
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<uint8_t>(b_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool F32(float* f) {
    uint32_t u;
    if (!U32(&u)) return false;
    std::memcpy(f, &u, 4);
    return true;
  }
  bool I16(int* v) {
    if (b_.size() - pos_ < 2) return false;
    auto u = static_cast<uint16_t>(static_cast<uint8_t>(b_[pos_]) | static_cast<uint8_t>(b_[pos_ + 1]) << 8);
    *v = static_cast<int16_t>(u);
    pos_ += 2;
    return true;
  }
  // False at the end of the bytes; *bad for a number too long to be one.
  bool Varint(uint64_t* v, bool* bad) {
    *v = 0;
    // At most ten bytes: if the tenth still says that more follow, the number is bad rather than
    // cut short.
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t c;
      if (!U8(&c)) return false;
      *v |= static_cast<uint64_t>(c & 0x7F) << shift;
      if (!(c & 0x80)) return true;
    }
    *bad = true;
    return false;
  }
  bool Bytes(size_t n, std::string* s) {
    // Compared by subtraction, since pos_ + n could overflow for a huge n.
    if (b_.size() - pos_ < n) return false;
    *s = b_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  const std::string& b_;
  size_t pos_;
};

std::string At(size_t byte) { return "byte " + std::to_string(byte); }

// What in a header (one a recorder wrote, or one made by hand with a good
// checksum) the player would take in wrongly: the first such field, or empty.
std::string HeaderFault(const nlohmann::json& h) {
  // Needs seed as a string and checksumFields to be there, which Read checks before calling.
  const std::string& seed = h["seed"].get_ref<const std::string&>();
  uint64_t value = 0;
  bool digits = !seed.empty() && seed.size() <= 20;
  for (char c : seed) {
    // Stops before value * 10 + c would overflow. After 1844674407370955161 a 5 still fits, as the
    // limit is that same number; a 6 lowers the limit to ...160 and is refused.
    if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) {
      digits = false;
      break;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!digits) return "seed is not a whole number from 0 to 18446744073709551615";
  if (auto mode = h.find("mode"); mode != h.end() && !mode->is_string()) return "mode is not text";
  for (const auto& f : h["checksumFields"])
    if (!f.is_string()) return "checksumFields holds something other than names";
  // A missing key passes: only what is present is held to its range.
  auto number = [](const nlohmann::json& o, const char* key, double lo, double hi) {
    auto it = o.find(key);
    return it == o.end() || (it->is_number() && it->get<double>() >= lo && it->get<double>() <= hi);
  };
  auto object = [&](const char* key) {
    auto it = h.find(key);
    return it == h.end() ? nullptr : &*it;
  };
  if (const auto* ads = object("ads")) {
    if (!ads->is_object()) return "ads is not an object";
    if (!number(*ads, "fill", 0.0, 1.0)) return "ads.fill is not a number from 0 to 1";
    if (!number(*ads, "latency", 0.0, 3600.0)) return "ads.latency is not a number from 0 to 3600";
    // -1: the bot closed the ads itself.
    if (!number(*ads, "close", 0.0, 3600.0) && !number(*ads, "close", -1.0, -1.0))
      return "ads.close is not -1 or a number from 0 to 3600";
  }
  if (const auto* sets = object("sets")) {
    if (!sets->is_array()) return "sets is not a list";
    for (const auto& s : *sets)
      if (!s.is_string()) return "sets holds something other than text";
  }
  if (const auto* store = object("store")) {
    if (!store->is_object()) return "store is not an object";
    if (auto f = store->find("floats"); f != store->end()) {
      if (!f->is_object()) return "store.floats is not an object";
      for (const auto& v : *f)
        if (!v.is_number() || !(std::fabs(v.get<double>()) <= FLT_MAX))
          return "store.floats holds something other than a single-precision number";
    }
    if (auto i = store->find("ints"); i != store->end()) {
      if (!i->is_object()) return "store.ints is not an object";
      // The last test is for numbers above INT64_MAX, which turn negative as int64_t:
      // 18446744073709551615 would read as -1 and pass the first two.
      for (const auto& v : *i)
        if (!v.is_number_integer() || v.get<int64_t>() < INT_MIN || v.get<int64_t>() > INT_MAX ||
            (v.is_number_unsigned() && v.get<uint64_t>() > INT_MAX))
          return "store.ints holds something other than a whole number in int range";
    }
  }
  if (const auto* nf = object("numberFormat")) {
    if (!nf->is_object()) return "numberFormat is not an object";
    for (const char* key : {"decimalSeparator", "negativeSign"}) {
      auto it = nf->find(key);
      if (it == nf->end()) continue;
      bool plain = it->is_string() && it->get_ref<const std::string&>().size() <= 16;
      if (plain)
        for (unsigned char c : it->get_ref<const std::string&>()) plain = plain && c >= 0x20 && c != 0x7f;
      if (!plain) return std::string("numberFormat.") + key + " is not a short line of text";
    }
  }
  if (const auto* st = object("settings")) {
    if (!st->is_object()) return "settings is not an object";
    for (const char* key : {"ads", "attribution"})
      if (auto it = st->find(key); it != st->end() && !it->is_boolean())
        return std::string("settings.") + key + " is not true or false";
  }
  return {};
}

}  // namespace

// False means the header was no good. After that the result is true even for a damaged body, with
// the reason in damage, so a caller must look at complete, and at verifiedFrames for how far
// checksums vouch for the frames.
bool Read(const std::string& bytes, const std::string& name, File* out, std::string* error) {
  *out = File{};
  auto fail = [&](const std::string& why) {
    *error = name + ": " + why;
    return false;
  };
  size_t nl1 = bytes.find('\n');
  const std::string magic = std::string(kMagic) + " ";
  if (bytes.compare(0, magic.size(), magic) != 0 || nl1 == std::string::npos)
    return fail("line 1: not a soulrope replay (it starts with \"" + std::string(kMagic) + " 1\")");
  const std::string line1 = bytes.substr(magic.size(), nl1 - magic.size());
  const std::string version = line1.substr(0, line1.find(' '));
  if (version != std::to_string(kFormatVersion))
    // The file's own bytes: escaped, and cut where no version number would run on.
    return fail("line 1: replay format version \"" +
                engine::EscapeControls(version.size() > 16 ? version.substr(0, 16) + "..." : version) +
                "\", this build reads version " + std::to_string(kFormatVersion));
  size_t nl2 = bytes.find('\n', nl1 + 1);
  if (nl2 == std::string::npos) return fail("line 2: the header ends early (truncated at " + At(bytes.size()) + ")");
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", Crc32(bytes.data() + nl1 + 1, nl2 - nl1 - 1));
  if (line1 != version + " " + crc) return fail("line 2: the header is damaged (its checksum on line 1 does not match)");
  out->header = nlohmann::json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(nl1 + 1),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(nl2), nullptr, false);
  if (!out->header.is_object()) return fail("line 2: the header is not a JSON object (damaged)");
  const auto& h = out->header;
  const auto fields = h.find("checksumFields");
  if (!h.contains("seed") || !h["seed"].is_string() || fields == h.end() || !fields->is_array() ||
      !h.contains("build") || !h["build"].is_object() || !h.contains("scene") || !h["scene"].is_object())
    return fail("line 2: the header lacks seed, build, scene or checksumFields (damaged)");
  if (const std::string fault = HeaderFault(h); !fault.empty()) return fail("line 2: the header's " + fault + " (damaged)");
  const size_t fieldCount = fields->size();

  Reader r(bytes, nl2 + 1);
  size_t blockStart = nl2 + 1;
  std::vector<Event> pending;
  float lastDt = -1.0f;
  int joystick = 0;
  std::vector<engine::Vec2> lastStick;
  auto damaged = [&](size_t at, const std::string& why) { out->damage = At(at) + ": " + why; };
  auto cut = [&](size_t at) { damaged(at, "the file ends inside a record (truncated)"); };
  while (r.more()) {
    const size_t at = r.pos();
    uint8_t tag;
    r.U8(&tag);
    bool bad = false;
    if (tag >= kFrameDelta || tag == kFrameRaw || tag == kFrameQuanta) {
      float dt;
      if (tag >= kFrameDelta) {
        int delta = static_cast<int>(tag) - 0xC0;
        uint32_t last;
        if (delta == 0 && lastDt >= 0.0f) {
          dt = lastDt;
        } else if (lastDt >= 0.0f && DtQuanta(lastDt, &last) && static_cast<int64_t>(last) + delta >= 0) {
          dt = static_cast<float>(static_cast<int64_t>(last) + delta) * kDtQuantum;
        } else {
          damaged(at, "a frame time step with no frame time before it (damaged)");
          break;
        }
      } else if (tag == kFrameRaw) {
        if (!r.F32(&dt)) { cut(at); break; }
      } else {
        uint64_t k;
        if (!r.Varint(&k, &bad) || k >= (1u << 24)) {
          bad || k >= (1u << 24) ? damaged(at, "a frame time out of range (damaged)") : cut(at);
          break;
        }
        dt = static_cast<float>(k) * kDtQuantum;
      }
      if (!(dt >= 0.0f) || dt > 3600.0f) {
        damaged(at, "a frame time out of range (damaged)");
        break;
      }
      Frame f;
      f.dt = dt;
      f.firstEvent = static_cast<uint32_t>(out->events.size());
      f.eventCount = static_cast<uint32_t>(pending.size());
      for (Event& e : pending) out->events.push_back(std::move(e));
      pending.clear();
      out->frames.push_back(f);
      lastDt = dt;
      continue;
    }
    Event e{};
    switch (tag) {
      case kJoystick: {
        uint64_t j;
        if (!r.Varint(&j, &bad) || j > 255) {
          bad || j > 255 ? damaged(at, "a joystick number out of range (damaged)") : cut(at);
          goto stop;
        }
        joystick = static_cast<int>(j);
        continue;
      }
      case kStickSmall:
      case kStickMedium:
      case kStickQuanta:
      case kStickRaw: {
        if (lastStick.size() <= static_cast<size_t>(joystick)) lastStick.resize(static_cast<size_t>(joystick) + 1);
        engine::Vec2& last = lastStick[static_cast<size_t>(joystick)];
        engine::Vec2 v;
        if (tag == kStickSmall) {
          uint8_t d;
          int lx, ly;
          if (!r.U8(&d)) { cut(at); goto stop; }
          if (!StickSteps(last.x, &lx) || !StickSteps(last.y, &ly)) {
            damaged(at, "a stick step from a value that has no steps (damaged)");
            goto stop;
          }
          v = {static_cast<float>(lx + (d >> 4) - 8) * kStickQuantum, static_cast<float>(ly + (d & 15) - 8) * kStickQuantum};
        } else if (tag == kStickMedium) {
          uint8_t dx, dy;
          int lx, ly;
          if (!r.U8(&dx) || !r.U8(&dy)) { cut(at); goto stop; }
          if (!StickSteps(last.x, &lx) || !StickSteps(last.y, &ly)) {
            damaged(at, "a stick step from a value that has no steps (damaged)");
            goto stop;
          }
          v = {static_cast<float>(lx + static_cast<int8_t>(dx)) * kStickQuantum,
               static_cast<float>(ly + static_cast<int8_t>(dy)) * kStickQuantum};
        } else if (tag == kStickQuanta) {
          int x, y;
          if (!r.I16(&x) || !r.I16(&y)) { cut(at); goto stop; }
          v = {static_cast<float>(x) * kStickQuantum, static_cast<float>(y) * kStickQuantum};
        } else if (!r.F32(&v.x) || !r.F32(&v.y)) {
          cut(at);
          goto stop;
        }
        if (!(std::fabs(v.x) <= 1.0f) || !(std::fabs(v.y) <= 1.0f)) {
          damaged(at, "a stick value outside -1 to 1 (damaged)");
          goto stop;
        }
        last = v;
        e.kind = Event::Stick;
        e.joystick = joystick;
        e.stick = v;
        break;
      }
      case kKeyUp:
      case kKeyDown: {
        uint8_t k;
        if (!r.U8(&k)) { cut(at); goto stop; }
        if (k == 0 || k >= static_cast<uint8_t>(engine::Key::Count)) {
          damaged(at, "an unknown key (damaged)");
          goto stop;
        }
        e.kind = Event::Key;
        e.key = static_cast<engine::Key>(k);
        e.down = tag == kKeyDown;
        break;
      }
      case kClick: {
        uint64_t n;
        if (!r.Varint(&n, &bad) || n > 4096 || !r.Bytes(static_cast<size_t>(n), &e.path)) {
          bad || n > 4096 ? damaged(at, "a button path of impossible length (damaged)") : cut(at);
          goto stop;
        }
        e.kind = Event::Click;
        break;
      }
      case kAdClose: e.kind = Event::AdClose; break;
      case kSocialOpen: e.kind = Event::SocialOpen; break;
      case kSocialClose: e.kind = Event::SocialClose; break;
      case kPause: e.kind = Event::Pause; break;
      case kResume: e.kind = Event::Resume; break;
      case kSteerKeys:
      case kSteerStick:
        e.kind = Event::Steer;
        e.down = tag == kSteerStick;
        break;
      case kCheck: {
        uint64_t second;
        Check c;
        if (!r.Varint(&second, &bad)) { bad ? damaged(at, "a second out of range (damaged)") : cut(at); goto stop; }
        c.second = static_cast<int64_t>(second);
        c.fields.resize(fieldCount);
        for (uint32_t& f : c.fields)
          if (!r.U32(&f)) { cut(at); goto stop; }
        const size_t crcAt = r.pos();
        uint32_t crc;
        if (!r.U32(&crc)) { cut(at); goto stop; }
        if (crc != Crc32(bytes.data() + blockStart, crcAt - blockStart)) {
          damaged(blockStart, "damaged somewhere before " + At(crcAt) + " (the block's checksum does not match)");
          goto stop;
        }
        if (out->frames.empty() || (!out->checks.empty() && c.second <= out->checks.back().second)) {
          damaged(at, "a state checksum out of order (damaged)");
          goto stop;
        }
        c.frame = out->frames.size() - 1;
        out->checks.push_back(std::move(c));
        out->verifiedFrames = out->frames.size();
        blockStart = r.pos();
        continue;
      }
      case kSummary: {
        uint64_t n;
        std::string s;
        if (!r.Varint(&n, &bad) || n > (64u << 20) || !r.Bytes(static_cast<size_t>(n), &s)) {
          bad || n > (64u << 20) ? damaged(at, "a summary of impossible length (damaged)") : cut(at);
          goto stop;
        }
        const size_t endAt = r.pos();
        uint8_t endTag;
        uint32_t crc;
        if (!r.U8(&endTag)) { cut(endAt); goto stop; }
        if (endTag != kEnd) {
          damaged(endAt, "the summary is not followed by the end record (damaged)");
          goto stop;
        }
        const size_t crcAt = r.pos();
        if (!r.U32(&crc)) { cut(endAt); goto stop; }
        if (crc != Crc32(bytes.data() + blockStart, crcAt - blockStart)) {
          damaged(blockStart, "damaged somewhere before " + At(crcAt) + " (the block's checksum does not match)");
          goto stop;
        }
        if (r.more()) {
          damaged(r.pos(), "bytes after the end record (damaged)");
          goto stop;
        }
        if (!pending.empty()) {
          damaged(at, "inputs after the last frame (damaged)");
          goto stop;
        }
        out->summary = std::move(s);
        out->complete = true;
        out->verifiedFrames = out->frames.size();
        return true;
      }
      default:
        damaged(at, "an unknown record 0x" + std::string(1, "0123456789abcdef"[tag >> 4]) +
                        std::string(1, "0123456789abcdef"[tag & 15]) + " (damaged)");
        goto stop;
    }
    pending.push_back(std::move(e));
  }
  if (out->damage.empty()) out->damage = At(bytes.size()) + ": the file ends without its end record (truncated)";
stop:
  return true;
}

}  // namespace app::replay
