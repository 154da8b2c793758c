"""A PE image read from its file, as much of it as the artifact checks need: the headers, the sections, the data
directories, the imported DLLs, the base relocations and the debug directory's extended DLL characteristics."""
import struct

IMPORT = 1
BASE_RELOCATION = 5
DEBUG = 6
LOAD_CONFIG = 10

DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20
RELOCATION_HIGHLOW = 3
RELOCATION_DIR64 = 10


class Section:
    def __init__(self, data, offset):
        name, self.virtual_size, self.virtual_address, self.raw_size, self.raw_offset = struct.unpack_from(
            "<8sIIII", data, offset)
        self.name = name.rstrip(b"\0").decode("ascii", "replace")
        self.characteristics = struct.unpack_from("<I", data, offset + 36)[0]

    def holds(self, rva):
        return self.virtual_address <= rva < self.virtual_address + max(self.virtual_size, self.raw_size)


class Image:
    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        header = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[header:header + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a PE image")
        coff = header + 4
        section_count, optional_size = struct.unpack_from("<H", self.data, coff + 2)[0], struct.unpack_from(
            "<H", self.data, coff + 16)[0]
        optional = coff + 20
        magic = struct.unpack_from("<H", self.data, optional)[0]
        if magic == 0x20B:
            self.bits = 64
            self.image_base = struct.unpack_from("<Q", self.data, optional + 24)[0]
            directories = optional + 112
        elif magic == 0x10B:
            self.bits = 32
            self.image_base = struct.unpack_from("<I", self.data, optional + 28)[0]
            directories = optional + 96
        else:
            raise ValueError(f"{path}: optional header magic {magic:#x}")
        self.dll_characteristics = struct.unpack_from("<H", self.data, optional + 70)[0]
        directory_count = struct.unpack_from("<I", self.data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * index) for index in range(directory_count)]
        sections = optional + optional_size
        self.sections = [Section(self.data, sections + 40 * index) for index in range(section_count)]

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def section_of(self, rva):
        return next((section for section in self.sections if section.holds(rva)), None)

    def read(self, rva, size):
        """SIZE bytes at RVA; what lies beyond the section's bytes in the file reads as zero, as when loaded."""
        section = self.section_of(rva)
        if section is None:
            raise ValueError(f"RVA {rva:#x} is in no section")
        start = rva - section.virtual_address
        available = max(0, min(size, section.raw_size - start))
        offset = section.raw_offset + start
        return self.data[offset:offset + available] + b"\0" * (size - available)

    def text(self, rva):
        end = rva
        while self.read(end, 1) != b"\0":
            end += 1
        return self.read(rva, end - rva).decode("ascii", "replace")

    def imported_dlls(self):
        rva, _ = self.directory(IMPORT)
        names = []
        while rva:
            lookup, _, _, name, address = struct.unpack_from("<IIIII", self.read(rva, 20))
            if not (lookup or name or address):
                break
            names.append(self.text(name))
            rva += 20
        return names

    def pointer_locations(self):
        """The RVAs of every absolute address that the base relocations say the loader adjusts."""
        rva, size = self.directory(BASE_RELOCATION)
        blocks = self.read(rva, size) if rva else b""
        locations = []
        offset = 0
        while offset + 8 <= len(blocks):
            page, block_size = struct.unpack_from("<II", blocks, offset)
            if block_size < 8:
                break
            for index in range(8, block_size, 2):
                entry = struct.unpack_from("<H", blocks, offset + index)[0]
                if entry >> 12 in (RELOCATION_HIGHLOW, RELOCATION_DIR64):
                    locations.append(page + (entry & 0xFFF))
            offset += block_size
        return locations

    def pointer_at(self, rva):
        pointer_format = "<Q" if self.bits == 64 else "<I"
        return struct.unpack_from(pointer_format, self.read(rva, self.bits // 8))[0]

    def extended_dll_characteristics(self):
        rva, size = self.directory(DEBUG)
        for offset in range(0, size if rva else 0, 28):
            entry_type, data_size, data_rva = struct.unpack_from("<III", self.read(rva + offset + 12, 12))
            if entry_type == DEBUG_TYPE_EX_DLLCHARACTERISTICS and data_size >= 4:
                return struct.unpack_from("<I", self.read(data_rva, 4))[0]
        return 0
