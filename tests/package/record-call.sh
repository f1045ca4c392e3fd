#!/bin/sh
# A recording stand-in for systemctl, deb-systemd-invoke and deb-systemd-helper, installed under each of
# those names: appends its name and arguments to $RECORD_CALLS. As on a machine where the package was
# never installed, deb-systemd-helper's questions (debian-installed, was-enabled) are answered "no".
echo "$(basename "$0") $*" >>"$RECORD_CALLS"
case "$(basename "$0") $*" in
"deb-systemd-helper debian-installed "* | "deb-systemd-helper --quiet was-enabled "*) exit 1 ;;
esac
exit 0
