# Writes a small exFAT card image (512-byte clusters; a live file written in one run, a fragmented
# live file, a deleted file, a folder, a lost folder) as a seed for exfat_boot_fuzz and
# exfat_dir_fuzz. Run  python3 fuzz/exfat_seeds.py  in any folder: it makes exfat/ there; then
#   exfat_dir_fuzz -max_len=32768 exfat/
import os
import struct

S = 512
FAT, HEAP, CLUSTERS = 24, 32, 40


def co(c):
    return (HEAP + c - 2) * S


def boot_region():
    r = bytearray(12 * S)
    r[0:3] = b'\xEB\x76\x90'
    r[3:11] = b'EXFAT   '
    struct.pack_into('<QQIIIIIIHHBBBB', r, 64, 0, HEAP + CLUSTERS, FAT, 1, HEAP, CLUSTERS, 2, 0x12345678,
                     0x100, 0, 9, 0, 1, 0x80)
    r[510:512] = b'\x55\xAA'
    for k in range(1, 9):
        r[k * S + 510:k * S + 512] = b'\x55\xAA'
    s = 0
    for i in range(11 * S):
        if i in (106, 107, 112):
            continue
        s = (((s & 1) << 31) | (s >> 1)) + r[i] & 0xFFFFFFFF
    for i in range(0, S, 4):
        struct.pack_into('<I', r, 11 * S + i, s)
    return r


def entry_set(name, attr, first, length, nochain, deleted=False):
    n = (len(name) + 14) // 15
    b = bytearray(32 * (2 + n))
    b[0] = 0x85
    b[1] = 1 + n
    struct.pack_into('<HxxIII', b, 4, attr, 0x58EE5000, 0x58EE5000, 0x58EE5000)
    b[32] = 0xC0
    b[33] = 1 | (2 if nochain else 0)
    b[35] = len(name)
    struct.pack_into('<Q', b, 40, length)
    struct.pack_into('<IQ', b, 52, first, length)
    u = name.encode('utf-16le')
    for k in range(n):
        b[64 + 32 * k] = 0xC1
        chunk = u[30 * k:30 * k + 30]
        b[64 + 32 * k + 2:64 + 32 * k + 2 + len(chunk)] = chunk
    s = 0
    for i, x in enumerate(b):
        if i in (2, 3):
            continue
        s = (((s & 1) << 15) | (s >> 1)) + x & 0xFFFF
    struct.pack_into('<H', b, 2, s)
    if deleted:
        for k in range(0, len(b), 32):
            b[k] &= 0x7F
    return b


img = bytearray((HEAP + CLUSTERS) * S)
region = boot_region()
img[0:len(region)] = region
img[len(region):2 * len(region)] = region
fat = {0: 0xFFFFFFF8, 1: 0xFFFFFFFF, 2: 0xFFFFFFFF, 3: 0xFFFFFFFF, 10: 12, 12: 0xFFFFFFFF, 20: 0xFFFFFFFF}
for c, v in fat.items():
    struct.pack_into('<I', img, FAT * S + 4 * c, v)
root = bytearray()
root += bytes([0x83, 4]) + 'CARD'.encode('utf-16le') + bytes(22)
root += bytes([0x81, 0]) + bytes(18) + struct.pack('<IQ', 3, 5)
root += entry_set('Sunset 0001.jpg', 0x20, 4, 1200, True)
root += entry_set('A fragmented one.jpg', 0x20, 10, 1000, False)
root += entry_set('Deleted photo.jpg', 0x20, 14, 700, True, deleted=True)
root += entry_set('DCIM', 0x10, 20, 512, False)
img[co(2):co(2) + len(root)] = root
used = [2, 3, 4, 5, 6, 10, 12, 20]
bitmap = bytearray(5)
for c in used:
    bitmap[(c - 2) // 8] |= 1 << ((c - 2) % 8)
img[co(3):co(3) + 5] = bitmap
sub = entry_set('Inside.jpg', 0x20, 6, 300, True)
img[co(20):co(20) + len(sub)] = sub
lost = entry_set('Lost and found.jpg', 0x20, 30, 400, True)
img[co(25):co(25) + len(lost)] = lost
for c in (4, 5, 6, 10, 12, 14, 15, 30):
    img[co(c):co(c) + 4] = b'\xFF\xD8\xFF\xE0'
os.makedirs('exfat', exist_ok=True)
open('exfat/card.img', 'wb').write(img)
