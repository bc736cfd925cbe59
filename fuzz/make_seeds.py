#!/usr/bin/env python3
"""Writes the seed corpus of the STUN fuzz target into fuzz/corpus/stun/.

The seeds are the RFC 5769 sample messages and the TURN replies the allocation
probe meets (challenge, stale nonce, refusals, allocations of both families,
release), with MESSAGE-INTEGRITY under the key of fuzz/stun_fuzz_checks.cpp.
"""
import hashlib
import hmac
import pathlib
import struct

COOKIE = bytes.fromhex("2112a442")
TXID = bytes.fromhex("0102030405060708090a0b0c")
KEY = hashlib.md5(b"1700000000:fuzz:quillmora.test:fuzz-credential").digest()


def attr(kind, value):
    padding = b"\0" * (-len(value) % 4)
    return struct.pack("!HH", kind, len(value)) + value + padding


def message(kind, attrs, key=None, fingerprint=False):
    body = b"".join(attrs)
    if key is not None:
        header = struct.pack("!HH", kind, len(body) + 24) + COOKIE + TXID
        mac = hmac.new(key, header + body, hashlib.sha1).digest()
        body += attr(0x0008, mac)
    if fingerprint:
        body += attr(0x8028, b"\0\0\0\0")
    return struct.pack("!HH", kind, len(body)) + COOKIE + TXID + body


def xor_address(ip, port):
    family = 1 if len(ip) == 4 else 2
    mask = COOKIE + TXID
    return struct.pack("!BBH", 0, family, port ^ 0x2112) + bytes(a ^ b for a, b in zip(ip, mask))


def error(code, reason=b""):
    return attr(0x0009, struct.pack("!HBB", 0, code // 100, code % 100) + reason)


RFC = {
    "rfc5769-request": "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e20746573"
                       "7420636c69656e74002400046e0001ff80290008932ff9b151263b3600060009"
                       "6576746a3a68367659202020000800149aeaa70cbfd8cb56781ef2b5b2d3f249"
                       "c1b571a280280004e57a3bcf",
    "rfc5769-ipv4-response": "0101003c2112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
                             "746f7220002000080001a147e112a643000800142b91f599fd9e90c38c7489f9"
                             "2af9ba53f06be7d780280004c07d4c96",
    "rfc5769-ipv6-response": "010100482112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
                             "746f7220002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d900080014"
                             "a382954e4be67bf11784c97c8292c275bfe3ed4180280004c8fb0b4c",
    "rfc5769-long-term-request": "000100602112a44278ad3433c6ad72c029da412e00060012e3839ee38388e383"
                                 "aae38383e382afe382b900000015001c662f2f3439396b393534643"
                                 "64f4c33346f4c39465354767936347341"
                                 "0014000b6578616d706c652e6f726700"
                                 "00080014f67024656dd64a3e02b8e0712e85c9a28ca89666",
}

SEEDS = {
    "binding-success": message(0x0101, [attr(0x0020, xor_address(bytes([192, 0, 2, 1]), 32853)),
                                        attr(0x0001, struct.pack("!BBH", 0, 1, 32853) + bytes([192, 0, 2, 1])),
                                        attr(0x8022, b"seed")]),
    "allocate-challenge": message(0x0113, [error(401, b"Unauthorized"), attr(0x0014, b"quillmora.test"),
                                           attr(0x0015, b"3a5c1b0e9f7d2a44"), attr(0x8022, b"server")]),
    "allocate-stale-nonce": message(0x0113, [error(438, b"Stale Nonce"), attr(0x0014, b"quillmora.test"),
                                             attr(0x0015, b"nonce-2")]),
    "allocate-refused": message(0x0113, [error(486)]),
    "allocate-success-ipv4": message(0x0103, [attr(0x0016, xor_address(bytes([198, 18, 0, 1]), 49178)),
                                              attr(0x0020, xor_address(bytes([198, 18, 0, 1]), 40000)),
                                              attr(0x000d, struct.pack("!I", 600))], KEY, fingerprint=True),
    "allocate-success-ipv6": message(0x0103, [attr(0x0016, xor_address(bytes.fromhex("20010db8" + "00" * 11 + "07"), 50000)),
                                              attr(0x000d, struct.pack("!I", 600))], KEY),
    "allocate-success-mapped": message(0x0103, [attr(0x0016, xor_address(bytes.fromhex("00" * 10 + "ffff" + "c0000207"), 50001))],
                                       KEY),
    "refresh-success": message(0x0104, [attr(0x000d, b"\0\0\0\0")], KEY),
}


def main():
    folder = pathlib.Path(__file__).resolve().parent / "corpus" / "stun"
    folder.mkdir(parents=True, exist_ok=True)
    for name, text in RFC.items():
        (folder / name).write_bytes(bytes.fromhex(text))
    for name, data in SEEDS.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
