# A CalDAV server for the real-window checks: Debian's Radicale on 127.0.0.1,
# its configuration, password file (ana / segredo) and storage under X11_TMP,
# with one calendar "casa". Stopped with the session (x11_init's cleanup) or
# by radicale_stop; only the process started here is touched.
# Sets DAV_BASE (the server's URL), DAV_PORT and DAV_PID.

radicale_start() {
    local dav=$X11_TMP/radicale i
    mkdir -p "$dav/collections"
    # A port given beforehand (DAV_PORT) is kept: a restart, or a caller that
    # needs the same address in every run.
    if [[ -z ${DAV_PORT:-} || ! -f $dav/config ]]; then
        if [[ -z ${DAV_PORT:-} ]]; then
            DAV_PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        fi
        printf 'ana:segredo\n' >"$dav/users"
        cat >"$dav/config" <<CONF
[server]
hosts = 127.0.0.1:$DAV_PORT
[auth]
type = htpasswd
htpasswd_filename = $dav/users
htpasswd_encryption = plain
delay = 0
[rights]
type = owner_only
[storage]
filesystem_folder = $dav/collections
[web]
type = none
[logging]
level = warning
CONF
    fi
    /usr/bin/python3 -m radicale --config "$dav/config" >>"$dav/log" 2>&1 &
    DAV_PID=$!
    _x11_pids+=("$DAV_PID")
    DAV_BASE="http://127.0.0.1:$DAV_PORT/"
    for ((i = 0; i < 100; i++)); do
        /usr/bin/python3 - "$DAV_BASE" <<'PY' 2>/dev/null && return 0
import sys, caldav
client = caldav.DAVClient(url=sys.argv[1], username="ana", password="segredo")
principal = client.principal()
if not any(c.url.path.rstrip("/").endswith("/casa") for c in principal.calendars()):
    principal.make_calendar(name="Casa", cal_id="casa")
PY
        sleep 0.2
    done
    fail "radicale did not answer: $(cat "$dav/log")"
}

radicale_stop() {
    kill "$DAV_PID" 2>/dev/null
    wait "$DAV_PID" 2>/dev/null
}
