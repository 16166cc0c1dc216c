// The application record: the sysop's answers, in question order.
#pragma once
#include <cstdint>

#include "console/boundedtext.h"

namespace app {

inline constexpr int ModemCount = 9;

struct ApplicationRecord {
  std::uint8_t ApplicationType;  // 'N' new, 'U' upgrade
  console::BoundedText<30> FullName;
  console::BoundedText<30> BbsName;
  console::BoundedText<30> CoSysopName;
  console::BoundedText<50> StreetAddress;
  console::BoundedText<30> City;
  console::BoundedText<30> StateProvince;
  console::BoundedText<10> PostalCode;
  console::BoundedText<16> PublicBbsNumber;
  console::BoundedText<16> HomeVoiceNumber;
  console::BoundedText<16> BusinessVoiceNumber;
  // V32, V32bis, V42, V42bis, HST, 16.8, Telebit, Compucom, Other: 'X' or ' '.
  std::uint8_t ModemFlags[ModemCount];
  console::BoundedText<4> NodeCount;
  console::BoundedText<30> BbsSoftware;
  std::uint8_t QwkSupport;  // 'Y' or 'N'
  console::BoundedText<30> MailDoor;
  console::BoundedText<2> MonthsInOperation;
  console::BoundedText<60> OtherNets;
  std::uint8_t RequestedStatus;  // 'H' hub, 'N' node
  console::BoundedText<60> PreferredHub;
  console::BoundedText<255> Description;  // at most 72 through the field editor
  console::BoundedText<12> NodeId;        // empty for a new application
  console::BoundedText<10> ApplicationDate;
};

// The one record of the run: the questionnaire writes it, the file writer reads it.
extern ApplicationRecord Application;

}  // namespace app
