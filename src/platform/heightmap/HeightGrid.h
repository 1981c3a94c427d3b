// A two-dimensional array of floats indexed [row, column], stored row after row. Height maps
// are read and written in these blocks; rows run along z, columns along x.
#pragma once

#include <cstddef>
#include <vector>

namespace Engine {

class HeightGrid {
 public:
  HeightGrid() = default;
  HeightGrid(int rows, int cols, float fill = 0.0f) { resize(rows, cols, fill); }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Length along dimension 0 (rows) or 1 (columns).
  int length(int dimension) const { return dimension == 0 ? rows_ : cols_; }
  bool empty() const { return rows_ == 0 || cols_ == 0; }

  float& operator()(int row, int col) { return values_[static_cast<size_t>(row) * cols_ + col]; }
  float operator()(int row, int col) const { return values_[static_cast<size_t>(row) * cols_ + col]; }
  float* row(int r) { return values_.data() + static_cast<size_t>(r) * cols_; }
  const float* row(int r) const { return values_.data() + static_cast<size_t>(r) * cols_; }
  float* data() { return values_.data(); }
  const float* data() const { return values_.data(); }
  const std::vector<float>& values() const { return values_; }

  // New shape; keeps the storage, so a grid reused for blocks of one size never allocates. A
  // block with one zero side keeps the other: it holds no values but still has its shape.
  void resize(int rows, int cols, float fill = 0.0f) {
    rows_ = rows > 0 ? rows : 0;
    cols_ = cols > 0 ? cols : 0;
    values_.assign(static_cast<size_t>(rows_) * cols_, fill);
  }
  bool operator==(const HeightGrid& o) const {
    return rows_ == o.rows_ && cols_ == o.cols_ && values_ == o.values_;
  }

 private:
  int rows_ = 0, cols_ = 0;
  std::vector<float> values_;
};

}  // namespace Engine
