// ShortString<N>: a text with a limit, as the catalogue's records hold their names and paths.
// A longer text is cut when stored, at a UTF-8 character boundary so that a cut never leaves
// half a character behind.
//
// Short limits (below 16: file-system names, extensions) count bytes and keep them inside the
// record. Long ones (names, paths) count UTF-16 units, as the file systems count a name's
// length (255 for a name, whatever its script: a character outside the BMP counts two), and
// keep the text in a block of their own, shared by every copy: a record then costs a pointer,
// all the files of one folder share one path, and sorting a million records moves little.
// The text of a block never changes after it is made, so sharing is invisible to callers;
// assigning makes a new block, and the last copy to let go of a block frees it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/utf8_units.h"

namespace fennick::catalogue {

// The text inside the object: for limits of a few bytes.
template <std::size_t N>
struct InlineShortString {
  static_assert(N <= 255, "the length is one byte");
  std::uint8_t length = 0;
  char bytes[N] = {};

  InlineShortString() = default;
  InlineShortString(std::string_view text) { assign(text); }  // NOLINT: implicit by design

  void assign(std::string_view text) {
    length = static_cast<std::uint8_t>(text::utf8_cut_length(text, N));
    std::memcpy(bytes, text.data(), length);
  }
  InlineShortString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  std::string_view view() const { return {bytes, length}; }
  std::string str() const { return std::string(view()); }
  bool empty() const { return length == 0; }
  void clear() { length = 0; }
  friend bool operator==(const InlineShortString& a, std::string_view b) { return a.view() == b; }
};

// The text, of at most N UTF-16 units, in an immutable block shared by copies; the empty text
// holds no block.
template <std::size_t N>
class SharedShortString {
  static_assert(N <= 65535, "no file-system text is longer");

 public:
  constexpr SharedShortString() = default;
  SharedShortString(std::string_view text) { assign(text); }  // NOLINT: implicit by design
  SharedShortString(const SharedShortString& other) noexcept : block_(other.block_) { retain(); }
  SharedShortString(SharedShortString&& other) noexcept : block_(other.block_) {
    other.block_ = nullptr;
  }
  SharedShortString& operator=(const SharedShortString& other) noexcept {
    if (block_ != other.block_) {
      other.retain();
      release();
      block_ = other.block_;
    }
    return *this;
  }
  SharedShortString& operator=(SharedShortString&& other) noexcept {
    if (this != &other) {
      release();
      block_ = other.block_;
      other.block_ = nullptr;
    }
    return *this;
  }
  ~SharedShortString() { release(); }

  void assign(std::string_view text) {
    const std::size_t n = text::utf16_cut_length(text, N);
    Block* made = nullptr;
    if (n > 0) {
      void* memory = ::operator new(sizeof(Block) + n);
      made = new (memory) Block{};
      made->length = static_cast<std::uint32_t>(n);
      std::memcpy(made->text(), text.data(), n);
    }
    release();
    block_ = made;
  }
  SharedShortString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  std::string_view view() const {
    return block_ ? std::string_view(block_->text(), block_->length) : std::string_view();
  }
  std::string str() const { return std::string(view()); }
  bool empty() const { return block_ == nullptr; }
  void clear() {
    release();
    block_ = nullptr;
  }
  friend bool operator==(const SharedShortString& a, std::string_view b) { return a.view() == b; }

 private:
  struct Block {
    std::atomic<std::uint32_t> references{1};
    std::uint32_t length = 0;
    char* text() { return reinterpret_cast<char*>(this + 1); }
    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
  };
  static_assert(std::is_trivially_destructible_v<Block>);

  void retain() const {
    if (block_) block_->references.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      ::operator delete(block_);
    }
  }

  Block* block_ = nullptr;
};

template <std::size_t N>
using ShortString = std::conditional_t<(N < 16), InlineShortString<N>, SharedShortString<N>>;

}  // namespace fennick::catalogue
