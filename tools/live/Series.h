#pragma once
// A chromatogram kept small enough for a page: points fall into buckets of equal time width,
// each remembering its lowest and highest point, and when there are too many buckets the width
// doubles. Peaks and baselines survive; the point count stays under the limit however long the
// run.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace inlet_live {

class MinMaxSeries {
 public:
  // At most `limit` points (from 4) are handed out.
  explicit MinMaxSeries(std::size_t limit = 2000);

  // Points come in time order; one earlier than the last goes into the last bucket. NaN
  // values (gaps) and NaN times are left out.
  void Add(float time, float value);
  void Clear();

  // The points kept, in time order.
  void Points(std::vector<float>* times, std::vector<float>* values) const;
  std::size_t Size() const;
  std::uint64_t Added() const { return added_; }
  bool Empty() const { return buckets_.empty(); }

 private:
  struct Bucket {
    std::int64_t index = 0;
    float minTime = 0, minValue = 0;
    float maxTime = 0, maxValue = 0;
  };
  std::int64_t IndexOf(float time) const;
  void Merge(Bucket& into, const Bucket& from) const;
  void Coarsen();

  std::size_t bucketLimit_;
  double width_;  // minutes
  float origin_ = 0;
  std::vector<Bucket> buckets_;
  std::uint64_t added_ = 0;
};

}  // namespace inlet_live
