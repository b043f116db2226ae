# Sourced by the build scripts: a Wine prefix owned by the build, set to
# Windows 10, with a persistent server (without it every program start waits
# for Wine's helpers and test runners hang on the pipes they hold open).
#   display_prepare                start a virtual display and export DISPLAY
#   wine_prepare <prefix folder>   create or reuse the prefix and start the server
#   wine_stop                      stop the server

# A virtual display of our own, so programs can create windows (the
# installer's message boxes, the windows the tests talk to).
display_prepare() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  PELLORA_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
}

wine_prepare() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
  if [ ! -f "$WINEPREFIX/.pellora-ready" ]; then
    rm -rf "$WINEPREFIX"; mkdir -p "$WINEPREFIX"
    wine wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
    wine winecfg -v win10 </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.pellora-ready"
  fi
  (setsid wineserver -p </dev/null >/dev/null 2>&1 &)
  (setsid wine wineboot </dev/null >/dev/null 2>&1 &)
  sleep 3
  # Windows are not handed to a window manager (the virtual display has
  # none): otherwise closing each window waits two seconds for one.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1 || true
  # The first program start also waits for the prefix's services; do it here
  # so the tests' first starts (test discovery among them) do not pay for it.
  timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
  [ -n "${PELLORA_XVFB_PID:-}" ] && kill "$PELLORA_XVFB_PID" 2>/dev/null || true
}
