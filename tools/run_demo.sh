#!/usr/bin/env bash
# One command from a fresh checkout to a serving demo: installs what is
# missing, builds, lays out the demo program folder demo-home/ and starts
# Tarvik on it with every valid configuration running and the control panel
# up. The ports and the panel's URL are printed at start; Ctrl-C ends it.
#
#   tools/run_demo.sh [Tarvik options, e.g. --panel-port 8471]
#
# TARVIK_DEMO_PORTS=P1,P2,P3,P4 moves the four demo configurations,
# TARVIK_DEMO_CASTER_PORT=P the NTRIP caster (default 2100).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/install-deps.sh"
"$top/tools/build.sh" release
caster="${TARVIK_DEMO_CASTER_PORT:-2100}"
"$top/tools/make_demo_home.sh" --dest "$top/demo-home" --build "$top/build" \
  --ports "${TARVIK_DEMO_PORTS:-2101,2102,2103,2104}" --caster-port "$caster"
IFS=, read -r pb pa px pg <<<"${TARVIK_DEMO_PORTS:-2101,2102,2103,2104}"
cat <<EOT

Try it from a second terminal (a position in the demo region, Austria):
  build/bin/tarvik-client localhost $pb --lat 47.8 --lon 14.9 --height 500
  build/bin/tarvik-client localhost $pa --lat 47.8 --lon 14.9 --height 500
  build/bin/tarvik-client localhost $px --lat 47.8 --lon 14.9 --height 500 --send getmode*
And in Germany (DemoGermany, ETRS89 to DHDN from BETA2007), with what a rover makes of it:
  build/bin/tarvik-client localhost ${pg:-2104} --lat 50.1 --lon 8.7 --height 160 --apply

NTRIP caster at 127.0.0.1:$caster (mount points DemoBinary with user demo, password demo,
and DemoGermany, open). The source table, then RTKLIB's str2str as a rover (GGA every
second; Ctrl-C ends it) and tarvik-client as one:
  curl -H 'Ntrip-Version: Ntrip/2.0' http://127.0.0.1:$caster/
  str2str -in ntrip://demo:demo@127.0.0.1:$caster/DemoBinary -p 47.8 14.9 500 -n 1000 -out file://demo-rover.rtcm3
  build/bin/tarvik-client 127.0.0.1 $caster --ntrip DemoGermany --lat 50.1 --lon 8.7 --height 160 --apply

EOT
exec "$top/build/bin/Tarvik" --home "$top/demo-home" --start all --panel "$@"
