// GetOpenFileNameA: the open-file dialog as a real QFileDialog.
//
// Subset of OPENFILENAMEA: lStructSize of the full record or of the record before
// the later fields (OPENFILENAME_SIZE_VERSION_400A); hwndOwner (the dialog is owned by
// that window's widget, which it disables while open); lpstrFilter, pairs of a description and
// patterns separated by ';' (each pair becomes the Qt name filter
// "description (pattern pattern)"; a pair of Windows program extensions, *.exe *.com
// *.bat *.cmd, shows executable files: those the patterns name and any file with an
// execute bit); nFilterIndex (0 and 1 are the first pair; the
// chosen pair's index is written back); lpstrTitle; lpstrFile, the name to start
// with and the buffer for the chosen path, of nMaxFile bytes; lpstrInitialDir. The
// folder shown is, as Win32 documents it, the one lpstrFile names, else
// lpstrInitialDir, else the current one. Flags: OFN_FILEMUSTEXIST and
// OFN_PATHMUSTEXIST are checked on the chosen path; OFN_HIDEREADONLY has nothing to
// hide here. Custom filters, the file title, hooks, templates, default extensions
// and multiple selection are not supported. A name with '*' or '?' typed into the
// name field and confirmed with Enter shows the files that match it.
//
// Returns TRUE with the chosen absolute path in lpstrFile; FALSE when cancelled, and
// also, with the buffer unchanged, when the path with its terminator does not fit in
// nMaxFile (Win32 reports FNERR_BUFFERTOOSMALL there; this layer has no
// CommDlgExtendedError) or breaks a must-exist flag. Patterns match without regard
// to case, as on Windows.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <cstring>
#include <map>

#include "internal.h"
#include "user/modality.h"
#include "testing.h"

namespace layer {
namespace {

platform_testing::FileDialogHook& Hook() {
  static platform_testing::FileDialogHook hook;
  return hook;
}

std::vector<std::string> NameFilters(const char* filter) {
  std::vector<std::string> filters;
  while (filter && *filter) {
    const char* description = filter;
    const char* patterns = description + strlen(description) + 1;
    QStringList list = FromAnsi(patterns).split(u';', Qt::SkipEmptyParts);
    filters.push_back(std::string(description) + " (" + ToAnsi(list.join(u' ')) + ")");
    filter = patterns + strlen(patterns) + 1;
  }
  return filters;
}

platform_testing::FileDialogRequest Translate(const OPENFILENAMEA& ofn) {
  platform_testing::FileDialogRequest request;
  request.owner = ofn.hwndOwner;
  WindowObject* owner = FromHandle(ofn.hwndOwner);
  request.ownerWidget = owner ? owner->Widget() : nullptr;
  request.title = ofn.lpstrTitle ? ofn.lpstrTitle : "Open";
  request.nameFilters = NameFilters(ofn.lpstrFilter);
  const int count = static_cast<int>(request.nameFilters.size());
  request.selectedFilter = ofn.nFilterIndex >= 1 && static_cast<int>(ofn.nFilterIndex) <= count
                               ? static_cast<int>(ofn.nFilterIndex) - 1 : 0;
  const QFileInfo start(FromAnsi(ofn.lpstrFile));
  if (strchr(ofn.lpstrFile, '/'))
    request.directory = ToAnsi(start.path());
  else if (ofn.lpstrInitialDir)
    request.directory = ofn.lpstrInitialDir;
  request.fileName = ofn.lpstrFile[0] ? ToAnsi(start.fileName()) : "";
  request.capacity = ofn.nMaxFile;
  request.flags = ofn.Flags;
  return request;
}

// A filter of Windows program extensions finds no Linux program: there it means executable files,
// any file with an execute bit as well as those the patterns name.
bool IsProgramFilter(const QStringList& patterns) {
  static const QStringList programs{"*.exe", "*.com", "*.bat", "*.cmd"};
  if (patterns.isEmpty()) return false;
  for (const QString& pattern : patterns)
    if (!programs.contains(pattern, Qt::CaseInsensitive)) return false;
  return true;
}

// "description (p1 p2)": the patterns.
QStringList PatternsOf(const QString& filter) {
  const qsizetype open = filter.lastIndexOf(u'(');
  return filter.mid(open + 1).chopped(1).split(u' ', Qt::SkipEmptyParts);
}

// Hides what the chosen program filter does not take; the dialog's own filter for it is "*".
class ProgramFilterModel : public QSortFilterProxyModel {
 public:
  void Use(const QStringList* patterns) {
    patterns_ = patterns;
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!patterns_ || !files) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    return info.isDir() || info.isExecutable() || QDir::match(*patterns_, info.fileName());
  }

 private:
  const QStringList* patterns_ = nullptr;
};

// Enter on a name with '*' or '?' shows the files that match it, as Win32's dialog does; the
// Open button, disabled for a name that does not exist, would take nothing.
class TypedPattern : public QObject {
 public:
  TypedPattern(QFileDialog& dialog, ProgramFilterModel& programs) : QObject(&dialog), dialog_(dialog), programs_(programs) {
    if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    const QString text = static_cast<QLineEdit*>(target)->text().trimmed();
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !(text.contains(u'*') || text.contains(u'?'))) return false;
    auto* files = dialog_.findChild<QFileSystemModel*>();
    if (!files) return false;
    programs_.Use(nullptr);
    files->setNameFilters(text.split(QRegularExpression("[ ;]+"), Qt::SkipEmptyParts));
    return true;
  }

 private:
  QFileDialog& dialog_;
  ProgramFilterModel& programs_;
};

// The real dialog; true and the chosen path for OK.
bool Show(const platform_testing::FileDialogRequest& request, std::string* chosen, int* filterIndex) {
  QFileDialog dialog(request.ownerWidget, FromAnsi(request.title.c_str()));
  // A GTK dialog would need GLib's event loop, which the layer does not run.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.flags & OFN_FILEMUSTEXIST ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  auto* programs = new ProgramFilterModel;
  dialog.setProxyModel(programs);
  new TypedPattern(dialog, *programs);
  QStringList filters;
  std::map<QString, QStringList> programPatterns;  // by the dialog's filter text
  for (const std::string& filter : request.nameFilters) {
    QString text = FromAnsi(filter.c_str());
    const QStringList patterns = PatternsOf(text);
    if (IsProgramFilter(patterns)) {
      text = text.left(text.lastIndexOf(u'(')) + "(*)";
      programPatterns[text] = patterns;
    }
    filters << text;
  }
  auto useFilter = [&](const QString& filter) {
    auto found = programPatterns.find(filter);
    programs->Use(found == programPatterns.end() ? nullptr : &found->second);
  };
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, useFilter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[request.selectedFilter]);
    useFilter(filters[request.selectedFilter]);
  }
  if (!request.directory.empty()) dialog.setDirectory(FromAnsi(request.directory.c_str()));
  if (!request.fileName.empty()) dialog.selectFile(FromAnsi(request.fileName.c_str()));
  OwnerDisabled disabled(FromHandle(request.owner));
  ModalScope scope([&dialog] { dialog.reject(); });
  if (RunNested(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *chosen = ToAnsi(QDir::toNativeSeparators(dialog.selectedFiles().front()));
  *filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  return true;
}

bool MeetsFlags(const std::string& path, DWORD flags) {
  const QFileInfo info(FromAnsi(path.c_str()));
  if ((flags & OFN_FILEMUSTEXIST) && !info.exists()) return false;
  if ((flags & OFN_PATHMUSTEXIST) && !info.absoluteDir().exists()) return false;
  return true;
}

}  // namespace
}  // namespace layer

void platform_testing::SetFileDialogHook(FileDialogHook hook) { layer::Hook() = std::move(hook); }

namespace w32 {

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  if (!ofn || (ofn->lStructSize != sizeof(OPENFILENAMEA) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A) ||
      !ofn->lpstrFile || ofn->nMaxFile == 0 || layer::QuitPosted())
    return FALSE;
  const platform_testing::FileDialogRequest request = layer::Translate(*ofn);
  std::string chosen;
  int filterIndex = request.selectedFilter;
  const bool accepted =
      layer::Hook() ? layer::Hook()(request, &chosen) : layer::Show(request, &chosen, &filterIndex);
  if (!accepted || chosen.empty() || chosen.size() + 1 > ofn->nMaxFile || !layer::MeetsFlags(chosen, ofn->Flags))
    return FALSE;
  memcpy(ofn->lpstrFile, chosen.c_str(), chosen.size() + 1);
  if (!request.nameFilters.empty() && filterIndex >= 0) ofn->nFilterIndex = static_cast<DWORD>(filterIndex + 1);
  return TRUE;
}

}  // namespace w32
