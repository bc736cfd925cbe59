#!/usr/bin/env bash
# Makes a local certificate authority and a server certificate for localhost and
# 127.0.0.1 (P-256 keys), for the local demo and the tests.
#
#   scripts/make-test-ca.sh FOLDER [DAYS]
#
# FOLDER receives ca.pem (the authority to trust), ca-key.pem, server.pem (the server
# certificate followed by the authority) and server-key.pem. Keys are readable by the
# owner only. An existing folder is reused; existing files are replaced.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "uso: $0 PASTA [DIAS]" >&2
  exit 2
fi
out=$1
days=${2:-30}
case $days in ''|*[!0-9]*) echo "DIAS deve ser um número" >&2; exit 2 ;; esac

mkdir -p "$out"
umask 077
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl ecparam -name prime256v1 -genkey -noout -out "$work/ca-key.pem"
openssl req -x509 -new -key "$work/ca-key.pem" -sha256 -days "$days" \
  -subj "/CN=Quillmora Beta local test CA" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out "$work/ca.pem" 2>/dev/null

openssl ecparam -name prime256v1 -genkey -noout -out "$work/server-key.pem"
openssl req -new -key "$work/server-key.pem" -subj "/CN=localhost" -out "$work/server.csr" 2>/dev/null
cat > "$work/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" \
  -CAcreateserial -days "$days" -sha256 -extfile "$work/server.ext" \
  -out "$work/server-leaf.pem" 2>/dev/null
cat "$work/server-leaf.pem" "$work/ca.pem" > "$work/server.pem"

install -m 600 "$work/ca-key.pem" "$out/ca-key.pem"
install -m 600 "$work/server-key.pem" "$out/server-key.pem"
install -m 644 "$work/ca.pem" "$out/ca.pem"
install -m 644 "$work/server.pem" "$out/server.pem"
echo "autoridade: $out/ca.pem; servidor: $out/server.pem e $out/server-key.pem"
