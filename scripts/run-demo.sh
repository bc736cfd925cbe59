#!/usr/bin/env bash
# Opens Quillmora Beta against a local coordination server, for trying it by hand.
#
#   scripts/run-demo.sh            the server (if not running yet) and the first computer
#   scripts/run-demo.sh --second   the same, with a second computer (its own data folder),
#                                  to try both ends of a connection on one machine
#
# Needs a graphical session or Xvfb (DISPLAY set). Installs the Debian packages, builds a
# Release build in build-demo/, makes a local certificate authority once, and starts
# quillmora-coordinator on localhost:8443 with a verified demo account. The invocation
# that started the server stops it (by its PID) when its own window is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

instance=first
case "${1:-}" in
  '') ;;
  --second) instance=second ;;
  *) echo "uso: $0 [--second]" >&2; exit 2 ;;
esac

if [ -z "${DISPLAY:-}" ]; then
  echo "DISPLAY não definido: rode numa sessão gráfica ou sob Xvfb (ex.: Xvfb :99 & export DISPLAY=:99)." >&2
  exit 1
fi

build=$root/build-demo
demo=$build/demo
tls=$demo/tls
db=$demo/coordinator.db
pidfile=$demo/coordinator.pid
email=demo@exemplo.com.br
password=senha-da-demo-123
port=8443

bash scripts/install-deps.sh
mkdir -p "$demo"
[ -f "$tls/ca.pem" ] || bash scripts/make-test-ca.sh "$tls" 365

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMORA_SANITIZE=OFF \
  -DQUILLMORA_BUILD_TESTS=OFF -DQUILLMORA_SERVER_HOST=localhost:$port \
  -DQUILLMORA_EXTRA_CA_FILE="$tls/ca.pem" >/dev/null
cmake --build "$build" --target quillmora quillmora-coordinator

server_running() {
  [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

started_server=
if ! server_running; then
  if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
    echo "A porta $port já está em uso por outro programa; libere-a e tente de novo." >&2
    exit 1
  fi
  if [ ! -f "$db" ]; then
    printf '%s\n' "$password" | "$build/coordinator/quillmora-coordinator" create-account \
      --db "$db" --email "$email" --name "Conta de demonstração" --verified
  fi
  "$build/coordinator/quillmora-coordinator" --listen 127.0.0.1:$port --cert "$tls/server.pem" \
    --key "$tls/server-key.pem" --db "$db" --dev >>"$demo/coordinator.log" 2>&1 &
  echo $! >"$pidfile"
  started_server=$(cat "$pidfile")
  trap 'kill "$started_server" 2>/dev/null || true; rm -f "$pidfile"' EXIT
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
    kill -0 "$started_server" 2>/dev/null || { echo "O servidor não iniciou; veja $demo/coordinator.log" >&2; exit 1; }
    sleep 0.2
  done
fi

cat <<EOF

Servidor de coordenação: https://localhost:$port/quillmora/  (log: $demo/coordinator.log)
Conta de demonstração:   e-mail $email   senha $password
Computador:              $instance (dados em $demo/data-$instance)

No programa: Registrar computador, Entrar com a conta acima, Vincular computador.
Para o outro lado da conexão, em outro terminal: scripts/run-demo.sh --second
EOF
[ -n "$started_server" ] && echo "Este terminal encerra o servidor quando a janela for fechada."

mkdir -p "$demo/data-$instance"
LOCALAPPDATA="$demo/data-$instance" "$build/app/quillmora"
