#!/usr/bin/env bash
# The release's signing step: signs each file given in place with the PKCS#12 file HOLLIN_SIGN_PKCS12
# (Authenticode, SHA-256, with an RFC 3161 time stamp from HOLLIN_SIGN_TIMESTAMP_URL when set), then verifies
# every signature (against HOLLIN_SIGN_CAFILE when set, else the system's certificate authorities). A certificate
# that has expired or is not for code signing is refused before anything is signed, with the reason.
#   printf '%s' "$password" | sign.sh PROJECT-ROOT WORK-DIR FILE...
# The password comes on standard input, never from the environment or a command line; it reaches osslsigncode
# and openssl in a file of mode 0600, in a folder of its own, removed on every exit, interrupts included.
set -euo pipefail
export LC_ALL=C
unset LANGUAGE
work=$2
shift 2
say() { printf '%s\n' "$*" >&2; }

secrets=$(umask 077 && mktemp -d)
remove_secrets() { rm -rf "$secrets"; }
trap remove_secrets EXIT
trap 'remove_secrets; trap - INT; kill -INT $$' INT
trap 'remove_secrets; trap - TERM; kill -TERM $$' TERM
# The shell's own read and printf: the password is on no process's command line.
password=
IFS= read -r -d '' password || true
(umask 077 && printf '%s' "$password" >"$secrets/password")
password=
pkcs12=$HOLLIN_SIGN_PKCS12

# The signer's certificate, to refuse what could not give a signature that verifies.
if ! openssl pkcs12 -in "$pkcs12" -clcerts -nokeys -passin "file:$secrets/password" -out "$secrets/signer.pem" \
    >"$secrets/log" 2>&1; then
    say "release: cannot read the certificate of $(basename "$pkcs12") (wrong password, or not a PKCS#12 file):"
    cat "$secrets/log" >&2
    exit 1
fi
subject=$(openssl x509 -in "$secrets/signer.pem" -noout -subject -nameopt oneline)
expiry=$(openssl x509 -in "$secrets/signer.pem" -noout -enddate)
expiry=${expiry#notAfter=}
if ! openssl x509 -in "$secrets/signer.pem" -noout -checkend 0 >/dev/null; then
    say "release: refused: the signing certificate ($subject) expired on $expiry"
    exit 1
fi
usage=$(openssl x509 -in "$secrets/signer.pem" -noout -ext extendedKeyUsage 2>/dev/null | sed -n '2,$p' | tr -d ' ')
if [ -n "$usage" ] && ! tr ',' '\n' <<<"$usage" | grep -qx 'CodeSigning'; then
    say "release: refused: the signing certificate ($subject) is not for code signing (extended key usage: $usage)"
    exit 1
fi

timestamp=() cafile=()
[ -z "${HOLLIN_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$HOLLIN_SIGN_TIMESTAMP_URL")
[ -z "${HOLLIN_SIGN_CAFILE:-}" ] || cafile=(-CAfile "$HOLLIN_SIGN_CAFILE")
for file in "$@"; do
    if ! osslsigncode sign -pkcs12 "$pkcs12" -readpass "$secrets/password" -h sha256 "${timestamp[@]}" \
        -in "$file" -out "$file.signed" >"$secrets/log" 2>&1; then
        rm -f "$file.signed"
        say "release: signing ${file##*/} failed:"
        cat "$secrets/log" >&2
        exit 1
    fi
    mv -f "$file.signed" "$file"
done
remove_secrets
for file in "$@"; do
    if ! osslsigncode verify "${cafile[@]}" -in "$file" >"$work/verify.log" 2>&1; then
        say "release: the signature of ${file##*/} does not verify:"
        cat "$work/verify.log" >&2
        exit 1
    fi
done
say "release: signed $# binaries with $(basename "$pkcs12") (SHA-256), every signature verified"
if [ ${#timestamp[@]} -eq 0 ]; then
    say "release: no time stamp (HOLLIN_SIGN_TIMESTAMP_URL unset): these signatures stop verifying when the certificate expires ($expiry)"
fi
