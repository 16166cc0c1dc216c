/*
 * Writes the global application record out as text, one answer per line, in a fixed sequence.
 * Single-byte marks go through PutMark, which hands a one-character view to PutLine, so both kinds
 * of field share one path for the text, the line end and the I/O check. No labels are written: a
 * field is known only by its line position, so an empty answer still takes up its line.
 */
#include "app/appfile.h"

#include "app/record.h"
#include "console/errorstop.h"
#include "console/textfile.h"

namespace app {

namespace {

void PutLine(console::TextFile& F, std::string_view Text) {
  console::WriteText(F, Text);
  console::WriteLine(F);
  console::CheckIo();
}

void PutMark(console::TextFile& F, std::uint8_t Mark) {
  char C = static_cast<char>(Mark);
  PutLine(F, std::string_view(&C, 1));
}

}  // namespace

void WriteApplicationFile() {
  const ApplicationRecord& A = Application;
  console::TextFile F{};
  console::AssignText(F, ApplicationFileName);
  console::RewriteText(F);
  console::CheckIo();
  PutMark(F, A.ApplicationType);
  PutLine(F, A.FullName.View());
  PutLine(F, A.BbsName.View());
  PutLine(F, A.CoSysopName.View());
  PutLine(F, A.StreetAddress.View());
  PutLine(F, A.City.View());
  PutLine(F, A.StateProvince.View());
  PutLine(F, A.PostalCode.View());
  PutLine(F, A.PublicBbsNumber.View());
  PutLine(F, A.HomeVoiceNumber.View());
  PutLine(F, A.BusinessVoiceNumber.View());
  for (std::uint8_t Mark : A.ModemFlags) PutMark(F, Mark);
  PutLine(F, A.NodeCount.View());
  PutLine(F, A.BbsSoftware.View());
  PutMark(F, A.QwkSupport);
  PutLine(F, A.MailDoor.View());
  PutLine(F, A.MonthsInOperation.View());
  PutLine(F, A.OtherNets.View());
  PutMark(F, A.RequestedStatus);
  PutLine(F, A.PreferredHub.View());
  PutLine(F, A.Description.View());
  PutLine(F, A.NodeId.View());
  PutLine(F, A.ApplicationDate.View());
  console::CloseText(F);
  console::CheckIo();
}

}  // namespace app
