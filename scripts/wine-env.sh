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
  wine_register_cjk_font
  # Windows are not handed to a window manager (the virtual display has
  # none): otherwise closing each window waits two seconds for one.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1 || true
  # The first program start also waits for the prefix's services; do it here
  # so the tests' first starts (test discovery among them) do not pay for it.
  timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# The skin's windows ask for "微软雅黑" (Microsoft YaHei), which Wine lacks:
# without a replacement Chinese text shows as boxes. WenQuanYi Micro Hei
# (Debian's fonts-wqy-microhei) stands in for it. The names are not ASCII, so
# they go through a UTF-16 .reg file rather than the command line. Done once
# per prefix, also for prefixes made before this step existed.
wine_register_cjk_font() {
  [ -f "$WINEPREFIX/.pellora-cjk-font" ] && return 0
  local reg="$WINEPREFIX/drive_c/pellora-cjk-font.reg" face="WenQuanYi Micro Hei"
  {
    printf '\xff\xfe'
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"微软雅黑"="%s"\r\n"Microsoft YaHei"="%s"\r\n\r\n' \
      "$face" "$face" | iconv -f UTF-8 -t UTF-16LE
  } > "$reg"
  if wine reg import 'C:\pellora-cjk-font.reg' </dev/null >/dev/null 2>&1; then
    touch "$WINEPREFIX/.pellora-cjk-font"
  else
    echo "wine-env: could not register the CJK font replacement" >&2
  fi
  rm -f "$reg"
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
  [ -n "${PELLORA_XVFB_PID:-}" ] && kill "$PELLORA_XVFB_PID" 2>/dev/null || true
}
