#!/usr/bin/env python3
"""Writes the signature fixtures of the crypto tests with the openssl program:
an RSA key of each size, and over one message the PKCS#1 v1.5 signature with
the SHA-1 DigestInfo (openssl dgst -sha1 -sign) and the type 1 block around
the bare digest (openssl pkeyutl -sign with PKCS#1 padding over the digest),
and the same around the digest's first 16 bytes (a digest of another length).

    make_signatures.py OUTPUT.txt
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

MESSAGE = b"Signed by openssl for the crypto tests of the host.\n"
KEYS = [(1024, "65537"), (2048, "65537"), (4096, "65537"), (2048, "3")]


def openssl(*arguments, data=None):
    return subprocess.run(["openssl", *arguments], input=data, check=True, capture_output=True).stdout


def main():
    output = sys.argv[1]
    digest = hashlib.sha1(MESSAGE).digest()
    lines = ["# Made by make_signatures.py with " + openssl("version").decode().strip(), ""]
    with tempfile.TemporaryDirectory() as folder:
        key = os.path.join(folder, "key.pem")
        message = os.path.join(folder, "message")
        digest_file = os.path.join(folder, "digest")
        with open(message, "wb") as f:
            f.write(MESSAGE)
        with open(digest_file, "wb") as f:
            f.write(digest)
        short_file = os.path.join(folder, "short")
        with open(short_file, "wb") as f:
            f.write(digest[:16])
        for bits, exponent in KEYS:
            openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", f"rsa_keygen_bits:{bits}",
                    "-pkeyopt", f"rsa_keygen_pubexp:{exponent}", "-out", key)
            modulus = openssl("rsa", "-in", key, "-noout", "-modulus").decode().strip().split("=", 1)[1]
            text = openssl("rsa", "-in", key, "-noout", "-text").decode()
            public_exponent = int(re.search(r"publicExponent: (\d+)", text).group(1))
            signature = openssl("dgst", "-sha1", "-sign", key, message)
            bare = openssl("pkeyutl", "-sign", "-inkey", key, "-in", digest_file,
                           "-pkeyopt", "rsa_padding_mode:pkcs1")
            short = openssl("pkeyutl", "-sign", "-inkey", key, "-in", short_file,
                            "-pkeyopt", "rsa_padding_mode:pkcs1")
            exponent_hex = format(public_exponent, "x")
            lines += [
                f"bits = {bits}",
                f"n = {modulus.lower()}",
                f"e = {exponent_hex if len(exponent_hex) % 2 == 0 else '0' + exponent_hex}",
                f"message = {MESSAGE.hex()}",
                f"digest = {digest.hex()}",
                f"signature = {signature.hex()}",
                f"short = {short.hex()}",
                f"bare = {bare.hex()}",
                "",
            ]
    with open(output, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
