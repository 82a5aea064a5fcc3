/*
 * Thins a time series as it arrives, keeping the extremes of each time slice. Add puts a point
 * into the newest bucket or opens another, and Coarsen halves the resolution once there are too
 * many. Buckets stay sorted by strictly rising index, which lets Add look only at the last one and
 * Points read them out in a single walk.
 */
#include "tools/live/Series.h"

#include <algorithm>
#include <cmath>

namespace inlet_live {
namespace {
// A hundredth of a second: finer than any detector's rate, so short runs keep every point.
constexpr double kFirstWidthMin = 1.0 / 6000.0;
}  // namespace

// A bucket hands out up to two points, hence the halving: a limit of 2000 gives 1000 buckets, and
// a limit below 4 still gives two.
MinMaxSeries::MinMaxSeries(std::size_t limit)
    : bucketLimit_(std::max<std::size_t>(limit, 4) / 2), width_(kFirstWidthMin) {}

void MinMaxSeries::Clear() {
  buckets_.clear();
  width_ = kFirstWidthMin;
  added_ = 0;
}

std::int64_t MinMaxSeries::IndexOf(float time) const {
  return static_cast<std::int64_t>(std::floor((static_cast<double>(time) - origin_) / width_));
}

void MinMaxSeries::Merge(Bucket& into, const Bucket& from) const {
  if (from.minValue < into.minValue) {
    into.minValue = from.minValue;
    into.minTime = from.minTime;
  }
  if (from.maxValue > into.maxValue) {
    into.maxValue = from.maxValue;
    into.maxTime = from.maxTime;
  }
}

void MinMaxSeries::Add(float time, float value) {
  if (std::isnan(time) || std::isnan(value) || std::isinf(time) || std::isinf(value)) return;
  ++added_;
  if (buckets_.empty()) origin_ = time;
  const Bucket point{IndexOf(time), time, value, time, value};
  if (!buckets_.empty() && point.index <= buckets_.back().index) {
    Merge(buckets_.back(), point);
    return;
  }
  // One doubling may merge nothing when the buckets are sparse: indexes 0, 2 and 4 become 0, 1 and
  // 2, so the width keeps doubling until the count fits.
  buckets_.push_back(point);
  while (buckets_.size() > bucketLimit_) Coarsen();
}

// Compacts in place, `out` never passing `i`. Indexes 6 and 7 both become 3 and merge, while 5 and
// 6 become 2 and 3 and stay apart.
void MinMaxSeries::Coarsen() {
  width_ *= 2;
  std::size_t out = 0;
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    Bucket bucket = buckets_[i];
    bucket.index = IndexOf(std::min(bucket.minTime, bucket.maxTime));
    if (out > 0 && buckets_[out - 1].index >= bucket.index)
      Merge(buckets_[out - 1], bucket);
    else
      buckets_[out++] = bucket;
  }
  buckets_.resize(out);
}

void MinMaxSeries::Points(std::vector<float>* times, std::vector<float>* values) const {
  times->clear();
  values->clear();
  times->reserve(buckets_.size() * 2);
  values->reserve(buckets_.size() * 2);
  for (const Bucket& bucket : buckets_) {
    const bool minFirst = bucket.minTime <= bucket.maxTime;
    const bool one = bucket.minTime == bucket.maxTime && bucket.minValue == bucket.maxValue;
    times->push_back(minFirst ? bucket.minTime : bucket.maxTime);
    values->push_back(minFirst ? bucket.minValue : bucket.maxValue);
    if (one) continue;
    times->push_back(minFirst ? bucket.maxTime : bucket.minTime);
    values->push_back(minFirst ? bucket.maxValue : bucket.minValue);
  }
}

std::size_t MinMaxSeries::Size() const {
  std::size_t n = 0;
  for (const Bucket& bucket : buckets_)
    n += (bucket.minTime == bucket.maxTime && bucket.minValue == bucket.maxValue) ? 1 : 2;
  return n;
}

}  // namespace inlet_live
