// The example application of tests/fixtures/example.app, as the record holds
// it: tests that write the file start from it.
#pragma once
#include <cstring>

#include "app/record.h"
#include "console/boundedtext.h"

namespace testsupport {

// Fills the record; the fields the example leaves empty are emptied.
inline void FillExampleRecord() {
  app::ApplicationRecord& A = app::Application;
  auto Set = [](console::TextRef T, const char* S) { console::SetText(T, S); };
  A.ApplicationType = 'N';
  Set(A.FullName.Ref(), "Pat Example");
  Set(A.BbsName.Ref(), "The Example Board");
  Set(A.CoSysopName.Ref(), "Sam Sample");
  Set(A.StreetAddress.Ref(), "123 Any Street");
  Set(A.City.Ref(), "Sampletown");
  Set(A.StateProvince.Ref(), "Anystate");
  Set(A.PostalCode.Ref(), "A1B 2C3");
  Set(A.PublicBbsNumber.Ref(), "555-0134");
  Set(A.HomeVoiceNumber.Ref(), "555-0187");
  Set(A.BusinessVoiceNumber.Ref(), "");
  std::memcpy(A.ModemFlags, "XXXX     ", app::ModemCount);
  Set(A.NodeCount.Ref(), "2");
  Set(A.BbsSoftware.Ref(), "Example BBS 1.0");
  A.QwkSupport = 'Y';
  Set(A.MailDoor.Ref(), "Example Mail Door");
  Set(A.MonthsInOperation.Ref(), "18");
  Set(A.OtherNets.Ref(), "None");
  A.RequestedStatus = 'N';
  Set(A.PreferredHub.Ref(), "Any nearby hub");
  Set(A.Description.Ref(), "A friendly board for programmers and readers of science fiction.");
  Set(A.NodeId.Ref(), "");
  Set(A.ApplicationDate.Ref(), "03-15-1994");
}

}  // namespace testsupport
