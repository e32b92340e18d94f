#!/usr/bin/env bash
# Demo for a new user: a private POP3 server (Dovecot on a loopback port) with a sample mailbox
# of three messages, and Tindrell watching it with a temporary store. Ctrl-C, or SIGINT or SIGTERM
# to this script, stops both. Usage: tools/demo.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tindrell >/dev/null

work=$(mktemp -d)
chmod 755 "$work"
dovecot_pid=
cleanup() {
  [ -n "$dovecot_pid" ] && kill "$dovecot_pid" 2>/dev/null && wait "$dovecot_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The mail user: ourselves, or nobody when running as root (Dovecot refuses root).
if [ "$(id -u)" -eq 0 ]; then user=nobody group=nogroup; else user=$(id -un) group=$(id -gn); fi
uid=$(id -u "$user") gid=$(getent group "$group" | cut -d: -f3)
mkdir -p "$work/mail/demo/Maildir/"{new,cur,tmp}
for i in 1 2 3; do
  printf 'From: friend@example.com\r\nTo: demo@example.com\r\nSubject: Hello %s\r\n\r\nMessage %s.\r\n' "$i" "$i" \
    > "$work/mail/demo/Maildir/new/1700000000.demo.$i"
done
chown -R "$uid:$gid" "$work/mail"
echo "demo:{PLAIN}demo-password:$uid:$gid::$work/mail/demo" > "$work/users"
# A free port, and Dovecot on it; another server (another demo, say) may take the port first, and
# then Dovecot exits and the next port is tried.
port=11110
for _ in $(seq 20); do
  while ss -ltn | grep -q ":$port "; do port=$((port + 1)); done
  cat > "$work/dovecot.conf" <<CONF
base_dir = $work/run
state_dir = $work/state
log_path = $work/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_failure_delay = 0
default_internal_user = $user
default_internal_group = $group
default_login_user = $user
mail_location = maildir:~/Maildir
passdb {
  driver = passwd-file
  args = $work/users
}
userdb {
  driver = passwd-file
  args = $work/users
}
# Only root may chroot: the login and anvil processes stay in the folder.
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
}
service anvil {
  chroot =
}
CONF
  /usr/sbin/dovecot -F -c "$work/dovecot.conf" &
  dovecot_pid=$!
  for _ in $(seq 50); do
    ss -ltnpH "sport = :$port" | grep -q "pid=$dovecot_pid," && break 2
    kill -0 "$dovecot_pid" 2>/dev/null || break
    sleep 0.1
  done
  { kill "$dovecot_pid" 2>/dev/null; wait "$dovecot_pid" 2>/dev/null; } || true
  dovecot_pid=
  port=$((port + 1))
done
if [ -z "$dovecot_pid" ]; then
  echo "Dovecot did not start:" >&2
  cat "$work/dovecot.log" >&2 || true
  exit 1
fi

store="$work/config/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell"
for kv in POPAddress=127.0.0.1 Port=$port User=demo Password=demo-password Interval=3 Logging=on; do
  mkdir -p "$store/${kv%%=*}"
  printf %s "${kv#*=}" > "$store/${kv%%=*}/@"
done
cp "$build/tindrell" "$work/tindrell"
echo "Dovecot on 127.0.0.1:$port (user demo, three messages); Tindrell watching it. Ctrl-C stops both."
echo "Its log: $work/Tindrell.log"
# In the background, so that a signal to this script alone (bash defers it while a foreground
# child runs) reaches the watcher: the trap hands it on, and the watcher leaves by its exit path.
XDG_CONFIG_HOME="$work/config" "$work/tindrell" &
watcher_pid=$!
trap 'kill -TERM "$watcher_pid" 2>/dev/null || true' INT TERM
# The first wait returns early when a trapped signal arrives; the second one sees the watcher out.
wait "$watcher_pid" || true
wait "$watcher_pid" 2>/dev/null || true
