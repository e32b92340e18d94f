#!/usr/bin/env bash
# New mail by unique ids against one private Dovecot with 10000 messages: Tindrell's check when nothing is new
# (one "UIDL <count>") and when one message came (the id list and one header), beside the minimal STAT-only
# client; round trips and bytes. The same on IMAP (a Dovecot without IDLE: nothing new is STATUS alone, one
# new adds EXAMINE, UID SEARCH and UID FETCH). Headless. Usage: bench/newmail.sh [rounds] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages dovecot-pop3d dovecot-imapd
build_bench "${2:-build-bench}" check_bench
in_setting headless "$root/${2:-build-bench}/bench/check_bench" newmail "${1:-100}"
