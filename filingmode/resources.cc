// The library's resources: the filing-mode dialog 101. The "(L)" texts are
// placeholders that the dialog replaces with the catalog's texts.
#include "filingmode/internal/prompt.h"
#include "platform/ui/templates.h"

namespace {

// Builds dialog 101 in dialog units, with the control ids that ModeDlgProc fills and reads.
// WS_GROUP on the first radio button and on OK bounds the radio group that CheckRadioButton and
// the arrow keys move through.
qelui::DialogTemplate modeDialog() {
  using namespace qelui;
  DialogTemplate t;
  t.id = kModeDialogId;
  t.caption = "(L) QEL - Filing Mode";
  t.style = DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.fontName = "Tahoma";
  t.pointSize = 8;
  t.cx = 220;
  t.cy = 99;
  t.controls = {
      GroupBox(kGroup, "(L) File e-mail and attachments as", 5, 5, 210, 73),
      AutoRadioButton(kSingle, "(L) A single record", 10, 19, 200, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
      AutoRadioButton(kSeparate, "(L) Separate records", 10, 36, 200, 10, BS_AUTORADIOBUTTON),
      AutoRadioButton(kBoth, "(L) Both single and separate records", 10, 54, 200, 20,
                      BS_AUTORADIOBUTTON | BS_MULTILINE | BS_TOP),
      DefPushButton(IDOK, "(L) OK", 55, 81, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
      PushButton(kHelp, "(L) Help", 115, 81, 50, 14),
  };
  return t;
}

// A namespace-scope object, so the template is registered during the library's static
// initialization.
const qelui::TemplateRegistrar resources({modeDialog()});

}  // namespace
