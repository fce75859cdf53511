package pdsim;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * The chips the simulated target knows: the table sim/chips.txt, packed in
 * the jar beside this class and read once, the same table the C++ simulators
 * are built from. Where each memory space lies in device addresses and how
 * many bytes it holds. Device addresses times the address scale are Intel HEX
 * file addresses, but for the mid-range data EEPROM: one byte per device
 * address, each byte a word of its own (the byte, then 0x00) in a HEX file
 * from its word hex start.
 */
final class SimChip {
    static final int PROGRAM = 0;
    static final int DATA = 1;
    static final int EEPROM = 2;
    static final int CONFIG = 3;
    static final int DEVICE_ID = 4;
    static final int ID_LOCATIONS = 5;  // the user id locations (no bytes on a chip without them)

    final String name;
    final int addressScale;
    final int stepSize;
    final int deviceId;
    final int breakpointCount;
    final long[] start;
    final int[] size;
    final long eepromWordHexStart;  // 0: the EEPROM is addressed like the other spaces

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

    private static final List<SimChip> CHIPS = readTable();

    /** A number of the table in C notation: decimal or 0x hexadecimal. */
    private static long number(String text) {
        return text.startsWith("0x") || text.startsWith("0X") ? Long.parseLong(text.substring(2), 16)
                                                                : Long.parseLong(text);
    }

    /**
     * One chip a line: name, family, address scale, step, device id,
     * breakpoints, start and size of program memory, RAM and EEPROM, the
     * EEPROM's word hex start, start and size of configuration and device id,
     * and the id locations' hex start and size (their device address is the
     * hex start divided by the address scale).
     */
    private static List<SimChip> readTable() {
        List<SimChip> chips = new ArrayList<>();
        try (InputStream in = SimChip.class.getResourceAsStream("chips.txt")) {
            if (in == null) throw new IllegalStateException("pdsim/chips.txt is not in the jar");
            BufferedReader lines = new BufferedReader(new InputStreamReader(in, StandardCharsets.US_ASCII));
            for (String line; (line = lines.readLine()) != null;) {
                line = line.trim();
                if (line.isEmpty() || line.startsWith("#")) continue;
                String[] f = line.split("[ \t]+");
                if (f.length != 19) throw new IllegalStateException("chips.txt: 19 fields expected: " + line);
                long[] n = new long[f.length];
                for (int i = 1; i < f.length; ++i) n[i] = number(f[i]);
                chips.add(new SimChip(f[0], (int) n[2], (int) n[3], (int) n[4], (int) n[5],
                        new long[] {n[6], n[8], n[10], n[13], n[15], n[17] / n[2]},
                        new int[] {(int) n[7], (int) n[9], (int) n[11], (int) n[14], (int) n[16], (int) n[18]},
                        n[12]));
            }
        } catch (IOException e) {
            throw new IllegalStateException("pdsim/chips.txt cannot be read", e);
        }
        return chips;
    }

    /** The chip of that name, compared without regard to case; null when the table lacks it. */
    static SimChip find(String name) {
        for (SimChip c : CHIPS)
            if (c.name.equalsIgnoreCase(name)) return c;
        return null;
    }
}
