#pragma once

// Block: an array of plain values in memory of its own, left unwritten when it is made,
// whose length can change without a copy.
//
// Training's largest arrays are handed on from one use to the next: the word ids' memory
// takes the successors' counts and then their percentages, and the sort's memory is the
// table's successor ids. On a large corpus a fresh page costs about as much as the work
// done in it, as the kernel clears each one before it is used, so memory that is already
// in use is worth more than new memory. A length changed (by resizeMemory(),
// block_memory.hpp) keeps a block of 128 KiB or more where it is, or has the system move
// its pages: no value is copied, and the only fresh pages are those it grows by. (A block
// that crosses 128 KiB either way is copied once, as realloc() would.)

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "model/block_memory.hpp"

template <class T>
class Block {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Block() = default;
  // A block moved from is left empty.
  Block(Block&& other) noexcept : values_(std::move(other.values_)), size_(other.size_) {
    other.clear();
  }
  Block& operator=(Block&& other) noexcept {
    if (this == &other) return *this;
    values_ = std::move(other.values_);
    size_ = other.size_;
    other.clear();
    return *this;
  }
  // `size` values, unwritten; on huge pages if large.
  // Throws std::bad_alloc, also where their bytes are more than a std::size_t counts.
  explicit Block(std::size_t size) { resize(size); }

  T* data() const { return values_.get(); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) const { return values_[i]; }

  // Keeps the first `size` values, or all of them and room for more, unwritten.
  // Throws std::bad_alloc, and leaves the block as it was then.
  void resize(std::size_t size) {
    const std::size_t bytes = bytesOf<T>(size);
    T* const resized =
        static_cast<T*>(resizeMemory(values_.get(), values_.get_deleter().bytes, bytes));
    static_cast<void>(values_.release());  // resizeMemory() has freed it, or returned it
    values_ = Values(resized, Free{bytes});
    size_ = size;
  }

  // Room for `more` values after the first `used`: grows the block, if it must, to twice
  // its size or to what it must hold if that is more, so that a block filled bit by bit is
  // moved or grown only a few times. Keeps the values it holds.
  // REQUIRES: used <= size()
  // Throws std::bad_alloc, also where the room is more than a std::size_t counts, and
  // leaves the block as it was then.
  void makeRoom(std::size_t used, std::size_t more) {
    assert(used <= size_);
    if (more <= size_ - used) return;
    if (more > SIZE_MAX - used) throw std::bad_alloc();
    const std::size_t needed = used + more;
    resize(std::max(size_ <= SIZE_MAX / 2 ? 2 * size_ : needed, needed));
  }

  // The block's memory as `size` Us, unwritten: for memory whose values are no longer
  // needed, taken over for others.
  // Throws std::bad_alloc, and leaves the block as it was then.
  template <class U>
  Block<U> reusedAs(std::size_t size) && {
    static_assert(std::is_trivially_copyable_v<U> && alignof(U) <= alignof(std::max_align_t));
    resize(valuesFor(bytesOf<U>(size)));
    return handedOver(reinterpret_cast<U*>(data()), size);
  }

  // The block's memory as `size` Us, the U at index i made by make(i, the T at index i)
  // for each i below `made`, and the rest unwritten: the block grows first, and the values
  // are made from the last to the first, so that each U overwrites only Ts already read.
  // REQUIRES: made <= size, made <= this->size()
  // Throws std::bad_alloc, and leaves the block as it was then.
  template <class U, class Make>
  Block<U> widenedTo(std::size_t size, std::size_t made, Make make) && {
    static_assert(sizeof(U) >= sizeof(T) && std::is_trivially_copyable_v<U>);
    assert(made <= size && made <= size_);
    resize(valuesFor(bytesOf<U>(size)));
    auto* const bytes = reinterpret_cast<unsigned char*>(data());
    for (std::size_t i = made; i-- > 0;) {
      T from;
      std::memcpy(&from, bytes + i * sizeof(T), sizeof(T));
      const U to = make(i, from);
      std::memcpy(bytes + i * sizeof(U), &to, sizeof(U));
    }
    return handedOver(std::launder(reinterpret_cast<U*>(bytes)), size);
  }
  // The same with every one of the `size` Us made.
  template <class U, class Make>
  Block<U> widenedTo(std::size_t size, Make make) && {
    return std::move(*this).template widenedTo<U>(size, size, make);
  }

 private:
  template <class>
  friend class Block;

  struct Free {
    std::size_t bytes = 0;  // as asked of resizeMemory()
    void operator()(T* values) const { freeMemory(values, bytes); }
  };
  using Values = std::unique_ptr<T[], Free>;

  // A Block<U> of `size` that owns this block's memory, as `values`; this one is left
  // empty.
  template <class U>
  Block<U> handedOver(U* values, std::size_t size) {
    Block<U> block;
    block.values_ = typename Block<U>::Values(values, {values_.get_deleter().bytes});
    block.size_ = size;
    static_cast<void>(values_.release());
    clear();
    return block;
  }
  // Forgets the memory, which another block owns now.
  void clear() {
    values_.get_deleter().bytes = 0;
    size_ = 0;
  }

  // The bytes of `size` Us. Throws std::bad_alloc where they are more than a std::size_t
  // counts, rather than let the product wrap to a short block: on a 32-bit machine the
  // 4-byte word ids of a corpus of a billion spaces would.
  template <class U>
  static std::size_t bytesOf(std::size_t size) {
    if (size > SIZE_MAX / sizeof(U)) throw std::bad_alloc();
    return size * sizeof(U);
  }
  // The fewest Ts that hold `bytes`.
  static std::size_t valuesFor(std::size_t bytes) {
    return bytes / sizeof(T) + (bytes % sizeof(T) != 0 ? 1 : 0);
  }

  Values values_;
  std::size_t size_ = 0;
};
