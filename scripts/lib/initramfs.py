"""The emulated machine's initramfs (scripts/test-avx512.sh): a gzip'd cpio archive (newc) with
INIT as /init, CMD as /cmd and each further PATH, a file or a whole folder (links followed), at
its own absolute path, with the folders above it.

    python3 initramfs.py OUT INIT CMD PATH...

OUT appears under its name only when whole."""
import gzip
import os
import sys


def main():
    out, init, cmd, paths = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    archive = bytearray()
    seen = set()
    inode = [1]

    def entry(name, mode, data=b''):
        fields = [inode[0], mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
        inode[0] += 1
        head = b'070701' + ''.join('%08X' % v for v in fields).encode() + name.encode() + b'\0'
        archive.extend(head + b'\0' * (-len(head) % 4))
        archive.extend(data + b'\0' * (-len(data) % 4))

    def folders_above(name):
        parts = name.split('/')
        for i in range(1, len(parts)):
            folder = '/'.join(parts[:i])
            if folder not in seen:
                seen.add(folder)
                entry(folder, 0o40755)

    def add_file(host, name):
        if name in seen:
            return
        folders_above(name)
        seen.add(name)
        with open(host, 'rb') as f:
            data = f.read()
        entry(name, 0o100755 if os.access(host, os.X_OK) else 0o100644, data)

    for folder in ['dev', 'proc', 'sys', 'tmp']:
        seen.add(folder)
        entry(folder, 0o40755)
    add_file(init, 'init')
    add_file(cmd, 'cmd')
    for path in paths:
        if os.path.isdir(path):
            for top, _, files in os.walk(path, followlinks=True):
                for f in sorted(files):
                    full = os.path.join(top, f)
                    add_file(full, os.path.abspath(full).lstrip('/'))
        elif os.path.exists(path):
            add_file(path, os.path.abspath(path).lstrip('/'))
        else:
            sys.exit('initramfs.py: no file ' + path)
    entry('TRAILER!!!', 0)
    with gzip.open(out + '.part', 'wb', compresslevel=1) as f:
        f.write(bytes(archive))
    os.replace(out + '.part', out)


main()
