# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail

ORVIK_TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

orvik_log() { printf 'orvik: %s\n' "$*" >&2; }

orvik_sudo() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# orvik_step WHAT HINT COMMAND...: runs an install step quietly; when it fails, says which step
# failed, shows the step's own output and what to check, and returns its status.
orvik_step() {
  local what="$1" hint="$2" out status=0
  shift 2
  out=$(mktemp "${TMPDIR:-/tmp}/orvik-step.XXXXXX")
  "$@" >"$out" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    orvik_log "$what failed (exit $status): $*"
    if [ -s "$out" ]; then
      orvik_log "its output (last 40 lines):"
      tail -n 40 "$out" | sed 's/^/  | /' >&2
    fi
    orvik_log "check: $hint"
  fi
  rm -f "$out"
  return "$status"
}

# The Debian steps: the package lists, then the packages.
orvik_apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  orvik_step "apt-get update" \
    "the network, a proxy (http_proxy, or Acquire::http::Proxy in /etc/apt/apt.conf.d) and the sources in /etc/apt/sources.list*" \
    orvik_sudo apt-get update -qq || return
  orvik_step "installing the Debian packages $*" \
    "the network and the proxy as for apt-get update, and that each package exists in this Debian release (scripts/packages.txt)" \
    orvik_sudo apt-get install -y -qq --no-install-recommends "$@"
}

# Installs exactly the packages of scripts/packages.txt that are not installed yet; a second run
# installs nothing and does not touch the network.
orvik_install_packages() {
  local wanted missing=()
  wanted=$(grep -v '^\s*#' "$ORVIK_TOP/scripts/packages.txt" | awk 'NF {print $1}')
  for p in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  orvik_log "installing ${#missing[@]} Debian packages (a few minutes on a fresh machine): ${missing[*]}"
  orvik_enable_contrib
  orvik_apt_install "${missing[@]}"
}

# Some packages (the Japanese voice for the speech synthesiser) live in Debian's contrib section.
orvik_enable_contrib() {
  local f
  for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    [ -f "$f" ] || continue
    if grep -qE '^Components:' "$f"; then
      grep -qE '^Components:.*\bcontrib\b' "$f" || orvik_sudo sed -i -E 's/^(Components:.*\bmain\b)(.*)$/\1 contrib\2/' "$f"
    elif grep -qE '^deb ' "$f"; then
      grep -qE '^deb .* main.*contrib' "$f" || orvik_sudo sed -i -E 's/^(deb .* main)(.*)$/\1 contrib\2/' "$f"
    fi
  done
}

# The holiday data of the sample: the npm package at a pinned version, installed into the build
# folder with Debian's npm (nodejs and npm from Debian when the commands are missing, unless
# ORVIK_NO_APT is set, as in the build's own step). A second run installs nothing and does not
# touch the network.
ORVIK_HOLIDAY_PACKAGE="@holiday-jp/holiday_jp"
ORVIK_HOLIDAY_VERSION="2.5.1"
orvik_install_holiday_data() {
  local dir="$1" installed=""
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    if [ -n "${ORVIK_NO_APT:-}" ]; then
      orvik_log "the holiday package needs node and npm (Debian nodejs npm): scripts/run and scripts/test install them"
      return 1
    fi
    orvik_log "installing nodejs npm"
    orvik_apt_install nodejs npm || return
  fi
  local manifest="$dir/node_modules/$ORVIK_HOLIDAY_PACKAGE/package.json"
  if [ -f "$manifest" ]; then
    installed=$(node -e 'console.log(require(process.argv[1]).version)' "$manifest")
  fi
  [ "$installed" = "$ORVIK_HOLIDAY_VERSION" ] && return 0
  orvik_log "installing $ORVIK_HOLIDAY_PACKAGE@$ORVIK_HOLIDAY_VERSION from $(npm config get registry) into $dir"
  mkdir -p "$dir"
  orvik_step "npm install $ORVIK_HOLIDAY_PACKAGE@$ORVIK_HOLIDAY_VERSION" \
    "the network, a proxy (npm config get https-proxy, or HTTPS_PROXY), a TLS certificate this machine does not trust (npm config set cafile FILE) and the registry ($(npm config get registry))" \
    npm install --prefix "$dir" --no-audit --no-fund --no-save "$ORVIK_HOLIDAY_PACKAGE@$ORVIK_HOLIDAY_VERSION"
}

# orvik_build DIR [cmake options...]: configure once, then build incrementally.
orvik_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    orvik_step "configuring $dir" "the messages above: a missing tool or library is a Debian package of scripts/packages.txt" \
      cmake -S "$ORVIK_TOP" -B "$dir" -G Ninja "$@"
  fi
  cmake --build "$dir" -- -k 0
}
