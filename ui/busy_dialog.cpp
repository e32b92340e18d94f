// Opening the Settings or About dialog under the ModalBusy guard.
#include "ui/busy_dialog.h"

#include "app/app_state.h"

void RunBusyDialog(int templateId, DLGPROC proc) {
  if (App.ModalBusy != 0 || App.SessionStep != 0) return;
  App.ModalBusy = 1;
  DialogBoxParamA(App.instance, MAKEINTRESOURCEA(templateId), App.MainWindow, proc, 0);
  App.ModalBusy = 0;
}
