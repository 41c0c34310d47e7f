// The memory manager of PPMd variant H. The model lives in one block whose size the stream declares;
// contexts and state lists are carved from it in 12-byte units, and input text grows from its start.
// When the units run out the model restarts, so exactly when that happens is part of the format: the
// unit size, the size classes and the way free blocks are merged must be those the archiver used.
// Everything is addressed by 32-bit offsets into the block (0 is "none").
#ifndef ORVELLE_ENGINE_DECODE_RAR29_PPMD_SUB_ALLOCATOR_H
#define ORVELLE_ENGINE_DECODE_RAR29_PPMD_SUB_ALLOCATOR_H

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace orvelle::engine::rar29 {

class PpmdSubAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr uint32_t kMaxUnits = 128;

  // Reserves `size` bytes of model memory; false when they cannot be had.
  bool Allocate(uint32_t size);
  uint32_t size() const { return size_; }
  // Forgets every allocation: the text starts again at the heap's start.
  void Init();

  uint8_t* base() { return heap_.get(); }
  const uint8_t* base() const { return heap_.get(); }

  // Each returns the offset of the new block, or 0 when the memory is exhausted.
  uint32_t AllocContext();
  uint32_t AllocUnits(uint32_t units);
  // Grows a block of `old_units` by one unit (moving it when its size class changes).
  uint32_t ExpandUnits(uint32_t offset, uint32_t old_units);
  uint32_t ShrinkUnits(uint32_t offset, uint32_t old_units, uint32_t new_units);
  void FreeUnits(uint32_t offset, uint32_t units);

  // The input text area: bytes written from the heap's start up to where the units begin.
  uint32_t text() const { return text_; }
  void set_text(uint32_t text) { text_ = text; }
  uint32_t units_start() const { return units_start_; }

 private:
  static constexpr int kIndexCount = 38;
  // Offsets below kHeapStart hold the list head used while merging free blocks; 0 stays "none".
  static constexpr uint32_t kSentinel = 12;
  static constexpr uint32_t kHeapStart = 24;

  uint32_t IndexBytes(int index) const { return kUnitSize * index_units_[static_cast<size_t>(index)]; }
  int UnitsIndex(uint32_t units) const { return units_index_[units - 1]; }

  uint16_t U16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, heap_.get() + at, 2);
    return v;
  }
  uint32_t U32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, heap_.get() + at, 4);
    return v;
  }
  void SetU16(uint32_t at, uint16_t v) { std::memcpy(heap_.get() + at, &v, 2); }
  void SetU32(uint32_t at, uint32_t v) { std::memcpy(heap_.get() + at, &v, 4); }

  // A free block: stamp (0xFFFF while merging), its size in units, next and previous block.
  static constexpr uint32_t kStamp = 0;
  static constexpr uint32_t kUnits = 2;
  static constexpr uint32_t kNext = 4;
  static constexpr uint32_t kPrev = 8;

  void InsertNode(uint32_t block, int index);
  uint32_t RemoveNode(int index);
  void SplitBlock(uint32_t block, int old_index, int new_index);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(int index);

  std::unique_ptr<uint8_t[]> heap_;
  uint32_t size_ = 0;
  std::array<uint8_t, kIndexCount> index_units_{};
  std::array<uint8_t, kMaxUnits> units_index_{};
  std::array<uint32_t, kIndexCount> free_list_{};
  uint32_t glue_count_ = 0;
  uint32_t text_ = 0;
  uint32_t units_start_ = 0;
  uint32_t low_unit_ = 0;
  uint32_t high_unit_ = 0;
};

}  // namespace orvelle::engine::rar29

#endif
