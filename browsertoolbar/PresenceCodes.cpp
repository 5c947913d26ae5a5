/*
 * Translates availability and location codes into texts, pictures and masks, and texts back into
 * codes, out of two constant tables. Every lookup by code goes through RowOf, which falls back to
 * one shared row, so a caller gets a usable text and picture for any number. Location texts are
 * matched here, while availability texts are handed on to AvailabilityCode.
 */
#include "browsertoolbar/PresenceCodes.h"

#include <strings.h>

#include "browsertoolbar/DialBox.h"

namespace presence {
namespace {

struct Row {
  int code;
  const char* text;
  int picture, mask;
};
constexpr Row kAvailability[] = {{kAvailable, "Available", 219, 370},
                                 {kBusy, "Busy", 220, 372},
                                 {kAway, "Away", 221, 371},
                                 {kUnavailable, "Unavailable", 218, 373},
                                 {kNone, "Unspecified", 325, 326}};
// kNoLocation has a null text: LocationCodeOf cannot match it, and RowOf answers for it with
// kOutside.
constexpr Row kLocation[] = {{kWork, "Work", 290, 345},          {kHome, "Home", 289, 346},
                             {kRoad, "Road", 323, 347},          {kVacation, "Vacation", 322, 324},
                             {kOthers, "Others", 325, 326},      {kNoLocation, nullptr, 325, 326}};

template <size_t N>
const Row* Find(const Row (&rows)[N], int code) {
  for (const Row& row : rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

int AvailabilityCodeOf(const std::string& text) { return AvailabilityCode(text); }

// A code outside the table: "Unspecified" and the neutral picture.
constexpr Row kOutside{0, "Unspecified", kNeutralPicture, 326};

template <size_t N>
const Row& RowOf(const Row (&rows)[N], int code) {
  const Row* row = Find(rows, code);
  // The text is tested too, because a std::string must not be built from a null pointer.
  return row && row->text ? *row : kOutside;
}

std::string AvailabilityText(int code) { return RowOf(kAvailability, code).text; }
int AvailabilityPicture(int code) { return RowOf(kAvailability, code).picture; }
int AvailabilityMask(int code) { return RowOf(kAvailability, code).mask; }

int LocationCodeOf(const std::string& text) {
  for (const Row& row : kLocation) {
    // "Others" needs no match, since falling through gives the same code: "home" gives 122,
    // "Others" and "" both give 125.
    if (row.text && row.code != kOthers && strcasecmp(text.c_str(), row.text) == 0) return row.code;
  }
  return kOthers;
}

std::string LocationText(int code) { return RowOf(kLocation, code).text; }
int LocationPicture(int code) { return RowOf(kLocation, code).picture; }
int LocationMask(int code) { return RowOf(kLocation, code).mask; }

}  // namespace presence
