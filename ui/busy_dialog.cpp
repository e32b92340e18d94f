// Opening the Settings or About dialog under the ModalBusy guard.
#include "ui/busy_dialog.h"

#include "app/app_state.h"
#include "check/check.h"

void RunBusyDialog(int templateId, DLGPROC proc) {
  if (App.ModalBusy != 0 || AnyDialogueUnderWay()) return;
  App.ModalBusy = 1;
  DialogBoxParamA(App.instance, MAKEINTRESOURCEA(templateId), App.MainWindow, proc, 0);
  App.ModalBusy = 0;
}
