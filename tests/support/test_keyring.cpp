// The tests' keyring: gnome-keyring-daemon with only its Secret Service, driven over D-Bus.
#include "support/test_keyring.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// Runs gnome-keyring-daemon on a given session bus and locks, unlocks, freezes and queries it
// there. The constructor builds a separate environment, hands over the password on standard input
// and polls until the login collection is reported unlocked. The other methods make blocking calls
// through two helpers, and Lock and Unlock confirm their effect by reading the Locked property
// again. Thaw must follow Freeze before the daemon can answer again.
extern char** environ;

namespace {

constexpr char kPassword[] = "keyring-login-password";
constexpr char kService[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kLogin[] = "/org/freedesktop/secrets/collection/login";

// The Secret Service's secret: session, parameters, value, content type.
struct Secret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

// The order of the fields is the wire format, the structure (oayays); the reading operator below
// must keep the same order.
QDBusArgument& operator<<(QDBusArgument& out, const Secret& secret) {
  out.beginStructure();
  out << secret.session << secret.parameters << secret.value << secret.contentType;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Secret& secret) {
  in.beginStructure();
  in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  in.endStructure();
  return in;
}

// Plain calls and property reads: a QDBusInterface would introspect each object first.
QDBusMessage Call(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& method,
                  const QList<QVariant>& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
  call.setArguments(arguments);
  // Bounded at 5 seconds, so a frozen daemon yields an error message instead of blocking the test
  // for good.
  return bus.call(call, QDBus::Block, 5000);
}

QVariant Property(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& name) {
  QDBusMessage reply = Call(bus, path, "org.freedesktop.DBus.Properties", "Get", {interface, name});
  // An invalid QVariant stands for every failure, which lets callers tell "no answer" from a real
  // value.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qvariant_cast<QDBusVariant>(reply.arguments()[0]).variant();
}

}  // namespace

Q_DECLARE_METATYPE(Secret)

TestKeyring::TestKeyring(const std::string& busAddress)
    : bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), "tindrell-test-keyring")) {
  // Qt can put the custom structure into a message only once its type is registered.
  qDBusRegisterMetaType<Secret>();
  qDBusRegisterMetaType<QMap<QString, QString>>();
  const std::string data = home_.Path() + "/data", runtime = home_.Path() + "/run";
  mkdir(data.c_str(), 0700);
  mkdir(runtime.c_str(), 0700);
  std::vector<std::string> env;
  // Copies the environment without the variables replaced below, since with duplicates the old
  // value might be the one found. DISPLAY is dropped and not replaced. The '=' is part of each
  // comparison, so longer names with the same beginning are kept.
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) && strncmp(*e, "XDG_DATA_HOME=", 14) &&
        strncmp(*e, "XDG_RUNTIME_DIR=", 16) && strncmp(*e, "DISPLAY=", 8))
      env.push_back(*e);
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
  env.push_back("XDG_DATA_HOME=" + data);
  env.push_back("XDG_RUNTIME_DIR=" + runtime);
  // These arrays point into the strings of env and argv, so both must be complete before the
  // pointers are taken and stay unchanged until the spawn.
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"};
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int input[2];
  // O_CLOEXEC keeps the daemon from inheriting the write end of its own standard input, which
  // would stop it from ever seeing the end. The copy made on descriptor 0 stays open.
  if (pipe2(input, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  // The login keyring's password on standard input, then its end.
  if (pid_ > 0) {
    // One less than sizeof leaves out the terminating null byte, which is not part of the
    // password.
    const ssize_t written = write(input[1], kPassword, sizeof kPassword - 1);
    (void)written;  // a daemon that did not read it never becomes ready
  }
  close(input[1]);
  // Up to 250 pauses of 20 ms, 5 seconds besides the time of the calls. Owning the name is not
  // enough: Locked also reports true while the login collection does not answer yet, so the loop
  // goes on until the collection is there and open.
  for (int i = 0; pid_ > 0 && i < 250 && !ready_; ++i) {
    ready_ = bus_.interface()->isServiceRegistered(kService) && !Locked();
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TestKeyring::~TestKeyring() {
  if (pid_ > 0) {
    // A stopped process does not act on SIGTERM until it continues, so after Freeze the wait below
    // would hang without this.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Frees the connection name, so that the next keyring connects to its own bus.
  QDBusConnection::disconnectFromBus("tindrell-test-keyring");
}

bool TestKeyring::Locked() {
  const QVariant locked = Property(bus_, kLogin, "org.freedesktop.Secret.Collection", "Locked");
  // No answer counts as locked, so a frozen daemon reads as locked once the call times out.
  return !locked.isValid() || locked.toBool();
}

bool TestKeyring::Lock() {
  QDBusMessage reply = Call(bus_, kServicePath, "org.freedesktop.Secret.Service", "Lock",
                            {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)})});
  // A reply alone does not prove the lock, as the service may answer with a prompt still to be
  // completed.
  return reply.type() == QDBusMessage::ReplyMessage && Locked();
}

// gnome-keyring unlocks without a prompt only through its own interface, given the password in a plain session.
bool TestKeyring::Unlock() {
  // A plain session does not encrypt, so the secret below carries the password as it is, with
  // empty parameters. The reply holds the algorithm's output first and the session's path second.
  QDBusMessage opened = Call(bus_, kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                             {"plain", QVariant::fromValue(QDBusVariant(QString()))});
  if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) return false;
  Secret secret{qvariant_cast<QDBusObjectPath>(opened.arguments()[1]), {}, QByteArray(kPassword), "text/plain"};
  QDBusMessage reply = Call(bus_, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                            "UnlockWithMasterPassword",
                            {QVariant::fromValue(QDBusObjectPath(kLogin)), QVariant::fromValue(secret)});
  return reply.type() == QDBusMessage::ReplyMessage && !Locked();
}

// The stopped daemon keeps its connection and bus name, so calls to it time out rather than fail
// at once.
void TestKeyring::Freeze() { kill(pid_, SIGSTOP); }
void TestKeyring::Thaw() { kill(pid_, SIGCONT); }

std::string TestKeyring::KeyItemLabels() {
  QMap<QString, QString> attributes{{"application", "tindrell"}, {"purpose", "password protection key"}};
  QDBusMessage reply =
      Call(bus_, kServicePath, "org.freedesktop.Secret.Service", "SearchItems", {QVariant::fromValue(attributes)});
  // This text sets a failed search apart from one that found nothing, which gives "".
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return "(no answer)";
  std::string labels;
  // The reply holds two lists, the unlocked items and then the locked ones; labels are read from
  // both.
  for (int list = 0; list < 2; ++list) {
    QList<QDBusObjectPath> items;
    reply.arguments()[list].value<QDBusArgument>() >> items;
    for (const QDBusObjectPath& path : items)
      labels += Property(bus_, path.path(), "org.freedesktop.Secret.Item", "Label").toString().toStdString() + "\n";
  }
  return labels;
}
