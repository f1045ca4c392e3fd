# shellcheck shell=bash
# Shared by pcscd-start and pcscd-stop; sourced, not run.

# Installs the Debian packages whose command or file is missing.
# Arguments: pairs of "PACKAGE PATH".
ensure_packages() {
    local missing=()
    while [ $# -ge 2 ]; do
        [ -e "$2" ] || missing+=("$1")
        shift 2
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2 ||
        { apt-get update >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2; }
}

# True while PID is the daemon, or the launcher that becomes it in place,
# and has not exited (a zombie has exited).
daemon_alive() {
    local pid=$1 stat
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
    case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
        pcscd | unshare | sh | env) ;;
        *) return 1 ;;
    esac
    # The state follows the parenthesised command name.
    [ "$(echo "${stat##*) }" | cut -d' ' -f1)" != Z ]
}

# The daemon's pid recorded in DIR, empty when none is recorded.
recorded_pid() {
    cat "$1/pcscd.pid" 2>/dev/null || true
}
