// The availability and location codes of the user's presence, with the texts that replies, contact records and
// the presence dialog carry, their pictures and their places in the dialog's lists.
#pragma once

#include <string>

namespace presence {

enum Availability : int { kNone = 60, kAvailable = 61, kBusy = 62, kAway = 63, kUnavailable = 64 };
enum Location : int { kWork = 121, kHome = 122, kRoad = 123, kVacation = 124, kOthers = 125, kNoLocation = 126 };
constexpr int kNeutralPicture = 325;

// Text to code without regard to case; any other text (the empty one too) gives kNone.
int AvailabilityCodeOf(const std::string& text);
// "Available", "Busy", "Away", "Unavailable"; "Unspecified" for any other code.
std::string AvailabilityText(int code);
int AvailabilityPicture(int code);  // 325 for a code outside the table
int AvailabilityMask(int code);

// Text to code without regard to case; the empty and any other text give kOthers.
int LocationCodeOf(const std::string& text);
// "Work", "Home", "Road", "Vacation", "Others"; "Unspecified" for any other code (kNoLocation among them).
std::string LocationText(int code);
int LocationPicture(int code);  // 325 for a code outside the table
int LocationMask(int code);

}  // namespace presence
