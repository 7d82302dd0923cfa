// Sorting more fixed-size values than memory should hold: an external merge.
// Values gather in memory up to a run of kRunValues; each full run is sorted and
// appended to a spill file, and the runs are merged at the end through a block
// of each, so memory stays at one run and a block per run whatever the count.
// Fewer values than a run never leave memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "outputs/health/spillbuffer.h"

namespace dorantek::manifest {

template <typename T, typename Less>
class ExternalSort {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr std::size_t kRunValues = 16 * 1024;
  static constexpr std::size_t kBlockValues = 512;

  explicit ExternalSort(FileSystem& fileSystem, Less less = Less())
      : spill_(fileSystem), less_(less) {}

  void add(const T& value) {
    values_.push_back(value);
    if (values_.size() == kRunValues) spillRun();
  }
  std::uint64_t size() const { return spilled_ + values_.size(); }

  // Reads the values in order; call finish() once, after the last add().
  class Cursor {
   public:
    // The next value, or false at the end. A failed read of the spill file
    // stops the run (ioFailureStop).
    bool next(T& value) {
      if (sort_.runs_.empty()) {
        if (at_ == sort_.values_.size()) return false;
        value = sort_.values_[at_++];
        return true;
      }
      if (heap_.empty()) return false;
      std::pop_heap(heap_.begin(), heap_.end(), later_);
      Head head = heap_.back();
      heap_.pop_back();
      value = head.value;
      Source& source = sources_[head.source];
      if (advance(source, head.value)) {
        heap_.push_back({head.value, head.source});
        std::push_heap(heap_.begin(), heap_.end(), later_);
      }
      return true;
    }

   private:
    friend class ExternalSort;
    struct Source {
      std::uint64_t at = 0;   // next value of the run to read into the block
      std::uint64_t end = 0;  // the run's end, in values
      std::vector<T> block;
      std::size_t next = 0;
    };
    struct Head {
      T value;
      std::size_t source;
    };
    struct Later {
      Less less;
      bool operator()(const Head& a, const Head& b) const { return less(b.value, a.value); }
    };

    explicit Cursor(const ExternalSort& sort) : sort_(sort), later_{sort.less_} {
      if (sort_.runs_.empty()) return;
      std::uint64_t begin = 0;
      for (const std::uint64_t end : sort_.runs_) {
        sources_.push_back({begin, end, {}, 0});
        begin = end;
      }
      for (std::size_t i = 0; i < sources_.size(); ++i) {
        T value;
        if (advance(sources_[i], value)) heap_.push_back({value, i});
      }
      std::make_heap(heap_.begin(), heap_.end(), later_);
    }

    bool advance(Source& source, T& value) {
      if (source.next == source.block.size()) {
        if (source.at == source.end) return false;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockValues, source.end - source.at));
        source.block.resize(count);
        sort_.spill_.read(source.at * sizeof(T), reinterpret_cast<char*>(source.block.data()),
                          count * sizeof(T));
        source.at += count;
        source.next = 0;
      }
      value = source.block[source.next++];
      return true;
    }

    const ExternalSort& sort_;
    Later later_;
    std::vector<Source> sources_;
    std::vector<Head> heap_;
    std::size_t at_ = 0;
  };

  // Sorts what is in memory; when runs were spilled, spills it as the last run.
  void finish() {
    if (runs_.empty()) {
      std::sort(values_.begin(), values_.end(), less_);
    } else if (!values_.empty()) {
      spillRun();
    }
  }
  Cursor cursor() const { return Cursor(*this); }

 private:
  void spillRun() {
    std::sort(values_.begin(), values_.end(), less_);
    spill_.append(reinterpret_cast<const char*>(values_.data()), values_.size() * sizeof(T));
    spilled_ += values_.size();
    runs_.push_back(spilled_);
    values_.clear();
  }

  health::SpillBuffer spill_;
  Less less_;
  std::vector<T> values_;
  std::vector<std::uint64_t> runs_;  // where each spilled run ends, in values
  std::uint64_t spilled_ = 0;
};

}  // namespace dorantek::manifest
