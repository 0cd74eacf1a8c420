/*
 * Serialises the fixed-size records as little-endian bytes. ByteWriter and ByteReader are visitors
 * handed to a record's static Fields, which calls them on each member in order. Integers are split
 * or assembled one byte at a time, arrays element by element, and nested records by recursion,
 * with pos_ counting the bytes. Encode and Decode copy memory directly on little-endian hosts and
 * use this field path otherwise. They link only for the record types instantiated at the end.
 */
#include "config/records.h"

#include <cassert>
#include <concepts>
#include <cstring>
#include <type_traits>

namespace mw {
namespace {

// Any type with a kSize member counts as a record and is visited through its Fields.
template <class T>
concept Record = requires { T::kSize; };

class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> out) : out_(out) {}

  template <std::integral V>
  void operator()(const V& v) {
    // Converting to unsigned makes the shifts well defined for negative values: an int32_t of -2
    // is written as FE FF FF FF.
    auto u = static_cast<std::make_unsigned_t<V>>(v);
    for (std::size_t i = 0; i < sizeof(V); ++i) out_[pos_++] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  template <class V, std::size_t N>
  void operator()(const std::array<V, N>& values) {
    for (const V& v : values) (*this)(v);
  }
  template <Record V>
  void operator()(const V& record) {
    V::Fields(record, *this);
  }
  std::size_t position() const { return pos_; }

 private:
  std::span<std::uint8_t> out_;
  std::size_t pos_ = 0;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> in) : in_(in) {}

  template <std::integral V>
  void operator()(V& v) {
    std::make_unsigned_t<V> u = 0;
    for (std::size_t i = 0; i < sizeof(V); ++i)
      u = static_cast<decltype(u)>(u | (static_cast<decltype(u)>(in_[pos_++]) << (8 * i)));
    v = static_cast<V>(u);
  }
  template <class V, std::size_t N>
  void operator()(std::array<V, N>& values) {
    for (V& v : values) (*this)(v);
  }
  template <Record V>
  void operator()(V& record) {
    V::Fields(record, *this);
  }
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

}  // namespace

namespace detail {

template <class T>
void EncodeFieldwise(const T& record, std::span<std::uint8_t, T::kSize> out) {
  ByteWriter writer(out);
  writer(record);
  // Catches a Fields list that misses or repeats a member. The check exists only in builds without
  // NDEBUG.
  assert(writer.position() == T::kSize);
}

template <class T>
T DecodeFieldwise(std::span<const std::uint8_t, T::kSize> in) {
  T record;
  ByteReader reader(in);
  reader(record);
  assert(reader.position() == T::kSize);
  return record;
}

}  // namespace detail

// The structs have no padding and the on-disk offsets (asserted in records.h), so on a
// little-endian host their memory already is the file's byte layout.
template <class T>
void Encode(const T& record, std::span<std::uint8_t, T::kSize> out) {
  if constexpr (kLayoutIsNative) {
    // Copying memory is valid only when the struct is byte for byte its file record.
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) == T::kSize);
    std::memcpy(out.data(), &record, T::kSize);
  } else {
    detail::EncodeFieldwise(record, out);
  }
}

template <class T>
T Decode(std::span<const std::uint8_t, T::kSize> in) {
  if constexpr (kLayoutIsNative) {
    T record;
    std::memcpy(&record, in.data(), T::kSize);
    return record;
  } else {
    return detail::DecodeFieldwise<T>(in);
  }
}

bool ClampCounts(MacroRecord& m) {
  // Returns true only when the count was above the limit and had to be cut.
  if (m.action_count <= kMaxMacroActions) return false;
  m.action_count = kMaxMacroActions;
  return true;
}

bool ClampCounts(GunRecord& g) {
  if (g.bullet_count <= kMaxGunSteps) return false;
  g.bullet_count = kMaxGunSteps;
  return true;
}

bool ClampCounts(ProfileRecord& p) {
  bool clamped = false;
  for (ButtonBinding& b : p.buttons) {
    if (b.item_count <= kMaxMacroActions) continue;
    b.item_count = kMaxMacroActions;
    clamped = true;
  }
  return clamped;
}

// The templates are defined in this file, so only the types instantiated here can be used from
// other files.
#define MW_INSTANTIATE(T)                                                          \
  template void Encode<T>(const T&, std::span<std::uint8_t, T::kSize>);         \
  template T Decode<T>(std::span<const std::uint8_t, T::kSize>);                \
  template void detail::EncodeFieldwise<T>(const T&, std::span<std::uint8_t, T::kSize>); \
  template T detail::DecodeFieldwise<T>(std::span<const std::uint8_t, T::kSize>);
MW_INSTANTIATE(ProfileRecord)
MW_INSTANTIATE(MacroRecord)
MW_INSTANTIATE(GunRecord)
MW_INSTANTIATE(AppState)
MW_INSTANTIATE(ButtonBinding)
#undef MW_INSTANTIATE

}  // namespace mw
