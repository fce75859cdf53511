package pdsim;

/**
 * The chips the simulated target knows, the same table as the shared C++
 * simulated target (sim/target/sim_chips.cpp): where each memory space lies
 * in device addresses and how many bytes it holds. Device addresses times the
 * address scale are Intel HEX file addresses, but for the mid-range data
 * EEPROM: one byte per device address, each byte a word of its own (the byte,
 * then 0x00) in a HEX file from its word hex start.
 */
final class SimChip {
    static final int PROGRAM = 0;
    static final int DATA = 1;
    static final int EEPROM = 2;
    static final int CONFIG = 3;
    static final int DEVICE_ID = 4;

    final String name;
    final int addressScale;
    final int stepSize;
    final int deviceId;
    final int breakpointCount;
    final long[] start;
    final int[] size;
    final long eepromWordHexStart;  // 0: the EEPROM is addressed like the other spaces

    private SimChip(String name, int addressScale, int stepSize, int deviceId, int breakpointCount, long[] start,
                    int[] size) {
        this(name, addressScale, stepSize, deviceId, breakpointCount, start, size, 0);
    }

    private SimChip(String name, int addressScale, int stepSize, int deviceId, int breakpointCount, long[] start,
                    int[] size, long eepromWordHexStart) {
        this.name = name;
        this.addressScale = addressScale;
        this.stepSize = stepSize;
        this.deviceId = deviceId;
        this.breakpointCount = breakpointCount;
        this.start = start;
        this.size = size;
        this.eepromWordHexStart = eepromWordHexStart;
    }

    private boolean wordWide(int space) {
        return space == EEPROM && eepromWordHexStart != 0;
    }

    /** Bytes of the space per device address. */
    int bytesPerAddress(int space) {
        return wordWide(space) ? 1 : addressScale;
    }

    /** Hex-file bytes per byte of the space (2 where each byte is a word). */
    int hexBytesPerByte(int space) {
        return wordWide(space) ? 2 : 1;
    }

    /** The hex-file address of the space's first byte. */
    long hexStart(int space) {
        return wordWide(space) ? eepromWordHexStart : start[space] * addressScale;
    }

    // Spaces in the order program, data RAM, data EEPROM, configuration, device id.
    private static final SimChip[] CHIPS = {
        new SimChip("PIC18F452", 1, 2, 0x0424, 1,
                new long[] {0x000000, 0x000000, 0xF00000, 0x300000, 0x3FFFFE}, new int[] {32 * 1024, 1536, 256, 14, 2}),
        new SimChip("PIC18F4550", 1, 2, 0x1200, 3,
                new long[] {0x000000, 0x000000, 0xF00000, 0x300000, 0x3FFFFE}, new int[] {32 * 1024, 2048, 256, 14, 2}),
        new SimChip("dsPIC30F4011", 2, 2, 0x0101, 2,
                new long[] {0x000000, 0x000800, 0x7FFC00, 0xF80000, 0xFF0000}, new int[] {64 * 1024, 2048, 1024, 24, 4}),
        new SimChip("PIC16F877A", 2, 1, 0x0E24, 1,
                new long[] {0x0000, 0x0000, 0x0000, 0x2007, 0x2006}, new int[] {16 * 1024, 1024, 256, 2, 2}, 0x4200),
    };

    // A chip the table does not know is taken as a large generic PIC18 part,
    // so that a session on any chip name has memories to work on.
    private static final SimChip GENERIC = new SimChip("generic", 1, 2, 0x0000, 3,
            new long[] {0x000000, 0x000000, 0xF00000, 0x300000, 0x3FFFF8}, new int[] {128 * 1024, 4096, 1024, 16, 8});

    /** The chip of that name, compared without regard to case; the generic part when unknown. */
    static SimChip find(String name) {
        for (SimChip c : CHIPS)
            if (c.name.equalsIgnoreCase(name)) return c;
        return GENERIC;
    }
}
