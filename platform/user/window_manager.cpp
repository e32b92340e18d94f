// Window classes, top-level windows, the message queue and its nested-loop rules.
//
// Posted messages wait in one FIFO; each post also posts a Qt "wake" event.
// When the program's GetMessageA is waiting, a wake only ends its wait and
// GetMessageA takes the oldest message. Otherwise some nested loop is running
// (a message box, a dialog, a menu: Qt delivers posted events inside every
// exec()), and the wake dispatches the oldest message at once, as Win32's
// modal loops do. A queue only GetMessageA drained would hold every message
// until the box closed.
//
// PostMessageA from another thread (a look-up's answer) hands the message to
// the loop's thread, which posts it there: the queue and the window table are
// only ever touched by that thread.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QEvent>
#include <QEventLoop>
#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal.h"
#include "user/window_manager.h"

namespace layer {
namespace {

std::unordered_set<WindowObject*>& Registry() {
  static std::unordered_set<WindowObject*> registry;
  return registry;
}

std::map<std::string, WNDCLASSA>& Classes() {
  static std::map<std::string, WNDCLASSA> classes;
  return classes;
}

std::vector<TopLevelWindow*>& TopLevels() {
  static std::vector<TopLevelWindow*> windows;
  return windows;
}

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 17);

struct Queue {
  std::deque<MSG> posted;
  QEventLoop* waitingLoop = nullptr;  // set while GetMessageA waits
  bool quit = false;
  int quitCode = 0;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

std::vector<std::function<void()>*>& ModalStack() {
  static std::vector<std::function<void()>*> stack;
  return stack;
}

class Waker : public QObject {
 protected:
  bool event(QEvent* e) override {
    if (e->type() != kWakeEvent) return QObject::event(e);
    Queue& q = TheQueue();
    if (q.waitingLoop) {
      q.waitingLoop->exit(0);
    } else if (!q.posted.empty()) {
      MSG msg = q.posted.front();
      q.posted.pop_front();
      w32::DispatchMessageA(&msg);
    }
    return true;
  }
};

}  // namespace

QObject* WakeTarget() {
  static Waker* waker = new Waker;
  return waker;
}

void Wake() {
  // A waiting GetMessageA only has to stop waiting, which needs no event of its own.
  if (QEventLoop* waiting = TheQueue().waitingLoop)
    waiting->exit(0);
  else
    QCoreApplication::postEvent(WakeTarget(), new QEvent(kWakeEvent));
}

WindowObject::WindowObject() { Registry().insert(this); }
WindowObject::~WindowObject() { Registry().erase(this); }
BOOL WindowObject::Enable(BOOL) { return FALSE; }
BOOL WindowObject::IsEnabled() const { return TRUE; }
BOOL WindowObject::Show(int) { return FALSE; }
BOOL WindowObject::Destroy() { return FALSE; }

WindowObject* FromHandle(HWND hwnd) {
  auto* object = reinterpret_cast<WindowObject*>(hwnd);
  return Registry().count(object) ? object : nullptr;
}

TopLevelWindow::TopLevelWindow(WNDPROC proc) : proc_(proc) { TopLevels().push_back(this); }

TopLevelWindow::~TopLevelWindow() {
  auto& all = TopLevels();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

LRESULT TopLevelWindow::Deliver(UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc_(Handle(), msg, wParam, lParam);
}

BOOL TopLevelWindow::Show(int cmdShow) {
  BOOL wasVisible = visible_;
  visible_ = cmdShow != SW_HIDE;
  return wasVisible;
}

BOOL TopLevelWindow::Destroy() {
  if (destroying_) return TRUE;
  destroying_ = true;
  HWND self = Handle();
  Deliver(WM_DESTROY, 0, 0);
  KillTimersOf(self);
  delete this;
  return TRUE;
}

std::vector<HWND> TopLevelHandles() {
  std::vector<HWND> handles;
  for (TopLevelWindow* window : TopLevels()) handles.push_back(window->Handle());
  return handles;
}

ModalScope::ModalScope(std::function<void()> end) { ModalStack().push_back(new std::function<void()>(std::move(end))); }

static std::vector<std::function<void()>>& AfterModal() {
  static std::vector<std::function<void()>> runs;
  return runs;
}

ModalScope::~ModalScope() {
  delete ModalStack().back();
  ModalStack().pop_back();
  if (!ModalStack().empty()) return;
  // After the caller of the loop has taken its result and left the call.
  for (std::function<void()>& run : std::exchange(AfterModal(), {})) QTimer::singleShot(0, std::move(run));
}

bool AfterModalLoops(std::function<void()> run) {
  if (ModalStack().empty()) return false;
  AfterModal().push_back(std::move(run));
  return true;
}

bool QuitPosted() { return TheQueue().quit; }

void DropPostedTicks(HWND hwnd, UINT_PTR id) {
  auto& posted = TheQueue().posted;
  posted.erase(std::remove_if(posted.begin(), posted.end(),
                              [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; }),
               posted.end());
}

void ResetWindowManager() {
  while (!TopLevels().empty()) TopLevels().back()->Destroy();
  Queue& q = TheQueue();
  q.posted.clear();
  q.quit = false;
  q.quitCode = 0;
}

}  // namespace layer

namespace w32 {

using layer::FromHandle;

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  auto& classes = layer::Classes();
  if (classes.count(wc->lpszClassName)) return 0;
  classes[wc->lpszClassName] = *wc;
  return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
  if (!className) return nullptr;
  auto found = layer::Classes().find(className);
  if (found == layer::Classes().end()) return nullptr;
  layer::WatchResume();
  auto* window = new layer::TopLevelWindow(found->second.lpfnWndProc);
  HWND hwnd = window->Handle();
  if (window->Deliver(WM_CREATE, 0, 0) == -1) {
    window->Destroy();
    return nullptr;
  }
  return hwnd;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  layer::WindowObject* window = FromHandle(hwnd);
  return window ? window->Show(cmdShow) : FALSE;
}

BOOL UpdateWindow(HWND hwnd) { return FromHandle(hwnd) ? TRUE : FALSE; }

BOOL DestroyWindow(HWND hwnd) {
  layer::WindowObject* window = FromHandle(hwnd);
  return window ? window->Destroy() : FALSE;
}

BOOL IsWindow(HWND hwnd) { return FromHandle(hwnd) ? TRUE : FALSE; }

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return FALSE;
  if (QThread::currentThread() != application->thread()) {
    // A window gone by the time it arrives drops it, as its queue would.
    QMetaObject::invokeMethod(
        application, [=] { PostMessageA(hwnd, msg, wParam, lParam); }, Qt::QueuedConnection);
    return TRUE;
  }
  if (hwnd == HWND_BROADCAST) return layer::Broadcast(msg, wParam, lParam);
  if (hwnd && !FromHandle(hwnd)) return FALSE;
  layer::TheQueue().posted.push_back(MSG{hwnd, msg, wParam, lParam, 0, {0, 0}});
  layer::Wake();
  return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  layer::WindowObject* window = FromHandle(hwnd);
  return window ? window->Deliver(msg, wParam, lParam) : 0;
}

BOOL GetMessageA(LPMSG msg, HWND, UINT, UINT) {
  layer::Queue& q = layer::TheQueue();
  for (;;) {
    if (!q.posted.empty()) {
      *msg = q.posted.front();
      q.posted.pop_front();
      return TRUE;
    }
    if (q.quit) {
      q.quit = false;
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, 0, {0, 0}};
      return FALSE;
    }
    QEventLoop loop;
    q.waitingLoop = &loop;
    loop.exec();
    q.waitingLoop = nullptr;
  }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg->message == WM_TIMER && !layer::TimerTickDelivered(msg->hwnd, msg->wParam)) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
  layer::Queue& q = layer::TheQueue();
  q.quit = true;
  q.quitCode = exitCode;
  // Copy: ending a loop may pop its scope while we walk the stack.
  std::vector<std::function<void()>> ends;
  for (auto* end : layer::ModalStack()) ends.push_back(*end);
  for (auto& end : ends) end();
  layer::Wake();
}

}  // namespace w32
