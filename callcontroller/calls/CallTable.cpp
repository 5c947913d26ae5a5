/*
 * Keeps the call list's items by line index and looks up their rows, with null or -1 standing for
 * a bad index, an item without a row or a search without a match.
 */
#include "callcontroller/calls/CallTable.h"

int TCallTable::Add() {
  items_.push_back(std::make_unique<TCallListItem>());
  return Count() - 1;
}

TCallListItem* TCallTable::Item(int index) {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

const TCallListItem* TCallTable::Item(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

TCallInfo* TCallTable::Row(int index) const {
  const TCallListItem* item = Item(index);
  return item ? item->Data.get() : nullptr;
}

void TCallTable::Clear() {
  items_.clear();
  // Both are reset with the items, because an old index would point past the emptied list.
  Selected = Focused = -1;
}

int TCallTable::Find(const std::function<bool(const TCallInfo&)>& match) const {
  for (int i = 0; i < Count(); ++i)
    if (const TCallInfo* row = Row(i); row && match(*row)) return i;
  return -1;
}
