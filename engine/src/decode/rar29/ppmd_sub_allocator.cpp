#include "ppmd_sub_allocator.h"

#include <new>

namespace orvelle::engine::rar29 {

bool PpmdSubAllocator::Allocate(uint32_t size) {
  if (heap_ && size_ == size) return true;
  heap_.reset();
  size_ = 0;
  // Beyond the end: one zeroed unit, so merging free blocks always finds a non-free stamp there.
  const size_t total = size_t{kHeapStart} + size + kUnitSize;
  heap_.reset(new (std::nothrow) uint8_t[total]);
  if (!heap_) return false;
  // Only the head (the merge list's anchor) and the tail need zeros; the model writes what it reads.
  std::memset(heap_.get(), 0, kHeapStart);
  std::memset(heap_.get() + kHeapStart + size, 0, kUnitSize);
  size_ = size;

  size_t i = 0;
  for (; i < 4; ++i) index_units_[i] = static_cast<uint8_t>(1 + i);
  for (; i < 8; ++i) index_units_[i] = static_cast<uint8_t>(index_units_[i - 1] + 2);
  for (; i < 12; ++i) index_units_[i] = static_cast<uint8_t>(index_units_[i - 1] + 3);
  for (; i < static_cast<size_t>(kIndexCount); ++i) index_units_[i] = static_cast<uint8_t>(index_units_[i - 1] + 4);
  size_t index = 0;
  for (uint32_t k = 0; k < kMaxUnits; ++k) {
    if (index_units_[index] < k + 1) ++index;
    units_index_[k] = static_cast<uint8_t>(index);
  }
  return true;
}

void PpmdSubAllocator::Init() {
  free_list_.fill(0);
  text_ = kHeapStart;
  high_unit_ = kHeapStart + size_;
  const uint32_t units_bytes = kUnitSize * (size_ / 8 / kUnitSize * 7);
  low_unit_ = units_start_ = high_unit_ - units_bytes;
  glue_count_ = 0;
  // The byte past the end keeps its zero stamp (see Allocate).
  std::memset(heap_.get() + kHeapStart + size_, 0, kUnitSize);
}

void PpmdSubAllocator::InsertNode(uint32_t block, int index) {
  SetU32(block + kNext, free_list_[static_cast<size_t>(index)]);
  free_list_[static_cast<size_t>(index)] = block;
}

uint32_t PpmdSubAllocator::RemoveNode(int index) {
  const uint32_t block = free_list_[static_cast<size_t>(index)];
  free_list_[static_cast<size_t>(index)] = U32(block + kNext);
  return block;
}

void PpmdSubAllocator::SplitBlock(uint32_t block, int old_index, int new_index) {
  uint32_t rest = block + IndexBytes(new_index);
  uint32_t diff = index_units_[static_cast<size_t>(old_index)] - index_units_[static_cast<size_t>(new_index)];
  int i = UnitsIndex(diff);
  if (index_units_[static_cast<size_t>(i)] != diff) {
    InsertNode(rest, i - 1);
    rest += IndexBytes(i - 1);
    diff -= index_units_[static_cast<size_t>(i - 1)];
  }
  InsertNode(rest, UnitsIndex(diff));
}

void PpmdSubAllocator::GlueFreeBlocks() {
  if (low_unit_ != high_unit_) SetU16(low_unit_ + kStamp, 0);
  // Move every free block onto one doubly linked list, stamped as free.
  SetU32(kSentinel + kNext, kSentinel);
  SetU32(kSentinel + kPrev, kSentinel);
  for (int i = 0; i < kIndexCount; ++i) {
    while (free_list_[static_cast<size_t>(i)] != 0) {
      const uint32_t block = RemoveNode(i);
      const uint32_t following = U32(kSentinel + kNext);
      SetU32(block + kPrev, kSentinel);
      SetU32(block + kNext, following);
      SetU32(kSentinel + kNext, block);
      SetU32(following + kPrev, block);
      SetU16(block + kStamp, 0xFFFF);
      SetU16(block + kUnits, index_units_[static_cast<size_t>(i)]);
    }
  }
  // Merge each block with the free blocks right behind it.
  for (uint32_t block = U32(kSentinel + kNext); block != kSentinel; block = U32(block + kNext)) {
    for (;;) {
      const uint32_t next = block + U16(block + kUnits) * kUnitSize;
      if (U16(next + kStamp) != 0xFFFF) break;
      if (uint32_t{U16(block + kUnits)} + U16(next + kUnits) >= 0x10000) break;
      const uint32_t before = U32(next + kPrev);
      const uint32_t after = U32(next + kNext);
      SetU32(before + kNext, after);
      SetU32(after + kPrev, before);
      SetU16(block + kUnits, static_cast<uint16_t>(U16(block + kUnits) + U16(next + kUnits)));
    }
  }
  // Hand the merged blocks back to the free lists by size class.
  for (;;) {
    uint32_t block = U32(kSentinel + kNext);
    if (block == kSentinel) break;
    const uint32_t before = U32(block + kPrev);
    const uint32_t after = U32(block + kNext);
    SetU32(before + kNext, after);
    SetU32(after + kPrev, before);
    uint32_t units = U16(block + kUnits);
    for (; units > kMaxUnits; units -= kMaxUnits, block += kMaxUnits * kUnitSize) InsertNode(block, kIndexCount - 1);
    int i = UnitsIndex(units);
    if (index_units_[static_cast<size_t>(i)] != units) {
      --i;
      const uint32_t k = units - index_units_[static_cast<size_t>(i)];
      InsertNode(block + (units - k) * kUnitSize, static_cast<int>(k) - 1);
    }
    InsertNode(block, i);
  }
}

uint32_t PpmdSubAllocator::AllocUnitsRare(int index) {
  if (glue_count_ == 0) {
    glue_count_ = 255;
    GlueFreeBlocks();
    if (free_list_[static_cast<size_t>(index)] != 0) return RemoveNode(index);
  }
  for (int i = index + 1; i < kIndexCount; ++i) {
    if (free_list_[static_cast<size_t>(i)] != 0) {
      const uint32_t block = RemoveNode(i);
      SplitBlock(block, i, index);
      return block;
    }
  }
  --glue_count_;
  const uint32_t bytes = IndexBytes(index);
  if (units_start_ - text_ > bytes) {
    units_start_ -= bytes;
    return units_start_;
  }
  return 0;
}

uint32_t PpmdSubAllocator::AllocContext() {
  if (high_unit_ != low_unit_) {
    high_unit_ -= kUnitSize;
    return high_unit_;
  }
  if (free_list_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t PpmdSubAllocator::AllocUnits(uint32_t units) {
  const int index = UnitsIndex(units);
  if (free_list_[static_cast<size_t>(index)] != 0) return RemoveNode(index);
  const uint32_t bytes = IndexBytes(index);
  if (high_unit_ - low_unit_ >= bytes) {
    const uint32_t block = low_unit_;
    low_unit_ += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

uint32_t PpmdSubAllocator::ExpandUnits(uint32_t offset, uint32_t old_units) {
  const int old_index = UnitsIndex(old_units);
  const int new_index = UnitsIndex(old_units + 1);
  if (old_index == new_index) return offset;
  const uint32_t moved = AllocUnits(old_units + 1);
  if (moved != 0) {
    std::memmove(heap_.get() + moved, heap_.get() + offset, old_units * kUnitSize);
    InsertNode(offset, old_index);
  }
  return moved;
}

uint32_t PpmdSubAllocator::ShrinkUnits(uint32_t offset, uint32_t old_units, uint32_t new_units) {
  const int old_index = UnitsIndex(old_units);
  const int new_index = UnitsIndex(new_units);
  if (old_index == new_index) return offset;
  if (free_list_[static_cast<size_t>(new_index)] != 0) {
    const uint32_t moved = RemoveNode(new_index);
    std::memmove(heap_.get() + moved, heap_.get() + offset, new_units * kUnitSize);
    InsertNode(offset, old_index);
    return moved;
  }
  SplitBlock(offset, old_index, new_index);
  return offset;
}

void PpmdSubAllocator::FreeUnits(uint32_t offset, uint32_t units) { InsertNode(offset, UnitsIndex(units)); }

}  // namespace orvelle::engine::rar29
