# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail

ORVIK_TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

orvik_log() { printf 'orvik: %s\n' "$*" >&2; }

orvik_sudo() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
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
  orvik_log "installing ${missing[*]}"
  orvik_enable_contrib
  export DEBIAN_FRONTEND=noninteractive
  orvik_sudo apt-get update -qq
  orvik_sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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
# folder with Debian's npm (nodejs and npm from Debian when the commands are missing). A second run
# installs nothing.
ORVIK_HOLIDAY_PACKAGE="@holiday-jp/holiday_jp"
ORVIK_HOLIDAY_VERSION="2.5.1"
orvik_install_holiday_data() {
  local dir="$1" installed=""
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    orvik_log "installing nodejs npm"
    export DEBIAN_FRONTEND=noninteractive
    orvik_sudo apt-get update -qq
    orvik_sudo apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
  fi
  local manifest="$dir/node_modules/$ORVIK_HOLIDAY_PACKAGE/package.json"
  if [ -f "$manifest" ]; then
    installed=$(node -e 'console.log(require(process.argv[1]).version)' "$manifest")
  fi
  [ "$installed" = "$ORVIK_HOLIDAY_VERSION" ] && return 0
  orvik_log "installing $ORVIK_HOLIDAY_PACKAGE@$ORVIK_HOLIDAY_VERSION into $dir"
  mkdir -p "$dir"
  npm install --prefix "$dir" --no-audit --no-fund --no-save --silent \
    "$ORVIK_HOLIDAY_PACKAGE@$ORVIK_HOLIDAY_VERSION" >/dev/null
}

# orvik_build DIR [cmake options...]: configure once, then build incrementally.
orvik_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ORVIK_TOP" -B "$dir" -G Ninja "$@" >/dev/null
  fi
  cmake --build "$dir" -- -k 0
}
