#!/usr/bin/env bash
# A check that signs in with OAuth 2.0 beside one by password, Tindrell's and mpop's, against the private
# Dovecot with its oauth2 passdb and the tests' local authorization server. Usage: bench/oauth.sh [rounds] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages mpop curl dovecot-pop3d
bash "$root/tools/setup.sh" >/dev/null
build_bench "${2:-build-bench}" oauth_bench
in_setting headless "$root/${2:-build-bench}/bench/oauth_bench" "${1:-30}"
