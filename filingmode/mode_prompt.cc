/*
 * Shows the modal filing-mode dialog and stores the chosen mode in the caller's context. On
 * WM_INITDIALOG, ModeDlgProc fills the controls with catalog texts and checks the single-record
 * choice. On OK it ends the dialog with one of three private result codes, and on cancel with
 * IDCANCEL. TaVNModePrompt turns those codes into mode 0, 1 or 2 and writes it as an int32 at
 * kTaVNFilingModeOffset in the context.
 */
#include <cstring>

#include "filingmode/TaVNmailMod08.h"
#include "filingmode/internal/prompt.h"
#include "platform/resource/QELResource.h"
#include "platform/ui/winuser.h"

namespace {

// Consecutive and clear of IDOK and IDCANCEL, so result minus kResultSingle gives mode 0, 1 or 2.
constexpr INT_PTR kResultSingle = 101;
constexpr INT_PTR kResultSeparate = 102;
constexpr INT_PTR kResultBoth = 103;

void setText(HWND dialog, int id, unsigned int textId) {
  SetDlgItemTextA(dialog, id, QELLoadString(textId).GetString());
}

INT_PTR ModeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetForegroundWindow(dialog);
      setText(dialog, kGroup, 1108);
      setText(dialog, kSingle, 1109);
      setText(dialog, kSeparate, 1110);
      setText(dialog, kBoth, 1111);
      setText(dialog, IDOK, 1001);
      setText(dialog, kHelp, 1003);
      setText(dialog, IDCANCEL, 1002);  // the template has no Cancel button: no effect
      SetWindowTextA(dialog, QELLoadString(1107).GetString());
      // Every prompt starts from a single record; the last choice is not kept.
      CheckRadioButton(dialog, kSingle, kBoth, kSingle);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          // Falls back to a single record when no radio button reads as checked.
          INT_PTR result = kResultSingle;
          if (IsDlgButtonChecked(dialog, kSingle) == BST_CHECKED) {
            result = kResultSingle;
          } else if (IsDlgButtonChecked(dialog, kSeparate) == BST_CHECKED) {
            result = kResultSeparate;
          } else if (IsDlgButtonChecked(dialog, kBoth) == BST_CHECKED) {
            result = kResultBoth;
          }
          EndDialog(dialog, result);
          break;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          break;
        case kHelp:
          showHelp(kModeHelpTopic);
          break;
        default:
          break;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

void tell(unsigned int textId, UINT icon) {
  MessageBoxA(nullptr, QELLoadString(textId).GetString(), QELLoadString(1107).GetString(),
              icon | MB_SETFOREGROUND);
}

}  // namespace

int TaVNModePrompt(void* context) {
  if (!context) return -1;
  try {
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA("TaVNmailMod08.dll"), MAKEINTRESOURCE(kModeDialogId),
                                           nullptr, ModeDlgProc, 0);
    if (result == IDCANCEL) return -2;
    // DialogBoxParam returns 0 or -1 when the dialog could not be shown; the user gets an
    // information message instead.
    if (result <= 0) {
      tell(3072, MB_ICONINFORMATION);
      return -1;
    }
    if (result >= kResultSingle && result <= kResultBoth) {
      const int32_t mode = static_cast<int32_t>(result - kResultSingle);
      // memcpy writes the four bytes whatever the alignment of the context. For example, result
      // 102 stores mode 1.
      std::memcpy(static_cast<char*>(context) + kTaVNFilingModeOffset, &mode, sizeof mode);
      return 0;
    }
    // Any other positive result is not a known code and is reported as an error.
    tell(2050, MB_ICONERROR);
    return -1;
  } catch (...) {
    // Nothing may cross into the host; treat it as a dialog that did not run.
    return -1;
  }
}
