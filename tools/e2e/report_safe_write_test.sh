#!/usr/bin/env bash
# corvane-report never loses a page and never writes where no file is: on a
# small tmpfs filled up, the old page stays as it was and nothing else is
# left there; a character device (/dev/full, a node made here, a link to
# one), a named pipe, a socket, a folder and a link that leads to itself
# are refused with one line and status 1 before anything is written, and
# are left as they were; a link to a page
# stays a link and the page it leads to is replaced, its permissions kept; a
# link that leads nowhere is said so.
# Usage: report_safe_write_test.sh path/to/corvane (its folder holds the build)
# The tmpfs and the device node need root (mount, mknod); without them those
# parts are skipped with a line that says so.
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: report_safe_write_test.sh path/to/corvane}
e2e_report_programs "$corvane"
dir=$(e2e_scratch_dir)
usb="$dir/usb"
mkdir "$usb"
# The tmpfs goes before the scratch folder does.
trap 'umount "$usb" 2>/dev/null; e2e_cleanup' EXIT

"$make_log" "$dir/drive.csv" 3000 || e2e_fail "corvane_make_log failed"

# A full disk: yesterday's page stays whole, and no new file is left beside it.
if mount -t tmpfs -o size=4m,nr_inodes=64 corvane-e2e "$usb" 2>"$dir/mount.err"; then
    printf 'yesterday' >"$usb/drive.html"
    dd if=/dev/zero of="$usb/filler" bs=4k 2>/dev/null
    before=$(cksum <"$usb/drive.html")
    "$report" "$dir/drive.csv" -o "$usb/drive.html" >"$dir/out" 2>"$dir/err"
    status=$?
    [ "$status" = 1 ] || e2e_fail "full disk: status $status, not 1"
    [ "$(cat "$dir/err")" = "corvane-report: cannot write $usb/drive.html: No space left on device; the old page is kept" ] ||
        e2e_fail "full disk: said '$(cat "$dir/err")'"
    [ "$(cksum <"$usb/drive.html")" = "$before" ] || e2e_fail "full disk: the old page changed"
    [ "$(ls -A "$usb" | tr '\n' ' ')" = "drive.html filler " ] || e2e_fail "full disk: left $(ls -A "$usb")"
    # With room again the page takes the old one's place.
    rm "$usb/filler"
    "$report" "$dir/drive.csv" -o "$usb/drive.html" >"$dir/out" 2>"$dir/err" ||
        e2e_fail "with room: status $?: $(cat "$dir/err")"
    grep -q '<th>Passes</th><td>3000</td>' "$usb/drive.html" || e2e_fail "with room: the page is not the drive's"
    [ "$(ls -A "$usb")" = drive.html ] || e2e_fail "with room: left $(ls -A "$usb")"
    umount "$usb" || e2e_fail "cannot unmount the tmpfs"
else
    echo "SKIP (full disk): mount -t tmpfs not allowed here: $(head -n 1 "$dir/mount.err")"
fi

# What is no file is refused before anything is written, and left alone.
mkfifo "$dir/pipe"
mkdir "$dir/pages"
nodes=(/dev/full)
if mknod "$dir/full" c 1 7 2>/dev/null; then
    ln -s "$dir/full" "$dir/link-to-full"
    nodes+=("$dir/full" "$dir/link-to-full")
else
    echo "SKIP (a device node of our own): mknod not allowed here"
fi
ln -s /dev/full "$dir/link-to-dev-full"
# A socket, and a link that leads to itself, which no stat gets through.
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$dir/socket" ||
    e2e_fail "no socket made"
ln -s "$dir/loop.html" "$dir/loop.html"
while IFS='|' read -r target said; do
    before=$(stat -L -c '%F %t:%T %s %Y' "$target" 2>/dev/null)
    timeout 10 "$report" "$dir/drive.csv" -o "$target" >"$dir/out" 2>"$dir/err"
    status=$?
    [ "$status" = 1 ] || e2e_fail "$target: status $status, not 1"
    [ "$(cat "$dir/err")" = "corvane-report: cannot write $target: $said" ] ||
        e2e_fail "$target: said '$(cat "$dir/err")'"
    [ ! -s "$dir/out" ] || e2e_fail "$target: said on standard output: $(cat "$dir/out")"
    [ "$(stat -L -c '%F %t:%T %s %Y' "$target" 2>/dev/null)" = "$before" ] || e2e_fail "$target: changed"
done < <(
    for node in "${nodes[@]}" "$dir/link-to-dev-full"; do
        echo "$node|it is a device, not a file; the page goes to a file only"
    done
    echo "$dir/pipe|it is a named pipe, not a file; the page goes to a file only"
    echo "$dir/pages|it is a folder; name a file with -o"
    echo "$dir/socket|it is not a file; the page goes to a file only"
    echo "$dir/loop.html|Too many levels of symbolic links"
)
[ -L "$dir/loop.html" ] || e2e_fail "the link to itself is gone"
[ -L "$dir/link-to-dev-full" ] || e2e_fail "the link to /dev/full is gone"
[ "$(ls -A "$dir/pages")" = "" ] || e2e_fail "something was written into the folder: $(ls -A "$dir/pages")"

# A link to a page: the link stays, the page it leads to is the new one.
mkdir "$dir/site"
printf 'old' >"$dir/site/real.html"
ln -s "$dir/site/real.html" "$dir/page.html"
"$report" "$dir/drive.csv" -o "$dir/page.html" >"$dir/out" 2>"$dir/err" || e2e_fail "link: status $?: $(cat "$dir/err")"
[ -L "$dir/page.html" ] || e2e_fail "link: the link was replaced"
grep -q '<th>Passes</th><td>3000</td>' "$dir/site/real.html" || e2e_fail "link: the page it leads to is not the drive's"
[ "$(ls -A "$dir/site")" = real.html ] || e2e_fail "link: left $(ls -A "$dir/site")"

# A page its user keeps to themself stays so when it is replaced, whatever
# the umask would give a new file; a link that leads nowhere is said so.
chmod 600 "$dir/site/real.html"
(umask 022 && "$report" "$dir/drive.csv" -o "$dir/page.html") >"$dir/out" 2>"$dir/err" ||
    e2e_fail "a private page: status $?: $(cat "$dir/err")"
[ "$(stat -c %a "$dir/site/real.html")" = 600 ] || e2e_fail "a private page is $(stat -c %a "$dir/site/real.html") now"
ln -s "$dir/site/gone.html" "$dir/dangling.html"
"$report" "$dir/drive.csv" -o "$dir/dangling.html" >"$dir/out" 2>"$dir/err"
[ "$(cat "$dir/err")" = "corvane-report: cannot write $dir/dangling.html: it is a symbolic link that leads nowhere" ] ||
    e2e_fail "a link that leads nowhere: said '$(cat "$dir/err")'"
[ "$(ls -A "$dir/site")" = real.html ] || e2e_fail "a link that leads nowhere: left $(ls -A "$dir/site")"
e2e_pass
