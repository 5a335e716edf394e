#!/usr/bin/env bash
# Fails when a source file includes across a forbidden edge of the layers: data knows no widgets or
# screens, the records layer knows nothing built on it, the platform knows only the records layer,
# widgets know no screens, and screens and widgets reach records only through the database object.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
# forbid FOLDER INCLUDED ALLOWED WHY: no file under FOLDER includes a path matching INCLUDED, unless it
# also matches ALLOWED (both extended regular expressions on the quoted path).
forbid() {
  local folder=$1 included=$2 allowed=$3 why=$4 hits
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($included)" \
           "$folder" | grep -vE "\"($allowed)" || true)
  if [ -n "$hits" ]; then
    printf 'check_layers: %s\n%s\n' "$why" "$hits" >&2
    status=1
  fi
}

look='themes\.h|fonts\.h|assets\.h|brand_style\.h|garage_app\.h|app_main\.h'
internals='data/db/(query|database_worker|sqlite_connection|migration)\.h'
forbid app/data "widgets/|screens/|$look" '^$' "data must not reach widgets, screens or the look"
forbid app/data/db "data/|platform/" 'data/db/|platform/windows/' "the records layer must not reach what is built on it"
forbid app/platform "data/|widgets/|screens/|$look" 'data/db/' "the platform knows only the records layer"
forbid app/widgets "screens/|garage_app\.h|app_main\.h" '^$' "widgets must not reach screens"
forbid app/widgets/style "widgets/kit/|widgets/controls/" '^$' "the style must not reach the kit or the controls"
forbid app/widgets/kit "widgets/controls/" '^$' "the kit must not reach the controls"
forbid app/widgets "$internals" '^$' "widgets reach records only through the database object"
forbid app/screens "$internals" '^$' "screens reach records only through the database object"
exit $status
