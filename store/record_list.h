#pragma once
// A list of records that carries each record's id in the database alongside it. Records stay
// contiguous (pages and the encoder read them as a plain vector); the ids travel with them
// through insertions and erasures, so the store writes every change to the row it came from.
// A record added by push_back or insert has no id yet (0): the next commit inserts a row.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mw {

template <class Rec>
class RecordList {
 public:
  using value_type = Rec;
  using iterator = typename std::vector<Rec>::iterator;
  using const_iterator = typename std::vector<Rec>::const_iterator;

  RecordList() = default;
  // Records of no row yet (tests, imports).
  RecordList(std::vector<Rec> records) : records_(std::move(records)), ids_(records_.size(), 0) {}
  RecordList& operator=(std::vector<Rec> records) {
    records_ = std::move(records);
    ids_.assign(records_.size(), 0);
    return *this;
  }

  operator const std::vector<Rec>&() const { return records_; }
  const std::vector<Rec>& records() const { return records_; }

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  Rec& operator[](std::size_t i) { return records_[i]; }
  const Rec& operator[](std::size_t i) const { return records_[i]; }
  Rec& at(std::size_t i) { return records_.at(i); }
  const Rec& at(std::size_t i) const { return records_.at(i); }
  Rec& front() { return records_.front(); }
  const Rec& front() const { return records_.front(); }
  Rec& back() { return records_.back(); }
  const Rec& back() const { return records_.back(); }
  Rec* data() { return records_.data(); }
  const Rec* data() const { return records_.data(); }
  iterator begin() { return records_.begin(); }
  iterator end() { return records_.end(); }
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }

  void push_back(const Rec& record) { Append(record, 0); }
  template <class... Args>
  Rec& emplace_back(Args&&... args) {
    ids_.push_back(0);
    return records_.emplace_back(std::forward<Args>(args)...);
  }
  iterator insert(const_iterator at, const Rec& record) {
    const auto i = at - records_.cbegin();
    ids_.insert(ids_.begin() + i, 0);
    return records_.insert(at, record);
  }
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    const auto i = at - records_.cbegin();
    auto out = records_.insert(at, first, last);
    ids_.insert(ids_.begin() + i, records_.size() - ids_.size(), 0);
    return out;
  }
  iterator erase(const_iterator at) {
    const auto i = at - records_.cbegin();
    ids_.erase(ids_.begin() + i);
    return records_.erase(at);
  }
  iterator erase(const_iterator first, const_iterator last) {
    const auto i = first - records_.cbegin(), j = last - records_.cbegin();
    ids_.erase(ids_.begin() + i, ids_.begin() + j);
    return records_.erase(first, last);
  }
  void clear() {
    records_.clear();
    ids_.clear();
  }
  void resize(std::size_t n) {
    records_.resize(n);
    ids_.resize(n, 0);
  }
  void reserve(std::size_t n) {
    records_.reserve(n);
    ids_.reserve(n);
  }

  // The row a record came from; 0 for one the database does not hold yet.
  std::int64_t id(std::size_t i) const { return ids_[i]; }
  void set_id(std::size_t i, std::int64_t id) { ids_[i] = id; }
  void Append(const Rec& record, std::int64_t id) {
    records_.push_back(record);
    ids_.push_back(id);
  }
  // The position of the record of row `id`; -1 when none.
  int PositionOf(std::int64_t id) const {
    if (id == 0) return -1;
    for (std::size_t i = 0; i < ids_.size(); ++i)
      if (ids_[i] == id) return static_cast<int>(i);
    return -1;
  }

 private:
  std::vector<Rec> records_;
  std::vector<std::int64_t> ids_;
};

}  // namespace mw
