# Writes two small FAT16/FAT32 card images (a live file, a deleted one, a folder, a lost folder, a
# live and a deleted file with long names) as seeds for fat_boot_fuzz and fat_dir_fuzz. Run  python3 fuzz/fat_seeds.py  in any folder: it makes boot/ and dir/
# there; then  fat_dir_fuzz -max_len=16384 dir/
import os
import struct
def img(fat32):
    S=512; n=24
    b=bytearray(S*n)
    b[0:3]=b'\xEB\x3C\x90'; b[3:11]=b'MSWIN4.1'
    struct.pack_into('<HBHBHHBH',b,11,512,1,1,2,0 if fat32 else 16,n,0xF8,0 if fat32 else 1)
    if fat32:
        struct.pack_into('<I',b,36,1); b[82:90]=b'FAT32   '
        data=3
    else:
        b[54:62]=b'FAT16   '; data=4
    b[510:512]=b'\x55\xAA'
    w=4 if fat32 else 2
    eoc=0x0FFFFFFF if fat32 else 0xFFFF
    def setfat(c,v):
        for f in (1,2): struct.pack_into('<I' if fat32 else '<H',b,f*S+c*w,v)
    setfat(0,eoc); setfat(1,eoc)
    def co(c): return (data+c-2)*S
    def ent(off,name,attr,cl,size):
        b[off:off+11]=name; b[off+11]=attr
        struct.pack_into('<HHHHHHHI',b,off+14,0x6000,0x5631,0x5631,cl>>16,0x6000,0x5631,cl&0xFFFF,size)
    root=co(2) if fat32 else 3*S
    if fat32: setfat(2,eoc)
    ent(root,b'A       JPG',0x20,3,1000); setfat(3,4); setfat(4,eoc)
    ent(root+32,b'\xE5       JPG',0x20,6,600)
    ent(root+64,b'SUB        ',0x10,8,0); setfat(8,eoc)
    ent(co(8),b'.          ',0x10,8,0); ent(co(8)+32,b'..         ',0x10,0,0)
    ent(co(8)+64,b'B       BIN',0x20,9,100); setfat(9,eoc)
    ent(co(12),b'.          ',0x10,12,0); ent(co(12)+32,b'\xE5OST    JPG',0x20,13,300)
    def longname(off,name,short,deleted):
        # The slots before their short entry, last part first; returns the offset after them.
        units=list(name.encode('utf-16le'))
        units=[units[i]|(units[i+1]<<8) for i in range(0,len(units),2)]
        parts=(len(units)+12)//13
        units+=[0]+[0xFFFF]*(parts*13-len(units)-1) if len(units)%13 else []
        total=0
        for ch in short: total=(((total&1)<<7)+(total>>1)+ch)&0xFF
        for k in range(parts,0,-1):
            e=bytearray(32); chunk=units[(k-1)*13:k*13]
            e[0]=0xE5 if deleted else (k|(0x40 if k==parts else 0))
            for i,o in enumerate((1,3,5,7,9,14,16,18,20,22,24,28,30)): struct.pack_into('<H',e,o,chunk[i])
            e[11]=0x0F; e[13]=total
            b[off:off+32]=e; off+=32
        return off
    o=longname(root+96,'Holiday photo.jpg',b'HOLIDA~1JPG',False)
    ent(o,b'HOLIDA~1JPG',0x20,15,500); setfat(15,eoc)
    o=longname(o+32,'Beach at night.jpg',b'BEACHA~1JPG',True)
    ent(o,b'\xE5EACHA~1JPG',0x20,16,500)
    for c in (3,4,6,9,13,14,15,16): b[co(c):co(c)+4]=b'\xFF\xD8\xFF\xE0'
    return bytes(b)
for d in ('boot','dir'):
    os.makedirs(d, exist_ok=True)
for name,f in (('f16',False),('f32',True)):
    for d in ('boot','dir'):
        open(f'{d}/{name}.img','wb').write(img(f))
