// The call table: the items of the call list, each carrying the row of one line. A line index is the position
// of its item; items never move until the table is rebuilt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callcontroller/calls/CallInfo.h"

// The columns after the caption: "Line", "Status", "To/From", "Duration", "Comments".
constexpr int kLineColumn = 0;
constexpr int kStatusColumn = 1;
constexpr int kDurationColumn = 3;
constexpr int kSubItemCount = 5;

struct TCallListItem {
  std::string Caption;
  std::array<std::string, kSubItemCount> SubItems;
  int32_t ImageIndex = 0;
  int32_t StateIndex = 0;  // 1 marks the active line
  std::unique_ptr<TCallInfo> Data;
};

class TCallTable {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // The new item's index.
  int Add();
  TCallListItem* Item(int index);
  const TCallListItem* Item(int index) const;
  // The row of a valid line (an item that carries one), else null.
  TCallInfo* Row(int index) const;
  // The first line whose row matches, else -1.
  int Find(const std::function<bool(const TCallInfo&)>& match) const;
  // Destroys every row and item; nothing is selected or focused afterwards.
  void Clear();

  int Selected = -1;
  int Focused = -1;
  int Repaints = 0;

 private:
  std::vector<std::unique_ptr<TCallListItem>> items_;
};
