// The phone's lines as the browser toolbar and the mail add-in both keep them: the lines of the line query, the
// phone's buttons with the line that stands for each, the user's phones, how a call controller's publication
// moves a call between the lines of one directory number, which line is chosen, and the text that tells the
// other parties the chosen line. The host keeps the line box: it adds, removes, rewrites and selects the items
// through the hooks below, and sets its own call buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "addincommon/CallMessages.h"
#include "addincommon/PhoneLine.h"

// What differs between the hosts in the shared steps: a few log texts and two choices.
struct LineModelStyle {
  const char* selectNonIdle;           // DEBUG when the first busy line is looked for
  const char* noNonIdleLine;           // TRACE when there is none (null: nothing is logged)
  const char* selectNonIdleException;  // FATAL
  const char* selectIdle;              // DEBUG when the first free line is looked for
  const char* autoSelectSpecial;       // TRACE, %d the button
  const char* autoSelectChosen;        // TRACE, %d the button and %d its line
  const char* selectIdleException;     // FATAL
  // The first busy line of a monitor, intercom or watch button ends the search unselected (else it is passed
  // over, as a line of an ignored button is).
  bool specialBusyLineFound;
  // The line made for a second call on one address is added with the idle text, before it takes the call.
  bool secondCallLineStartsIdle;
};

class PhoneLineModel {
 public:
  explicit PhoneLineModel(const LineModelStyle& style) : style_(style) {}
  virtual ~PhoneLineModel() = default;
  PhoneLineModel(const PhoneLineModel&) = delete;
  PhoneLineModel& operator=(const PhoneLineModel&) = delete;

  // First match by line id, address id and phone (exact).
  PhoneLine* FindPhoneLine(int lineId, int addressId, const std::string& phoneId);
  PhoneButton* FindPhoneButton(int buttonId);
  PhoneSettingsRecord* FindUserPhone(const std::string& phoneName);
  // Idle lines of a button other than the excluded line; a special button counts none when asked to.
  int GetDNIdleLinesCount(int buttonId, int excludedLineId, bool excludeSpecial);
  PhoneLine* FindDNIdleLine(int buttonId, int excludedLineId);
  // Adds an item for the line (a copy of it, put into the lines at index, when asked) at item index; the lines
  // of the items behind move up by one. None when the host could not add the item.
  PhoneLine* InsertPhoneLine(int index, PhoneLine* line, bool copy, int indent);
  // The first busy line with an item is selected, told and its buttons set.
  PhoneLine* SelectFirstNonIdleLine();
  // The auto-select button's line whatever its state, else the first idle line with an item.
  PhoneLine* SelectFirstIdleLine(bool skipSpecial);

  // ---- the host's line box and call buttons ----
  virtual PhoneLine* GetCurrentCall() = 0;
  virtual void RefreshButtonStatus(int state, bool transferred, const PhoneButtonRecord* button,
                                   const PhoneLine* line) = 0;
  virtual void SendSelectedLineNotification(const PhoneLine* line) = 0;
  virtual void UpdatePhoneLineDescription(PhoneLine* line) = 0;
  virtual void UpdatePhoneLineContact(const ContactInfo& contact, PhoneLine* line) = 0;
  virtual void DeletePhoneLine(PhoneLine* line, bool destroy) = 0;

  // The text of a line's item: its state, the parties and the line, in the host's words.
  std::u16string GetPhoneStatusDescription(const CallInfoRecord* record);

  // The text of the line-selection notice.
  static std::string LineSelectPayload(const PhoneLine& line);
  // The code of a phone status text: "Connected" 0 ... "OpenPlayerError" 6, anything else -1.
  static int PhoneStatusCode(const std::string& status);

  std::vector<std::unique_ptr<PhoneLine>> m_PhoneLines;
  std::vector<PhoneButton> m_PhoneButtons;
  std::vector<PhoneSettingsRecord> m_Phones;

 protected:
  // The first line with the line's ids taken out of the lines and freed; no button keeps it.
  void DestroyPhoneLine(const PhoneLine& line);
  // A line made for a second call on one address whose call has ended: its entry and the line go, so that
  // calls that come and go leave one entry per line. False (and nothing done) for a line of the line query
  // or one that stands for its button.
  bool DropEndedCallCopy(PhoneLine* line);
  // Every line freed, no button left.
  void ForgetLines();
  // One reply of the line query: the phone's settings, the button (newButton when it was not known yet), the new
  // idle line appended, and the button's line when it had none.
  PhoneLine* AddQueriedLine(const LineQueryResultMessage& message, bool& newButton);
  // After the last reply: the first busy line, else the first free one.
  void SelectAfterLineQuery();
  // An ended call is idle, an accepted one rings.
  static void ConvertCallState(CallInfoMessage& message);
  // A publication, its states already converted, applied to its line: the items of its directory number, a
  // second call on one address, the call taken, the text rewritten and the line chosen.
  void ApplyCallInfo(CallInfoMessage& message, bool fromController);
  // A call state is made a publication of its line: a late state does not move the call back. False (and an
  // ERROR line) when the phone has no such line.
  bool PrepareCallState(CallInfoMessage& message);
  // The button takes the new record and keeps its line; false when it is not known.
  bool ApplyButtonInfo(const PhoneButtonRecord& record);
  // A contact found for the other party of a line.
  void ApplyCallInfoLookup(const CallInfoLookupMessage& lookup);

  // A localized word by its string id, with its default.
  virtual std::u16string LineWord(uint32_t id, const char16_t* fallback) = 0;
  // ---- the line box's items, from 0 ----
  virtual int LineItemCount() = 0;
  virtual PhoneLine* LineOfItem(int index) = 0;
  // Adds the line's item at index; the index it got, or -1.
  virtual int AddLineItem(int index, PhoneLine* line, int indent) = 0;
  virtual void SelectLineItem(int index) = 0;
  // The item of a line that took a call is written again.
  virtual void RewriteCallLine(PhoneLine* line) = 0;
  // A number of a call before it is shown.
  virtual void FormatCallNumber(const std::string&) {}
  // A line back to idle lost its contact.
  virtual void LineContactCleared() {}

 private:
  void Choose(PhoneLine* line, const PhoneButton* button);
  const LineModelStyle& style_;
};
