#!/usr/bin/env python3
"""Checks that an exception can unwind through every function of a program.

The unwinder finds a function's frame description through the binary search
table of .eh_frame_hdr, one entry per start address. An entry whose
description covers no code (an empty "cold" part some optimisers leave
behind) can take the place of the function starting at the same address:
every exception thrown through that function then aborts the process instead
of reaching its handler.

Usage: check_unwind_tables.py PROGRAM... ; reports each such entry with the
functions at its address and exits with status 1 when there is any.
"""

import mmap
import struct
import sys

# DWARF pointer encodings: the low four bits give the size of the value.
ENCODING_SIZES = {0x00: 8, 0x02: 2, 0x03: 4, 0x04: 8, 0x0A: 2, 0x0B: 4, 0x0C: 8}
SIGNED_FORMATS = {0x0A: "<h", 0x0B: "<i", 0x0C: "<q"}
UNSIGNED_FORMATS = {0x00: "<Q", 0x02: "<H", 0x03: "<I", 0x04: "<Q"}
OMIT = 0xFF


class ElfFile:
    def __init__(self, path):
        # Mapped, not read: programs with debug information are large and
        # only their headers and unwind sections are looked at.
        with open(path, "rb") as file:
            self.data = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
        if self.data[:4] != b"\x7fELF" or self.data[4] != 2 or self.data[5] != 1:
            raise ValueError("not a 64-bit little-endian ELF file")
        shoff, = struct.unpack_from("<Q", self.data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", self.data, 0x3A)
        headers = [struct.unpack_from("<IIQQQQIIQQ", self.data, shoff + i * shentsize) for i in range(shnum)]
        names_offset = headers[shstrndx][4]
        self.sections = {}
        self.section_list = []
        for header in headers:
            name = self.c_string(names_offset + header[0])
            section = {"type": header[1], "addr": header[3], "offset": header[4], "size": header[5],
                       "link": header[6], "entsize": header[9]}
            self.sections[name] = section
            self.section_list.append(section)

    def c_string(self, offset):
        return self.data[offset:self.data.find(b"\0", offset)].decode("utf-8", "replace")

    def function_names(self):
        """Start address -> names of the functions starting there."""
        names = {}
        symtab = self.sections.get(".symtab")
        if not symtab:
            return names
        strings = self.section_list[symtab["link"]]["offset"]
        for at in range(symtab["offset"], symtab["offset"] + symtab["size"], symtab["entsize"]):
            name, info, _, _, value, _ = struct.unpack_from("<IBBHQQ", self.data, at)
            if info & 0xF == 2:  # STT_FUNC
                names.setdefault(value, []).append(self.c_string(strings + name))
        return names


def uleb128(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def read_encoded(data, at, encoding):
    """The raw value of an encoded pointer (application bits ignored) and the next offset."""
    kind = encoding & 0x0F
    if kind not in ENCODING_SIZES:
        raise ValueError(f"unsupported pointer encoding {encoding:#x}")
    form = SIGNED_FORMATS.get(kind) or UNSIGNED_FORMATS[kind]
    value, = struct.unpack_from(form, data, at)
    return value, at + ENCODING_SIZES[kind]


def fde_encoding(data, cie_at):
    """The pointer encoding of the frame descriptions that use the CIE at cie_at."""
    at = cie_at + 8  # length, CIE id
    version = data[at]
    at += 1
    end = data.find(b"\0", at)
    augmentation = data[at:end].decode("ascii")
    at = end + 1
    _, at = uleb128(data, at)  # code alignment
    _, at = uleb128(data, at)  # data alignment (signed; only skipped)
    if version == 1:
        at += 1
    else:
        _, at = uleb128(data, at)
    if not augmentation.startswith("z"):
        return 0x00
    _, at = uleb128(data, at)
    for letter in augmentation[1:]:
        if letter == "R":
            return data[at]
        if letter == "P":
            personality = data[at]
            _, at = read_encoded(data, at + 1, personality)
        elif letter == "L":
            at += 1
    return 0x00


def empty_table_entries(elf):
    """(start address, FDE address) of each search table entry whose FDE covers no code."""
    header = elf.sections.get(".eh_frame_hdr")
    frames = elf.sections.get(".eh_frame")
    if not header or not frames:
        return []
    data = elf.data
    base = header["offset"]
    version, frame_pointer_encoding, count_encoding, table_encoding = data[base:base + 4]
    if version != 1 or count_encoding == OMIT or table_encoding != 0x3B:
        raise ValueError("unexpected .eh_frame_hdr layout")
    _, at = read_encoded(data, base + 4, frame_pointer_encoding)
    count, at = read_encoded(data, at, count_encoding)
    empty = []
    for index in range(count):
        start, fde = struct.unpack_from("<ii", data, at + 8 * index)
        start += header["addr"]
        fde += header["addr"]
        fde_at = frames["offset"] + fde - frames["addr"]
        length, = struct.unpack_from("<I", data, fde_at)
        if length == 0xFFFFFFFF:
            raise ValueError("64-bit frame descriptions are not supported")
        cie_pointer, = struct.unpack_from("<I", data, fde_at + 4)
        encoding = fde_encoding(data, fde_at + 4 - cie_pointer)
        _, range_at = read_encoded(data, fde_at + 8, encoding)
        code_range, _ = read_encoded(data, range_at, encoding & 0x0F)
        if code_range == 0:
            empty.append((start, fde))
    return empty


def main(paths):
    failed = False
    for path in paths:
        try:
            elf = ElfFile(path)
            empty = empty_table_entries(elf)
        except (OSError, ValueError, IndexError, struct.error) as error:
            print(f"{path}: cannot read the unwind table: {error}")
            failed = True
            continue
        if not empty:
            continue
        failed = True
        names = elf.function_names()
        for start, fde in empty:
            functions = ", ".join(sorted(names.get(start, []))) or "no function symbol"
            print(f"{path}: the unwind table entry for {start:#x} is an empty frame description "
                  f"(at {fde:#x}); exceptions cannot pass through: {functions}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
